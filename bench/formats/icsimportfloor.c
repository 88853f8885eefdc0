/* The floor of a calendar import: what a C programmer writes to put a club's calendar
 * into an empty team database as tnvdb import --into stores it: the file parsed by
 * libical (icalparser_parse over stdio), and for each event of the club's (SUMMARY
 * "HOME v AWAY (COMPETITION)" or "HOME F-A AWAY (COMPETITION)", the start as written
 * with its TZID) one prepared INSERT into FIXTURES and one into TNV_ORIGINS (its UID,
 * SEQUENCE and the fields written, as JSON), after one TNV_FEEDS row, in one transaction;
 * the opponent in capitals, as the diary keeps it.
 *   icsimportfloor FILE.ics TEAM SOURCE TEAM_DB.mdb */
#include <ctype.h>
#include <libical/ical.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Reads the whole calendar into a libical tree, then walks its events once, turning each match of
   the team into a FIXTURES row and a TNV_ORIGINS row that points to it. The summary is copied into
   a Text buffer and cut up in place by main and splitTitle, so home, away, opponent and
   competition all point into that buffer and last until the next event. The statements are
   prepared once and reused, and the row ids link the tables: the feed's is taken before any
   fixture goes in, the fixture's before its origin. */
struct Text {
    char* s;
    size_t length, room;
};

static void add(struct Text* t, const char* s, size_t n)
{
    if (t->length + n + 1 > t->room) {
        t->room = 2 * (t->length + n + 1);
        t->s = realloc(t->s, t->room);
        if (!t->s)
            exit(1);
    }
    /* Takes n bytes from anywhere in a string and writes the terminator itself, which lets addJson
       add single characters. */
    memcpy(t->s + t->length, s, n);
    t->length += n;
    t->s[t->length] = 0;
}

static void addText(struct Text* t, const char* s)
{
    add(t, s, strlen(s));
}

/* A JSON string, or null. */
static void addJson(struct Text* t, const char* s)
{
    if (!s) {
        addText(t, "null");
        return;
    }
    add(t, "\"", 1);
    for (; *s; ++s) {
        /* A quote or backslash gets a backslash before it, as it would otherwise end the string or
           start an escape. */
        if (*s == '"' || *s == '\\') {
            add(t, "\\", 1);
            add(t, s, 1);
        } else if (*s == '\n') {
            addText(t, "\\n");
        } else {
            add(t, s, 1);
        }
    }
    add(t, "\"", 1);
}

static char* fromFile(char* s, size_t size, void* d)
{
    /* libical asks for one piece of the file at a time; the NULL fgets gives at the end of the
       file stops the parse. */
    return fgets(s, (int)size, (FILE*)d);
}

