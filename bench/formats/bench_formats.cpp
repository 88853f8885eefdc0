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
// And tnvdb itself as a user runs it, at 10,000 and 100,000 events (--events=N adds a
// size), each case in a child whose time and peak memory (maxrss_MB) are its own, beside
// a C program of libical and sqlite3 alone that stores the same rows or writes the same
// bytes (the set-up checks both), in time and in memory:
//  - TnvdbImportIcs: tnvdb import CLUB.ics --team TNV --into EMPTY.mdb, beside
//    IcsImportFloor (icsimportfloor.c);
//  - TnvdbExportIcs: tnvdb export --ics DIARY.mdb, beside IcsExportFloor (icsexportfloor.c).
#include "../BareLibical.h"
#include "../BenchMain.h"
#include "../ChildRun.h"
#include "formats/Calendar.h"
#include "teamfile/FeedUpdate.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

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
        if (bench::readEvents(icalparser_parse_string(bytes.constData())) != Events)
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

// tnvdb as a user runs it, beside the floors in C.

QTemporaryDir& processFolder()
{
    static QTemporaryDir dir;
    return dir;
}

std::string pathOf(const std::string& name)
{
    return processFolder().filePath(QString::fromStdString(name)).toStdString();
}

QByteArray contents(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the program with stdout to out (or /dev/null); returns the exit status and the
// program's own peak resident size in kilobytes.
std::pair<int, long> run(std::vector<std::string> args, const std::string& out = "/dev/null")
{
    bench::ChildFiles files;
    files.out = out;
    files.peakFile = pathOf("peak.txt");
    const bench::ChildRun child = bench::runChild(std::move(args), files);
    return {child.status, child.peakKb};
}

std::string clubCalendar(int events)
{
    return pathOf("club-" + std::to_string(events) + ".ics");
}
std::string diaryOf(int events)
{
    return pathOf("diary-" + std::to_string(events) + ".mdb");
}
std::string into()
{
    return pathOf("into.mdb");
}

// The day of match i of a season of n: four a day from 1990, more in a larger calendar,
// so that the last is still in a year the diary holds (FirstYear to LastYear).
QDate matchDay(int i, int events)
{
    return QDate(1990, 8, 1).addDays(i / std::max(4, events / 25000 / 4 * 4));
}

// A club's calendar as its site serves one: four matches a day on the club's clock
// (TZID), a score in the summary once played, the competition in brackets, the ground,
// a SEQUENCE on some.
void writeClubCalendar(int events)
{
    QFile file(QString::fromStdString(clubCalendar(events)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the calendar");
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//A club//Fixtures//EN\r\n"
                     "X-WR-TIMEZONE:Europe/London\r\n";
    for (int i = 0; i < events; ++i) {
        const QDate day = matchDay(i, events);
        const QByteArray opponent = "Opponent " + QByteArray::number(i % 40);
        const QByteArray between =
            i % 10 == 9
                ? QByteArray(" v ")
                : QByteArray(' ' + QByteArray::number(i % 5) + '-' + QByteArray::number(i / 5 % 4) + ' ');
        out += "BEGIN:VEVENT\r\nUID:match-" + QByteArray::number(i) +
               "@club.example\r\nDTSTAMP:20250601T120000Z\r\nDTSTART;TZID=Europe/London:" +
               day.toString(QStringLiteral("yyyyMMdd")).toLatin1() + (i % 2 ? "T150000" : "T194500") +
               "\r\nSUMMARY:" +
               (i % 2 ? QByteArray("TNV" + between + opponent) : QByteArray(opponent + between + "TNV")) +
               " (League)\r\nLOCATION:The Meadow\\, Thornbury\r\n" +
               (i % 7 ? "SEQUENCE:" + QByteArray::number(i % 7) + "\r\n" : QByteArray()) + "END:VEVENT\r\n";
        if (out.size() > 1 << 20) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out + "END:VCALENDAR\r\n");
}

// A diary as the supporter keeps one: at home, away and now and then on neutral ground,
// half with a kick-off time, scorers and comments once played; every tenth row edited
// since (a revision: SEQUENCE and LAST-MODIFIED).
void writeDiary(int events)
{
    QList<formats::Fixture> fixtures;
    for (int i = 0; i < events; ++i) {
        formats::Fixture f;
        f.date = matchDay(i, events);
        if (i % 2)
            f.kickOff = QTime(15, 0);
        f.opponent = QStringLiteral("OPPONENT NUMBER %1").arg(i % 40);
        f.venue = i % 20 == 7 ? QStringLiteral("Wembley") : i % 2 ? QStringLiteral("H") : QStringLiteral("A");
        if (i % 10 != 9) {
            f.goalsFor = i % 5;
            f.goalsAgainst = (i / 5) % 4;
            f.scorer = QStringLiteral("Okafor 17\nBrennan 67 (pen)");
        }
        f.comments = QStringLiteral("A comment about the match, as a supporter writes it.");
        fixtures << f;
    }
    const QString path = QString::fromStdString(diaryOf(events));
    teamfile::writeNewFixtures(fixtures, path, {QStringLiteral("diary.ics"), QStringLiteral("ics"), {}});
    if (run({"sqlite3", path.toStdString(),
             "UPDATE FIXTURES SET COMMENTS = COMMENTS || ' Edited.' WHERE rowid % 10 = 0"})
            .first != 0)
        throw std::runtime_error("sqlite3 could not edit the diary");
}

void freshCopy()
{
    QFile::remove(QString::fromStdString(into()));
    if (!QFile::copy(QString::fromStdString(pathOf("empty.mdb")), QString::fromStdString(into())))
        throw std::runtime_error("cannot copy the empty team database");
}

// What an import stored, as the shell prints it: the rows, what is remembered of each,
// the feed (all but when it was read).
QByteArray stored(const std::string& file)
{
    const std::string out = pathOf("stored.txt");
    if (run({"sqlite3", file,
             "SELECT * FROM FIXTURES ORDER BY rowid; SELECT ORIGIN, FEED, TABLE_NAME, ROW_ID, KEY, SEQUENCE, "
             "WRITTEN, DELETED FROM TNV_ORIGINS ORDER BY ORIGIN; SELECT FEED, SOURCE, KIND, TEAM, ETAG, "
             "LAST_MODIFIED FROM TNV_FEEDS; SELECT count(*) FROM TNV_REVISIONS;"},
            out)
            .first != 0)
        return {};
    return contents(out);
}

// A calendar without its PRODID and with every DTSTAMP the same: the bytes that must agree.
QByteArray comparable(QByteArray ics)
{
    QList<QByteArray> lines = ics.split('\n');
    lines.removeIf([](const QByteArray& l) { return l.startsWith("PRODID:"); });
    for (QByteArray& l : lines)
        if (l.startsWith("DTSTAMP:"))
            l = "DTSTAMP:";
    return lines.join('\n');
}

std::vector<std::string> ourImport(int events)
{
    return {TNVDB_PATH, "import", clubCalendar(events), "--team", "TNV", "--into", into()};
}
std::vector<std::string> floorImport(int events)
{
    return {ICS_IMPORT_FLOOR_PATH, clubCalendar(events), "TNV", clubCalendar(events), into()};
}
std::vector<std::string> ourExport(int events)
{
    return {TNVDB_PATH, "export", "--ics", diaryOf(events)};
}
std::vector<std::string> floorExport(int events)
{
    return {ICS_EXPORT_FLOOR_PATH, diaryOf(events), "TNV"};
}

// The files of one size, made once (the rounds of the sizes are interleaved), and the
// check that each floor does what tnvdb does: the same rows stored, the same bytes written.
void prepare(int events)
{
    static std::set<int> made;
    if (!made.insert(events).second)
        return;
    if (!QFile::exists(QString::fromStdString(pathOf("empty.mdb"))) &&
        run({TNVDB_PATH, "create", pathOf("empty.mdb")}).first != 0)
        throw std::runtime_error("tnvdb create failed");
    writeClubCalendar(events);
    writeDiary(events);
    freshCopy();
    if (run(ourImport(events)).first != 0)
        throw std::runtime_error("tnvdb import failed");
    const QByteArray ours = stored(into());
    freshCopy();
    if (run(floorImport(events)).first != 0)
        throw std::runtime_error("the import floor failed");
    if (ours.isEmpty() || ours.count('\n') < events || ours != stored(into()))
        throw std::runtime_error("the import floor did not store the rows tnvdb stores");
    const std::string oursOut = pathOf("ours.ics"), floorOut = pathOf("floor.ics");
    if (run(ourExport(events), oursOut).first != 0 || run(floorExport(events), floorOut).first != 0)
        throw std::runtime_error("an export failed");
    const QByteArray written = comparable(contents(oursOut));
    if (written.count("BEGIN:VEVENT") != events || written != comparable(contents(floorOut)))
        throw std::runtime_error("the export floor did not write the calendar tnvdb writes");
}

void measure(benchmark::State& state, const std::vector<std::string>& args, bool intoFresh)
{
    long most = 0;
    for (auto _ : state) {
        if (intoFresh) {
            state.PauseTiming();
            freshCopy();
            state.ResumeTiming();
        }
        const auto [status, rss] = run(args);
        if (status != 0)
            state.SkipWithError("the command failed");
        most = std::max(most, rss);
    }
    state.counters["maxrss_MB"] = double(most) / 1024;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TnvdbImportIcs(benchmark::State& state)
{
    measure(state, ourImport(int(state.range(0))), true);
}

// The floor: libical's parse of the file and one prepared INSERT per row in one
// transaction, storing what tnvdb stores: no import through libical and sqlite3 does less.
void IcsImportFloor(benchmark::State& state)
{
    measure(state, floorImport(int(state.range(0))), true);
}

void TnvdbExportIcs(benchmark::State& state)
{
    measure(state, ourExport(int(state.range(0))), false);
}

// The floor: one pass over the rows with sqlite3, each event built and serialised by
// libical: no export through libical writes the same bytes with less.
void IcsExportFloor(benchmark::State& state)
{
    measure(state, floorExport(int(state.range(0))), false);
}

// The ratio of times, and then of peak memory, each beside its goal.
class Reporter : public bench::RatioReporter
{
public:
    Reporter() : RatioReporter(pairs()) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rss = run.counters.find("maxrss_MB");
            if (run.run_type != Run::RT_Iteration || run.error_occurred || rss == run.counters.end())
                continue;
            std::string name = run.benchmark_name();
            if (const auto cut = name.find("/repeats:"); cut != std::string::npos)
                name.erase(cut);
            double& most = m_peak[name];
            most = std::max(most, double(rss->second));
        }
        RatioReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        RatioReporter::Finalize();
        std::printf("\n%-60s %12s %12s %7s %6s\n", "peak memory, ours / reference", "ours", "reference",
                    "ratio", "goal");
        for (const auto& [name, peak] : m_peak)
            for (const Pair& pair : pairs()) {
                if (pair.goal <= 0 || name.rfind(pair.ours + '/', 0) != 0)
                    continue;
                const auto ref = m_peak.find(pair.reference + name.substr(pair.ours.size()));
                if (ref == m_peak.end())
                    continue;
                const double ratio = peak / ref->second;
                std::printf("%-60s %10.1fMB %10.1fMB %6.2fx %5.2fx %8s\n",
                            (name + " / " + pair.reference).c_str(), peak, ref->second, ratio, MemoryGoal,
                            ratio <= MemoryGoal ? "met" : "ABOVE");
            }
        std::fflush(stdout);
    }

    static std::vector<Pair> pairs()
    {
        return {{"TnvdbImportIcs", "IcsImportFloor", 1.2},
                {"TnvdbExportIcs", "IcsExportFloor", 1.2},
                {"Import", "BareLibicalParse", 0},
                {"Export", "BareLibicalSerialise", 0}};
    }

private:
    static constexpr double MemoryGoal = 1.1;
    std::map<std::string, double> m_peak;
};

} // namespace

BENCHMARK(Import)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportIntoFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibicalParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ReimportUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(ReimportChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibicalSerialise)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Both sides write a calendar on the clock of a computer in UTC.
    setenv("TZ", "UTC", 1);
    QCoreApplication app(argc, argv);
    std::vector<int> sizes{10000, 100000};
    for (int i = 1; i < argc; ++i)
        if (std::string a = argv[i]; a.rfind("--events=", 0) == 0)
            sizes.push_back(std::stoi(a.substr(9)));
    for (const auto& [name, work, into] : {std::tuple{"TnvdbImportIcs", &TnvdbImportIcs, true},
                                           std::tuple{"IcsImportFloor", &IcsImportFloor, true},
                                           std::tuple{"TnvdbExportIcs", &TnvdbExportIcs, false},
                                           std::tuple{"IcsExportFloor", &IcsExportFloor, false}}) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, work);
        for (const int n : sizes)
            b->Arg(n);
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    Reporter reporter;
    return tnv::bench::runBenchmarks(argc, argv, reporter, [&](const std::vector<std::string>&) {
        for (const int n : sizes)
            prepare(n);
    });
}
