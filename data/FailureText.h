#pragma once

#include "data/DataError.h"

#include <QString>

// The sentences a failed open or save is told in; Database::fail is the rest of them.

namespace tnv::data {

// A save left unfinished in the file, which cannot be undone here, and why; or, when the
// engine's rc says it undid the save and then could not remove the journal, that.
DataError unfinishedSave(const QString& path, const QString& shown, int rc);

// Whether the first read's failure rc comes from such a save.
bool leftUnfinished(int rc, const QString& path);

} // namespace tnv::data
