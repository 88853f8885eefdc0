// The network library against a local server started here: GET, conditional GET, the
// failures in words, TLS with a certificate authority made here, and the login sources.
#include "LocalServer.h"
#include "net/Credentials.h"
#include "net/Http.h"
#include "net/WebDav.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace tnv::net;

// Runs the network library's calls from one Qt Test class and checks both what they return and the
// words of their errors. initTestCase starts a Python HTTP server over a temporary folder, at()
// builds addresses on that server's port, and cleanupTestCase stops it. The same folder holds the
// certificates and netrc files that other slots write, so file names must not clash between tests.
// Slots ending in _data fill the rows of the slot they are named after. The metatype lets an
// optional Failure be such a column, where an empty one means the request must succeed.
Q_DECLARE_METATYPE(std::optional<tnv::net::Failure>)

namespace {

// True only if the file opened and took every byte. WriteOnly empties a file that already exists,
// which conditionalGet needs to replace its content, and the file is closed on return, before the
// caller asks the server for it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The body each successful row of get() must bring back byte for byte, so those rows have to end
// at a copy of this file.
const QByteArray Feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

} // namespace

class tst_Net : public QObject
{
    Q_OBJECT

private:
    // Declared before m_server so that it is destroyed after it: the server has stopped by the
    // time its root folder is deleted.
    QTemporaryDir m_dir;
    LocalServer m_server;
    QUrl at(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path));
    }
    // Runs one openssl command and reports its error output if it fails.
    bool runOpenssl(const QStringList& args)
    {
        QProcess p;
        // Lets the commands in https() use bare names such as ca.key for files in the temporary
        // folder.
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("openssl"), args);
        // The wait also returns false when openssl could not be started, so a computer without it
        // fails here with the command in the warning.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))),
                     p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

