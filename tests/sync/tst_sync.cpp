// The sync against Radicale and Xandikos (Debian's packages), each started here on
// 127.0.0.1 in a temporary folder with its collections made as its own storage lays them
// out, and stopped by its PID: the first sync, changes and deletes each way, a conflict, a
// sync with nothing to do (counted through the client's seam), a server that is down, a
// wrong password, a run stopped between requests then run again, and vdirsyncer, khal and
// khard reading what was synced.
#include "../net/LocalServer.h"
#include "data/Database.h"
#include "net/WebDav.h"
#include "sync/Sync.h"
#include "teamfile/FormatImport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using namespace tnv;

namespace {

// Makes the parent folders first, so a deep path such as a collection's properties file takes one
// call. False as soon as the folder, the opening or a complete write fails.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) &&
           f.write(bytes) == bytes.size();
}

// Port 0 lets the system pick a free port. The probe closes on return and so gives the port up for
// the server to take.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A digest of the whole content: equal values before and after a run show that the file did not
// change by a byte.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A type of its own, so that stoppedRunPicksUp can tell the planned stop from a real failure such
// as a NetError.
struct Stopped : std::runtime_error
{
    Stopped() : std::runtime_error("stopped") {}
};

} // namespace

// Each test calls startServer, which sets the two addresses and whether a login is needed, then
// freshDiary, which sets the file; run and client work from those members, so that order must be
// kept. A test then syncs, changes one side or both, syncs again and looks at the server through
// onServer and at the file through value. cleanup stops the server in the end.
class tst_Sync : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced by startServer for each test and stopped in cleanup.
    std::unique_ptr<LocalServer> m_server;
    // Both end in a slash, as collection paths do; onServer compares paths with them to leave the
    // collection itself out.
    QUrl m_calendar, m_contacts;
    // The current test's diary, a file that freshDiary makes anew.
    QString m_db;
    // True for Radicale, whose users file knows ann; false for Xandikos, which asks for no login.
    bool m_login = false;

    // With tls, Radicale serves https with a certificate for 127.0.0.1 that certificateDir's
    // ca.pem (a certificate authority made by the test) signs.
    bool startServer(const QString& kind, const QString& certificateDir = {})
    {
        m_server = std::make_unique<LocalServer>();
        const QString root = m_dir.filePath(QStringLiteral("server-%1").arg(QTest::currentTestFunction()));
        // The folder is named after the test function, so the rows of one function share it:
        // stoppedRunPicksUp alone has twelve. Without emptying it, a row would find the
        // collections of the row before.
        QDir(root).removeRecursively();
        const int port = freePort();
        // True once a TCP connection to the port succeeds within a second, which shows that the
        // server is listening. port is captured by value, so the check depends on nothing else
        // here.
        const auto answers = [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(1000);
        };
        const QString base =
            QStringLiteral("%1://127.0.0.1:%2").arg(certificateDir.isEmpty() ? "http" : "https").arg(port);
        // Goes into the [server] section of the configuration. It ends with a line break so that
        // [auth] after it starts a line of its own; without tls it is empty and leaves no trace.
        const QString tls =
            certificateDir.isEmpty()
                ? QString()
                : QStringLiteral("ssl = True\ncertificate = %1/server.pem\nkey = %1/server.key\n")
                      .arg(certificateDir);
        if (kind == QLatin1String("radicale")) {
            // The storage's own layout: a folder per collection, its kind in .Radicale.props.
            const QString users = root + QStringLiteral("/users");
            // The tag in each properties file makes its folder a calendar or an address book. In
            // the configuration, the first arg call fills %1 with the port; the second fills what
            // is left by number and not by place, so users goes to %2, root to %3 and tls to %4,
            // though %4 stands first in the text.
            if (!writeFile(users, "ann:secret\n") ||
                !writeFile(root + QStringLiteral("/collections/collection-root/ann/fixtures/.Radicale.props"),
                           R"({"tag": "VCALENDAR"})") ||
                !writeFile(root + QStringLiteral("/collections/collection-root/ann/phones/.Radicale.props"),
                           R"({"tag": "VADDRESSBOOK"})") ||
                !writeFile(root + QStringLiteral("/config"),
                           QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n%4[auth]\ntype = htpasswd\n"
                                          "htpasswd_filename = %2\nhtpasswd_encryption = plain\n"
                                          "[storage]\nfilesystem_folder = %3/collections\n[rights]\ntype = "
                                          "owner_only\n[web]\ntype = none\n[logging]\nlevel = warning\n")
                               .arg(port)
                               .arg(users, root, tls)
                               .toUtf8()))
                return false;
            // The paths follow the folders below collection-root. They must lie under the user's
            // own name, since the owner_only rights let ann reach nothing else.
            m_calendar = QUrl(base + QStringLiteral("/ann/fixtures/"));
            m_contacts = QUrl(base + QStringLiteral("/ann/phones/"));
            m_login = true;
            return m_server->startThenWait(QStringLiteral("radicale"),
                                           {QStringLiteral("--config"), root + QStringLiteral("/config")},
                                           port, answers);
        }
        // Xandikos makes its own calendar and address book (--defaults), with no login.
        m_calendar = QUrl(base + QStringLiteral("/user/calendars/calendar/"));
        m_contacts = QUrl(base + QStringLiteral("/user/contacts/addressbook/"));
        m_login = false;
        // root is the data folder, emptied above, so the calendar and the address book start with
        // no members.
        return m_server->startThenWait(QStringLiteral("xandikos"),
                                       {QStringLiteral("-d"), root, QStringLiteral("--defaults"),
                                        QStringLiteral("-l"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("-p"), QString::number(port)},
                                       port, answers);
    }

    // A client that counts the requests that write, and stops the run (as a kill would) before
    // the write numbered stopAfter goes out or, with stopOnAnswer, once its answer has come.
    std::unique_ptr<net::Client> client(int* writes = nullptr, int stopAfter = -1, bool stopOnAnswer = false)
    {
        auto c = std::make_unique<net::Client>();
        if (m_login)
            c->setCredentials(
                {QStringLiteral("ann"), QStringLiteral("secret"), QStringLiteral("the test"), {}});
        // Shared between the two hooks, which outlive this call and must see the same number.
        auto count = std::make_shared<int>(0);
        c->onRequest = [writes, stopAfter, stopOnAnswer, count](const QByteArray& method, const QUrl&) {
            if (method != "PUT" && method != "DELETE")
                return;
            // Writes are numbered from 0. With stopAfter 17, numbers 0 to 16 have gone out and
            // count is 17, so the next PUT or DELETE is stopped before it is sent. The default of
            // -1 stops nothing.
            if (stopAfter >= 0 && !stopOnAnswer && *count == stopAfter)
                throw Stopped();
            // Counts on for this client alone, while the caller's writes is added to and not
            // reset, so a test sets it to 0 before using it again. It must live as long as the
            // client.
            ++*count;
            if (writes)
                ++*writes;
        };
        if (stopOnAnswer)
            c->onAnswer = [stopAfter, count](const QByteArray& method, const QUrl&, int) {
                // onRequest has counted this write already, hence the + 1: write 17 is answered
                // when count is 18. The server has then carried it out, but the sync has not yet
                // learned so, which is the harder case to pick up from.
                if ((method == "PUT" || method == "DELETE") && *count == stopAfter + 1)
                    throw Stopped();
            };
        return c;
    }

    // One sync of both collections with a client of its own, so no state of an earlier connection
    // helps. A NetError or Stopped passes through to the test.
    sync::Outcome run(int* writes = nullptr)
    {
        auto c = client(writes);
        return sync::synchronise(m_db, {m_calendar, m_contacts, {}, QStringLiteral("TNV")}, *c);
    }

    // Each member of a collection, by its path, with its data.
    QHash<QString, QByteArray> onServer(const QUrl& collection)
    {
        // A separate client keeps these requests out of the counts a test makes. Depth 1 lists the
        // members with their paths, and each is then fetched with a GET of its own.
        auto c = client();
        const net::Response r = net::propfind(*c, collection, 1, net::etagPropfind());
        QHash<QString, QByteArray> out;
        for (const net::DavItem& i : net::readMultistatus(r.body).items) {
            // A listing of depth 1 names the collection as well as its members. Left in, it would
            // make each size one too high: six cards would count as seven.
            if (QUrl(i.href).path() == collection.path())
                continue;
            QUrl u = collection;
            u.setPath(i.href);
            out.insert(i.href, c->get(u).body);
        }
        return out;
    }

    // Depth 0 asks about this one resource only. Tests pass the result to net::put, so that their
    // change is made on the version the server holds now; with no item in the answer the tag is
    // empty.
    QByteArray etagAt(const QUrl& url)
    {
        auto c = client();
        const net::Response r = net::propfind(*c, url, 0, net::etagPropfind());
        return net::readMultistatus(r.body).items.value(0).etag;
    }

    // Runs one statement, with values bound from ?1 on. The connection is closed on return, so it
    // holds no lock on the file when the next sync opens it.
    void exec(const QString& sql, const QList<FieldValue>& values = {})
    {
        data::Database db = data::Database::open(m_db);
        data::Statement s = db.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            s.bind(i + 1, values[i]);
        s.step();
    }
    QString value(const QString& sql)
    {
        data::Database db = data::Database::open(m_db, data::Database::Mode::ReadOnly);
        data::Statement s = db.prepare(sql);
        return s.step() ? s.text(0).value_or(QStringLiteral("<null>")) : QStringLiteral("<none>");
    }

    bool freshDiary()
    {
        // The function and the row name the file, for example "deletesEachWay-xandikos.mdb", so
        // rows do not share a diary as they share a server folder.
        m_db = m_dir.filePath(
            QStringLiteral("%1-%2.mdb").arg(QTest::currentTestFunction(), QTest::currentDataTag()));
        QFile::remove(m_db);
        QProcess p;
        // The program's own tool makes the file. The tests rely on what --sample puts in: six
        // phone entries, among them Taxi, Club secretary and Supporters' club, and more than one
        // fixture.
        p.start(QStringLiteral(TNVDB_PATH), {QStringLiteral("create"), QStringLiteral("--sample"), m_db});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    // Shared by the _data functions, so each of those tests runs once against each server; QFETCH
    // reads the column named here.
    void servers()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("radicale") << "radicale";
        QTest::newRow("xandikos") << "xandikos";
    }

