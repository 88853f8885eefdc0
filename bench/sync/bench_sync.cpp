// tnvdb's sync of a diary of 1,000 fixtures and 500 phone entries against Radicale started
// here on 127.0.0.1, beside the floor a good engineer would write for the same work, in
// the same run:
//  - FirstSync: every fixture and entry sent into empty collections, beside BarePuts: the
//    same 1,500 bodies PUT one after another with If-None-Match: * by a plain
//    QNetworkAccessManager loop (no state kept, nothing read back);
//  - NothingToDo: a sync of the same diary again, beside BareAsk: the two PROPFINDs (depth
//    0) that ask each collection whether anything changed.
#include "../../tests/net/LocalServer.h"
#include "data/Database.h"
#include "formats/Calendar.h"
#include "formats/VCard.h"
#include "sync/Sync.h"
#include "teamfile/FormatImport.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tnv;

namespace {

constexpr int Fixtures = 1000;
constexpr int Entries = 500;
const QString User = QStringLiteral("ann"), Password = QStringLiteral("secret");

// Made at the first call and deleted with its contents at normal exit. The server's constructor
// calls this before it finishes, so the folder is destroyed after the server object that uses it.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Makes missing parent folders first, so a caller can name a file in a collection that does not
// exist yet. A short write gives false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) &&
           f.write(bytes) == bytes.size();
}

struct Server
{
    LocalServer process;
    QString base, storage;
    // Number of the last pair handed out; it is raised before use, so the first pair is cal1 and
    // book1.
    int collections = 0;

    Server()
    {
        const QString root = folder().filePath(QStringLiteral("radicale"));
        storage = root + QStringLiteral("/collections/collection-root/ann/");
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe is closed once the number is read,
        // since radicale has to listen on that same port.
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        // The user name here, in storage and in base has to agree with User: under owner_only a
        // user reaches only the collections below their own name.
        writeFile(root + QStringLiteral("/users"), "ann:secret\n");
        // The one arg(root) fills both places marked %2. The file has to be written before the
        // process starts, as its path is passed on the command line.
        writeFile(
            root + QStringLiteral("/config"),
            QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n[auth]\ntype = htpasswd\nhtpasswd_filename = "
                           "%2/users\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = "
                           "%2/collections\n[rights]\ntype = owner_only\n[web]\ntype = none\n"
                           "[logging]\nlevel = warning\n")
                .arg(port)
                .arg(root)
                .toUtf8());
        base = QStringLiteral("http://127.0.0.1:%1/ann/").arg(port);
        process.startThenWait(QStringLiteral("radicale"),
                              {QStringLiteral("--config"), root + QStringLiteral("/config")}, port, [port] {
                                  // A connection accepted within a second is the sign that the
                                  // server is up; the socket is local, so it closes again on
                                  // return.
                                  QTcpSocket s;
                                  s.connectToHost(QHostAddress::LocalHost, quint16(port));
                                  return s.waitForConnected(1000);
                              });
    }

    // A new, empty calendar and address book, laid out as Radicale's storage keeps them.
    std::pair<QUrl, QUrl> freshCollections()
    {
        // A new number for each call keeps one round's items out of the next round's collections.
        const QString n = QString::number(++collections);
        writeFile(storage + QStringLiteral("cal") + n + QStringLiteral("/.Radicale.props"),
                  R"({"tag": "VCALENDAR"})");
        writeFile(storage + QStringLiteral("book") + n + QStringLiteral("/.Radicale.props"),
                  R"({"tag": "VADDRESSBOOK"})");
        // The closing slash matters: resolved() replaces whatever follows the last slash, so
        // without it fixture-1.ics would land in /ann/ and not in /ann/cal1/.
        return {QUrl(base + QStringLiteral("cal") + n + QLatin1Char('/')),
                QUrl(base + QStringLiteral("book") + n + QLatin1Char('/'))};
    }
};

Server& server()
{
    static Server s;
    return s;
}

