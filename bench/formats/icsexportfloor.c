/* The floor of a calendar export: what a C programmer writes to put a team database's
 * diary out as the calendar tnvdb export --ics writes (on a computer whose zone is UTC):
 * the rows read with sqlite3 as they come, each fixture's UID (kept, or made from its row
 * and the file's random part), SEQUENCE and LAST-MODIFIED from its revision, built as a
 * libical VEVENT and serialised by libical, the calendar's head and foot written as they
 * stand, all through one stdio buffer.
 *   icsexportfloor TEAM_DB.mdb TEAM */
#include <libical/ical.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

/* Turns each usable FIXTURES row into one VEVENT on stdout, in rowid order, without holding the
   whole calendar in memory. One query brings each row together with its revision and kept UID;
   column hands out the fields as text, isVenue and goals decide the shape of the title, and two
   Text buffers collect title and description. Both buffers serve the whole run: setting length to
   0 empties one but keeps its allocation, whose size is room. Both queries are prepared before the
   head is printed, so a failure there leaves stdout empty. */
struct Text {
    char* s;
    size_t length, room;
};

static void addText(struct Text* t, const char* s)
{
    const size_t n = strlen(s);
    /* The extra 1 is the terminator, which length leaves out. A first text of 5 characters needs 6
       bytes, so room becomes 12. */
    if (t->length + n + 1 > t->room) {
        t->room = 2 * (t->length + n + 1);
        t->s = realloc(t->s, t->room);
        if (!t->s)
            exit(1);
    }
    /* Copies the terminator too, so s is a C string after each call, and the next call writes over
       it. */
    memcpy(t->s + t->length, s, n + 1);
    t->length += n;
}

static const char* column(sqlite3_stmt* st, int c)
{
    /* NULL comes back as an empty string, so callers test only for empty. The text belongs to
       SQLite and lasts until the statement steps again or is finalized. */
    const unsigned char* s = sqlite3_column_text(st, c);
    return s ? (const char*)s : "";
}

/* Blank, or only spaces. */
static int blank(const char* s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
            return 0;
    return 1;
}

static int isVenue(const char* venue, const char* letter, const char* word)
{
    return strcasecmp(venue, letter) == 0 || strcasecmp(venue, word) == 0;
}

static int goals(const char* s, int* n)
{
    char* end;
    /* strtol would leave end on the terminator here, and empty text would pass for a number. */
    if (!*s)
        return 0;
    *n = (int)strtol(s, &end, 10);
    /* The number must reach the end of the text: "3" counts as goals, "3 pens" does not. */
    return *end == 0;
}

