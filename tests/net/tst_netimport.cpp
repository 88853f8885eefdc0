// tnvdb import from an address, as a supporter runs it, against a local server started
// here: the feed comes in as the same file would, and each failure is named with the address.
#include "LocalServer.h"
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QByteArray Feed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Club//Fixtures//EN\r\n"
    "BEGIN:VEVENT\r\nUID:1@club\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20250906\r\n"
    "SUMMARY:Thornbury Newtown Villa v Dunmore Celtic\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:2@club\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20250913\r\n"
    "SUMMARY:Ashby Rovers v Thornbury Newtown Villa\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

struct Run
{
    int status = -1;
    QString out, err;
};

} // namespace

class tst_NetImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LocalServer m_server;
    QString m_home;

    QString address(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path);
    }
    Run tnvdb(const QStringList& args)
    {
        // No desktop session here: the keyring is not there, and the netrc is read.
        const tnv::test::ProgramRun p = tnv::test::runProgram(
            QStringLiteral(TNVDB_PATH), args,
            {{{QStringLiteral("HOME"), m_home}},
             {},
             {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_RUNTIME_DIR")}});
        return {p.exitCode, p.outText(), p.errText()};
    }
    QString freshDatabase(const QString& name)
    {
        const QString db = m_dir.filePath(name);
        const Run r = tnvdb({QStringLiteral("create"), db});
        return r.status == 0 ? db : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(m_home));
        const QString root = m_dir.filePath(QStringLiteral("served"));
        QVERIFY(QDir().mkpath(root));
        QVERIFY(writeFile(root + QStringLiteral("/fixtures.ics"), Feed));
        QVERIFY(writeFile(root + QStringLiteral("/feed"), Feed)); // a name that tells nothing
        QVERIFY(writeFile(root + QStringLiteral("/page.html"), "<html><body>Fixtures</body></html>\n"));
        QVERIFY(m_server.startPrintingPort(
            QStringLiteral("python3"), {QStringLiteral(TNV_HTTP_SERVER), QStringLiteral("--root"), root}));
    }

    // The feed from its address adds the club's matches; read again, nothing is doubled.
    void importsFromAnAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("named .ics") << "/files/fixtures.ics";
        QTest::newRow("told by its first line") << "/files/feed";
        QTest::newRow("after a redirect") << "/redirect/fixtures.ics";
    }
    void importsFromAnAddress()
    {
        QFETCH(QString, path);
        const QString db = freshDatabase(QStringLiteral("feed-%1.mdb").arg(QTest::currentDataTag()));
        QVERIFY(!db.isEmpty());
        const QStringList args = {QStringLiteral("import"), address(path),
                                  QStringLiteral("--team"), QStringLiteral("Thornbury Newtown Villa"),
                                  QStringLiteral("--into"), db};
        const Run first = tnvdb(args);
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QVERIFY2(first.out.contains(QStringLiteral("Added 2 fixtures of %1").arg(address(path))),
                 qPrintable(first.out));
        const Run second = tnvdb(args);
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QVERIFY2(second.out.contains(QStringLiteral("Added 0 fixtures")), qPrintable(second.out));
        QVERIFY2(second.out.contains(QStringLiteral("which now holds 2")), qPrintable(second.out));
    }

    // Each refusal names the address, and the file is left as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("netrc");
        QTest::addColumn<int>("netrcMode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("not found") << "/files/nothing.ics"
                                   << "" << 0600 << 1
                                   << QStringList{"/files/nothing.ics was not found on its server"};
        QTest::newRow("no such host, webcal read as https")
            << "webcal://no-such-host.invalid/fixtures.ics"
            << "" << 0600 << 1
            << QStringList{
                   "https://no-such-host.invalid/fixtures.ics could not be reached: no computer called "
                   "no-such-host.invalid was found"};
        QTest::newRow("not a calendar")
            << "/files/page.html"
            << "" << 0600 << 1 << QStringList{"/files/page.html: what it holds is not a calendar"};
        QTest::newRow("wrong password") << "/private/fixtures.ics"
                                        << "machine 127.0.0.1 login ann password wrong\n"
                                        << 0600 << 1
                                        << QStringList{"no desktop session bus is running",
                                                       "The login for ann at 127.0.0.1 was refused: check "
                                                       "the password in ~/.netrc"};
        QTest::newRow("netrc others can read")
            << "/private/fixtures.ics"
            << "machine 127.0.0.1 login ann password secret\n"
            << 0644 << 1
            << QStringList{"~/.netrc is not used: others can read or change it (mode 0644)",
                           "asks for a login, and none was found for 127.0.0.1"};
        QTest::newRow("password on the command line") << "/private/fixtures.ics?as=ann:secret@"
                                                      << "" << 0600 << 2 << QStringList{};
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, netrc);
        QFETCH(int, netrcMode);
        QFETCH(int, status);
        QFETCH(QStringList, words);
        const QString rc = m_home + QStringLiteral("/.netrc");
        QFile::remove(rc);
        if (!netrc.isEmpty())
            QVERIFY(writeFile(rc, netrc.toUtf8(), mode_t(netrcMode)));
        const QString db =
            freshDatabase(QStringLiteral("refused-%1.mdb").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(!db.isEmpty());
        QString from = path.contains(QLatin1String("://")) ? path : address(path);
        if (status == 2)
            from =
                QStringLiteral("https://ann:secret@127.0.0.1:%1/private/fixtures.ics").arg(m_server.port());
        const Run r = tnvdb({QStringLiteral("import"), from, QStringLiteral("--team"),
                             QStringLiteral("Thornbury Newtown Villa"), QStringLiteral("--into"), db});
        QVERIFY2(r.status == status, qPrintable(r.err));
        for (const QString& w : words)
            QVERIFY2(r.err.contains(w), qPrintable(r.err));
        if (status == 2)
            QVERIFY2(r.err.contains(QStringLiteral("holds a password")) &&
                         !r.err.contains(QStringLiteral("secret")),
                     qPrintable(r.err));
        const Run check = tnvdb({QStringLiteral("check"), db});
        QVERIFY2(check.out.contains(QStringLiteral("FIXTURES 0 rows")), qPrintable(check.out));
    }

    // The right login from the netrc brings the feed in.
    void loginFromNetrc()
    {
        const QString rc = m_home + QStringLiteral("/.netrc");
        QFile::remove(rc);
        QVERIFY(writeFile(rc, "machine 127.0.0.1 login ann password secret\n", 0600));
        const QString db = freshDatabase(QStringLiteral("login.mdb"));
        const Run r = tnvdb({QStringLiteral("import"), address(QStringLiteral("/private/fixtures.ics")),
                             QStringLiteral("--team"), QStringLiteral("Thornbury Newtown Villa"),
                             QStringLiteral("--into"), db});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Added 2 fixtures")), qPrintable(r.out));
    }

    void cleanupTestCase() { m_server.stop(); }
};

QTEST_GUILESS_MAIN(tst_NetImport)
#include "tst_netimport.moc"
