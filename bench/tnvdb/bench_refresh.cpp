// tnvdb refresh of a diary of 10,000 fixtures filled from a club's feed served by the
// tests' HTTP server on 127.0.0.1 (tests/net/http_server.py), as the timer runs it (the
// program started, its report to /dev/null), beside the floors in the same run:
//  - RefreshUnchanged: the feed has not changed: one conditional GET answered 304, nothing
//    written; beside BareConditionalGet, the same GET with If-None-Match from a plain
//    QNetworkAccessManager in this process, and TnvdbStart, tnvdb --version: what starting
//    the program alone costs;
//  - RefreshChanged: every tenth match moved a day and each unplayed one given a score,
//    and back again, so that each run changes rows; beside BareFetchAndParse: the same
//    feed fetched by QNetworkAccessManager and parsed by libical (SUMMARY and DTSTART read
//    from each event), with nothing matched or written: the floor of any refresh through
//    libical; and BareLibicalParse, the parse alone.
#include "../../tests/net/LocalServer.h"
#include "../BareLibical.h"
#include "../ChildRun.h"
#include "formats/Calendar.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <string>
#include <vector>

using namespace tnv;

namespace {

constexpr int Events = 10000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Runs tnvdb with its output to /dev/null; returns its exit status.
int tnvdb(const QStringList& args)
{
    std::vector<std::string> strings{TNVDB_PATH};
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    return bench::runChild(std::move(strings)).status;
}

// The club's feed: 10,000 matches with UIDs of the club's own; later, every tenth match a
// day later and each unplayed one with a score.
QByteArray feed(bool later)
{
    QList<formats::Fixture> fixtures;
    const QDate first(1990, 8, 1);
    for (int i = 0; i < Events; ++i) {
        formats::Fixture f;
        f.id = i + 1;
        f.date = first.addDays(i * 3 + (later && i % 10 == 0 ? 1 : 0));
        f.opponent = QStringLiteral("OPPONENT NUMBER %1").arg(i % 40);
        f.venue = i % 2 ? QStringLiteral("H") : QStringLiteral("A");
        if (i % 10 != 9 || later) {
            f.goalsFor = i % 5;
            f.goalsAgainst = (i / 5) % 4;
        }
        fixtures << f;
    }
    QByteArray bytes = formats::writeCalendar(fixtures, QStringLiteral("TNV"),
                                              QDateTime(QDate(2025, 9, 1), QTime(12, 0), QTimeZone::utc()));
    return bytes.replace("@tnvclock", "@club.example");
}

const QByteArray& firstCopy()
{
    static const QByteArray bytes = feed(false);
    return bytes;
}
const QByteArray& laterCopy()
{
    static const QByteArray bytes = feed(true);
    return bytes;
}

// The server, the served feed and the diary filled from it.
struct Setup
{
    LocalServer server;
    QString served, diary, address;
    bool ok = false;
    Setup()
    {
        const QString root = folder().filePath(QStringLiteral("served"));
        served = root + QStringLiteral("/fixtures.ics");
        diary = folder().filePath(QStringLiteral("TEAM_DB.mdb"));
        if (!QDir().mkpath(root) || !writeFile(served, firstCopy()))
            return;
        if (!server.startPrintingPort(QStringLiteral("python3"),
                                      {QStringLiteral(TNV_HTTP_SERVER), QStringLiteral("--root"), root}))
            return;
        address = QStringLiteral("http://127.0.0.1:%1/files/fixtures.ics").arg(server.port());
        ok = tnvdb({QStringLiteral("create"), diary}) == 0 &&
             tnvdb({QStringLiteral("import"), address, QStringLiteral("--team"), QStringLiteral("TNV"),
                    QStringLiteral("--into"), diary}) == 0;
    }
};
Setup& setup()
{
    static Setup s;
    return s;
}

// A GET, with If-None-Match when etag is given; the answer's status, ETag and body.
struct Answer
{
    int status = 0;
    QByteArray etag, body;
};
Answer get(QNetworkAccessManager& manager, const QString& address, const QByteArray& etag = {})
{
    QNetworkRequest request{QUrl(address)};
    if (!etag.isEmpty())
        request.setRawHeader("If-None-Match", etag);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("ETag"),
             reply->readAll()};
    delete reply;
    return a;
}

int parseEvents(const QByteArray& bytes)
{
    return bench::readEvents(icalparser_parse_string(bytes.constData()));
}

void RefreshUnchanged(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok)
        return state.SkipWithError("the server or the diary could not be set up");
    // The diary holds the served copy's validators once it has been refreshed from it.
    if (tnvdb({QStringLiteral("refresh"), s.diary}) != 0)
        return state.SkipWithError("the first refresh failed");
    for (auto _ : state)
        if (tnvdb({QStringLiteral("refresh"), s.diary}) != 0)
            return state.SkipWithError("refresh failed");
}

void BareConditionalGet(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok)
        return state.SkipWithError("the server could not be set up");
    QNetworkAccessManager manager;
    const QByteArray etag = get(manager, s.address).etag;
    for (auto _ : state)
        if (get(manager, s.address, etag).status != 304)
            return state.SkipWithError("the server did not answer 304");
}

void TnvdbStart(benchmark::State& state)
{
    for (auto _ : state)
        if (tnvdb({QStringLiteral("--version")}) != 0)
            return state.SkipWithError("tnvdb --version failed");
}

void RefreshChanged(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok)
        return state.SkipWithError("the server or the diary could not be set up");
    static bool later = false;
    for (auto _ : state) {
        state.PauseTiming();
        later = !later;
        const bool written = writeFile(s.served, later ? laterCopy() : firstCopy());
        state.ResumeTiming();
        if (!written || tnvdb({QStringLiteral("refresh"), s.diary}) != 0)
            return state.SkipWithError("refresh failed");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void BareFetchAndParse(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok)
        return state.SkipWithError("the server could not be set up");
    QNetworkAccessManager manager;
    for (auto _ : state) {
        const Answer a = get(manager, s.address);
        if (a.status != 200 || parseEvents(a.body) != Events)
            return state.SkipWithError("the feed was not fetched and read whole");
    }
    state.SetItemsProcessed(state.iterations() * Events);
}

void BareLibicalParse(benchmark::State& state)
{
    const QByteArray& bytes = laterCopy();
    for (auto _ : state)
        if (parseEvents(bytes) != Events)
            return state.SkipWithError("libical did not read every event");
    state.SetItemsProcessed(state.iterations() * Events);
}

} // namespace

BENCHMARK(RefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareConditionalGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TnvdbStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefreshChanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareFetchAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareLibicalParse)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    setup().server.stop();
    benchmark::Shutdown();
    return 0;
}
