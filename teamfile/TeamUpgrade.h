#pragma once

#include "data/TeamDatabase.h"

#include <QString>

namespace tnv::teamfile {

struct TeamUpgrade
{
    data::UpgradeResult result;
    QString backup; // the copy made before the upgrade; empty when nothing was changed
};

// Brings the team database at path up to the version the steps know (data's upgrade
// steps), after copying it with backupTeamDatabase to a new file beside it,
// NAME-version-N.mdb (N the version it had; -2, -3 ... when that name is taken). All
// or nothing: a step that fails leaves the file as it was, and the copy. A file already
// current is left untouched and no copy is made. Throws DataError or AppError.
TeamUpgrade upgradeTeamFile(const QString& path, const data::UpgradeSteps& steps = data::upgradeSteps());

// What the upgrade did, in sentences for the user, one a line.
QStringList upgradeReport(const QString& path, const TeamUpgrade& upgrade);

} // namespace tnv::teamfile
