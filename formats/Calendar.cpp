#include "formats/Calendar.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <libical/ical.h>

#include <cstring>
#include <memory>

namespace tnv::formats {

namespace {

struct ComponentFree
{
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Two digits, or more for a number that has them.
QString twoDigits(int n)
{
    if (n < 0 || n > 99)
        return QString::number(n).rightJustified(2, u'0');
    const QChar digits[] = {QChar(u'0' + n / 10), QChar(u'0' + n % 10)};
    return QString(digits, 2);
}

QString clock(const icaltimetype& t)
{
    return diaryDateText(QDate(t.year, t.month, t.day)) + u' ' + twoDigits(t.hour) + u':' +
           twoDigits(t.minute);
}

void readStart(icalcomponent* event, const QString& calendarZone, const QTimeZone& systemZone,
               CalendarEvent& out)
{
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!start) {
        out.problem = QStringLiteral("it has no start (DTSTART) that can be read");
        return;
    }
    const icaltimetype t = icalproperty_get_dtstart(start);
    if (icaltime_is_null_time(t) || !QDate(t.year, t.month, t.day).isValid()) {
        out.startText = text(icalproperty_get_value_as_string(start));
        out.problem = QStringLiteral("its start is not a date");
        return;
    }
    const QDate written(t.year, t.month, t.day);
    icalparameter* tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER);
    const QString zoneName = tzid ? text(icalparameter_get_tzid(tzid)) : QString();
    if (t.is_date) {
        out.startText = diaryDateText(written) + QStringLiteral(" (all day)");
        out.date = written;
    } else if (!icaltime_is_utc(t)) {
        // The wall clock where it is played (TZID), or a time with no zone at all.
        out.startText = clock(t) + (zoneName.isEmpty() ? QString() : QLatin1Char(' ') + zoneName);
        out.date = written;
        out.time = kickOffTime(QTime(t.hour, t.minute));
    } else {
        out.startText = clock(t) + QStringLiteral(" UTC");
        QTimeZone zone = systemZone;
        if (!calendarZone.isEmpty()) {
            zone = QTimeZone(calendarZone.toUtf8());
            if (!zone.isValid()) {
                out.problem = QStringLiteral("it starts in UTC and the calendar's time zone '%1' "
                                             "(X-WR-TIMEZONE) is not one this computer knows")
                                  .arg(calendarZone);
                return;
            }
        }
        const QDateTime utc(written, QTime(t.hour, t.minute, t.second), QTimeZone::utc());
        out.date = utc.toTimeZone(zone).date();
        out.time = kickOffTime(utc.toTimeZone(zone).time());
    }
}

// An event our export wrote: its UID is a diary row's for good.
bool isOwnUid(const QString& uid)
{
    static const QRegularExpression own(QStringLiteral("^fixture-\\d+(-[0-9a-f]+)?@tnvclock$"));
    // Most UIDs are another calendar's: told apart before the expression is run.
    return uid.startsWith(QLatin1String("fixture-")) && uid.endsWith(QLatin1String("@tnvclock")) &&
           own.match(uid).hasMatch();
}

void readEvent(icalcomponent* e, const QString& zone, const QTimeZone& systemZone, CalendarEvent& event)
{
    const auto property = [&](icalproperty_kind kind) {
        icalproperty* p = icalcomponent_get_first_property(e, kind);
        return p ? text(icalproperty_get_value_as_string(p)) : QString();
    };
    // Read through the value, which undoes the escapes (\, \; \n).
    const auto textProperty = [&](icalproperty_kind kind) {
        icalproperty* p = icalcomponent_get_first_property(e, kind);
        if (!p)
            return QString();
        const icalvalue* v = icalproperty_get_value(p);
        return v && icalvalue_isa(v) == ICAL_TEXT_VALUE ? text(icalvalue_get_text(v)) : property(kind);
    };
    event.summary = textProperty(ICAL_SUMMARY_PROPERTY);
    event.location = textProperty(ICAL_LOCATION_PROPERTY);
    event.uid = textProperty(ICAL_UID_PROPERTY);
    // Only our own export's description is read (a club's may be megabytes of text).
    if (isOwnUid(event.uid))
        event.description = textProperty(ICAL_DESCRIPTION_PROPERTY);
    icalproperty* status = icalcomponent_get_first_property(e, ICAL_STATUS_PROPERTY);
    event.cancelled = status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
    event.repeats = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) ||
                    icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY);
    if (icalproperty* seq = icalcomponent_get_first_property(e, ICAL_SEQUENCE_PROPERTY))
        event.sequence = icalproperty_get_sequence(seq);
    event.recurrenceId = property(ICAL_RECURRENCEID_PROPERTY);
    readStart(e, zone, systemZone, event);
}

