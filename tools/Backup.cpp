/*
 * Copies a team database into a new file with SQLite's online backup, so that other programs may
 * have the source open meanwhile. The copy grows under a temporary name in the target's folder and
 * gets its final name only when it is complete and closed. A failure on the way removes the
 * temporary file and goes on to the caller as an exception.
 */
#include "tools/Backup.h"

#include "data/Database.h"
#include "tools/AccessFile.h"
#include "tools/TeamFile.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tnv::tools {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// How long a backup waits, in all, for a writer that keeps the file locked.
constexpr int BusyWaitMs = 10000;
// At 50 ms a sleep, 10000 ms allow 200 sleeps and so up to 201 tries.
constexpr int BusyStepMs = 50;

} // namespace

// Returns the number of pages copied. The target must not exist yet, while its folder must.
int backupTeamDatabase(const QString& from, const QString& to)
{
    const QFileInfo target(to);
    // exists() follows a link, so a link that points nowhere counts as missing; isSymLink()
    // catches it.
    if (target.exists() || target.isSymLink())
        throw ToolError(
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for the copy.")
                .arg(native(to)));
    if (!target.dir().exists())
        throw ToolError(QStringLiteral("The folder %1 does not exist.").arg(native(target.path())));
    switch (fileKind(from)) {
    case FileKind::TeamDatabase:
        break;
    case FileKind::Missing:
        throw ToolError(QStringLiteral("%1 does not exist.").arg(native(from)));
    case FileKind::Jet3:
    case FileKind::Jet4:
        throw ToolError(QStringLiteral("%1 is an Access file, not a team database. Copy it as it is, or "
                                       "bring it over with: tnvdb import %1 NEW.mdb")
                            .arg(native(from)));
    default:
        throw ToolError(QStringLiteral("%1 is not a team database.").arg(native(from)));
    }
    if (QFileInfo(from).canonicalFilePath() == target.absoluteFilePath())
        throw ToolError(QStringLiteral("%1 cannot be backed up onto itself.").arg(native(from)));

    const data::Database source = data::Database::open(from, data::Database::Mode::ReadOnly);
    QString temporary;
    // The empty name lets the loop start; it then counts up until a name is free. For copy.mdb and
    // process 1234 the first is .copy.mdb.1234-0.part.
    for (int attempt = 0; temporary.isEmpty() || QFileInfo::exists(temporary); ++attempt)
        temporary = target.dir().filePath(
            QStringLiteral(".%1.%2-%3.part").arg(target.fileName()).arg(::getpid()).arg(attempt));
    const auto removeTemporary = [&] {
        for (const char* suffix : {"", "-journal"})
            QFile::remove(temporary + QLatin1String(suffix));
    };
    int pages = 0;
    try {
        {
            data::Database copy = data::Database::create(temporary);
            sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
            // SQLite leaves the error of a failed init in the destination's handle. The steps
            // below use backup unchecked, so fail must not return.
            if (!backup)
                copy.fail(sqlite3_errcode(copy.handle()), QStringLiteral("writing"));
            int rc = SQLITE_OK;
            for (int waited = 0;;) {
                // All pages in one step: the copy is of one moment of the file.
                rc = sqlite3_backup_step(backup, -1);
                // The low byte is the primary code: SQLITE_BUSY_RECOVERY, 261, gives 261 & 0xff =
                // 5, SQLITE_BUSY. Only busy and locked are worth another try; any other error ends
                // the loop at once.
                if (rc == SQLITE_DONE || ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) ||
                    waited >= BusyWaitMs)
                    break;
                sqlite3_sleep(BusyStepMs);
                waited += BusyStepMs;
            }
            // The count is read before finish, which frees the backup object. Finish comes before
            // any throw, so a failed copy releases it too.
            pages = sqlite3_backup_pagecount(backup);
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) {
                if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
                    throw ToolError(QStringLiteral("%1 stayed locked by another program for %2 seconds; "
                                                   "nothing was written. Try again in a moment.")
                                        .arg(native(from))
                                        .arg(BusyWaitMs / 1000));
                // Chooses the database the error is told for: a full disk or failed I/O counts as
                // trouble writing the copy, while a code such as SQLITE_CORRUPT is put down to
                // reading the source.
                const int primary = rc & 0xff;
                if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
                    primary == SQLITE_CANTOPEN)
                    copy.fail(rc, QStringLiteral("writing"));
                source.fail(rc, QStringLiteral("reading"));
            }
        } // closed here, so that no journal is left beside it
        int error = 0;
        // The check at the top may be out of date by now, so a target made in the meantime shows
        // up here as EEXIST and gets its own message.
        if (!moveIntoPlace(temporary, to, error)) {
            if (error == EEXIST)
                throw ToolError(
                    QStringLiteral("%1 appeared while the copy was made; it was left as it is and nothing "
                                   "was written.")
                        .arg(native(to)));
            throw ToolError(QStringLiteral("%1 could not be written: %2.")
                                .arg(native(to), QString::fromLocal8Bit(std::strerror(error))));
        }
    } catch (...) {
        // By now unwinding has closed the copy, so its file and any journal can be removed; the
        // exception then goes on unchanged.
        removeTemporary();
        throw;
    }
    return pages;
}

} // namespace tnv::tools
