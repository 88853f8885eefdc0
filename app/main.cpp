#include "app/FirstStart.h"
#include "app/NoCommandLine.h"
#include "app/frmZUVIDU.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/Program.h"
// The record windows: one include each.
#include "diary/frmFixtures.h"
#include "phones/frmNumbers.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Until the application object stands, Qt's words are held back: when no display can be
// opened Qt prints several lines and aborts with a core dump, and the user should read
// one line saying why, and get a plain failure.
struct StartupMessages
{
    static inline QtMessageHandler previous = nullptr;
    static inline QList<std::pair<QtMsgType, QString>> held;
    static inline QMessageLogContext none;

    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtFatalMsg) {
            held.append({type, message});
            return;
        }
        const QByteArray platform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                        ? QByteArrayLiteral("xcb")
                                        : qgetenv("QT_QPA_PLATFORM");
        const QByteArray display =
            qEnvironmentVariableIsEmpty("DISPLAY") ? QByteArrayLiteral("not set") : qgetenv("DISPLAY");
        std::fprintf(stderr, "tnvclock: no display could be opened (platform %s, DISPLAY %s).\n",
                     platform.constData(), display.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    static void install() { previous = qInstallMessageHandler(handler); }
    // The display is open: what Qt said meanwhile goes where it always goes.
    static void release()
    {
        qInstallMessageHandler(previous);
        for (const auto& [type, message] : std::exchange(held, {}))
            if (previous)
                previous(type, none, message);
            else
                std::fprintf(stderr, "%s\n", qPrintable(message));
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The clock sends the X server a few small rectangles a second. Through shared memory
    // each one costs a completion event and two thread wake-ups, which is most of what the
    // clock costs when idle; through the socket it costs one write.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    tnv::app::NoCommandLine qtArguments(argc, argv);
    StartupMessages::install();
    tnv::Application app(qtArguments.argc(), qtArguments.argv());
    StartupMessages::release();

    // Records that others may look into are said at every start, the first one too.
    if (const QString note = tnv::Program::RecordsFolderNote(); !note.isEmpty())
        std::fprintf(stderr, "tnvclock: %s\n", qPrintable(note));

    tnv::Forms::registerForm<tnv::app::frmZUVIDU>();
    // The record windows: one registerForm line each. The diary's file is looked for in
    // the team database's folder (the program's own, unless built for an install) when the
    // window is made.
    tnv::Forms::registerForm<tnv::phones::frmNumbers>();
    tnv::Forms::registerForm<tnv::frmFixtures>([] {
        return new tnv::frmFixtures(tnv::frmFixtures::databaseNameIn(tnv::Program::DatabaseFolder()));
    });

    bool started = false;
    tnv::runHandler([&] {
        tnv::Forms::show<tnv::app::frmZUVIDU>();
        started = true;
    });
    if (!started)
        return 1;
    // A new user's first start: the launcher has just made their team database.
    tnv::app::tellFirstStart(tnv::Forms::get<tnv::app::frmZUVIDU>(),
                             tnv::frmFixtures::databaseNameIn(tnv::Program::DatabaseFolder()),
                             QDBusConnection::sessionBus());
    // The program ends when its last window has closed.
    return app.exec();
}
