#include "tnvdb/Command.h"

namespace tnv::tnvdb {

// The one table main dispatches from, and that the help, the manual page and the
// README's check read.
const QList<const Command*>& commands()
{
    static const QList<const Command*> all = {&createCommand(),  &checkCommand(),   &backupCommand(),
                                              &upgradeCommand(), &importCommand(),  &exportCommand(),
                                              &summaryCommand(), &refreshCommand(), &syncCommand()};
    return all;
}

} // namespace tnv::tnvdb
