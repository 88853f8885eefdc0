#pragma once

#include "formats/Fixture.h"
#include "formats/TeamName.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QSet>
#include <QTimeZone>

#include <functional>
#include <variant>
#include <vector>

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
    std::optional<QTime> time; // the kick-off on the clock of date; none all day
    int sequence = 0;          // SEQUENCE: the higher, the later the copy of the event
    QString recurrenceId;      // RECURRENCE-ID as written: one instance of a series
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

// The matches of teams among the events. An event whose summary names no match of the
// teams, one listed twice and a series (RRULE or RDATE) are skipped; one that is the
// team's match but has no date, or a value the diary cannot hold, is refused. A cancelled
// event (or a postponement closing its summary) is a postponed match. Of events with one
// UID, the highest SEQUENCE is taken; a RECURRENCE-ID override of a series is a match of
// its own, one of a single event takes that event's place. Each fixture's key is its UID.
// Its location goes into the comments after the competition; an event our export wrote
// gives back its venue, scorers and comments from the description (one edited since goes
// into the comments whole), another calendar's description is left out. where names the
// file in messages.
FixtureRead calendarFixtures(const CalendarRead& calendar, const QStringList& teams, const QString& where);
inline FixtureRead calendarFixtures(const CalendarRead& calendar, const QString& team, const QString& where)
{
    return calendarFixtures(calendar, QStringList{team}, where);
}

// The same over events handed one at a time (readCalendarEvents). Only the teams' matches
// are kept until finish, which chooses among the copies of one UID.
class CalendarFixtureReader
{
public:
    CalendarFixtureReader(const QStringList& teams, const QString& where);
    void add(const CalendarEvent& event);
    FixtureRead finish(const QString& problem); // problem: the file's, from readCalendarEvents

private:
    // A match as read, and of its event only what choosing among copies of its UID takes.
    struct Match
    {
        Fixture fixture;
        QString uid, recurrenceId;
        int sequence = 0;
        bool repeats = false;
        QString problem; // why it has no date, when it has none
        bool dated = false;
    };
    QStringList m_teams;
    QString m_where;
    std::vector<std::variant<Passed, Match>> m_entries; // in file order: a skip, or a match to choose
    QSet<QString> m_series;                             // UIDs of events that repeat
    TeamNames m_names;
};

// What the export writes of a fixture beside the fixture itself.
struct EventStamp
{
    QString uid;
    int sequence = 0;   // how often the fixture changed (its revision)
    QDateTime modified; // when it last changed, LAST-MODIFIED; invalid: not known
};

// A calendar written event by event, so that no more than one is held at a time:
// begin(), event() for each fixture, end(). A fixture with a kick-off time is a timed
// event of two hours on the clock of zone (with its VTIMEZONE; in UTC when zone is UTC
// or one libical does not know), one without an all-day event. "TNV v OPPONENT" at home,
// "OPPONENT v TNV" away, the score between the names once played; a venue that is
// neither (blank, N) the club first and "Venue: N" in the description, before the
// scorers and the comments; calendarFixtures reads that description back from an event
// whose UID is ours. The calendar asks to be read again twice a day (REFRESH-INTERVAL,
// X-PUBLISHED-TTL); DTSTAMP is stamp, in UTC.
class CalendarWriter
{
public:
    CalendarWriter(const QString& team, const QDateTime& stamp, const QTimeZone& zone);
    QByteArray begin() const;
    // The event, or nullopt for a fixture without a date, or one whose date a calendar
    // cannot hold (problem then says which, for the supporter).
    std::optional<QByteArray> event(const Fixture& fixture, const EventStamp& stamp,
                                    QString* problem = nullptr) const;
    QByteArray end() const;

private:
    QString m_team;
    QDateTime m_stamp;
    QTimeZone m_zone;
    QString m_tzid; // empty: times in UTC
};

// The whole calendar at once, each UID "fixture-ID@uidDomain", SEQUENCE 0.
QByteArray writeCalendar(const QList<Fixture>& fixtures, const QString& team, const QDateTime& stamp,
                         const QString& uidDomain = QStringLiteral("tnvclock"),
                         const QTimeZone& zone = QTimeZone::utc());

// The summary an exported fixture gets.
QString exportSummary(const Fixture& fixture, const QString& team);

} // namespace tnv::formats