private slots:
    // Qt Test calls this before the other tests and skips them if it fails, so they can count on a
    // listening server and on feed.ics being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("feed.ics")), Feed));
        QVERIFY(
            m_server.startPrintingPort(QStringLiteral("python3"), {QStringLiteral(TNV_HTTP_SERVER),
                                                                   QStringLiteral("--root"), m_dir.path()}));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("asked");
        // Both calendar schemes become https, webcal too, so a subscription link does not end up
        // as plain http.
        QTest::newRow("webcal") << "webcal://club.example/fixtures.ics"
                                << "https://club.example/fixtures.ics";
        QTest::newRow("webcals") << "webcals://club.example/f.ics"
                                 << "https://club.example/f.ics";
        QTest::newRow("https stays") << "https://club.example/f.ics"
                                     << "https://club.example/f.ics";
    }
    void addresses()
    {
        QFETCH(QString, given);
        QFETCH(QString, asked);
        QCOMPARE(httpAddress(QUrl(given)), QUrl(asked));
    }

    // Each address answered or refused, and the refusal in words naming the address.
    void get_data()
    {
        QTest::addColumn<QString>("path");
        // Written as user:password[@host] and taken apart in get(); empty means the client is
        // given no login.
        QTest::addColumn<QString>("login");
        // Goes into Options::maxBytes. 1 << 20 is 1048576 bytes, which the error words show as 1.0
        // MB.
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<std::optional<Failure>>("failure");
        // A piece the error text must contain; empty for rows that succeed.
        QTest::addColumn<QString>("words");
        const std::optional<Failure> fine;
        QTest::newRow("a file") << "/files/feed.ics"
                                << "" << qint64(1 << 20) << fine << "";
        QTest::newRow("redirected") << "/redirect/feed.ics"
                                    << "" << qint64(1 << 20) << fine << "";
        QTest::newRow("not found") << "/missing"
                                   << "" << qint64(1 << 20) << std::optional(Failure::NotFound)
                                   << "was not found on its server";
        // The 3 in these words is maxRedirects as set in get(); change both together.
        QTest::newRow("redirect loop")
            << "/loop"
            << "" << qint64(1 << 20) << std::optional(Failure::TooManyRedirects) << "more than 3 times";
        QTest::newRow("redirect to itself")
            << "/self"
            << "" << qint64(1 << 20) << std::optional(Failure::TooManyRedirects) << "more than 3 times";
        // The 1048576.0 here is a size in MB, not the bound in bytes, though the digits are the
        // same.
        QTest::newRow("too large, said at once") << "/large"
                                                 << "" << qint64(1 << 20) << std::optional(Failure::TooLarge)
                                                 << "is 1048576.0 MB, more than the 1.0 MB tnvdb reads";
        QTest::newRow("too large, found on the way")
            << "/endless"
            << "" << qint64(1 << 20) << std::optional(Failure::TooLarge) << "sent more than the 1.0 MB";
        // The 1 second is the 1000 ms that get() sets for this path alone.
        QTest::newRow("stalls") << "/stall"
                                << "" << qint64(1 << 20) << std::optional(Failure::TimedOut)
                                << "nothing came for 1 seconds";
        QTest::newRow("login given") << "/private/feed.ics"
                                     << "ann:secret" << qint64(1 << 20) << fine << "";
        QTest::newRow("wrong password")
            << "/private/feed.ics"
            << "ann:wrong" << qint64(1 << 20) << std::optional(Failure::LoginRefused)
            << "The login for ann at 127.0.0.1 was refused: check the password in "
               "the test's netrc";
        // The password is the right one but tied to another host, so the outcome must be the same
        // as with no login at all: LoginNeeded, not LoginRefused.
        QTest::newRow("a login for another host")
            << "/private/feed.ics"
            << "ann:secret@club.example" << qint64(1 << 20) << std::optional(Failure::LoginNeeded)
            << "asks for a login, and none was found";
        QTest::newRow("no login") << "/private/feed.ics"
                                  << "" << qint64(1 << 20) << std::optional(Failure::LoginNeeded)
                                  << "asks for a login, and none was found";
    }
    void get()
    {
        QFETCH(QString, path);
        QFETCH(QString, login);
        QFETCH(qint64, bound);
        QFETCH(std::optional<Failure>, failure);
        QFETCH(QString, words);
        Options options;
        options.maxBytes = bound;
        // Only the stalling server meets the short timeout; the others answer well within the long one.
        options.timeoutMs = path == QLatin1String("/stall") ? 1000 : 30000;
        options.maxRedirects = 3;
        Client client(options);
        if (!login.isEmpty()) // user:password[@host]
            client.setCredentials({login.section(QLatin1Char(':'), 0, 0),
                                   login.section(QLatin1Char(':'), 1).section(QLatin1Char('@'), 0, 0),
                                   QStringLiteral("the test's netrc"), login.section(QLatin1Char('@'), 1)});
        try {
            const Fetched f = client.get(at(path));
            QVERIFY2(!failure, "the request should have failed");
            QCOMPARE(f.body, Feed);
        } catch (const NetError& e) {
            // Checked before failure is dereferenced below: an error in a row that should succeed
            // stops here and shows its text.
            QVERIFY2(failure, qPrintable(e.text()));
            QVERIFY2(int(e.failure()) == int(*failure), qPrintable(e.text()));
            QVERIFY2(e.text().contains(words), qPrintable(e.text()));
            // The refused login names the host without its port, so only the other failures are
            // held to showing host and port.
            if (*failure != Failure::LoginRefused)
                QVERIFY2(e.text().contains(QStringLiteral("127.0.0.1:%1/").arg(m_server.port())),
                         qPrintable(e.text()));
        }
    }

    // An unchanged file costs a 304 with no body; a changed one comes whole with new validators.
    void conditionalGet()
    {
        // A file of its own, as the test rewrites it and feed.ics must stay equal to Feed for the
        // other tests.
        const QString name = QStringLiteral("conditional.ics");
        QVERIFY(writeFile(m_dir.filePath(name), Feed));
        Client client;
        const Fetched first = client.get(at(QStringLiteral("/files/") + name));
        QVERIFY(!first.notModified);
        QVERIFY(!first.validators.etag.isEmpty());
        QVERIFY(!first.validators.lastModified.isEmpty());

        const Fetched byEtag = client.get(at(QStringLiteral("/files/") + name), first.validators);
        QVERIFY(byEtag.notModified);
        QVERIFY(byEtag.body.isEmpty());
        QCOMPARE(byEtag.validators.etag, first.validators.etag);
        // The ETag is left empty, so the date alone has to bring the 304.
        const Fetched byDate =
            client.get(at(QStringLiteral("/files/") + name), {{}, first.validators.lastModified});
        QVERIFY(byDate.notModified);

        // Grows the file from 45 to 58 bytes, so the old validators no longer describe it.
        const QByteArray changed = Feed + "X-CHANGED:1\r\n";
        QVERIFY(writeFile(m_dir.filePath(name), changed));
        const Fetched again = client.get(at(QStringLiteral("/files/") + name), first.validators);
        QVERIFY(!again.notModified);
        QCOMPARE(again.body, changed);
        QVERIFY(again.validators.etag != first.validators.etag);
    }

    // Plain http goes only to this computer unless asked, and nothing is sent first.
    void plainHttpElsewhere()
    {
        Options offering;
        // Only adds the hint about --insecure to the error; the request is still refused.
        offering.offersInsecure = true;
        Client client(offering);
        int sent = 0;
        // Counts the requests going out; a count still at 0 after the error shows that the refusal
        // came first.
        client.onRequest = [&](const QByteArray&, const QUrl&) { ++sent; };
        try {
            // An address from the block reserved for documentation, so no real computer is meant
            // to be reached.
            client.get(QUrl(QStringLiteral("http://192.0.2.1/fixtures.ics")));
            QFAIL("plain http to another computer was taken");
        } catch (const NetError& e) {
            QCOMPARE(int(e.failure()), int(Failure::PlainHttp));
            QVERIFY(e.text().contains(QStringLiteral("http://192.0.2.1/fixtures.ics")));
            QVERIFY(e.text().contains(QStringLiteral("--insecure")));
        }
        QCOMPARE(sent, 0);
        QVERIFY(isThisComputer(QUrl(QStringLiteral("http://[::1]:8080/"))));
        // Other addresses of the loopback range do not count as this computer.
        QVERIFY(!isThisComputer(QUrl(QStringLiteral("http://127.0.0.2/"))));
    }

    void serverDown()
    {
        // A second server is started just to get a port that nothing listens on afterwards. stop()
        // waits for the process to end before the request is made, and m_server stays up for the
        // other tests.
        LocalServer gone;
        QVERIFY(gone.startPrintingPort(QStringLiteral("python3"), {QStringLiteral(TNV_HTTP_SERVER),
                                                                   QStringLiteral("--root"), m_dir.path()}));
        const int port = gone.port();
        gone.stop();
        Client client;
        try {
            client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/files/feed.ics").arg(port)));
            QFAIL("a stopped server answered");
        } catch (const NetError& e) {
            QCOMPARE(int(e.failure()), int(Failure::ServerDown));
            QVERIFY2(e.text().contains(QStringLiteral("nothing answers at 127.0.0.1:%1").arg(port)),
                     qPrintable(e.text()));
        }
    }

    // A server whose certificate a test CA signed: taken when the client is given the CA,
    // refused naming the host when not.
    void https()
    {
        // Makes the CA's own key and self-signed certificate. -nodes leaves the key without a
        // passphrase, so openssl does not stop to ask for one.
        QVERIFY(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=tnv test CA", "-keyout", "ca.key", "-out", "ca.pem"}));
        // The client connects to an IP address, so the certificate must list it as an IP
        // alternative name; CA:FALSE marks it as a server's certificate, not an authority's.
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("san.ext")),
                          "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"));
        QVERIFY(runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                            "server.key", "-out", "server.csr"}));
        // Signs the request with the CA, so it needs the files of the three steps before it.
        // -CAcreateserial makes the serial number file that a new CA does not have yet.
        QVERIFY(runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem"}));
        LocalServer tls;
        QVERIFY(
            tls.startPrintingPort(QStringLiteral("python3"),
                                  {QStringLiteral(TNV_HTTP_SERVER), QStringLiteral("--root"), m_dir.path(),
                                   QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("server.pem")),
                                   QStringLiteral("--key"), m_dir.filePath(QStringLiteral("server.key"))}));
        // at() does not fit here: it gives http and the port of m_server.
        const QUrl url(QStringLiteral("https://127.0.0.1:%1/files/feed.ics").arg(tls.port()));

        Options trusting;
        trusting.extraCaCertificates = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.pem")));
        // fromPath returns an empty list for a file it cannot read; caught here, that is not
        // mistaken for a refused certificate.
        QCOMPARE(trusting.extraCaCertificates.size(), 1);
        Client withCa(trusting);
        QCOMPARE(withCa.get(url).body, Feed);

        Client plain;
        try {
            plain.get(url);
            QFAIL("a certificate the system does not know was taken");
        } catch (const NetError& e) {
            QCOMPARE(int(e.failure()), int(Failure::CertificateRefused));
            QVERIFY2(e.text().startsWith(QStringLiteral("The certificate of 127.0.0.1 was refused")),
                     qPrintable(e.text()));
        }
    }

    void netrc_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("found"); // "user:password", or "" for none
        QTest::addColumn<QString>("problem");
        // dav.example stands here twice: with no user asked for, the first entry (ann) wins, and
        // asking for cid reaches the second. guest matches neither, so the default entry answers.
        // The quoted password checks that a blank inside quotes is kept.
        const QByteArray two = "machine other.example login bob password b1\n"
                               "machine dav.example login ann password \"a secret\"\n"
                               "machine dav.example login cid password c3\n"
                               "default login guest password g0\n";
        QTest::newRow("the host's first") << two << 0600 << ""
                                          << "ann:a secret"
                                          << "";
        QTest::newRow("the host and user") << two << 0600 << "cid"
                                           << "cid:c3"
                                           << "";
        QTest::newRow("default") << two << 0600 << "guest"
                                 << "guest:g0"
                                 << "";
        // A macro runs until an empty line, so the machine line right under macdef belongs to it
        // and its login must not be found. The text also ends without a line break.
        QTest::newRow("one line, macro skipped")
            << QByteArray("macdef init\nmachine dav.example login mac password m\n\n"
                          "machine dav.example login ann password p")
            << 0600 << ""
            << "ann:p"
            << "";
        QTest::newRow("readable by others") << two << 0644 << ""
                                            << ""
                                            << "mode 0644";
        // Write permission for the group is enough to refuse the file, even though the group
        // cannot read it.
        QTest::newRow("group can write") << two << 0620 << ""
                                         << ""
                                         << "chmod 600";
        // Finding no entry is not a problem: both the login and the problem stay empty.
        QTest::newRow("none for the host")
            << QByteArray("machine other.example login bob password b1\n") << 0600 << ""
            << ""
            << "";
    }
    void netrc()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, mode);
        QFETCH(QString, user);
        QFETCH(QString, found);
        QFETCH(QString, problem);
        const QString path = m_dir.filePath(QStringLiteral("netrc"));
        QFile::remove(path);
        QVERIFY(writeFile(path, text));
        // Set explicitly, since the mode of a newly made file depends on the umask of whoever runs
        // the test.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        const Found f = readNetrc(path, QStringLiteral("dav.example"), user);
        if (found.isEmpty()) {
            QVERIFY(!f.credentials);
        } else {
            QVERIFY(f.credentials);
            QCOMPARE(f.credentials->user + QLatin1Char(':') + f.credentials->password, found);
        }
        // A row without a problem must report none at all; otherwise the text has to contain the
        // row's words.
        QVERIFY2(problem.isEmpty() ? f.problem.isEmpty() : f.problem.contains(problem),
                 qPrintable(f.problem));
    }

    // Without a session bus the keyring is said to be missing and the netrc is read.
    void noSecretServiceFallsBackToNetrc()
    {
        // The environment belongs to the whole process, so both values are kept to be put back.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS"), runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A bus can also be found through a socket in this folder, so clearing the address alone
        // might not hide it.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = m_dir.filePath(QStringLiteral("netrc-only"));
        QVERIFY(writeFile(path, "machine dav.example login ann password p\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        const Lookup l = findCredentials(QStringLiteral("dav.example"), {}, {true, path});
        // Put back before the comparisons, as a failing one leaves the slot at once. A variable
        // that was unset or empty stays unset.
        if (!bus.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(l.credentials.user, QStringLiteral("ann"));
        QCOMPARE(l.credentials.password, QStringLiteral("p"));
        // Just the note on the keyring: reading the netrc went well and adds none.
        QCOMPARE(l.notes.size(), 1);
        QVERIFY2(l.notes.first().contains(QStringLiteral("no desktop session bus is running")),
                 qPrintable(l.notes.first()));
    }

    // A sync report as RFC 6578 shows one: a changed member, a removed one, the new token.
    void multistatus()
    {
        const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<D:multistatus xmlns:D="DAV:">
  <D:response>
    <D:href>/cal/fixture%201.ics</D:href>
    <D:propstat><D:prop><D:getetag>"00001-abcd1"</D:getetag></D:prop>
      <D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  </D:response>
  <D:response>
    <D:href>/cal/gone.ics</D:href>
    <D:status>HTTP/1.1 404 Not Found</D:status>
  </D:response>
  <D:sync-token>http://example.com/ns/sync/1234</D:sync-token>
</D:multistatus>)";
        const Multistatus m = readMultistatus(xml);
        QVERIFY2(m.problem.isEmpty(), qPrintable(m.problem));
        QCOMPARE(m.items.size(), 2);
        // The href comes back with its percent code decoded, %20 as a blank, while the ETag below
        // keeps its quotes.
        QCOMPARE(m.items[0].href, QStringLiteral("/cal/fixture 1.ics"));
        QCOMPARE(m.items[0].etag, QByteArray("\"00001-abcd1\""));
        // This status stands inside the propstat, the 404 of the removed member directly in its
        // response; both must be read.
        QCOMPARE(m.items[0].status, 200);
        QCOMPARE(m.items[1].status, 404);
        QCOMPARE(m.syncToken, QStringLiteral("http://example.com/ns/sync/1234"));
        // A login page or an empty body must give a problem, or it would look like a report with
        // no changes.
        QVERIFY(!readMultistatus("<html><body>Login</body></html>").problem.isEmpty());
        QVERIFY(!readMultistatus("").problem.isEmpty());
    }

    // Stops the server once the tests are over; the later stop() from the destructor then finds
    // nothing running and returns.
    void cleanupTestCase() { m_server.stop(); }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Net)
#include "tst_net.moc"
