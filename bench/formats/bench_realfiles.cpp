// Calendars as clubs' sites serve them, imported from the file, beside libical alone in
// the same run, in time and in peak memory:
//  - LongDescription: one match whose DESCRIPTION is 4 MB, folded at 75 octets;
//  - HundredThousandEvents: 100,000 matches in one calendar (about 26 MB);
// each as
//  - Import: what tnvdb import does with it: the file read as it streams, event by event,
//    each event's day worked out and its summary read as a match of the team, the
//    fixtures kept;
//  - BareLibical: libical's own reader over the same file (icalparser_parse with a line
//    generator over stdio) building its tree, and a walk over its events reading SUMMARY
//    and DTSTART, with nothing worked out: the simplest program that reads the calendar
//    through libical.
// Each iteration runs in a child of its own, so that its peak resident memory (wait4's
// ru_maxrss) is its own; "peak_MB" is that peak less the peak of a child that does
// nothing, the memory the work itself took.
#include "../BareLibical.h"
#include "formats/Calendar.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tnv;

namespace {

constexpr int ManyEvents = 100000;

QByteArray event(int i, const QByteArray& extra = {})
{
    const QDate day = QDate(1990, 8, 1).addDays(i / 4); // four matches a day, to 2058
    return "BEGIN:VEVENT\r\nUID:match-" + QByteArray::number(i) +
           "@club.example\r\nDTSTAMP:20250601T120000Z\r\n" +
           "DTSTART;TZID=Europe/London:" + day.toString(QStringLiteral("yyyyMMdd")).toLatin1() +
           "T150000\r\n" + "SUMMARY:" + (i % 2 ? "TNV v Opponent " : "Opponent ") +
           QByteArray::number(i % 40) + (i % 2 ? "" : " v TNV") +
           " (League)\r\nLOCATION:The Meadow\\, Thornbury\r\n" + extra + "END:VEVENT\r\n";
}

struct Files
{
    QTemporaryDir dir;
    QString longDescription, manyEvents;
    Files()
    {
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//A club//Fixtures//EN\r\n"
                                "X-WR-TIMEZONE:Europe/London\r\n";
        QByteArray description = "DESCRIPTION:";
        while (description.size() < (4 << 20))
            description += QByteArray("Ground news and the programme notes, at length. ").left(73) + "\r\n ";
        description += "end\r\n";
        longDescription = write("long.ics", head + event(1, description) + "END:VCALENDAR\r\n");
        QByteArray many = head;
        for (int i = 0; i < ManyEvents; ++i)
            many += event(i);
        manyEvents = write("many.ics", many + "END:VCALENDAR\r\n");
    }
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};
Files& files()
{
    static Files f;
    return f;
}

// Runs work in a child and returns its peak resident memory in kB, or -1 when it failed.
template <typename Work> long inChild(Work work)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

long idlePeak()
{
    static const long peak = inChild([] { return true; });
    return peak;
}

bool ourImport(const QString& path, qsizetype expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    formats::CalendarFixtureReader reader({QStringLiteral("TNV")}, QStringLiteral("f.ics"));
    const QString problem = formats::readCalendarEvents(file, QTimeZone::utc(),
                                                        [&](formats::CalendarEvent&& e) { reader.add(e); });
    const formats::FixtureRead read = reader.finish(problem);
    return read.problem.isEmpty() && read.fixtures.size() == expected;
}

char* fromFile(char* s, size_t size, void* d)
{
    return std::fgets(s, int(size), static_cast<FILE*>(d));
}

bool bareLibical(const QString& path, int expected)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    icalparser* parser = icalparser_new();
    icalparser_set_gen_data(parser, f);
    const int count = bench::readEvents(icalparser_parse(parser, fromFile));
    icalparser_free(parser);
    std::fclose(f);
    return count == expected;
}

template <typename Work> void measure(benchmark::State& state, Work work)
{
    const long idle = idlePeak();
    long peak = 0;
    for (auto _ : state) {
        const long kB = inChild(work);
        if (kB < 0) {
            state.SkipWithError("the child did not read the calendar");
            return;
        }
        peak = std::max(peak, kB);
    }
    state.counters["peak_MB"] = double(peak - idle) / 1024.0;
}

void LongDescriptionImport(benchmark::State& state)
{
    measure(state, [] { return ourImport(files().longDescription, 1); });
}

void LongDescriptionBareLibical(benchmark::State& state)
{
    measure(state, [] { return bareLibical(files().longDescription, 1); });
}

void HundredThousandEventsImport(benchmark::State& state)
{
    measure(state, [] { return ourImport(files().manyEvents, ManyEvents); });
    state.SetItemsProcessed(state.iterations() * ManyEvents);
}

void HundredThousandEventsBareLibical(benchmark::State& state)
{
    measure(state, [] { return bareLibical(files().manyEvents, ManyEvents); });
    state.SetItemsProcessed(state.iterations() * ManyEvents);
}

} // namespace

BENCHMARK(LongDescriptionImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LongDescriptionBareLibical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HundredThousandEventsImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HundredThousandEventsBareLibical)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
