#pragma once

#include <QString>

namespace tnv::teamfile {

// Copies the team database at from to a new file at to with SQLite's online backup: the
// copy is consistent even while tnvClock or another program has the file open and is
// writing to it (it holds the last committed state). The copy is made as a PartFile beside
// to, readable by its owner alone, and moved into place when complete; an existing to is
// never replaced.
// Returns the number of pages copied. Throws AppError or DataError.
int backupTeamDatabase(const QString& from, const QString& to);

} // namespace tnv::teamfile
