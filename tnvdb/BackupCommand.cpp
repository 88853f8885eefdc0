/*
 * Declares the backup command and the function that runs it. The function checks the argument
 * count, hands both names to the team file code and reports the copy. Errors leave it as
 * exceptions, which runTnvdb turns into a message and an exit status.
 */
#include "teamfile/Backup.h"
#include "tnvdb/Command.h"

namespace tnv::tnvdb {

namespace {

int backup(const Invocation& in)
{
    const QStringList args = in.arguments();
    if (args.size() != 2)
        throw usageError(QStringLiteral("backup takes the team database and the name of the new copy: "
                                        "tnvdb backup FILE COPY"));
    teamfile::backupTeamDatabase(args[0], args[1]);
    // Reached only when the copying returned without an exception. Both names are filled in by one
    // arg call, so a %1 within a path stays as it is.
    say(stdout, QStringLiteral("Copied the team database %1 into %2.").arg(native(args[0]), native(args[1])));
    return Succeeded;
}

} // namespace

const Command& backupCommand()
{
    // Work::File makes finishOutput keep status 0 after a finished copy, even when the report
    // cannot be printed.
    static const Command command{
        QStringLiteral("backup"),
        QStringLiteral("copy a team database safely"),
        {{QStringLiteral("FILE COPY"), QStringLiteral("copy a team database into the new file COPY, safely "
                                                      "even while tnvClock has it open")}},
        {},
        {QStringLiteral("The copy is made with SQLite's online backup, so it is consistent even while "
                        "tnvClock or another program writes to FILE: it holds what was last saved. It is "
                        "written under a temporary name beside COPY and appears only when complete; an "
                        "existing COPY is never replaced.")},
        backup,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
