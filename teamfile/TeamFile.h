#pragma once

#include "data/Database.h"
#include "formats/SourceData.h"
#include "teamfile/TeamImport.h"

#include <functional>

namespace tnv::teamfile {

// A new file that tnvdb makes is built beside the name asked for under a short hidden
// name of its own, ".tnvdb-PID-RANDOM.part", and moved into place only when complete, so
// that no one ever sees half a file under the real name. The name is short so that any
// name the folder takes leaves room for it. From the moment it is made it carries a mark
// of ours (an extended attribute naming its own inode), and while this process works on
// it, it holds a lock on it. What a process that no longer runs left behind (killed, or
// its machine stopped) is removed by the next one that makes a file in the same folder,
// with its journal: only a file of that name, of this user, with that mark and no lock.
// Another running process's file, or anyone's file that merely looks alike, is never
// touched. Where the file system keeps no extended attributes, a leftover stays.
class PartFile
{
public:
    // Refuses a name the folder cannot take, removes the leftovers in target's folder and
    // picks a name there that no file has. Throws AppError.
    explicit PartFile(const QString& target);
    // Removes the file and its journal unless it was moved into place.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return m_path; }
    // Marks the file, now made, as this process's while it works on it.
    void hold();
    // Moves the finished, closed file into place at the target; throws AppError when
    // the target appeared meanwhile or cannot be written.
    void moveIntoPlace();

private:
    QString m_target;
    QString m_path;
    int m_lock = -1;
    bool m_placed = false;
};

// Removes what tnvdb processes that no longer run left in folder: their unfinished files
// and journals, when this user owns them, they carry our mark and no process holds them.
void removeLeftoverParts(const QString& folder);
// Marks the new file fd as an unfinished file of ours (Database::create calls it).
void markAsPart(int fd);

// Makes a new team database at path, filled by fill inside one transaction. It is built
// as a PartFile and never replaces a file: if path exists (or appears meanwhile) nothing
// is written.
void writeNewTeamDatabase(const QString& path, const std::function<void(data::Database&)>& fill);

// Opens the existing team database at path for import --into to add rows to; refuses,
// naming the file, one that does not exist or is not a usable team database.
data::Database openForAdding(const QString& path);
// The team table's name as the file spells it; refuses a file that no longer has it
// (it changed since it was checked).
QString tableIn(const data::Database& db, const QString& table);
qint64 countRows(const data::Database& db, const QString& table);

// Moves the finished file from into place at to unless to exists (then errno EEXIST).
bool moveIntoPlace(const QString& from, const QString& to, int& error);

// Writes the plan's tables into a new team database at path.
void writeImport(const ImportPlan& plan, const QString& path);

// One table of a team database (matched without regard to case), in table order.
TableData readTeamTable(const QString& path, const QString& table);
QStringList teamTableNames(const data::Database& db);

} // namespace tnv::teamfile
