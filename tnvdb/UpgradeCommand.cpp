/*
 * Runs tnvdb upgrade: checks that exactly one file name was given, lets teamfile::upgradeTeamFile
 * do the work and prints what teamfile::upgradeReport makes of its result. upgradeCommand supplies
 * the record that connects the name and the help text with the handler.
 */
#include "teamfile/TeamUpgrade.h"
#include "tnvdb/Command.h"

namespace tnv::tnvdb {

namespace {

int upgrade(const Invocation& in)
{
    const QStringList args = in.arguments();
    // A path with an unquoted space arrives as two arguments and is refused here; an empty
    // argument still counts as one, hence the separate test below.
    if (args.size() != 1)
        throw usageError(QStringLiteral("upgrade takes one file name: tnvdb upgrade FILE"));
    if (args.first().isEmpty())
        throw usageError(QStringLiteral("upgrade needs a file name; an empty one names no file."));
    const QString& path = args.first();
    // The inner call runs first, so the upgrade is over before the first line is printed; if it
    // throws, no report appears.
    for (const QString& line : teamfile::upgradeReport(path, teamfile::upgradeTeamFile(path)))
        say(stdout, line);
    return Succeeded;
}

} // namespace

const Command& upgradeCommand()
{
    static const Command command{
        QStringLiteral("upgrade"),
        QStringLiteral("bring a team database made by an older tnvdb up to date"),
        {{QStringLiteral("FILE"),
          QStringLiteral("bring the team database FILE, made by an older tnvdb, up to "
                         "date, in one step, after copying it beside itself")}},
        {},
        {QStringLiteral("The copy is made first, as FILE was, beside it as NAME-version-N.mdb (N the version "
                        "FILE had); an existing file is never replaced. Then every step runs in one "
                        "transaction: a step that fails leaves FILE as it was. A file that is up to date "
                        "already is left untouched, and tnvdb check names a file that is older.")},
        upgrade,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
