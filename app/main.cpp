#include "app/NoCommandLine.h"
#include "app/frmZUVIDU.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/Program.h"
// The record windows: one include each.
#include "diary/frmFixtures.h"
#include "phones/frmNumbers.h"

int main(int argc, char** argv)
{
    // The clock sends the X server a few small rectangles a second. Through shared memory
    // each one costs a completion event and two thread wake-ups, which is most of what the
    // clock costs when idle; through the socket it costs one write.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    tnv::NoCommandLine qtArguments(argc, argv);
    tnv::Application app(qtArguments.argc(), qtArguments.argv());

    tnv::Forms::registerForm<tnv::frmZUVIDU>();
    // The record windows: one registerForm line each. The diary's file is looked for in
    // the team database's folder (the program's own, unless built for an install) when the
    // window is made.
    tnv::Forms::registerForm<tnv::frmNumbers>();
    tnv::Forms::registerForm<tnv::frmFixtures>([] {
        return new tnv::frmFixtures(tnv::frmFixtures::databaseNameIn(tnv::Program::DatabaseFolder()));
    });

    bool started = false;
    tnv::runHandler([&] {
        tnv::Forms::show<tnv::frmZUVIDU>();
        started = true;
    });
    if (!started)
        return 1;
    // The program ends when its last window has closed.
    return app.exec();
}
