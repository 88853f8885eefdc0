#pragma once

#include "tools/SourceData.h"

#include <QString>

namespace tnv::tools {

enum class FileKind
{
    Missing,
    Empty,
    TeamDatabase, // an SQLite 3 file
    Jet3,         // Access 97 and earlier
    Jet4,         // Access 2000 to 2003
    AccessLater,  // Access 2007 or later (.accdb), which tnvdb does not read
    Unknown,
};

// Looks only at the file's first bytes.
FileKind fileKind(const QString& path);
QString fileKindName(FileKind kind); // "an Access (Jet 4) database file", ...

// Why the file cannot be handed to the Access reader (empty, too short, cut short,
// not an Access file at all), or an empty text when its header is sound.
QString accessHeaderProblem(const QString& path);

// Reads an Access (Jet 3 or Jet 4) file: the names of all its tables, and the rows of
// those named in wantedTables (without regard to case). libmdb, which does the reading,
// may crash or loop on a damaged file, so it runs in a child process that hands back its
// result through a pipe; a fault or a timeout there becomes a ToolError here.
SourceData readAccessFile(const QString& path, const QStringList& wantedTables);

// The part that runs in the child: libmdb itself. Throws ToolError.
SourceData readWithLibmdb(const QString& path, const QStringList& wantedTables);

// False when tnvdb was built without libmdb: then readWithLibmdb only throws
// noAccessSupport(path).
bool builtWithAccessSupport();
QString noAccessSupport(const QString& path);

} // namespace tnv::tools
