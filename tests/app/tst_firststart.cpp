// A new user's first start: the launcher has made their team database and left a note
// beside it; the program tells them once, as a desktop notification when a notification
// service takes it on the session bus, else in a message box over the clock.
#include "TestSupport.h"

#include "app/FirstStart.h"
#include "app/frmZUVIDU.h"
#include "forms/Forms.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace tnv;
using namespace tnv::app;

namespace {

// A notification service as a desktop runs one, keeping what it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the arguments of one Notify call that the test compares; the others are left out.
    struct Shown
    {
        QString app, icon, summary, body;
    };
    QList<Shown> shown;

public slots:
    // QtDBus matches an incoming call to a slot by name and argument types, so the unused
    // parameters must stay, with their types and order.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        shown.append({app, icon, summary, body});
        // Counted after the append, so the first id is 1; the notification specification does not
        // allow 0 as an id.
        return uint(shown.size());
    }
};

// A private session bus of the test's own: dbus-daemon with no services to start, so that
// nothing installed on the machine answers for a name the test has not taken.
class PrivateBus
{
public:
    // Any step that fails returns early and leaves address empty, so callers must check it before
    // connecting.
    explicit PrivateBus(const QString& folder)
    {
        const QString config = QDir(folder).filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow user=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(QDir(folder).filePath(QStringLiteral("bus")))
                .toUtf8());
        // Closing flushes the text to disk before the daemon reads it.
        file.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        // With --nofork the daemon stays this QProcess's own child, so the destructor's kill
        // reaches it. --print-address=1 writes the address to standard output, which is read
        // below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        QByteArray out;
        // The address may arrive in pieces, so reading goes on up to the line's end. A timeout or
        // the daemon's exit makes waitForReadyRead return false and ends the loop.
        while (!out.contains('\n') && m_daemon.waitForReadyRead(30000))
            out += m_daemon.readAllStandardOutput();
        address = QString::fromUtf8(out).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        // Waits for the process to end, so that the QProcess is not destroyed while it still runs.
        m_daemon.waitForFinished(10000);
    }
    QString address;

private:
    QProcess m_daemon;
};

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every test and every data row, so each one registers
    // the form afresh and leaves no clock behind.
    void init();
    void cleanup();

    void commandsTakeThePathAsAShellDoes_data();
    void commandsTakeThePathAsAShellDoes();
    void withoutANotificationServiceTheClockSaysItOnce_data();
    void withoutANotificationServiceTheClockSaysItOnce();
    void aNotificationServiceShowsItInstead();
    void noNoteNothingSaid();

private:
    QString makeDatabase(bool withNote);
    frmZUVIDU* showClock();

    // One folder serves all the tests, so files left by one are still there for the next.
    QTemporaryDir m_dir;
};

void TestFirstStart::init()
{
    QVERIFY(m_dir.isValid());
    Forms::registerForm(QStringLiteral("frmZUVIDU"), [] { return new frmZUVIDU; });
}

void TestFirstStart::cleanup()
{
    // The watcher set by a test captures that test's local variables by reference, and they are
    // gone by now.
    setMsgBoxWatcher({});
    // The test of the shell commands shows no clock, so there may be nothing to unload.
    if (Form* f = Forms::find(QStringLiteral("frmZUVIDU")))
        f->Unload();
    // Carries out pending deletions now, since no event loop runs between here and the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestFirstStart::makeDatabase(bool withNote)
{
    // The blank and the apostrophe put a path that needs shell quoting through the whole first
    // start.
    const QString folder = m_dir.filePath(QStringLiteral("Ann's records/tnvclock"));
    QDir().mkpath(folder);
    // An earlier test may have left its note in the shared folder, which would spoil the case
    // without one.
    QFile::remove(QDir(folder).filePath(FirstStartNoteName));
    const QString database = test::writeFile(folder, QStringLiteral("TEAM_DB.mdb"), "an empty team database");
    if (withNote)
        test::writeFile(folder, FirstStartNoteName, {});
    return database;
}

// Opens the clock through the form registry, as init registered it; the result is null if the
// registry holds no such form.
frmZUVIDU* TestFirstStart::showClock()
{
    Forms::show(QStringLiteral("frmZUVIDU"));
    return qobject_cast<frmZUVIDU*>(Forms::find(QStringLiteral("frmZUVIDU")));
}

void TestFirstStart::commandsTakeThePathAsAShellDoes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/home/ann/.local/share/tnvclock/TEAM_DB.mdb");
    // An apostrophe cannot stand inside single quotes, so merely wrapping the path in them would
    // break here.
    QTest::newRow("blank and quote") << QStringLiteral("/home/Ann O'Neill/.local/share/tnvclock/TEAM_DB.mdb");
    // Unquoted, or in double quotes, the dollar sign and the backticks would be expanded by the
    // shell.
    QTest::newRow("shell's characters") << QStringLiteral("/home/a$b/\"x\" `y` ;&|*?~/TEAM_DB.mdb");
}

void TestFirstStart::commandsTakeThePathAsAShellDoes()
{
    QFETCH(QString, path);
    const FirstStartMessage message = firstStartMessage(path);
    QVERIFY(message.text.contains(QLatin1String("tnvdb import FIXTURES.ics")));
    // Each command line of the message, as a shell reads it, names the file itself.
    int commands = 0;
    for (QString line : message.text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("tnvdb ")))
            continue;
        ++commands;
        QProcess shell;
        // A shell function named tnvdb takes the place of any installed program and prints its
        // last argument, which must therefore be the path. The blank before -1 matters: without it
        // bash reads the expansion as a default value.
        shell.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("tnvdb() { printf '%s\\n' \"${@: -1}\"; }; ") + line});
        QVERIFY(shell.waitForFinished(30000));
        // Removes just the line end that printf adds; trimming would also hide stray blanks around
        // the path.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).chopped(1), path);
    }
    // Without this count the test would pass even if no line of the message were recognised as a
    // command.
    QCOMPARE(commands, 4);
}

