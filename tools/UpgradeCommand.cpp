/*
 * Accepts exactly one usable file name, then upgrades that file and hands each line of the
 * resulting report to say.
 */
#include "tools/UpgradeCommand.h"

#include "tools/TeamUpgrade.h"

namespace tnv::tools {

int upgradeCommand(const QStringList& args, const std::function<void(FILE*, const QString&)>& say,
                   const std::function<int(const QString&)>& usage)
{
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return usage(QStringLiteral("upgrade takes one file name: tnvdb upgrade FILE"));
    if (args.first().isEmpty())
        return usage(QStringLiteral("upgrade needs a file name; an empty one names no file."));
    const QString& path = args.first();
    // The upgrade has finished before the first line goes out, so if it throws, no report line has
    // been said.
    for (const QString& line : upgradeReport(path, upgradeTeamFile(path)))
        say(stdout, line);
    return 0;
}

} // namespace tnv::tools