/* Splits "HOME v AWAY" or "HOME F-A AWAY" (the competition already cut off) in place. */
static int splitTitle(char* title, char** home, char** away, int* homeGoals, int* awayGoals)
{
    *homeGoals = *awayGoals = -1;
    /* " v " is tried first, and the goals then stay at -1, which tells the caller there is no
       score. */
    char* v = strstr(title, " v ");
    if (v) {
        *v = 0;
        *home = title;
        *away = v + 3;
        return 1;
    }
    for (char* p = title; *p; ++p) {
        int f, a, n = 0;
        /* Tried at each space, so names of several words work. In "Old Town 2-1 TNV" the space
           before Town fails; the next one reads 2 and 1, and %n gives 5, the length of " 2-1 ", so
           away starts at TNV. */
        if (*p == ' ' && sscanf(p, " %d-%d %n", &f, &a, &n) == 2 && n > 0) {
            *p = 0;
            *home = title;
            *away = p + n;
            *homeGoals = f;
            *awayGoals = a;
            return 1;
        }
    }
    /* home and away are not set in this case, and the title is unchanged. */
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* team = argv[2];
    FILE* in = fopen(argv[1], "rb");
    sqlite3* db = NULL;
    if (!in || sqlite3_open_v2(argv[4], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return 1;
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, in);
    icalcomponent* root = icalparser_parse(parser, fromFile);
    if (!root)
        return 1;
    sqlite3_stmt *fixture = NULL, *origin = NULL, *feed = NULL;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6)",
                           -1, &fixture, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO TNV_ORIGINS (FEED, TABLE_NAME, ROW_ID, KEY, SEQUENCE, WRITTEN, "
                           "DELETED) VALUES (?1, 'FIXTURES', ?2, ?3, ?4, ?5, 0)",
                           -1, &origin, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO TNV_FEEDS (SOURCE, KIND, TEAM, LAST_READ) VALUES (?1, 'ics', ?2, "
                           "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))",
                           -1, &feed, NULL) != SQLITE_OK)
        return 1;
    /* Takes the write lock at once. With the transaction open, a return before COMMIT leaves none
       of the rows stored. */
    sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL);
    sqlite3_bind_text(feed, 1, argv[3], -1, SQLITE_STATIC);
    sqlite3_bind_text(feed, 2, team, -1, SQLITE_STATIC);
    if (sqlite3_step(feed) != SQLITE_DONE)
        return 1;
    /* Read now, because each later insert changes the last row id. */
    const sqlite3_int64 feedId = sqlite3_last_insert_rowid(db);
    struct Text title = {0}, comments = {0}, written = {0};
    int rows = 0;
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        const char* summary = icalcomponent_get_summary(e);
        const char* location = icalcomponent_get_location(e);
        const char* uid = icalcomponent_get_uid(e);
        if (!summary || !uid)
            continue;
        /* The competition: the bracket that closes the summary. */
        title.length = 0;
        /* Copied because the steps below write into the text, while the summary belongs to the
           event. */
        addText(&title, summary);
        const char* competition = NULL;
        /* "TNV v Rovers (League)" leaves "TNV v Rovers" and competition "League". The last bracket
           is taken, and open > title.s makes sure there is a character before it to cut at. */
        char* open = strrchr(title.s, '(');
        if (open && open > title.s && title.s[title.length - 1] == ')') {
            title.s[title.length - 1] = 0;
            open[-1] = 0;
            competition = open + 1;
        }
        char *home, *away;
        int homeGoals, awayGoals;
        if (!splitTitle(title.s, &home, &away, &homeGoals, &awayGoals))
            continue;
        /* An exact comparison, made before the capitals below change the text. */
        const int atHome = strcmp(home, team) == 0;
        if (!atHome && strcmp(away, team) != 0)
            continue;
        /* The diary keeps the opponent in capitals. */
        char* opponent = atHome ? away : home;
        /* The cast matters because toupper is undefined for negative char values, which bytes
           above 127 can be. */
        for (char* c = opponent; *c; ++c)
            *c = (char)toupper((unsigned char)*c);
        char goalsFor[16] = "", goalsAgainst[16] = "";
        /* Goals are stored from the team's side: "Rovers 2-1 TNV" gives TNV 1 for and 2 against. */
        if (homeGoals >= 0) {
            snprintf(goalsFor, sizeof goalsFor, "%d", atHome ? homeGoals : awayGoals);
            snprintf(goalsAgainst, sizeof goalsAgainst, "%d", atHome ? awayGoals : homeGoals);
        }
        const struct icaltimetype t = icalcomponent_get_dtstart(e);
        char date[32];
        /* The clock time is kept as written, with no zone conversion. Midnight counts as no time,
           so the date stands alone as 14/09/2024 rather than 14/09/2024 15:00. */
        if (t.is_date || (t.hour == 0 && t.minute == 0))
            snprintf(date, sizeof date, "%02d/%02d/%04d", t.day, t.month, t.year);
        else
            snprintf(date, sizeof date, "%02d/%02d/%04d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
        comments.length = 0;
        addText(&comments, competition ? competition : "");
        if (location && *location) {
            /* The line break goes in only when a competition stands before the location. */
            if (comments.length)
                add(&comments, "\n", 1);
            addText(&comments, location);
        }
        const char* venue = atHome ? "H" : "A";
        /* SQLITE_STATIC makes no copy, so these texts must stay unchanged until the step below. */
        sqlite3_bind_text(fixture, 1, date, -1, SQLITE_STATIC);
        sqlite3_bind_text(fixture, 2, opponent, -1, SQLITE_STATIC);
        sqlite3_bind_text(fixture, 3, venue, -1, SQLITE_STATIC);
        if (*goalsFor) {
            sqlite3_bind_text(fixture, 4, goalsFor, -1, SQLITE_STATIC);
            sqlite3_bind_text(fixture, 5, goalsAgainst, -1, SQLITE_STATIC);
        } else {
            /* Bindings survive a reset, so without an explicit NULL a match with no score would
               take the goals of the one before. */
            sqlite3_bind_null(fixture, 4);
            sqlite3_bind_null(fixture, 5);
        }
        if (comments.length)
            sqlite3_bind_text(fixture, 6, comments.s, -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(fixture, 6);
        if (sqlite3_step(fixture) != SQLITE_DONE)
            return 1;
        /* A stepped statement must be reset before it can be bound again. */
        sqlite3_reset(fixture);
        /* What was written, its keys in order as a JSON object lists them. */
        written.length = 0;
        /* Built from the same strings the row was given, so the two agree; goals are JSON strings,
           and null stands where the row has NULL. */
        addText(&written, "{\"AGAINST\":");
        addJson(&written, *goalsAgainst ? goalsAgainst : NULL);
        addText(&written, ",\"COMMENTS\":");
        addJson(&written, comments.length ? comments.s : NULL);
        addText(&written, ",\"DATE\":");
        addJson(&written, date);
        addText(&written, ",\"FOR\":");
        addJson(&written, *goalsFor ? goalsFor : NULL);
        addText(&written, ",\"SCORER\":null,\"TEAM\":");
        addJson(&written, opponent);
        addText(&written, ",\"VENUE\":");
        addJson(&written, venue);
        addText(&written, "}");
        icalproperty* sequence = icalcomponent_get_first_property(e, ICAL_SEQUENCE_PROPERTY);
        sqlite3_bind_int64(origin, 1, feedId);
        /* Still the fixture's row id, as the origin row has not been inserted yet. */
        sqlite3_bind_int64(origin, 2, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(origin, 3, uid, -1, SQLITE_STATIC);
        /* An event without SEQUENCE counts as 0, the default in iCalendar. */
        sqlite3_bind_int(origin, 4, sequence ? icalproperty_get_sequence(sequence) : 0);
        sqlite3_bind_text(origin, 5, written.s, (int)written.length, SQLITE_STATIC);
        if (sqlite3_step(origin) != SQLITE_DONE)
            return 1;
        sqlite3_reset(origin);
        ++rows;
    }
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK)
        return 1;
    /* Statements are finalized before the close, since sqlite3_close refuses while any remain. */
    sqlite3_finalize(fixture);
    sqlite3_finalize(origin);
    sqlite3_finalize(feed);
    sqlite3_close(db);
    /* The uid and location texts belong to this tree, so it is freed only after the last insert. */
    icalcomponent_free(root);
    icalparser_free(parser);
    fclose(in);
    /* Counts the fixtures stored; events passed over in the loop are not in it. */
    printf("%d\n", rows);
    return 0;
}
