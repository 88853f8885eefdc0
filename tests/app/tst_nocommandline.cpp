#include "TestSupport.h"

#include "app/NoCommandLine.h"
#include "app/frmZUVIDU.h"

#include <QAction>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>

#include <sys/resource.h>

using namespace tnv;
using namespace tnv::app;

// Started as the program starts, with options on its command line that Qt would act on.
class TestNoCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void qtIsGivenOnlyTheProgramName();
    void menuReadsLeftToRightDespiteReverse();
    void programHandsQtNothing();
    void withoutADisplayOneLine_data();
    void withoutADisplayOneLine();
};

void TestNoCommandLine::qtIsGivenOnlyTheProgramName()
{
    QCOMPARE(QCoreApplication::arguments(), QStringList{QStringLiteral("tnvclock")});
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

void TestNoCommandLine::menuReadsLeftToRightDespiteReverse()
{
    frmZUVIDU clock;
    clock.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    QCOMPARE(clock.layoutDirection(), Qt::LeftToRight);
    QStringList captions;
    int lastX = -1;
    for (QAction* item : clock.menuBar()->actions()) {
        const int x = clock.menuBar()->actionGeometry(item).x();
        QVERIFY2(x > lastX, qPrintable(item->text()));
        lastX = x;
        captions << item->text();
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("T."), QStringLiteral("N."), QStringLiteral("V."),
                                    QStringLiteral("F."), QStringLiteral("C.")}));
    clock.Unload();
}

void TestNoCommandLine::programHandsQtNothing()
{
    // The program itself, told by Qt's environment to use one display platform and by its
    // command line to use another. Neither exists, so Qt gives up at once, naming the one
    // it tried: the environment's, since the command line is not Qt's to read.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("tnv-from-the-environment"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Qt gives up by aborting; no core file is wanted for that.
    program.setChildProcessModifier([] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    });
    program.start(QStringLiteral(TNVCLOCK_PROGRAM),
                  {QStringLiteral("-platform"), QStringLiteral("tnv-from-the-command-line"),
                   QStringLiteral("-reverse")});
    QVERIFY(program.waitForStarted());
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program started on a platform it was not meant to");
    }
    const QString output = QString::fromLocal8Bit(program.readAll());
    QVERIFY2(output.contains(QLatin1String("tnv-from-the-environment")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("tnv-from-the-command-line")), qPrintable(output));
}

void TestNoCommandLine::withoutADisplayOneLine_data()
{
    QTest::addColumn<QString>("display"); // empty: not set
    QTest::newRow("no display set") << QString();
    // A display number no X server on this machine holds.
    int free = 97;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
        ++free;
    QTest::newRow("a display nobody answers") << QStringLiteral(":%1").arg(free);
}

// Started where no display can be opened, the program says so in one line and fails
// plainly: no abort, no core dump.
void TestNoCommandLine::withoutADisplayOneLine()
{
    QFETCH(QString, display);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    });
    program.start(QStringLiteral(TNVCLOCK_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program started without a display");
    }
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(out.isEmpty(), qPrintable(out));
    QVERIFY2(err.endsWith(u'\n') && err.count(u'\n') == 1, qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("no display could be opened")), qPrintable(err));
}

int main(int argc, char** argv)
{
    char program[] = "tnvclock";
    char reverse[] = "-reverse";
    char* given[] = {program, reverse, nullptr};
    NoCommandLine qtArguments(2, given);
    Application app(qtArguments.argc(), qtArguments.argv());
    TestNoCommandLine tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_nocommandline.moc"
