// A season's calendar of 10,000 events, in and out, beside libical alone in the same run:
//  - Import: the calendar's bytes read (libical), each event's day worked out in its
//    time zone and its summary read as a match of the team: the fixtures tnvdb writes;
//  - ImportIntoFile: the same, written into a new team database;
//  - BareLibicalParse: icalparser_parse_string over the same bytes and a walk over its
//    events reading SUMMARY and DTSTART, with nothing worked out: the floor of any
//    import through libical;
//  - ReimportUnchanged: import --into of the same calendar into the diary filled from it:
//    every event found by its UID, every field compared, nothing written;
//  - ReimportChanged: import --into of a later copy in which a tenth of the matches moved
//    a day and the unplayed got a score, and back again, so that each run changes rows;
//  - Export: the diary's fixtures read from the team database and written as the calendar;
//  - BareLibicalSerialise: the same events built with libical from ready strings and
//    serialised, with no file read: the floor of any export through libical.
#include "formats/Calendar.h"
#include "teamfile/FeedUpdate.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <memory>

using namespace tnv;

namespace {

constexpr int Events = 10000;

const QList<formats::Fixture>& diary()
{
    static QList<formats::Fixture> fixtures;
    if (fixtures.isEmpty()) {
        const QDate first(1990, 8, 1);
        for (int i = 0; i < Events; ++i) {
            formats::Fixture f;
            f.id = i + 1;
            f.date = first.addDays(i * 3);
            f.opponent = QStringLiteral("OPPONENT NUMBER %1").arg(i % 40);
            f.venue = i % 2 ? QStringLiteral("H") : QStringLiteral("A");
            if (i % 10 != 9) {
                f.goalsFor = i % 5;
                f.goalsAgainst = (i / 5) % 4;
            }
            f.scorer = QStringLiteral("Okafor 17\nBrennan 67 (pen)");
            f.comments = QStringLiteral("A comment about the match, as a supporter writes it.");
            fixtures << f;
        }
    }
    return fixtures;
}

const QDateTime& stamp()
{
    static const QDateTime t(QDate(2025, 9, 1), QTime(12, 0), QTimeZone::utc());
    return t;
}

const QByteArray& calendarBytes()
{
    static const QByteArray bytes = formats::writeCalendar(diary(), QStringLiteral("TNV"), stamp());
    return bytes;
}

struct Folder
{
    QTemporaryDir dir;
    QString diaryFile;
    Folder()
    {
        diaryFile = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
        teamfile::writeNewFixtures(diary(), diaryFile,
                                   {QStringLiteral("diary.ics"), QStringLiteral("ics"), {}});
    }
};
Folder& folder()
{
    static Folder f;
    return f;
}

void Import(benchmark::State& state)
{
    const QByteArray& bytes = calendarBytes();
    for (auto _ : state) {
        const formats::FixtureRead read = formats::calendarFixtures(
            formats::readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"), QStringLiteral("f.ics"));
        benchmark::DoNotOptimize(read.fixtures.size());
        if (read.fixtures.size() != Events)
            state.SkipWithError("not every event became a fixture");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void ImportIntoFile(benchmark::State& state)
{
    const QByteArray& bytes = calendarBytes();
    static int n = 0; // the benchmark runs this more than once
    for (auto _ : state) {
        const formats::FixtureRead read = formats::calendarFixtures(
            formats::readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"), QStringLiteral("f.ics"));
        teamfile::writeNewFixtures(read.fixtures, folder().dir.filePath(QStringLiteral("new%1.mdb").arg(n++)),
                                   {QStringLiteral("f.ics"), QStringLiteral("ics"), QStringLiteral("TNV")});
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void BareLibicalParse(benchmark::State& state)
{
    const QByteArray& bytes = calendarBytes();
    for (auto _ : state) {
        icalcomponent* root = icalparser_parse_string(bytes.constData());
        int count = 0;
        for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
            benchmark::DoNotOptimize(icalcomponent_get_summary(e));
            benchmark::DoNotOptimize(icalcomponent_get_dtstart(e));
            ++count;
        }
        icalcomponent_free(root);
        if (count != Events)
            state.SkipWithError("libical did not read every event");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

// A later copy: every tenth match a day later, every match without a score given one.
const QByteArray& laterCalendarBytes()
{
    static const QByteArray bytes = [] {
        QList<formats::Fixture> later = diary();
        for (qsizetype i = 0; i < later.size(); ++i) {
            if (i % 10 == 3)
                later[i].date = later[i].date.addDays(1);
            if (!later[i].goalsFor) {
                later[i].goalsFor = 1;
                later[i].goalsAgainst = 1;
            }
        }
        return formats::writeCalendar(later, QStringLiteral("TNV"), stamp());
    }();
    return bytes;
}

const teamfile::Feed& feed()
{
    static const teamfile::Feed f{QStringLiteral("/feeds/club.ics"), QStringLiteral("ics"),
                                  QStringLiteral("TNV")};
    return f;
}

teamfile::UpdateReport reimport(const QByteArray& bytes, const QString& file)
{
    const formats::FixtureRead read = formats::calendarFixtures(
        formats::readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"), QStringLiteral("club.ics"));
    return teamfile::updateFixturesIn(file, read.fixtures, feed(), false);
}

// A diary filled from the calendar, as import of it into a new file makes one.
QString filledDiary(const QString& name)
{
    const QString file = folder().dir.filePath(name);
    const formats::FixtureRead read =
        formats::calendarFixtures(formats::readCalendar(calendarBytes(), QTimeZone::utc()),
                                  QStringLiteral("TNV"), QStringLiteral("club.ics"));
    teamfile::writeNewFixtures(read.fixtures, file, feed());
    return file;
}

void ReimportUnchanged(benchmark::State& state)
{
    static const QString file = filledDiary(QStringLiteral("unchanged.mdb"));
    for (auto _ : state) {
        const teamfile::UpdateReport r = reimport(calendarBytes(), file);
        if (r.unchanged != Events || !r.changedNothing())
            state.SkipWithError("an unchanged copy changed the diary");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void ReimportChanged(benchmark::State& state)
{
    static const QString file = filledDiary(QStringLiteral("changed.mdb"));
    static bool later = false;
    for (auto _ : state) {
        later = !later;
        const teamfile::UpdateReport r = reimport(later ? laterCalendarBytes() : calendarBytes(), file);
        if (r.moved.size() != Events / 10)
            state.SkipWithError("the later copy did not move a tenth of the matches");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void Export(benchmark::State& state)
{
    const QString& file = folder().diaryFile;
    for (auto _ : state) {
        const QByteArray ics =
            formats::writeCalendar(teamfile::readDiaryFixtures(file), QStringLiteral("TNV"), stamp());
        benchmark::DoNotOptimize(ics.size());
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void BareLibicalSerialise(benchmark::State& state)
{
    // The strings made once, outside the timing: only libical's own work is measured.
    struct Ready
    {
        QByteArray uid, summary, description;
        icaltimetype start, end;
        int sequence;
    };
    std::vector<Ready> ready;
    for (const formats::Fixture& f : diary()) {
        const auto day = [](const QDate& d) {
            icaltimetype t = icaltime_null_date();
            t.year = d.year(), t.month = d.month(), t.day = d.day();
            return t;
        };
        ready.push_back(
            {QStringLiteral("fixture-%1@tnvclock").arg(f.id).toUtf8(),
             formats::exportSummary(f, QStringLiteral("TNV")).toUtf8(),
             (QStringLiteral("Scorers:\n") + f.scorer + QStringLiteral("\n\n") + f.comments).toUtf8(),
             day(f.date), day(f.date.addDays(1)), f.goalsFor ? 1 : 0});
    }
    const icaltimetype stampTime =
        icaltime_from_timet_with_zone(stamp().toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    for (auto _ : state) {
        icalcomponent* calendar =
            icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                icalproperty_new_prodid("-//bench//EN"), nullptr);
        for (const Ready& r : ready) {
            icalcomponent* e = icalcomponent_new(ICAL_VEVENT_COMPONENT);
            icalcomponent_add_property(e, icalproperty_new_uid(r.uid.constData()));
            icalcomponent_add_property(e, icalproperty_new_dtstamp(stampTime));
            icalcomponent_add_property(e, icalproperty_new_dtstart(r.start));
            icalcomponent_add_property(e, icalproperty_new_dtend(r.end));
            icalcomponent_add_property(e, icalproperty_new_summary(r.summary.constData()));
            icalcomponent_add_property(e, icalproperty_new_description(r.description.constData()));
            icalcomponent_add_property(e, icalproperty_new_sequence(r.sequence));
            icalcomponent_add_component(calendar, e);
        }
        char* text = icalcomponent_as_ical_string_r(calendar);
        benchmark::DoNotOptimize(text);
        icalmemory_free_buffer(text);
        icalcomponent_free(calendar);
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

} // namespace

BENCHMARK(Import)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportIntoFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibicalParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ReimportUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(ReimportChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibicalSerialise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