// A diary of the fixtures and entries, never synced.
const QString& templateDiary()
{
    static const QString path = [] {
        // The program is run to its end first, because the INSERT statements below need its
        // tables. The database object goes out of scope before the path is handed out, so copies
        // are taken of a closed file.
        const QString p = folder().filePath(QStringLiteral("template.mdb"));
        QProcess create;
        create.start(QStringLiteral(TNVDB_PATH), {QStringLiteral("create"), p});
        create.waitForFinished(60000);
        data::Database db = data::Database::open(p);
        // One transaction spans both loops, so all 1,500 rows are committed together.
        data::Transaction t(db);
        data::Statement f = db.prepare(QStringLiteral(
            "INSERT INTO FIXTURES (DATE, TEAM, VENUE, FOR, AGAINST, COMMENTS) VALUES (?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < Fixtures; ++i) {
            // One match a week, so no two fixtures share a date: i = 2 gives 19/08/2000.
            const QDate day = QDate(2000, 8, 5).addDays(7 * i);
            f.bind(1, FieldValue(day.toString(QStringLiteral("dd/MM/yyyy"))));
            // The values cycle with i: fixture 41 is against OPPONENT 1, venue A, with 1 goal for
            // and 2 against.
            f.bind(2, FieldValue(QStringLiteral("OPPONENT %1").arg(i % 40)));
            f.bind(3, FieldValue(i % 2 ? QStringLiteral("A") : QStringLiteral("H")));
            f.bind(4, FieldValue(QString::number(i % 4)));
            f.bind(5, FieldValue(QString::number(i % 3)));
            f.bind(6, FieldValue(QStringLiteral("League match %1, a fair crowd.").arg(i)));
            f.step();
            f.reset();
        }
        data::Statement e =
            db.prepare(QStringLiteral("INSERT INTO PHONES (NAME, NUMBER, CONTACT) VALUES (?, ?, ?)"));
        for (int i = 0; i < Entries; ++i) {
            e.bind(1, FieldValue(QStringLiteral("Supporter %1").arg(i)));
            // Starting from 100000 keeps six digits throughout, 100000 to 100499.
            e.bind(2, FieldValue(QStringLiteral("01632 %1").arg(100000 + i)));
            e.bind(3, FieldValue(QStringLiteral("Season ticket, block %1").arg(i % 12)));
            e.step();
            e.reset();
        }
        t.commit();
        return p;
    }();
    return path;
}

// Each call takes a new number because QFile::copy does not overwrite an existing file. Copying
// the template is much cheaper than filling a diary again, and leaves the template itself
// unsynced.
QString freshDiary()
{
    static int n = 0;
    const QString p = folder().filePath(QStringLiteral("diary%1.mdb").arg(++n));
    QFile::copy(templateDiary(), p);
    return p;
}

// Made and ended while the application object lives.
std::unique_ptr<net::Client> g_client;

// One client serves both sync benchmarks. It sits in a pointer and not in a local static so that
// main can end it before the application object goes.
net::Client& client()
{
    if (!g_client) {
        g_client = std::make_unique<net::Client>();
        g_client->setCredentials({User, Password, QStringLiteral("the benchmark"), {}});
    }
    return *g_client;
}

void FirstSync(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto [calendar, contacts] = server().freshCollections();
        // Both sides must be new in each round, or the sync would find work already done. The
        // first call also builds the template, which the paused clock leaves out.
        const QString diary = freshDiary();
        state.ResumeTiming();
        const sync::Outcome o =
            sync::synchronise(diary, {calendar, contacts, {}, QStringLiteral("TNV")}, client());
        // Guards the timing: a sync that stopped early or sent less would otherwise pass for a
        // fast one.
        if (o.writes != Fixtures + Entries)
            state.SkipWithError("the sync did not send every fixture and entry once");
    }
    state.SetItemsProcessed(state.iterations() * (Fixtures + Entries));
}

// The bodies the sync sends, made once, untimed: the export's events and the list's cards
// (with a UID each, which a CardDAV server asks for).
const QList<QPair<QString, QByteArray>>& bodies()
{
    static const QList<QPair<QString, QByteArray>> all = [] {
        QList<QPair<QString, QByteArray>> out;
        const QDateTime stamp = QDateTime::currentDateTimeUtc();
        // One calendar per fixture, not one for all, so that each event becomes a PUT of its own.
        for (const formats::Fixture& f : teamfile::readDiaryFixtures(templateDiary()))
            out << qMakePair(QStringLiteral("fixture-%1.ics").arg(f.id),
                             formats::writeCalendar({f}, QStringLiteral("TNV"), stamp));
        int i = 0;
        for (const formats::Contact& c : teamfile::readPhoneEntries(templateDiary())) {
            QByteArray card = formats::writeVCards({c});
            // The count is raised here and used again for the file name below, so the first card
            // has UID:phone-1 and is named phone-1.vcf.
            card.replace("VERSION:4.0\r\n",
                         QByteArray("VERSION:4.0\r\nUID:phone-" + QByteArray::number(++i) + "\r\n"));
            out << qMakePair(QStringLiteral("phone-%1.vcf").arg(i), card);
        }
        return out;
    }();
    return all;
}

