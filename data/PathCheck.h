#pragma once

#include "data/DataError.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace tnv::data {

// Why path cannot be opened as a database file, judged from what it names without
// opening it (an open of a FIFO or a device can block for good): it does not exist,
// its links go round in a loop, it is a folder, a named pipe, a device or a socket.
// Nullopt for a regular file, after following links. shown is how the message names
// the file; by default its full path.
std::optional<DataError> pathProblem(const QString& path, const QString& shown = {});

// What a file's first bytes say it is.
enum class HeaderKind
{
    Empty,
    Sqlite,      // an SQLite 3 file
    Jet3,        // Access 97 and earlier
    Jet4,        // Access 2000 to 2003
    AccessLater, // Access 2007 or later (.accdb)
    AccessLike,  // names Access's engine where one does, but is no sound Access header
    Unknown,
};
// How many of a file's first bytes headerKind needs to tell every kind apart.
constexpr qsizetype HeaderBytes = 0x15;
HeaderKind headerKind(QByteArrayView firstBytes);

// Throws unless the file's first bytes are an SQLite file's.
void checkHeader(const QString& path);

// The engine's own files word their messages with these.

// The absolute path, as the system writes paths.
QString native(const QString& path);
// The system's words for an errno value.
QString systemError(int error);
// "a folder", "a named pipe (FIFO)", ...
QString nonFileKind(mode_t mode);
// A save writes a journal beside the file, named as the file followed by "-journal": a
// team database's name and path leave room for that.
constexpr qsizetype JournalRoom = 8;
// The longest path the engine takes for a database file or its journal, in bytes.
int enginePathLimit();
// Why the path is too long to be opened (or made, or changed: verb), its journal's room
// counted, or empty.
QString pathTooLong(const QString& path, const QString& shown,
                    const QString& verb = QStringLiteral("opened"));

} // namespace tnv::data
