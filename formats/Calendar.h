#pragma once

#include "formats/Fixture.h"
#include "formats/TeamName.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <functional>

// iCalendar (RFC 5545), read and written with libical.
namespace tnv::formats {

// One VEVENT as the reader sees it.
struct CalendarEvent
{
    QString summary, location, uid;
    QString description;       // read only from an event our export wrote (by its UID)
    std::optional<QDate> date; // the day of the start where the match is played
    QString startText;         // the start as written, for messages: "23/08/2025 19:30 Europe/London"
    QString problem;           // why the start gives no date, when date is empty
    bool cancelled = false;    // STATUS:CANCELLED
    bool repeats = false;      // an RRULE or RDATE: a series, not one match
};

struct CalendarRead
{
    QList<CalendarEvent> events; // every VEVENT of every VCALENDAR, in file order
    QString problem;             // the bytes are not a calendar at all
};

// Reads every calendar in bytes (CR LF or LF, folded lines, UTF-8). The day of a start:
// a date (all day) or a time without a zone (floating) as it stands; a time with a TZID
// is already the wall clock there; a time in UTC is turned into the calendar's own zone
// (X-WR-TIMEZONE) or, without one, into systemZone. A 23:30Z kick-off in a summer in
// London is the next day's match.
CalendarRead readCalendar(const QByteArray& bytes, const QTimeZone& systemZone);

// The same, read from in as it stands (libical's own line reader unfolds it) and handed
// to onEvent one event at a time, as each ends: memory holds one event, whatever the
// length of the file. X-WR-TIMEZONE counts for the events after it, as calendars write
// it before them. Returns the problem of the whole file, or "" for a calendar; events
// handed on before a problem was found are then no calendar's.
QString readCalendarEvents(QIODevice& in, const QTimeZone& systemZone,
                           const std::function<void(CalendarEvent&&)>& onEvent);

// The calendars a file may be: larger ones are refused before a byte is read.
inline constexpr qint64 CalendarFileLimit = qint64(250) * 1000 * 1000;

// The matches of team among the events. An event whose summary names no match of the
// team, a cancelled one and one listed twice are skipped; one that is the team's match
// but has no date, or a value the diary cannot hold, is refused. Its location goes into
// the comments after the competition; an event our export wrote gives back its venue,
// scorers and comments from the description (one edited since goes into the comments
// whole), another calendar's description is left out. where names the file in messages.
FixtureRead calendarFixtures(const CalendarRead& calendar, const QStringList& teams, const QString& where);
inline FixtureRead calendarFixtures(const CalendarRead& calendar, const QString& team, const QString& where)
{
    return calendarFixtures(calendar, QStringList{team}, where);
}

// The same over events handed one at a time (readCalendarEvents), keeping only the rows.
class CalendarFixtureReader
{
public:
    CalendarFixtureReader(const QStringList& teams, const QString& where);
    void add(const CalendarEvent& event);
    FixtureRead finish(const QString& problem); // problem: the file's, from readCalendarEvents

private:
    QStringList m_teams;
    QString m_where;
    FixtureRead m_read;
    TeamNames m_names;
};

// One all-day event per fixture with a date: "TNV v OPPONENT" at home, "OPPONENT v TNV"
// away, the score between the names once played; a venue that is neither (blank, N) the
// club first and "Venue: N" in the description, before the scorers and the comments.
// calendarFixtures reads that description back from an event whose UID is ours.
// uidDomain makes each row's UID ("fixture-17@uidDomain") its own for good.
// SEQUENCE is 0 before the match and 1 once it has a score, the one change a fixture
// goes through; DTSTAMP is stamp, in UTC.
QByteArray writeCalendar(const QList<Fixture>& fixtures, const QString& team, const QDateTime& stamp,
                         const QString& uidDomain = QStringLiteral("tnvclock"));

// The summary an exported fixture gets.
QString exportSummary(const Fixture& fixture, const QString& team);

} // namespace tnv::formats
