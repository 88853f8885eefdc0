// The Access reader of a tnvdb built without libmdb: every command but import works, and
// reading an Access file says why it cannot be done.
#include "tools/AccessFile.h"

#include "tools/ToolError.h"

#include <QDir>

namespace tnv::tools {

SourceData readWithLibmdb(const QString& path, const QStringList&)
{
    throw ToolError(noAccessSupport(path));
}

bool builtWithAccessSupport()
{
    return false;
}

} // namespace tnv::tools