void TestFirstStart::withoutANotificationServiceTheClockSaysItOnce_data()
{
    QTest::addColumn<bool>("bus");
    QTest::newRow("no session bus") << false;
    QTest::newRow("a session bus without a notification service") << true;
}

void TestFirstStart::withoutANotificationServiceTheClockSaysItOnce()
{
    QFETCH(bool, bus);
    // Declared outside the branch so that the bus lives until the test ends.
    std::unique_ptr<PrivateBus> daemon;
    QString address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus-here"));
    if (bus) {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(),
                 "dbus-daemon is not installed (Debian dbus-daemon; scripts/setup.sh test)");
        daemon = std::make_unique<PrivateBus>(m_dir.path());
        QVERIFY2(!daemon->address.isEmpty(), "dbus-daemon gave no address");
        address = daemon->address;
    }
    // QtDBus keeps connections by name for the whole process, so the two rows use client-0 and
    // client-1 and cannot pick up each other's.
    const QString name = QStringLiteral("client-%1").arg(bus);
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    QCOMPARE(connection.isConnected(), bus);

    const QString database = makeDatabase(true);
    QPointer<frmZUVIDU> clock = showClock();
    QVERIFY(clock);
    // The real box, over the clock.
    QStringList said;
    QPointer<QWidget> owner;
    // Accepting the box closes it without a click. Its text and parent are read first, while it is
    // still open.
    setMsgBoxWatcher([&](QMessageBox& box) {
        said << box.text();
        owner = box.parentWidget();
        box.accept();
    });
    tellFirstStart(clock, database, connection);
    // The box may come after tellFirstStart has returned, so the event loop runs until it does,
    // for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 20000);
    QCOMPARE(owner.data(), static_cast<QWidget*>(clock.data()));
    QVERIFY(said.first().startsWith(QLatin1String("tnvClock made you an empty team database.")));
    QVERIFY(said.first().endsWith(firstStartMessage(database).text));
    QVERIFY(said.first().contains(QLatin1String("tnvdb import FILE.csv --into")));
    // The note is gone once the message has been given, which is what keeps the second start below
    // silent.
    QVERIFY(!QFile::exists(QFileInfo(database).dir().filePath(FirstStartNoteName)));

    // The next start says nothing.
    clock->Unload();
    // Finishes deleting the first clock, so that showClock makes a new one as a real second start
    // would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock = showClock();
    tellFirstStart(clock, database, connection);
    // Leaves time for a late second box; the count must still be the 1 from the first start.
    QTest::qWait(200);
    QCoreApplication::processEvents();
    QCOMPARE(said.size(), 1);
    QDBusConnection::disconnectFromBus(name);
}

void TestFirstStart::aNotificationServiceShowsItInstead()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(),
             "dbus-daemon is not installed (Debian dbus-daemon; scripts/setup.sh test)");
    PrivateBus daemon(m_dir.path());
    QVERIFY2(!daemon.address.isEmpty(), "dbus-daemon gave no address");
    QDBusConnection service = QDBusConnection::connectToBus(daemon.address, QStringLiteral("service"));
    QVERIFY(service.isConnected());
    FakeNotifications notifications;
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so whoever finds the service also finds
    // Notify.
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // A second connection under its own name plays the program, so the call really crosses the
    // bus.
    QDBusConnection client = QDBusConnection::connectToBus(daemon.address, QStringLiteral("program"));
    QVERIFY(client.isConnected());

    const QString database = makeDatabase(true);
    frmZUVIDU* clock = showClock();
    QVERIFY(clock);
    test::MessageCatcher catcher;
    tellFirstStart(clock, database, client);
    // The fake service lives in this same thread, so Notify can run only while the event loop
    // does, which this wait provides.
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown.size(), 1, 20000);
    const FakeNotifications::Shown shown = notifications.shown.first();
    QCOMPARE(shown.app, QStringLiteral("tnvClock"));
    QCOMPARE(shown.icon, QStringLiteral("io.github.tnvclock.tnvclock"));
    QCOMPARE(shown.summary, QStringLiteral("tnvClock made you an empty team database"));
    // The body is read as markup: the quotes come as entities.
    QVERIFY(shown.body.contains(QLatin1String("--team &quot;YOUR CLUB&quot;")));
    QString body = shown.body;
    body.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&lt;"), QLatin1String("<"));
    // The ampersand comes last: a literal &lt; in the text travels as &amp;lt;, and undoing &amp;
    // first would let it be decoded twice, into a plain <.
    body.replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    QCOMPARE(body, firstStartMessage(database).text);
    // Give a box every chance to appear: it must not.
    QTest::qWait(200);
    QCoreApplication::processEvents();
    QVERIFY2(catcher.messages.isEmpty(), qPrintable(catcher.messages.join(QLatin1Char('\n'))));
    QVERIFY(!QFile::exists(QFileInfo(database).dir().filePath(FirstStartNoteName)));
    // The client, the object and the service are taken down while the daemon still runs; it is
    // stopped when the function returns.
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

void TestFirstStart::noNoteNothingSaid()
{
    const QString database = makeDatabase(false);
    frmZUVIDU* clock = showClock();
    test::MessageCatcher catcher;
    // No bus can be reached here, so anything said would have to be a box, and the catcher would
    // hold it.
    tellFirstStart(
        clock, database,
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("none")));
    QTest::qWait(200);
    QCoreApplication::processEvents();
    QVERIFY(catcher.messages.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

TNV_TEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