struct ParserFree
{
    void operator()(icalparser* p) const { icalparser_free(p); }
};
using Parser = std::unique_ptr<icalparser, ParserFree>;

struct LineFree
{
    void operator()(char* line) const { icalmemory_free_buffer(line); }
};
using ParsedLine = std::unique_ptr<char, LineFree>;

// What libical's line reader pulls from the device, as fgets would; a NUL byte ends it.
struct Source
{
    QIODevice* device;
    bool nul = false;
};

char* nextChunk(char* s, size_t size, void* data)
{
    Source* source = static_cast<Source*>(data);
    if (source->nul || size < 2)
        return nullptr;
    const qint64 n = source->device->readLine(s, qint64(size));
    if (n <= 0)
        return nullptr;
    if (std::memchr(s, '\0', size_t(n))) {
        source->nul = true;
        return nullptr;
    }
    return s;
}

// "BEGIN:VEVENT" gives true and VEVENT, "END:VEVENT" false and VEVENT; other lines nothing.
std::optional<std::pair<bool, QByteArray>> boundary(QByteArrayView line)
{
    const auto starts = [&](QByteArrayView word) {
        return line.size() >= word.size() && line.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    const bool begin = starts("BEGIN:");
    if (!begin && !starts("END:"))
        return std::nullopt;
    return std::pair{begin, line.sliced(begin ? 6 : 4).trimmed().toByteArray().toUpper()};
}

// The value of a calendar's X-WR-TIMEZONE line, or nullopt when it is another line.
std::optional<QString> calendarZoneLine(QByteArrayView line)
{
    static constexpr QByteArrayView name("X-WR-TIMEZONE");
    if (line.size() <= name.size() || line.first(name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
        (line[name.size()] != ':' && line[name.size()] != ';'))
        return std::nullopt;
    return QString::fromUtf8(line.sliced(line.indexOf(':') + 1)).trimmed();
}

} // namespace

QString readCalendarEvents(QIODevice& in, const QTimeZone& systemZone,
                           const std::function<void(CalendarEvent&&)>& onEvent)
{
    // The file as it stands goes through libical's own line reader, which unfolds lines in
    // one pass; each event is parsed on its own and handed on as soon as it ends, so that a
    // calendar of any length is held one event at a time.
    icalerror_set_errors_are_fatal(0);
    Source source{&in};
    const Parser lines(icalparser_new());
    icalparser_set_gen_data(lines.get(), &source);
    bool first = true, inCalendar = false, sawCalendar = false;
    QString zone;
    Parser event;           // the event being read, when inside one
    QList<QByteArray> open; // the components open inside the calendar, outermost first
    // line: a line of our own, which libical may use as it likes.
    const auto feed = [&](char* line) {
        const Component done(icalparser_add_line(event.get(), line));
        icalerror_clear_errno();
        if (!done)
            return;
        event.reset();
        if (icalcomponent_isa(done.get()) == ICAL_VEVENT_COMPONENT) {
            CalendarEvent read;
            readEvent(done.get(), zone, systemZone, read);
            onEvent(std::move(read));
        }
    };
    // Closes the open components down to depth, as END lines would.
    const auto closeTo = [&](qsizetype depth) {
        while (open.size() > depth) {
            const QByteArray name = open.takeLast();
            if (event) {
                QByteArray end = "END:" + name;
                feed(end.data());
            }
        }
        if (open.isEmpty())
            event.reset();
    };
    while (true) {
        const ParsedLine owned(icalparser_get_line(lines.get(), nextChunk));
        if (!owned)
            break;
        QByteArrayView line(owned.get());
        if (first && line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3);
        first = false;
        // Only to learn whether it is UTF-8: libical reads the bytes.
        if (!line.isValidUtf8())
            return QStringLiteral("its text is not UTF-8, as iCalendar must be");
        const std::optional<std::pair<bool, QByteArray>> edge = boundary(line);
        if (!inCalendar) {
            if (edge && edge->first && edge->second == "VCALENDAR") {
                inCalendar = sawCalendar = true;
                zone.clear();
            }
            continue;
        }
        if (edge && edge->first) {
            if (open.isEmpty() && edge->second == "VEVENT")
                event.reset(icalparser_new());
            open << edge->second;
        } else if (edge) {
            if (open.isEmpty() && edge->second == "VCALENDAR") {
                inCalendar = false;
                continue;
            }
            // An END closes what it names and anything left open inside it; one that closes
            // nothing open is left out (libical would only complain of it on our stderr).
            const qsizetype at = open.lastIndexOf(edge->second);
            if (at < 0 && edge->second != "VCALENDAR")
                continue;
            closeTo(at < 0 ? 0 : at + 1);
            if (at < 0) {
                inCalendar = false;
                continue;
            }
            open.removeLast();
        } else if (open.isEmpty()) {
            if (const std::optional<QString> z = calendarZoneLine(line))
                zone = *z;
            continue;
        }
        if (event)
            feed(const_cast<char*>(line.data())); // the line's own buffer, ending where it ends
        if (open.isEmpty())
            event.reset();
    }
    if (source.nul)
        return QStringLiteral("it is not a text file (it holds NUL bytes)");
    if (!sawCalendar || inCalendar)
        return QStringLiteral("it holds no calendar (no BEGIN:VCALENDAR ... END:VCALENDAR)");
    return {};
}

namespace {

bool isHome(const QString& venue)
{
    const QString v = venue.trimmed();
    return v.compare(QLatin1String("H"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("HOME"), Qt::CaseInsensitive) == 0;
}

bool isAway(const QString& venue)
{
    const QString v = venue.trimmed();
    return v.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("AWAY"), Qt::CaseInsensitive) == 0;
}

// The description our export writes, each part only when the diary has it:
//   Venue: N              (a venue that is neither home nor away; "not given" when blank)
//   <blank line>
//   Scorers:
//   <the SCORER text>
//   <blank line>
//   Comments:
//   <the COMMENTS text>
const QLatin1String VenueHead("Venue: "), NoVenue("not given"), ScorersHead("Scorers:\n"),
    CommentsHead("Comments:\n"), Gap("\n\n");

QString exportDescription(const Fixture& f)
{
    QStringList parts;
    if (!isHome(f.venue) && !isAway(f.venue))
        parts << VenueHead + (f.venue.trimmed().isEmpty() ? QString(NoVenue) : f.venue);
    if (!f.scorer.trimmed().isEmpty())
        parts << ScorersHead + f.scorer;
    if (!f.comments.trimmed().isEmpty())
        parts << CommentsHead + f.comments;
    return parts.join(Gap);
}

struct OwnDescription
{
    std::optional<QString> venue;
    QString scorer, comments;
};

// Our own description read back; nullopt when it is not in our layout (edited since).
std::optional<OwnDescription> readOwnDescription(QString d)
{
    d = plainText(d);
    OwnDescription out;
    QStringView rest(d);
    if (rest.startsWith(VenueHead)) {
        const qsizetype end = rest.indexOf(u'\n');
        const QStringView venue = rest.mid(VenueHead.size(), end < 0 ? -1 : end - VenueHead.size());
        out.venue = venue == NoVenue ? QString() : venue.toString();
        rest = end < 0 ? QStringView() : rest.mid(end);
        if (!rest.isEmpty() && !rest.startsWith(Gap))
            return std::nullopt;
        rest = rest.mid(std::min(rest.size(), Gap.size()));
    }
    if (rest.startsWith(ScorersHead)) {
        rest = rest.mid(ScorersHead.size());
        qsizetype end = rest.indexOf(QString(Gap + CommentsHead));
        // The comments' head with nothing after it (a calendar trimmed the line): no comments.
        const QString bareHead = Gap + CommentsHead.chopped(1);
        if (const qsizetype at = rest.lastIndexOf(bareHead);
            end < 0 && at >= 0 && rest.mid(at + bareHead.size()).trimmed().isEmpty())
            end = at;
        out.scorer = rest.left(end < 0 ? rest.size() : end).toString();
        rest = end < 0 ? QStringView() : rest.mid(end + Gap.size());
    }
    if (rest.startsWith(CommentsHead) || rest.trimmed() == CommentsHead.chopped(1)) {
        out.comments = rest.mid(std::min(rest.size(), CommentsHead.size())).toString();
        rest = {};
    }
    if (!rest.isEmpty())
        return std::nullopt;
    return out;
}

bool isOwnEvent(const CalendarEvent& e)
{
    return isOwnUid(e.uid);
}

void addLine(QString& text, const QString& line)
{
    if (!line.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + line;
}

QString source(const CalendarEvent& e)
{
    const QString start = e.startText.isEmpty() ? QStringLiteral("no start") : e.startText;
    return QLatin1String("the event \"") + printable(e.summary.simplified()) + QLatin1String("\" (") +
           printable(start) + u')';
}

} // namespace

CalendarRead readCalendar(const QByteArray& bytes, const QTimeZone& systemZone)
{
    CalendarRead read;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    read.problem =
        readCalendarEvents(buffer, systemZone, [&](CalendarEvent&& e) { read.events << std::move(e); });
    if (!read.problem.isEmpty())
        read.events.clear();
    return read;
}

CalendarFixtureReader::CalendarFixtureReader(const QStringList& teams, const QString& where)
    : m_teams(teams), m_where(where)
{
}

void CalendarFixtureReader::add(const CalendarEvent& e)
{
    const QString team = m_teams.join(QStringLiteral(" or "));
    if (!e.uid.isEmpty() && e.recurrenceId.isEmpty() && e.repeats)
        m_series.insert(e.uid);
    const std::optional<MatchTitle> title = parseMatchTitle(e.summary);
    if (title)
        m_names << title->home << title->away;
    bool both = false;
    std::optional<Fixture> f = title ? teamFixture(*title, m_teams, &both) : std::nullopt;
    if (!f) {
        m_entries.emplace_back(Passed{source(e), both    ? QStringLiteral("both sides are %1").arg(team)
                                                 : title ? QStringLiteral("not a match of %1").arg(team)
                                                         : QStringLiteral("its summary names no match")});
        return;
    }
    // All but its key made now, so that the event itself need not be kept until finish.
    f->postponed = f->postponed || e.cancelled;
    f->sequence = e.sequence;
    f->kickOff = e.time;
    f->source = source(e);
    if (e.date) {
        f->date = *e.date;
        addLine(f->comments, e.location.simplified());
        // Our own export's description gives back the scorers, the comments and a venue
        // that is neither home nor away; as edited in a calendar since, it is a comment.
        if (isOwnEvent(e) && !e.description.isEmpty()) {
            if (const std::optional<OwnDescription> own = readOwnDescription(e.description)) {
                if (own->venue)
                    f->venue = *own->venue;
                f->scorer = own->scorer;
                addLine(f->comments, own->comments);
            } else {
                addLine(f->comments, e.description);
            }
        }
    }
    m_entries.emplace_back(Match{std::move(*f), e.uid, e.recurrenceId, e.sequence, e.repeats,
                                 e.date ? QString() : e.problem, e.date.has_value()});
}

FixtureRead CalendarFixtureReader::finish(const QString& problem)
{
    FixtureRead read;
    if (!problem.isEmpty()) {
        read.problem = problem;
        return read;
    }
    const auto keyOf = [&](const Match& e) {
        if (e.uid.isEmpty())
            return QString();
        return m_series.contains(e.uid) && !e.recurrenceId.isEmpty()
                   ? e.uid + QStringLiteral(" RECURRENCE-ID ") + e.recurrenceId
                   : e.uid;
    };
    // Which event stands for each UID: the highest SEQUENCE (the later one of equals); an
    // override of a single event stands in its place; a series' overrides each for itself.
    QHash<QString, const Match*> chosen;
    for (const auto& entry : m_entries) {
        const Match* m = std::get_if<Match>(&entry);
        if (!m)
            continue;
        const Match& e = *m;
        const QString key = keyOf(e);
        if (key.isEmpty())
            continue;
        const auto at = chosen.find(key);
        if (at == chosen.end()) {
            chosen.insert(key, &e);
            continue;
        }
        const Match& other = **at;
        const bool override = !e.recurrenceId.isEmpty() && other.recurrenceId.isEmpty();
        const bool overridden = e.recurrenceId.isEmpty() && !other.recurrenceId.isEmpty();
        if (override || (!overridden && e.sequence > other.sequence))
            *at = &e;
    }
    for (auto& entry : m_entries) {
        if (Passed* skip = std::get_if<Passed>(&entry)) {
            read.skipped << std::move(*skip);
            continue;
        }
        Match& m = std::get<Match>(entry);
        Fixture& f = m.fixture;
        const QString key = keyOf(m);
        if (!key.isEmpty() && chosen.value(key) != &m) {
            const Match& taken = *chosen.value(key);
            read.skipped << Passed{f.source,
                                   !taken.recurrenceId.isEmpty() && m.recurrenceId.isEmpty()
                                       ? QStringLiteral("its RECURRENCE-ID override takes its place")
                                   : taken.sequence == m.sequence
                                       ? QStringLiteral("listed twice in %1").arg(m_where)
                                       : QStringLiteral("a later copy of the event with its UID "
                                                        "(SEQUENCE %1) takes its place")
                                             .arg(taken.sequence)};
            continue;
        }
        if (m.repeats && m.recurrenceId.isEmpty()) {
            read.skipped << Passed{f.source,
                                   QStringLiteral("it repeats (RRULE or RDATE), so it is no one match")};
            continue;
        }
        f.key = key;
        if (!m.dated) {
            read.refused << Passed{f.source, m.problem};
            continue;
        }
        if (characters(f.venue) > ShortTextLimit) {
            read.refused << Passed{f.source, QStringLiteral("its venue is longer than the %1 characters the "
                                                            "diary holds")
                                                 .arg(ShortTextLimit)};
            continue;
        }
        const QString entrySource = f.source;
        read.take(std::move(f), entrySource, m_where);
    }
    m_entries.clear();
    read.settle(m_teams, m_names.names(), m_where);
    return read;
}

FixtureRead calendarFixtures(const CalendarRead& calendar, const QStringList& teams, const QString& where)
{
    CalendarFixtureReader reader(teams, where);
    if (calendar.problem.isEmpty())
        for (const CalendarEvent& e : calendar.events)
            reader.add(e);
    return reader.finish(calendar.problem);
}

QString exportSummary(const Fixture& f, const QString& team)
{
    // At home, or neither home nor away (a neutral ground, a venue not given): the club
    // first, the venue said in the description.
    const bool away = isAway(f.venue);
    const QString& first = away ? f.opponent : team;
    const QString& second = away ? team : f.opponent;
    if (f.goalsFor && f.goalsAgainst) {
        const int firstGoals = away ? *f.goalsAgainst : *f.goalsFor;
        const int secondGoals = away ? *f.goalsFor : *f.goalsAgainst;
        return first + u' ' + QString::number(firstGoals) + u'-' + QString::number(secondGoals) + u' ' +
               second;
    }
    return first + QLatin1String(" v ") + second;
}

namespace {

// A TEXT value escaped as RFC 5545 3.3.11 asks.
QByteArray escapedText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u';' || c == u',')
            out += u'\\', out += c;
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c != u'\r')
            out += c;
    }
    return out.toUtf8();
}

