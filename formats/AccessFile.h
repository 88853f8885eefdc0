#pragma once

#include "formats/SourceData.h"

#include <QString>

#include <chrono>

namespace tnv::formats {

enum class FileKind
{
    Missing,
    NotAFile,   // a folder, a named pipe, a device, a socket, a link that loops
    Unreadable, // there, but this user may not read it
    Empty,
    TeamDatabase, // an SQLite 3 file
    Jet3,         // Access 97 and earlier
    Jet4,         // Access 2000 to 2003
    AccessLater,  // Access 2007 or later (.accdb), which tnvdb does not read
    Unknown,
};

// Looks only at what the name leads to and at the file's first bytes; never blocks.
FileKind fileKind(const QString& path);
// Why path cannot be read at all (missing, not a file, not readable), naming it as
// given; empty when it is a readable regular file.
QString fileProblem(const QString& path);
QString fileKindName(FileKind kind); // "an Access (Jet 4) database file", ...

// Why the file cannot be handed to the Access reader (empty, too short, cut short,
// not an Access file at all), or an empty text when its header is sound.
QString accessHeaderProblem(const QString& path);

// What the reading child may use for a file of fileSize bytes: a sound file needs a
// small multiple of its size and well under a second of processor time per megabyte,
// and a damaged one that makes libmdb loop is stopped at these bounds. Both count what
// the child itself uses, so that a busy machine, which only makes it wait, never makes a
// sound file look damaged.
struct ReadLimits
{
    qint64 memoryBytes;             // resident memory of the reading child
    std::chrono::milliseconds time; // processor time (user and system) of the reading child
};
ReadLimits readLimits(qint64 fileSize);

// How long the parent waits, by the clock, for a child that uses no processor time and
// never answers (stuck on a file that does not answer): a last resort, far beyond what
// any busy machine makes a sound read take.
std::chrono::milliseconds lastResortWait(const ReadLimits& limits);

// What reading one file cost the child, for tests and measurements.
struct ReadCost
{
    qint64 peakMemoryBytes = 0;
    std::chrono::milliseconds time{0};    // by the clock, from the start to the answer
    std::chrono::milliseconds cpuTime{0}; // the child's processor time, user and system
};

// Reads an Access (Jet 3 or Jet 4) file: the names of all its tables, and the rows of
// those named in wantedTables (without regard to case). libmdb, which does the reading,
// may crash or loop on a damaged file, so it runs in a child process that hands back its
// result through a pipe, within readLimits(); a fault there, or a child that outgrows
// them, becomes an AppError here.
// Tests may pass limits of their own.
SourceData readAccessFile(const QString& path, const QStringList& wantedTables, ReadCost* cost = nullptr,
                          const ReadLimits* limits = nullptr);

// The part that runs in the child: libmdb itself. Throws AppError.
SourceData readWithLibmdb(const QString& path, const QStringList& wantedTables);

// False when tnvdb was built without libmdb: then readWithLibmdb only throws
// noAccessSupport(path).
bool builtWithAccessSupport();
QString noAccessSupport(const QString& path);

} // namespace tnv::formats
