// The Access reader of a tnvdb built without libmdb: every command but import works, and
// reading an Access file says why it cannot be done.
#include "formats/AccessFile.h"

#include "core/AppError.h"

#include <QDir>

namespace tnv::formats {

SourceData readWithLibmdb(const QString& path, const QStringList&)
{
    throw AppError(err::CommandFailed, noAccessSupport(path));
}

bool builtWithAccessSupport()
{
    return false;
}

} // namespace tnv::formats