static struct icaltimetype clockAt(time_t t)
{
    return icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const char* team = argv[2];
    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        return 1;
    char random[64] = "";
    sqlite3_stmt* setting = NULL;
    if (sqlite3_prepare_v2(db, "SELECT VALUE FROM TNV_SETTINGS WHERE KEY = 'uid-random'", -1, &setting, NULL) !=
        SQLITE_OK)
        return 1;
    /* Copied out because finalizing the statement ends the column's text. Without this row random
       stays empty. */
    if (sqlite3_step(setting) == SQLITE_ROW)
        snprintf(random, sizeof random, "%s", column(setting, 0));
    sqlite3_finalize(setting);
    sqlite3_stmt* select = NULL;
    /* The LEFT JOIN keeps fixtures that have no revision. The loop reads these columns by
       position, 0 to 10, so their order here must match the numbers there. */
    if (sqlite3_prepare_v2(
            db,
            "SELECT f.rowid, f.DATE, f.TEAM, f.VENUE, f.\"FOR\", f.AGAINST, f.SCORER, f.COMMENTS, r.REVISION, "
            "r.CHANGED, (SELECT o.KEY FROM TNV_ORIGINS o WHERE o.TABLE_NAME = 'FIXTURES' AND o.ROW_ID = "
            "f.rowid AND o.DELETED = 0 AND o.KEY LIKE 'fixture-%@tnvclock' ORDER BY o.ORIGIN LIMIT 1) FROM "
            "FIXTURES f LEFT JOIN TNV_REVISIONS r ON r.TABLE_NAME = 'FIXTURES' AND r.ROW_ID = f.rowid ORDER "
            "BY f.rowid",
            -1, &select, NULL) != SQLITE_OK)
        return 1;
    static char buffer[1 << 16];
    /* Has to come before the first output; the buffer is static because stdout uses it until the
       program ends. */
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    printf("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//floor//EN\r\nCALSCALE:GREGORIAN\r\n"
           "METHOD:PUBLISH\r\nX-WR-CALNAME:%s fixtures\r\nREFRESH-INTERVAL;VALUE=DURATION:PT12H\r\n"
           "X-PUBLISHED-TTL:PT12H\r\n",
           team);
    const struct icaltimetype stamp = clockAt(time(NULL));
    struct Text summary = {0}, description = {0};
    char uid[128];
    while (sqlite3_step(select) == SQLITE_ROW) {
        int day, month, year, hour = 0, minute = 0;
        const char* date = column(select, 1);
        const int parts = sscanf(date, "%d/%d/%d %d:%d", &day, &month, &year, &hour, &minute);
        const char* opponent = column(select, 2);
        /* With fewer than 3 parts some of day, month and year are unset, so the row is left out
           before they are read. */
        if (parts < 3 || !*opponent)
            continue;
        const char* venue = column(select, 3);
        const int away = isVenue(venue, "A", "AWAY"), home = isVenue(venue, "H", "HOME");
        int goalsFor, goalsAgainst;
        /* The goals are set for certain only when both texts are numbers, so they are read only
           when played is true. */
        const int played = goals(column(select, 4), &goalsFor) && goals(column(select, 5), &goalsAgainst);
        char score[32];
        summary.length = 0;
        addText(&summary, away ? opponent : team);
        /* The home side comes first: an away row with FOR 2 and AGAINST 1 gives "ROVERS 1-2 TNV". */
        if (played) {
            snprintf(score, sizeof score, " %d-%d ", away ? goalsAgainst : goalsFor,
                     away ? goalsFor : goalsAgainst);
            addText(&summary, score);
        } else {
            addText(&summary, " v ");
        }
        addText(&summary, away ? team : opponent);
        description.length = 0;
        if (!home && !away) {
            addText(&description, "Venue: ");
            addText(&description, blank(venue) ? "not given" : venue);
        }
        const char* scorer = column(select, 6);
        if (!blank(scorer)) {
            addText(&description, description.length ? "\n\nScorers:\n" : "Scorers:\n");
            addText(&description, scorer);
        }
        const char* comments = column(select, 7);
        if (!blank(comments)) {
            addText(&description, description.length ? "\n\nComments:\n" : "Comments:\n");
            addText(&description, comments);
        }
        const char* kept = column(select, 10);
        /* Row 12 with random part "ab" becomes fixture-12-ab@tnvclock. With random at its longest,
           63 characters, a made UID takes at most 101 and fits. */
        if (*kept)
            snprintf(uid, sizeof uid, "%s", kept);
        else if (*random)
            snprintf(uid, sizeof uid, "fixture-%lld-%s@tnvclock", sqlite3_column_int64(select, 0), random);
        else
            snprintf(uid, sizeof uid, "fixture-%lld@tnvclock", sqlite3_column_int64(select, 0));

        icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        /* The event takes ownership of each property added, so freeing the event frees them all. */
        icalcomponent_add_property(event, icalproperty_new_uid(uid));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        struct icaltimetype changed = icaltime_null_time();
        /* All six numbers are needed; a fixture with no revision gives an empty text and gets no
           LAST-MODIFIED. */
        if (sscanf(column(select, 9), "%d-%d-%dT%d:%d:%d", &changed.year, &changed.month, &changed.day,
                   &changed.hour, &changed.minute, &changed.second) == 6) {
            changed.zone = icaltimezone_get_utc_timezone();
            icalcomponent_add_property(event, icalproperty_new_lastmodified(changed));
        }
        struct icaltimetype start = icaltime_null_time(), end;
        start.year = year, start.month = month, start.day = day;
        /* A time of 00:00 counts as no time, so such a match becomes an all-day event. */
        if (parts == 5 && (hour || minute)) {
            start.hour = hour, start.minute = minute;
            start.zone = icaltimezone_get_utc_timezone();
            end = start;
            end.hour += 2;
        } else {
            start.is_date = 1;
            end = start;
            end.day += 1;
        }
        /* Carries the overflow: a 23:00 start ends at hour 25, which becomes 01:00 the next day,
           and 31 December plus a day becomes 1 January. An all-day DTEND is the day after, as
           iCalendar excludes the end. */
        end = icaltime_normalize(end);
        icalcomponent_add_property(event, icalproperty_new_dtstart(start));
        icalcomponent_add_property(event, icalproperty_new_dtend(end));
        icalcomponent_add_property(event, icalproperty_new_summary(summary.s));
        if (description.length)
            icalcomponent_add_property(event, icalproperty_new_description(description.s));
        /* A missing revision reads as 0. */
        icalcomponent_add_property(event, icalproperty_new_sequence(sqlite3_column_int(select, 8)));
        icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        char* text = icalcomponent_as_ical_string_r(event);
        fputs(text, stdout);
        icalmemory_free_buffer(text);
        icalcomponent_free(event);
    }
    fputs("END:VCALENDAR\r\n", stdout);
    sqlite3_finalize(select);
    sqlite3_close(db);
    /* Output may still sit in the buffer, so a failed write can show only here. */
    return fflush(stdout) == 0 ? 0 : 1;
}
