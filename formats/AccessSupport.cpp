/*
 * Words the refusal that names an Access file when tnvdb was built without libmdb.
 */
#include "formats/AccessFile.h"

#include <QDir>

namespace tnv::formats {

QString noAccessSupport(const QString& path)
{
    // With a single arg() call, a "%1" inside the path itself stays as written.
    return QStringLiteral(
               "%1 is an Access file, and this tnvdb was built without Access support, so it cannot "
               "read it. Install mdbtools-dev (scripts/setup.sh import) and build tnvdb again.")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace tnv::formats
