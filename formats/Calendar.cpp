#include "formats/Calendar.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

#include <QBuffer>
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

QString clock(const icaltimetype& t)
{
    return QStringLiteral("%1 %2:%3")
        .arg(diaryDateText(QDate(t.year, t.month, t.day)))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'));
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
    }
}

// An event our export wrote: its UID is a diary row's for good.
bool isOwnUid(const QString& uid)
{
    static const QRegularExpression own(QStringLiteral("^fixture-\\d+@tnvclock$"));
    return own.match(uid).hasMatch();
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
    const auto feed = [&](QByteArray line) {
        const Component done(icalparser_add_line(event.get(), line.data()));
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
            if (event)
                feed("END:" + name);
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
            feed(line.toByteArray());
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
    return QStringLiteral("the event \"%1\" (%2)").arg(printable(e.summary.simplified()), printable(start));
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
    FixtureRead& read = m_read;
    const QString team = m_teams.join(QStringLiteral(" or "));
    const std::optional<MatchTitle> title = parseMatchTitle(e.summary);
    if (title)
        m_names << title->home << title->away;
    bool both = false;
    std::optional<Fixture> f = title ? teamFixture(*title, m_teams, &both) : std::nullopt;
    if (!f) {
        read.skipped << Passed{source(e), both    ? QStringLiteral("both sides are %1").arg(team)
                                          : title ? QStringLiteral("not a match of %1").arg(team)
                                                  : QStringLiteral("its summary names no match")};
        return;
    }
    if (e.cancelled) {
        read.skipped << Passed{source(e), QStringLiteral("cancelled")};
        return;
    }
    if (e.repeats) {
        read.refused << Passed{source(e),
                               QStringLiteral("it repeats (RRULE or RDATE), so it is no one match")};
        return;
    }
    if (!e.date) {
        read.refused << Passed{source(e), e.problem};
        return;
    }
    f->date = *e.date;
    f->source = source(e);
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
    if (characters(f->venue) > ShortTextLimit) {
        read.refused << Passed{f->source, QStringLiteral("its venue is longer than the %1 characters the "
                                                         "diary holds")
                                              .arg(ShortTextLimit)};
        return;
    }
    const QString entry = f->source;
    read.take(std::move(*f), entry, m_where);
}

FixtureRead CalendarFixtureReader::finish(const QString& problem)
{
    FixtureRead read = std::move(m_read);
    if (!problem.isEmpty()) {
        read = FixtureRead{};
        read.problem = problem;
        return read;
    }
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
        return QStringLiteral("%1 %2-%3 %4").arg(first).arg(firstGoals).arg(secondGoals).arg(second);
    }
    return QStringLiteral("%1 v %2").arg(first, second);
}

QByteArray writeCalendar(const QList<Fixture>& fixtures, const QString& team, const QDateTime& stamp,
                         const QString& uidDomain)
{
    icalerror_set_errors_are_fatal(0);
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    const Component calendar(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                                 icalproperty_new_prodid("-//tnvClock//tnvdb//EN"),
                                                 icalproperty_new_calscale("GREGORIAN"),
                                                 icalproperty_new_method(ICAL_METHOD_PUBLISH), nullptr));
    icalproperty* name = icalproperty_new_x(QStringLiteral("%1 fixtures").arg(team).toUtf8().constData());
    icalproperty_set_x_name(name, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), name);
    const icaltimetype stampTime = icaltime_from_timet_with_zone(stamp.toSecsSinceEpoch(), 0, utc);
    const auto day = [](const QDate& d) {
        icaltimetype t = icaltime_null_date();
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        return t;
    };
    for (const Fixture& f : fixtures) {
        if (!f.date.isValid())
            continue;
        icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        const QByteArray uid = QStringLiteral("fixture-%1@%2").arg(f.id).arg(uidDomain).toUtf8();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stampTime));
        icalcomponent_add_property(event, icalproperty_new_dtstart(day(f.date)));
        icalcomponent_add_property(event, icalproperty_new_dtend(day(f.date.addDays(1))));
        icalcomponent_add_property(event,
                                   icalproperty_new_summary(exportSummary(f, team).toUtf8().constData()));
        if (const QString description = exportDescription(f); !description.isEmpty())
            icalcomponent_add_property(event, icalproperty_new_description(description.toUtf8().constData()));
        icalcomponent_add_property(event, icalproperty_new_sequence(f.goalsFor && f.goalsAgainst ? 1 : 0));
        icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        icalcomponent_add_component(calendar.get(), event);
    }
    char* textOut = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray out(textOut);
    icalmemory_free_buffer(textOut);
    return out;
}

} // namespace tnv::formats
