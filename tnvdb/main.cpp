// tnvdb: the command-line companion of tnvClock. Makes, checks, backs up, imports,
// exports and sums up the team database file TEAM_DB.mdb.
#include "tnvdb/Command.h"

#include <QCoreApplication>

#include <clocale>
#include <csignal>

int main(int argc, char** argv)
{
    // The network's event loops need an application object; numbers stay read and
    // written the C way whatever the user's locale.
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A closed pipe is a write that failed, told like any other, never a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    return tnv::tnvdb::runTnvdb(args);
}