// A content line folded at 75 octets, never inside a UTF-8 character.
void appendLine(QByteArray& out, const QByteArray& line)
{
    qsizetype start = 0, room = 75;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        room = 74;
    }
    out += line.mid(start) + "\r\n";
}

icaltimetype icalDay(const QDate& d)
{
    icaltimetype t = icaltime_null_date();
    d.getDate(&t.year, &t.month, &t.day);
    return t;
}

icaltimetype icalClock(const QDate& day, int second)
{
    icaltimetype t = icalDay(day);
    t.is_date = 0;
    t.hour = second / 3600;
    t.minute = second / 60 % 60;
    t.second = second % 60;
    return t;
}

icaltimetype icalClock(const QDateTime& at)
{
    icaltimetype t = icaltime_null_time();
    t.year = at.date().year();
    t.month = at.date().month();
    t.day = at.date().day();
    t.hour = at.time().hour();
    t.minute = at.time().minute();
    t.second = at.time().second();
    return t;
}

constexpr int MatchSeconds = 2 * 3600; // a timed event lasts the match and a little

} // namespace

CalendarWriter::CalendarWriter(const QString& team, const QDateTime& stamp, const QTimeZone& zone)
    : m_team(team), m_stamp(stamp.toUTC()), m_zone(zone)
{
    icalerror_set_errors_are_fatal(0);
    if (m_zone.isValid() && m_zone.id() != "UTC" && m_zone.id() != "Etc/UTC" &&
        icaltimezone_get_builtin_timezone(m_zone.id().constData()))
        m_tzid = QString::fromUtf8(m_zone.id());
}