void BarePuts(benchmark::State& state)
{
    // Builds the bodies before the loop, so the first round does not pay for them.
    bodies();
    QNetworkAccessManager manager;
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired,
                     [](QNetworkReply*, QAuthenticator* a) {
                         a->setUser(User);
                         a->setPassword(Password);
                     });
    for (auto _ : state) {
        state.PauseTiming();
        const auto [calendar, contacts] = server().freshCollections();
        state.ResumeTiming();
        for (const auto& [name, body] : bodies()) {
            // The suffix decides both the collection and the content type: phone-1.vcf goes to the
            // address book, fixture-1.ics to the calendar.
            const bool card = name.endsWith(QLatin1String(".vcf"));
            QNetworkRequest request((card ? contacts : calendar).resolved(QUrl(name)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, card ? "text/vcard" : "text/calendar");
            // The server refuses the PUT if the name already exists, so a clash shows as an error
            // and not as a silent overwrite.
            request.setRawHeader("If-None-Match", "*");
            QNetworkReply* reply = manager.put(request, body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Waiting here keeps the requests strictly one after another. The check comes first
            // because a reply that has already finished will not signal again, and the loop would
            // never end.
            if (!reply->isFinished())
                loop.exec();
            if (reply->error() != QNetworkReply::NoError)
                state.SkipWithError("a PUT failed");
            delete reply;
        }
    }
    state.SetItemsProcessed(state.iterations() * bodies().size());
}

struct Synced
{
    QString diary;
    QUrl calendar, contacts;
};

// The first sync runs once, and both users of the result then ask about the same filled
// collections. They call this before their timed loops, so it is not measured.
const Synced& synced()
{
    static const Synced s = [] {
        const auto [calendar, contacts] = server().freshCollections();
        Synced out{freshDiary(), calendar, contacts};
        sync::synchronise(out.diary, {calendar, contacts, {}, QStringLiteral("TNV")}, client());
        return out;
    }();
    return s;
}

void NothingToDo(benchmark::State& state)
{
    const Synced& s = synced();
    for (auto _ : state) {
        const sync::Outcome o =
            sync::synchronise(s.diary, {s.calendar, s.contacts, {}, QStringLiteral("TNV")}, client());
        // Nothing changes the diary between rounds, so any write means the round timed something
        // other than an idle sync.
        if (o.writes != 0)
            state.SkipWithError("a sync with nothing to do wrote");
    }
}

void BareAsk(benchmark::State& state)
{
    const Synced& s = synced();
    QNetworkAccessManager manager;
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired,
                     [](QNetworkReply*, QAuthenticator* a) {
                         a->setUser(User);
                         a->setPassword(Password);
                     });
    const QByteArray body =
        "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>";
    for (auto _ : state) {
        for (const QUrl& url : {s.calendar, s.contacts}) {
            QNetworkRequest request(url);
            // Depth 0 asks about the collection alone; its members are not listed, so the answer
            // does not grow with the diary.
            request.setRawHeader("Depth", "0");
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/xml");
            QNetworkReply* reply = manager.sendCustomRequest(request, "PROPFIND", body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            if (reply->error() != QNetworkReply::NoError)
                state.SkipWithError("a PROPFIND failed");
            delete reply;
        }
    }
}

} // namespace

// Real time is used because much of the work is done by the server process, which this process's
// CPU time does not count. One iteration already covers 1,500 items.
BENCHMARK(FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BarePuts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// No fixed count: a round leaves the diary and collections as they were, so the library may repeat
// it until the timing settles.
BENCHMARK(NothingToDo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareAsk)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The client has to end while app still exists, and the server is stopped only after the last
    // request has been made.
    g_client.reset();
    server().process.stop();
    benchmark::Shutdown();
    return 0;
}
