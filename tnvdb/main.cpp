// tnvdb: the command-line companion of tnvClock. Makes, checks, backs up, imports,
// exports and sums up the team database file TEAM_DB.mdb.
#include "tnvdb/Command.h"

#include <QCoreApplication>

#include <clocale>

int main(int argc, char** argv)
{
    // The network's event loops need an application object; numbers stay read and
    // written the C way whatever the user's locale.
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const int status = tnv::tnvdb::runTnvdb(args);
    // What a command said on standard output is part of its work: output that could not
    // be written is a failure, whatever the command did.
    if (const QString failure = tnv::tnvdb::outputFailure(); !failure.isEmpty()) {
        tnv::tnvdb::say(
            stderr,
            QStringLiteral("tnvdb: the output could not be written to standard output (%1).").arg(failure));
        return tnv::tnvdb::Failed;
    }
    return status;
}