QByteArray CalendarWriter::begin() const
{
    QByteArray out;
    for (const char* line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tnvClock//tnvdb//EN",
                             "CALSCALE:GREGORIAN", "METHOD:PUBLISH"})
        appendLine(out, line);
    appendLine(out, "X-WR-CALNAME:" + escapedText(QStringLiteral("%1 fixtures").arg(m_team)));
    if (!m_tzid.isEmpty())
        appendLine(out, "X-WR-TIMEZONE:" + m_tzid.toUtf8());
    // A calendar that subscribes to the published file asks for it again twice a day.
    appendLine(out, "REFRESH-INTERVAL;VALUE=DURATION:PT12H");
    appendLine(out, "X-PUBLISHED-TTL:PT12H");
    if (!m_tzid.isEmpty()) {
        // The zone's rules as libical knows them, named by the zone's own name.
        icaltimezone* zone = icaltimezone_get_builtin_timezone(m_tzid.toUtf8().constData());
        const Component vtimezone(icalcomponent_new_clone(icaltimezone_get_component(zone)));
        if (icalproperty* id = icalcomponent_get_first_property(vtimezone.get(), ICAL_TZID_PROPERTY))
            icalproperty_set_tzid(id, m_tzid.toUtf8().constData());
        char* text = icalcomponent_as_ical_string_r(vtimezone.get());
        out += text;
        icalmemory_free_buffer(text);
    }
    return out;
}