private slots:
    // Qt Test runs no test function when this fails, so the others may take the folder for
    // granted.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs after a failed test too, where a QVERIFY has returned early, so no server outlives its
    // test. The pointer is null if none was started.
    void cleanup()
    {
        if (m_server)
            m_server->stop();
    }

    // The first sync sends every fixture and entry once; the next has nothing to do: no
    // request that writes, and the file unchanged to the byte.
    void firstSyncThenNothingToDo_data() { servers(); }
    void firstSyncThenNothingToDo()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        // Counted from the file by the reader in teamfile, so the expected number does not come
        // from the sync's own report.
        const qsizetype fixtures = teamfile::readDiaryFixtures(m_db).size();
        int writes = 0;
        const sync::Outcome first = run(&writes);
        QCOMPARE(onServer(m_calendar).size(), fixtures);
        QCOMPARE(onServer(m_contacts).size(), 6);
        // One write for each fixture and each of the six entries. Together with the member counts
        // above, this shows that nothing was sent twice.
        QCOMPARE(writes, int(fixtures) + 6);
        QVERIFY2(first.report.join(QLatin1Char('\n')).contains(QStringLiteral("%1 sent").arg(fixtures)),
                 qPrintable(first.report.join(QLatin1Char('\n'))));

        // Taken after the first sync and not before it: that run changes the file, since the
        // addresses it used are kept there.
        const QByteArray before = fileHash(m_db);
        int again = 0;
        run(&again);
        QCOMPARE(again, 0);
        QCOMPARE(fileHash(m_db), before);
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES")), QStringLiteral("6"));

        // The addresses are remembered for a run that gives none.
        const sync::Settings kept = sync::remembered(m_db);
        QCOMPARE(kept.calendar, m_calendar);
        QCOMPARE(kept.contacts, m_contacts);
    }

    // A change in the diary goes out; a card changed on the server comes in.
    void changesEachWay_data() { servers(); }
    void changesEachWay()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        // Brings both sides level, so that the next run counts only the two changes made below.
        run();
        exec(QStringLiteral("UPDATE FIXTURES SET FOR = '7', AGAINST = '0' WHERE ROWID = 1"));
        exec(QStringLiteral("UPDATE PHONES SET NUMBER = '01632 000 111' WHERE ROWID = 1"));
        int writes = 0;
        run(&writes);
        // One event and one card; a higher count would mean that unchanged members were sent
        // again.
        QCOMPARE(writes, 2);
        bool scoreOut = false, numberOut = false;
        for (const QByteArray& e : onServer(m_calendar))
            scoreOut = scoreOut || e.contains(" 0-7 TNV"); // away: the home side's score first
        for (const QByteArray& c : onServer(m_contacts))
            numberOut = numberOut || c.contains("01632 000 111");
        QVERIFY(scoreOut);
        QVERIFY(numberOut);

        // The phone changes the supporters' club's number.
        const auto cards = onServer(m_contacts);
        // The card is looked up by its content, as the test does not know under which name the
        // sync stored it.
        QString href;
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (it.value().contains("Supporters' club"))
                href = it.key();
        QVERIFY(!href.isEmpty());
        QUrl url = m_contacts;
        url.setPath(href);
        QByteArray card = cards.value(href);
        card.replace("01632 960 772", "07700 900 123");
        auto c = client();
        QVERIFY(net::put(*c, url, card, "text/vcard", etagAt(url)).ok());
        writes = 0;
        run(&writes);
        // Taking in a change from the server must not send it back, or two devices could keep each
        // other busy.
        QCOMPARE(writes, 0);
        QCOMPARE(value(QStringLiteral("SELECT NUMBER FROM PHONES WHERE NAME = 'Supporters'' club'")),
                 QStringLiteral("07700 900 123"));
        // Still six: the changed card updates its own row instead of adding a seventh.
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES")), QStringLiteral("6"));
    }

    // The events and cards are the export's: the file's own UIDs, a fixture's SEQUENCE its
    // revision. An edit in the diary sends that one event with SEQUENCE 1, and the sync
    // after it sends nothing though every writing stamps a new DTSTAMP.
    void eventsAsTheExportWritesThem_data() { servers(); }
    void eventsAsTheExportWritesThem()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        run();
        // A text kept in the diary file and part of each UID, which ties the UIDs to this file:
        // row 1 gives "fixture-1-", then this text, then "@tnvclock".
        const QString random =
            value(QStringLiteral("SELECT VALUE FROM TNV_SETTINGS WHERE KEY = 'uid-random'"));
        QVERIFY(random.size() >= 8);
        const QByteArray uid = QStringLiteral("UID:fixture-1-%1@tnvclock").arg(random).toUtf8();
        // Fetches from the server at each call, so the same lambda shows the event before and
        // after the edit. An empty result makes the checks below fail.
        const auto eventOfRow1 = [&] {
            // The line end is part of the search, so the UID must match to its last character.
            for (const QByteArray& e : onServer(m_calendar))
                if (e.contains(QByteArray(uid + "\r\n")))
                    return e;
            return QByteArray();
        };
        QByteArray event = eventOfRow1();
        QVERIFY2(event.contains("SEQUENCE:0\r\n"), event.constData());
        // An event with a kick-off time brings its time zone along; one without has a plain date
        // as its start. Either form is accepted.
        QVERIFY(event.contains("BEGIN:VTIMEZONE") || event.contains("DTSTART;VALUE=DATE:"));
        bool cardUid = false;
        for (const QByteArray& c : onServer(m_contacts))
            cardUid = cardUid || c.contains(QStringLiteral("UID:phone-1-%1@tnvclock").arg(random).toUtf8());
        QVERIFY(cardUid);

        exec(QStringLiteral("UPDATE FIXTURES SET COMMENTS = 'Moved for television' WHERE ROWID = 1"));
        int writes = 0;
        run(&writes);
        // The new comment and the raised SEQUENCE travel in the same write.
        QCOMPARE(writes, 1);
        event = eventOfRow1();
        QVERIFY2(event.contains("SEQUENCE:1\r\n") && event.contains("LAST-MODIFIED:"), event.constData());
        const QByteArray file = [&] {
            QFile f(m_db);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        writes = 0;
        // A later second, so that a DTSTAMP compared would differ.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        // DTSTAMP has a resolution of one second. QTRY_VERIFY polls until the clock has moved on,
        // so an event written now would carry another stamp than the one sent before.
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > second);
        run(&writes);
        QCOMPARE(writes, 0);
        QFile f(m_db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The sync with nothing to send must also leave the file as it was, stored revisions
        // included.
        QVERIFY(f.readAll() == file);
    }

    // The diary is the fixtures' source: an event changed or deleted on the server is put
    // back from it, and named.
    void serverEventsPutBack_data() { servers(); }
    void serverEventsPutBack()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        run();
        const auto events = onServer(m_calendar);
        QList<QString> hrefs = events.keys();
        // A QHash has no fixed order, so sorting settles which event is changed and which is
        // deleted. At least two must exist.
        std::sort(hrefs.begin(), hrefs.end());
        QUrl changed = m_calendar, gone = m_calendar;
        changed.setPath(hrefs[0]);
        gone.setPath(hrefs[1]);
        QByteArray edited = events.value(hrefs[0]);
        // Kept before the edit, to compare the title that is put back with the first one.
        const QByteArray original = edited;
        edited.replace("SUMMARY:", "SUMMARY:Moved: ");
        // This client stands for another device and is not the one that syncs, so its PUT and
        // DELETE are not in the count below.
        auto c = client();
        QVERIFY(net::put(*c, changed, edited, "text/calendar", etagAt(changed)).ok());
        QVERIFY(net::remove(*c, gone, {}).ok());
        int writes = 0;
        const sync::Outcome o = run(&writes);
        // One write restores the edited event and one the deleted event; the untouched ones are
        // not sent.
        QCOMPARE(writes, 2);
        const QString report = o.report.join(QLatin1Char('\n'));
        QVERIFY2(report.contains(QStringLiteral("was changed on the server; the diary's is put back")),
                 qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("was deleted on the server; it is put back")),
                 qPrintable(report));
        const auto after = onServer(m_calendar);
        QCOMPARE(after.size(), events.size());
        QVERIFY(!after.value(hrefs[0]).contains("Moved: "));
        // Compares 20 bytes from "SUMMARY:" on, that is, the name and the first 12 bytes of the
        // title. The whole event could differ rightly, for instance in its DTSTAMP.
        QVERIFY(after.value(hrefs[0]).contains(original.mid(original.indexOf("SUMMARY:"), 20)));
    }

    // Deleted in the diary: deleted on the server. Deleted on the server: deleted in the
    // phone list, and neither comes back.
    void deletesEachWay_data() { servers(); }
    void deletesEachWay()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        run();
        const qsizetype events = onServer(m_calendar).size();
        // One row is taken from each table, so one run has to carry a delete to both collections.
        exec(QStringLiteral("DELETE FROM FIXTURES WHERE ROWID = 2"));
        exec(QStringLiteral("DELETE FROM PHONES WHERE ROWID = 3"));
        run();
        QCOMPARE(onServer(m_calendar).size(), events - 1);
        // Six entries less the one deleted here.
        QCOMPARE(onServer(m_contacts).size(), 5);

        const auto cards = onServer(m_contacts);
        QString href;
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (it.value().contains("Club secretary"))
                href = it.key();
        QVERIFY(!href.isEmpty());
        QUrl url = m_contacts;
        url.setPath(href);
        auto c = client();
        // Deletes on the server behind the sync's back; the diary still has the Club secretary's
        // row until the next run.
        QVERIFY(net::remove(*c, url, {}).ok());
        // Found with the server's own sync report from the last token, not a listing of the book.
        QStringList asked;
        // Starts from client() for its login and then replaces onRequest, which drops the write
        // counting. Only requests to the address book's own address are noted; those to the
        // calendar or to single cards are passed over.
        auto counting = client();
        counting->onRequest = [&](const QByteArray& method, const QUrl& to) {
            if (to == m_contacts)
                asked << QString::fromLatin1(method);
        };
        sync::synchronise(m_db, {m_calendar, m_contacts, {}, QStringLiteral("TNV")}, *counting);
        // The whole sequence is compared, so one more round trip to the address book fails the
        // test just as a missing REPORT does.
        QCOMPARE(asked, (QStringList{"PROPFIND", "REPORT", "PROPFIND"}));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES WHERE NAME = 'Club secretary'")),
                 QStringLiteral("0"));
        // Six entries, less one deleted in the diary and one deleted on the server. A delete taken
        // for a missing card would have brought one back and given five.
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES")), QStringLiteral("4"));
        int writes = 0;
        run(&writes);
        // A further run has nothing left to settle, and the server agrees with the phone list at
        // four.
        QCOMPARE(writes, 0);
        QCOMPARE(onServer(m_contacts).size(), 4);
    }

    // Deleted in the phone list while changed on the server: nothing is lost, the entry comes
    // back once, and the server keeps one card for it.
    void deletedHereChangedThere_data() { servers(); }
    void deletedHereChangedThere()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        run();
        const auto cards = onServer(m_contacts);
        QString href;
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (it.value().contains("FN:Taxi"))
                href = it.key();
        QVERIFY(!href.isEmpty());
        QUrl url = m_contacts;
        url.setPath(href);
        QByteArray card = cards.value(href);
        card.replace("01632 960 999", "07700 900 555");
        auto c = client();
        // The card is changed and the row deleted with no sync in between, so the next run meets
        // both at once.
        QVERIFY(net::put(*c, url, card, "text/vcard", etagAt(url)).ok());
        exec(QStringLiteral("DELETE FROM PHONES WHERE NAME = 'Taxi'"));
        const sync::Outcome o = run();
        QVERIFY2(o.report.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("deleted here but changed on the server")),
                 qPrintable(o.report.join(QLatin1Char('\n'))));
        // The entry returns with the number set on the server, so the edit made there wins over
        // the delete.
        QCOMPARE(value(QStringLiteral("SELECT NUMBER FROM PHONES WHERE NAME = 'Taxi'")),
                 QStringLiteral("07700 900 555"));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES")), QStringLiteral("6"));
        // Six cards and six rows: the entry came back under its old card, not beside it as a
        // seventh.
        QCOMPARE(onServer(m_contacts).size(), 6);
        int writes = 0;
        run(&writes);
        // The case is settled after one run. If the delete were still pending, this run would
        // write again.
        QCOMPARE(writes, 0);
        QCOMPARE(onServer(m_contacts).size(), 6);
    }

    // Changed on both sides: the diary keeps its value, the server's goes into the contact.
    void conflictLosesNothing_data() { servers(); }
    void conflictLosesNothing()
    {
        QFETCH(QString, server);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        run();
        const auto cards = onServer(m_contacts);
        QString href;
        for (auto it = cards.begin(); it != cards.end(); ++it)
            if (it.value().contains("Supporters' club"))
                href = it.key();
        QUrl url = m_contacts;
        url.setPath(href);
        QByteArray card = cards.value(href);
        // The same field is changed on both sides since the last sync, each to another number, so
        // neither side can simply be taken over.
        card.replace("01632 960 772", "07700 900 999");
        auto c = client();
        QVERIFY(net::put(*c, url, card, "text/vcard", etagAt(url)).ok());
        exec(QStringLiteral("UPDATE PHONES SET NUMBER = '01632 960 000' WHERE NAME = 'Supporters'' club'"));
        const sync::Outcome o = run();
        // The diary's number stays in NUMBER, and the one from the server is kept in CONTACT,
        // where a person can find it and choose.
        QCOMPARE(value(QStringLiteral("SELECT NUMBER FROM PHONES WHERE NAME = 'Supporters'' club'")),
                 QStringLiteral("01632 960 000"));
        QVERIFY(value(QStringLiteral("SELECT CONTACT FROM PHONES WHERE NAME = 'Supporters'' club'"))
                    .contains(QStringLiteral("07700 900 999")));
        QVERIFY2(
            o.report.join(QLatin1Char('\n')).contains(QStringLiteral("changed both here and on the server")),
            qPrintable(o.report.join(QLatin1Char('\n'))));
        // One card must hold both numbers, which shows that the merged entry went back to the
        // server in the same run and not only into the file.
        bool merged = false;
        for (const QByteArray& b : onServer(m_contacts))
            merged = merged || (b.contains("01632 960 000") && b.contains("07700 900 999"));
        QVERIFY(merged);
    }

    // A run stopped after some of its requests, then run again: every fixture and entry
    // once on the server, none doubled, none lost.
    void stoppedRunPicksUp_data()
    {
        // Two servers, three places to stop and both ways of stopping make twelve rows, named for
        // example "radicale, before write 17" and "xandikos, answer of write 40".
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<bool>("onAnswer");
        // 0 and 17: among the fixtures; 40: among the phone entries.
        for (const char* s : {"radicale", "xandikos"})
            for (int n : {0, 17, 40})
                for (bool answered : {false, true})
                    QTest::addRow("%s, %s write %d", s, answered ? "answer of" : "before", n)
                        << QString::fromLatin1(s) << n << answered;
    }
    void stoppedRunPicksUp()
    {
        QFETCH(QString, server);
        QFETCH(int, stopAfter);
        QFETCH(bool, onAnswer);
        QVERIFY(startServer(server));
        QVERIFY(freshDiary());
        const qsizetype fixtures = teamfile::readDiaryFixtures(m_db).size();
        {
            // The block destroys the stopped client before the next run, which therefore starts
            // from the file and the server alone, as a new process would.
            auto c = client(nullptr, stopAfter, onAnswer);
            // Checks that the stop really happened: if the run had ended before reaching write
            // stopAfter, the rest of the test would prove nothing.
            QVERIFY_THROWS_EXCEPTION(Stopped, sync::synchronise(m_db, {m_calendar, m_contacts, {}, {}}, *c));
        }
        run();
        // After a stop on the answer, the server holds a member whose success the first run never
        // saw. The equal count shows that it was recognised and not sent again under another name.
        QCOMPARE(onServer(m_calendar).size(), fixtures);
        QCOMPARE(onServer(m_contacts).size(), 6);
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM PHONES")), QStringLiteral("6"));
        // The repaired state must be a settled one, so a third run writes nothing.
        int writes = 0;
        run(&writes);
        QCOMPARE(writes, 0);
    }

    // A server that is down, and a wrong password: named with the address, the file unchanged.
    void failuresLeaveTheFile()
    {
        QVERIFY(startServer(QStringLiteral("radicale")));
        QVERIFY(freshDiary());
        // Nothing has been synced yet, so even remembering the addresses of a failed run would
        // show in the hash.
        const QByteArray before = fileHash(m_db);
        // Built by hand, since client() would supply the right password.
        net::Client wrong;
        wrong.setCredentials(
            {QStringLiteral("ann"), QStringLiteral("wrong"), QStringLiteral("~/.netrc"), {}});
        try {
            sync::synchronise(m_db, {m_calendar, m_contacts, {}, {}}, wrong);
            // Reached only when nothing was thrown; QFAIL then ends the test.
            QFAIL("a wrong password was taken");
        } catch (const net::NetError& e) {
            QCOMPARE(int(e.failure()), int(net::Failure::LoginRefused));
            QVERIFY2(e.text().contains(QStringLiteral("The login for ann at 127.0.0.1 was refused")),
                     qPrintable(e.text()));
        }
        QCOMPARE(fileHash(m_db), before);
        // The port is closed from here on, while m_calendar still points to it. cleanup calls stop
        // on the same server again, so a second call has to be harmless.
        m_server->stop();
        try {
            run();
            QFAIL("a stopped server answered");
        } catch (const net::NetError& e) {
            QCOMPARE(int(e.failure()), int(net::Failure::ServerDown));
            // The message must name the address, so that a user with several servers knows which
            // one is down.
            QVERIFY2(e.text().contains(m_calendar.toString()), qPrintable(e.text()));
        }
        QCOMPARE(fileHash(m_db), before);
    }

    // tnvdb sync as a supporter runs it: the login from ~/.netrc, the addresses remembered,
    // then nothing to do; a wrong password named with what to do.
    void commandLine()
    {
        QVERIFY(startServer(QStringLiteral("radicale")));
        QVERIFY(freshDiary());
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        // Runs tnvdb with a home folder of the test's, so it reads the .netrc written below and
        // not the one of whoever runs the tests. Without the session bus variables it cannot reach
        // a desktop's password store either. A crash gives -1, which none of the expected codes
        // equals.
        const auto tnvdb = [&](const QStringList& args, QString* out, QString* err) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TNVDB_PATH), args);
            p.waitForFinished(300000);
            *out = QString::fromUtf8(p.readAllStandardOutput());
            *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString netrc = home + QStringLiteral("/.netrc");
        QVERIFY(writeFile(netrc, "machine 127.0.0.1 login ann password wrong\n"));
        QVERIFY(QFile::setPermissions(netrc, QFile::ReadOwner | QFile::WriteOwner));
        QString out, err;
        // No addresses are given and none are remembered yet, which ends with 2, as opposed to the
        // 1 of a refused login below.
        QCOMPARE(tnvdb({QStringLiteral("sync"), m_db}, &out, &err), 2);
        QVERIFY2(err.contains(QStringLiteral("has not been synced before")), qPrintable(err));
        const QStringList first = {QStringLiteral("sync"),       m_db,
                                   QStringLiteral("--calendar"), m_calendar.toString(),
                                   QStringLiteral("--contacts"), m_contacts.toString()};
        QCOMPARE(tnvdb(first, &out, &err), 1);
        QVERIFY2(
            err.contains(QStringLiteral("The login for ann at 127.0.0.1 was refused: check the password in "
                                        "~/.netrc")),
            qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("no desktop session bus is running")), qPrintable(err));

        // Rewriting an existing file keeps its permissions, so the ones set above still hold.
        QVERIFY(writeFile(netrc, "machine 127.0.0.1 login ann password secret\n"));
        QVERIFY2(tnvdb(first, &out, &err) == 0, qPrintable(err));
        // All six entries are sent only now, which shows that the refused run before had delivered
        // none.
        QVERIFY2(
            out.contains(
                QStringLiteral("Address book %1: 0 in from the server, 6 sent").arg(m_contacts.toString())),
            qPrintable(out));
        const QByteArray before = fileHash(m_db);
        // The same call that ended with 2 at the start now works, because the addresses were kept
        // in the file.
        QVERIFY2(tnvdb({QStringLiteral("sync"), m_db}, &out, &err) == 0, qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("Calendar %1: 0 sent, 0 deleted.").arg(m_calendar.toString())),
                 qPrintable(out));
        QCOMPARE(fileHash(m_db), before);
        // Plain http to another computer only with --insecure.
        QCOMPARE(tnvdb({QStringLiteral("sync"), m_db, QStringLiteral("--calendar"),
                        QStringLiteral("http://192.0.2.1/ann/fixtures/")},
                       &out, &err),
                 1);
        // The host belongs to a block reserved for documentation, so the test does not depend on
        // any real server.
        QVERIFY2(err.contains(QStringLiteral("or --insecure to use this one anyway")), qPrintable(err));
    }

    // Real clients read what was synced: vdirsyncer copies both collections into folders,
    // khal lists the fixtures and khard the phone list from them; a number changed there
    // goes back through vdirsyncer and comes into the diary.
    void realClientsRead()
    {
        QVERIFY(startServer(QStringLiteral("radicale")));
        QVERIFY(freshDiary());
        run();
        const QString dir = m_dir.filePath(QStringLiteral("clients"));
        QDir(dir).removeRecursively();
        // status holds what vdirsyncer remembers between runs, cal and card are the folders it
        // fills, and home stands in for the user's home folder.
        for (const char* sub : {"status", "cal", "card", "home"})
            QVERIFY(QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub)));
        QString pair;
        // Makes one pair for each collection: "cal" joins cal_remote, the CalDAV address, with
        // cal_local, a folder of .ics files. "collections = null" pairs the two addresses
        // themselves instead of looking for collections below them.
        for (const auto& [name, kind, url, ext] : {std::tuple{"cal", "caldav", m_calendar, "ics"},
                                                   std::tuple{"card", "carddav", m_contacts, "vcf"}})
            pair +=
                QStringLiteral("[pair %1]\na = \"%1_remote\"\nb = \"%1_local\"\ncollections = null\n"
                               "[storage %1_remote]\ntype = \"%2\"\nurl = \"%3\"\nusername = \"ann\"\n"
                               "password = \"secret\"\n[storage %1_local]\ntype = \"filesystem\"\n"
                               "path = \"%4/%1/\"\nfileext = \".%5\"\n")
                    .arg(QLatin1String(name), QLatin1String(kind), url.toString(), dir, QLatin1String(ext));
        QVERIFY(writeFile(
            dir + QStringLiteral("/vdirsyncer.conf"),
            (QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n").arg(dir) + pair).toUtf8()));
        // Fixed formats and UTC keep the output the same on any machine. arg replaces only a
        // percent sign followed by a digit, so patterns such as %H:%M survive.
        QVERIFY(writeFile(dir + QStringLiteral("/khal.conf"),
                          QStringLiteral("[calendars]\n[[tnv]]\npath = %1/cal/\ntype = calendar\n[sqlite]\n"
                                         "path = %1/khal.db\n[locale]\nlocal_timezone = UTC\n"
                                         "default_timezone = UTC\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                                         "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                                         "longdatetimeformat = %Y-%m-%d %H:%M\n")
                              .arg(dir)
                              .toUtf8()));
        // /bin/true as the editor ends at once, so khard cannot stop to wait for a person.
        QVERIFY(writeFile(dir + QStringLiteral("/khard.conf"),
                          QStringLiteral("[addressbooks]\n[[tnv]]\npath = %1/card/\n[general]\n"
                                         "editor = /bin/true\nmerge_editor = /bin/true\n")
                              .arg(dir)
                              .toUtf8()));
        // Hides the member function of the same name within this test. Standard input is the null
        // device, so a program that asks a question reads an end of file instead of waiting. A
        // failure is only warned about here; the checks on the output and the diary decide.
        const auto client = [&](const QString& program, const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
            p.setProcessEnvironment(env);
            p.setStandardInputFile(QProcess::nullDevice());
            p.start(program, args);
            p.waitForFinished(300000);
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                qWarning("%s: %s", qPrintable(program), p.readAllStandardError().constData());
            return out;
        };
        const QString vdirsyncer = dir + QStringLiteral("/vdirsyncer.conf");
        // vdirsyncer wants a pair discovered before it is synced for the first time, so the order
        // of these two calls matters.
        client(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), vdirsyncer, QStringLiteral("discover")});
        client(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), vdirsyncer, QStringLiteral("sync")});

        // Prints titles only, with an empty heading for the days, so the output can be compared as
        // a whole.
        const QString titles =
            client(QStringLiteral("khal"),
                   {QStringLiteral("-c"), dir + QStringLiteral("/khal.conf"), QStringLiteral("list"),
                    QStringLiteral("--format"), QStringLiteral("{title}"), QStringLiteral("--day-format"),
                    QString(), QStringLiteral("2025-08-01"), QStringLiteral("2025-08-31")});
        QCOMPARE(titles, QStringLiteral("TNV 3-0 COTTON VALE\nTNV 2-1 ASHBY ROVERS\nMILLBROOK TOWN 0-0 TNV\n"
                                        "TNV 4-2 KELSALL ATHLETIC\nDUNMORE CELTIC 3-1 TNV\n"));
        const QString khard = QStringLiteral("khard");
        const QString names = client(khard, {QStringLiteral("-c"), dir + QStringLiteral("/khard.conf"),
                                             QStringLiteral("list"), QStringLiteral("--parsable")});
        // The parsable list separates its fields with tabs. Searching for the name between two
        // tabs matches a whole field and not part of a longer one.
        for (const char* name : {"Away travel", "Club secretary", "Ground (clubhouse bar)",
                                 "Programme editor", "Supporters' club", "Taxi"})
            QVERIFY2(names.contains(QLatin1Char('\t') + QLatin1String(name) + QLatin1Char('\t')),
                     qPrintable(names));
        // One line for each entry, so six line breaks rule out extra or doubled cards.
        QCOMPARE(names.count(QLatin1Char('\n')), 6);

        // The taxi's number changed in the folder, as a phone's address book would.
        QString taxi;
        // The file names come from the sync and are unknown here, so the card is found by its FN
        // line.
        for (const QString& f : QDir(dir + QStringLiteral("/card")).entryList({QStringLiteral("*.vcf")})) {
            QFile card(dir + QStringLiteral("/card/") + f);
            QVERIFY(card.open(QIODevice::ReadOnly));
            if (card.readAll().contains("FN:Taxi"))
                taxi = card.fileName();
        }
        QVERIFY(!taxi.isEmpty());
        QFile card(taxi);
        QVERIFY(card.open(QIODevice::ReadOnly));
        QByteArray bytes = card.readAll();
        card.close();
        // replace does nothing when the text is absent, so without this check a changed format
        // would only show up later as a failed sync.
        QVERIFY(bytes.contains("01632 960 999"));
        bytes.replace("01632 960 999", "07700 900 321");
        QVERIFY(writeFile(taxi, bytes));
        // The change needs two steps: vdirsyncer takes it from the folder to the server, then run
        // takes it from the server into the diary.
        client(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), vdirsyncer, QStringLiteral("sync")});
        run();
        QCOMPARE(value(QStringLiteral("SELECT NUMBER FROM PHONES WHERE NAME = 'Taxi'")),
                 QStringLiteral("07700 900 321"));
    }

    // Over https with a certificate a test authority signed: synced when the client is given
    // the authority, refused naming the host when not, and the file left as it was.
    void httpsWithTestAuthority()
    {
        const QString certs = m_dir.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(certs));
        // Runs in the certificate folder, so the commands can use bare file names and each step
        // finds the files of the one before.
        const auto openssl = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(certs);
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        // A self-signed authority, valid for two days and with an unencrypted key, so that openssl
        // asks for no passphrase.
        QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=tnv test CA", "-keyout", "ca.key", "-out", "ca.pem"}));
        // The host is checked against subjectAltName, and an address must stand there as an IP
        // entry.
        QVERIFY(writeFile(certs + QStringLiteral("/san.ext"),
                          "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"));
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                         "server.key", "-out", "server.csr"}));
        // The authority signs the request and adds the extensions from san.ext. server.pem and
        // server.key are the names startServer writes into Radicale's configuration.
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem"}));
        QVERIFY(startServer(QStringLiteral("radicale"), certs));
        QVERIFY(freshDiary());
        const QByteArray before = fileHash(m_db);
        // Has the right login but not the authority, so the certificate is the only thing left to
        // refuse.
        net::Client plain;
        plain.setCredentials(
            {QStringLiteral("ann"), QStringLiteral("secret"), QStringLiteral("the test"), {}});
        try {
            sync::synchronise(m_db, {m_calendar, m_contacts, {}, {}}, plain);
            QFAIL("a certificate this computer does not know was taken");
        } catch (const net::NetError& e) {
            QCOMPARE(int(e.failure()), int(net::Failure::CertificateRefused));
            QVERIFY2(e.text().startsWith(QStringLiteral("The certificate of 127.0.0.1 was refused")),
                     qPrintable(e.text()));
        }
        // The refusal comes before anything is stored, so the sync below is still the diary's
        // first.
        QCOMPARE(fileHash(m_db), before);

        net::Options trusting;
        // The authority is given to this one client through its options and not installed on the
        // machine, so other clients go on refusing it.
        trusting.extraCaCertificates = QSslCertificate::fromPath(certs + QStringLiteral("/ca.pem"));
        net::Client withCa(trusting);
        withCa.setCredentials(
            {QStringLiteral("ann"), QStringLiteral("secret"), QStringLiteral("the test"), {}});
        const sync::Outcome o = sync::synchronise(m_db, {m_calendar, m_contacts, {}, {}}, withCa);
        QVERIFY2(o.report.join(QLatin1Char('\n')).contains(QStringLiteral("6 sent")),
                 qPrintable(o.report.join(QLatin1Char('\n'))));
        // The complete first sync, with each fixture and all six entries written, shows that https
        // changes nothing but the transport.
        QCOMPARE(o.writes, int(teamfile::readDiaryFixtures(m_db).size()) + 6);
    }

    // A collection that is not there is named with its address; none is made.
    void missingCollection()
    {
        QVERIFY(startServer(QStringLiteral("radicale")));
        QVERIFY(freshDiary());
        // The path stays under ann's own name, because the owner_only rights would refuse any
        // other place before the question of a missing calendar arose.
        QUrl nowhere = m_calendar;
        nowhere.setPath(QStringLiteral("/ann/nothing/"));
        auto c = client();
        try {
            // The contacts address is left empty, so the calendar alone can cause the error.
            sync::synchronise(m_db, {nowhere, {}, {}, {}}, *c);
            QFAIL("a missing calendar was taken");
        } catch (const net::NetError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("There is no calendar at %1").arg(nowhere.toString())),
                     qPrintable(e.text()));
        }
    }
};

// Runs with a core application and no windows, so the tests need no display. Qt's event loop is
// still there for the processes and sockets used above.
QTEST_GUILESS_MAIN(tst_Sync)
#include "tst_sync.moc"