std::optional<QByteArray> CalendarWriter::event(const Fixture& f, const EventStamp& stamp,
                                                QString* problem) const
{
    if (!f.date.isValid())
        return std::nullopt;
    // A calendar's dates run from the year 1 to 9999; an all-day event ends the next day.
    const QDate end = f.date.addDays(1);
    if (f.date.year() < 1 || end.year() > 9999) {
        if (problem)
            *problem =
                QStringLiteral("%1 on %2: its date is outside the years 1 to 9999 that a calendar holds")
                    .arg(f.opponent, diaryDateText(f.date));
        return std::nullopt;
    }
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    const Component event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    icalcomponent_add_property(event.get(), icalproperty_new_uid(stamp.uid.toUtf8().constData()));
    icalcomponent_add_property(event.get(), icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                                m_stamp.toSecsSinceEpoch(), 0, utc)));
    if (stamp.modified.isValid())
        icalcomponent_add_property(event.get(), icalproperty_new_lastmodified(icaltime_from_timet_with_zone(
                                                    stamp.modified.toSecsSinceEpoch(), 0, utc)));
    if (f.kickOff) {
        // On the supporter's clock: in their zone with its VTIMEZONE, or in UTC.
        if (m_tzid.isEmpty()) {
            // In UTC the end is two hours on, on the next day from 22:00: no zone to ask.
            const int startSecond = f.kickOff->msecsSinceStartOfDay() / 1000;
            const int endSecond = startSecond + MatchSeconds;
            icaltimetype a = icalClock(f.date, startSecond),
                         b = icalClock(f.date.addDays(endSecond / 86400), endSecond % 86400);
            a.zone = b.zone = utc;
            icalcomponent_add_property(event.get(), icalproperty_new_dtstart(a));
            icalcomponent_add_property(event.get(), icalproperty_new_dtend(b));
        } else {
            const QDateTime start(f.date, *f.kickOff, m_zone);
            const QDateTime finish = start.addSecs(MatchSeconds);
            const QByteArray tzid = m_tzid.toUtf8();
            icalproperty* a = icalproperty_new_dtstart(icalClock(start));
            icalproperty_add_parameter(a, icalparameter_new_tzid(tzid.constData()));
            icalproperty* b = icalproperty_new_dtend(icalClock(finish.toTimeZone(m_zone)));
            icalproperty_add_parameter(b, icalparameter_new_tzid(tzid.constData()));
            icalcomponent_add_property(event.get(), a);
            icalcomponent_add_property(event.get(), b);
        }
    } else {
        icalcomponent_add_property(event.get(), icalproperty_new_dtstart(icalDay(f.date)));
        icalcomponent_add_property(event.get(), icalproperty_new_dtend(icalDay(end)));
    }
    icalcomponent_add_property(event.get(),
                               icalproperty_new_summary(exportSummary(f, m_team).toUtf8().constData()));
    if (const QString description = exportDescription(f); !description.isEmpty())
        icalcomponent_add_property(event.get(),
                                   icalproperty_new_description(description.toUtf8().constData()));
    icalcomponent_add_property(event.get(), icalproperty_new_sequence(stamp.sequence));
    icalcomponent_add_property(event.get(), icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    char* text = icalcomponent_as_ical_string_r(event.get());
    QByteArray out(text);
    icalmemory_free_buffer(text);
    return out;
}

QByteArray CalendarWriter::end() const
{
    return QByteArrayLiteral("END:VCALENDAR\r\n");
}

QByteArray writeCalendar(const QList<Fixture>& fixtures, const QString& team, const QDateTime& stamp,
                         const QString& uidDomain, const QTimeZone& zone)
{
    const CalendarWriter writer(team, stamp, zone);
    QByteArray out = writer.begin();
    for (const Fixture& f : fixtures)
        if (const std::optional<QByteArray> event =
                writer.event(f, {QStringLiteral("fixture-%1@%2").arg(f.id).arg(uidDomain), 0, {}}))
            out += *event;
    return out + writer.end();
}

} // namespace tnv::formats
