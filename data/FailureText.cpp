#include "data/FailureText.h"
#include "data/Database.h"
#include "data/PathCheck.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tnv::data {

namespace {

// Why a write beside path most likely failed, when the engine lost the error: the disk
// is full, or the process may not make files as large as this one has become.
int likelyWriteError(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct statvfs fs
    {
    };
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statvfs(folder.constData(), &fs) == 0 && quint64(fs.f_bavail) * fs.f_frsize < 64 * 1024)
        return ENOSPC;
    rlimit limit{};
    struct stat st
    {
    };
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        ::stat(name.constData(), &st) == 0 && quint64(st.st_size) + 64 * 1024 >= quint64(limit.rlim_cur))
        return EFBIG;
    return 0;
}

// Why nothing may be written to the file at path or beside it now: the file itself is
// read-only (its permissions, or locked against every change), its folder is, or the
// disk is. The file may have been made so after it was opened; an engine that lost
// the system's error still meets the refusal. Empty when both may be written.
QString writeRefusal(const QString& path, const QString& file, const QString& folder)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    const auto refused = [](const QByteArray& what) {
        return ::faccessat(AT_FDCWD, what.constData(), W_OK, AT_EACCESS) != 0 &&
                       (errno == EACCES || errno == EPERM || errno == EROFS)
                   ? errno
                   : 0;
    };
    int error = ::access(name.constData(), F_OK) == 0 ? refused(name) : 0;
    const bool inFolder = error == 0;
    if (inFolder)
        error = refused(folderName);
    if (error == EROFS)
        return QStringLiteral("The team database file %1 cannot be changed: the disk that holds it is "
                              "read-only. Nothing was saved.")
            .arg(file);
    if (error == 0)
        return {};
    if (!inFolder)
        return QStringLiteral("The team database file %1 cannot be changed: the file is read-only%2. Nothing "
                              "was saved.")
            .arg(file, error == EPERM ? QStringLiteral(" (it is locked against all changes)") : QString());
    return QStringLiteral("The team database file %1 cannot be changed: its folder %2 is read-only%3, and a "
                          "save must write its journal file there. Nothing was saved.")
        .arg(file, folder, error == EPERM ? QStringLiteral(" (locked against all changes)") : QString());
}

bool writable(const QByteArray& name)
{
    return ::access(name.constData(), W_OK) == 0;
}

} // namespace

// The file still holds a save that was never finished (the program making it stopped in
// the middle): the engine must put back what the journal beside it holds before the file
// can be read, and here it cannot. Names what stands in the way.
DataError unfinishedSave(const QString& path, const QString& shown, int rc)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    const QString journal = shown + QStringLiteral("-journal");
    const QByteArray name = QFile::encodeName(path);
    struct statvfs fs
    {
    };
    QString cause;
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) == 0 &&
        (fs.f_flag & ST_RDONLY))
        cause = QStringLiteral("the disk that holds it is read-only");
    else if (!writable(name))
        cause = QStringLiteral("the file itself may not be written to");
    else if (!writable(QFile::encodeName(QFileInfo(path).absolutePath())))
        cause = QStringLiteral("its folder %1 may not be written to").arg(folder);
    else if (!writable(name + "-journal"))
        cause = QStringLiteral("its journal file %1 may not be written to").arg(journal);
    else
        cause = QStringLiteral("the disk refused the change");
    // The engine put the file back as it was last saved, and then could not delete the
    // journal: every later open would find it again.
    if (rc == SQLITE_IOERR_DELETE)
        return DataError(
            DataErr::ReadOnly,
            QStringLiteral("The team database file %1 held a save that was never finished (the program "
                           "making it stopped in the middle). That save has now been undone, so the file "
                           "is as it was last saved, but its journal file %2 could not be removed "
                           "afterwards: %3. Until it is removed, the file cannot be opened. Remove %2 (what "
                           "it held has been put back), or open the file once as a user who may write in "
                           "its folder, then try again.")
                .arg(shown, journal, cause));
    return DataError(
        DataErr::ReadOnly,
        QStringLiteral("The team database file %1 holds a save that was never finished (the program making "
                       "it stopped in the middle). Before the file can be read, that save must be undone "
                       "from its journal file %2, which means writing to the file and its folder, and %3. "
                       "Nothing was changed. Open it once as a user who may write there (tnvClock and "
                       "every tnvdb command undo such a save), then try again.")
            .arg(shown, journal, cause));
}

// Whether a failure at the first read comes from a journal left by a save that was never
// finished: the engine could not undo it (read-only), or undid it and could not remove the
// journal (a folder that may not be written to).
bool leftUnfinished(int rc, const QString& path)
{
    if (rc == SQLITE_READONLY_ROLLBACK)
        return true;
    struct stat st
    {
    };
    return (rc == SQLITE_IOERR_DELETE || rc == SQLITE_IOERR_ACCESS || (rc & 0xff) == SQLITE_CANTOPEN) &&
           ::stat(QFile::encodeName(path + QStringLiteral("-journal")).constData(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_size > 0;
}

void Database::fail(int rc, const QString& doing) const
{
    const QString file = m_shownPath.isEmpty() ? native(m_path) : QDir::toNativeSeparators(m_shownPath);
    const QString detail =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int error = m_db ? sqlite3_system_errno(m_db) : 0;
    // While it writes, the engine keeps a journal file beside the database: the folder
    // must take a new file, and nothing else may stand in its place.
    const QString journal = m_path + QStringLiteral("-journal");
    const QString shownJournal = file + QStringLiteral("-journal");
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    struct stat journalStat
    {
    };
    const bool journalThere = ::stat(QFile::encodeName(journal).constData(), &journalStat) == 0;
    const int primary = rc & 0xff;
    if (journalThere && !S_ISREG(journalStat.st_mode) &&
        (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN))
        throw DataError(
            DataErr::DiskError,
            QStringLiteral("The team database file %1 cannot be used: beside it, %2 is %3, where the "
                           "file's journal (which it writes while saving) must go. Move or rename %2, "
                           "then try again.")
                .arg(file, shownJournal, nonFileKind(journalStat.st_mode)));
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw DataError(DataErr::FileBusy,
                        QStringLiteral("The team database file %1 is busy: another program is using it. "
                                       "Nothing was changed; try again in a moment.")
                            .arg(file));
    case SQLITE_READONLY:
        if (rc == SQLITE_READONLY_DBMOVED)
            throw DataError(
                DataErr::FileReplaced,
                QStringLiteral("The team database file %1 was deleted, moved or replaced by another "
                               "program while it was open. Nothing was saved; close the window and open "
                               "it again to work on the file that is there now.")
                    .arg(file));
        if (rc == SQLITE_READONLY_DIRECTORY)
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("The team database file %1 cannot be changed: its folder %2 is read-only, "
                               "and a save must write its journal file there. Nothing was saved.")
                    .arg(file, folder));
        if (const QString why = writeRefusal(m_path, file, folder); !why.isEmpty())
            throw DataError(DataErr::ReadOnly, why);
        throw DataError(DataErr::ReadOnly,
                        QStringLiteral("The team database file %1 cannot be changed: the file or "
                                       "its folder is read-only. Nothing was saved.")
                            .arg(file));
    case SQLITE_CANTOPEN: {
        const bool creating = doing == QLatin1String("creating");
        // Told of the name the user gave, when it is the one too long (a file made under a
        // temporary name is told by the name it will have).
        const QString verb = creating ? QStringLiteral("made") : QStringLiteral("opened");
        QString why = m_shownPath.isEmpty() ? QString() : pathTooLong(m_shownPath, file, verb);
        if (why.isEmpty())
            why = pathTooLong(m_path, file, verb);
        if (!why.isEmpty())
            throw DataError(DataErr::FileNotFound, why);
        // A save that cannot make its journal: the folder, the file or the disk refuses
        // (the engine then reports whatever its fallback open met, often "not found").
        if (doing == QLatin1String("writing"))
            if (const QString why = writeRefusal(m_path, file, folder); !why.isEmpty())
                throw DataError(DataErr::ReadOnly, why);
        const QString cause = error ? systemError(error) : detail;
        if (creating)
            throw DataError(DataErr::ReadOnly,
                            QStringLiteral("The team database file %1 could not be made (%2). Check that its "
                                           "folder may be written to.")
                                .arg(file, cause));
        if (doing == QLatin1String("writing"))
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("The team database file %1 could not be written (%2). Check that the "
                               "file and its folder may be written to. Nothing was saved.")
                    .arg(file, cause));
        throw DataError(
            DataErr::ReadOnly,
            QStringLiteral("The team database file %1 could not be opened (%2). Check that the file "
                           "and its folder may be read.")
                .arg(file, cause));
    }
    case SQLITE_NOTADB:
        throw DataError(
            DataErr::NotADatabase,
            QStringLiteral("The file %1 is not a team database: it is not a database file.").arg(file));
    case SQLITE_CORRUPT:
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The team database file %1 is damaged (%2).").arg(file, detail));
    case SQLITE_FULL:
        throw DataError(DataErr::DiskError,
                        QStringLiteral("The disk holding %1 is full. Nothing was saved.").arg(file));
    case SQLITE_IOERR:
        // A journal left by a program of another user, which this one may not overwrite:
        // the engine opens it for reading only, and its first write fails (EBADF). It
        // may have been removed by the rollback since.
        if (error == EBADF || (journalThere && ::access(QFile::encodeName(journal).constData(), W_OK) != 0))
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("The team database file %1 cannot be changed: its journal file %2 may "
                               "not be written to (a program of another user left it there). Nothing "
                               "was saved.")
                    .arg(file, shownJournal));
        // The engine's own record of the system error is often lost by the time it
        // reports (its rollback makes calls of its own); look at the disk instead. A file
        // made read-only, or locked against changes, after it was opened refuses writes
        // through a handle opened for writing.
        if (doing != QLatin1String("reading") &&
            (error == 0 || error == EACCES || error == EPERM || error == EROFS))
            if (const QString why = writeRefusal(m_path, file, folder); !why.isEmpty())
                throw DataError(DataErr::ReadOnly, why);
        switch (error ? error : likelyWriteError(m_path)) {
        case ENOSPC:
        case EDQUOT:
            throw DataError(DataErr::DiskError,
                            QStringLiteral("The disk holding %1 is full. Nothing was saved.").arg(file));
        case EFBIG:
            throw DataError(
                DataErr::DiskError,
                QStringLiteral("The team database file %1 cannot grow any further: it has reached the "
                               "largest file size this system allows. Nothing was saved.")
                    .arg(file));
        case EROFS:
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("The team database file %1 cannot be changed: the disk that holds it is "
                               "read-only. Nothing was saved.")
                    .arg(file));
        case EACCES:
        case EPERM:
            throw DataError(
                DataErr::ReadOnly,
                journalThere
                    ? QStringLiteral("The team database file %1 cannot be changed: its journal file %2 "
                                     "may not be written to. Nothing was saved.")
                          .arg(file, shownJournal)
                    : QStringLiteral("The team database file %1 cannot be changed: permission denied "
                                     "in its folder %2. Nothing was saved.")
                          .arg(file, folder));
        default:
            break;
        }
        if (doing == QLatin1String("reading"))
            throw DataError(
                DataErr::DiskError,
                QStringLiteral("The team database file %1 could not be read: the disk reported an error "
                               "(%2).")
                    .arg(file, error ? systemError(error) : detail));
        throw DataError(
            DataErr::DiskError,
            QStringLiteral("The team database file %1 could not be written: the disk reported an error "
                           "(%2). Nothing was saved.")
                .arg(file, error ? systemError(error) : detail));
    case SQLITE_ERROR: {
        // A field that was there when the file was opened has gone: another program has
        // renamed or removed it since.
        static const QString noColumn = QStringLiteral("no such column: ");
        if (detail.startsWith(noColumn)) {
            const QString field = detail.mid(noColumn.size()).trimmed();
            throw DataError(
                DataErr::FieldNotFound,
                [=](const FieldNamer& place) -> QString {
                    return QStringLiteral("The team database file %1 no longer has the field %2: another "
                                          "program has renamed or removed it while the file was open here. "
                                          "Nothing was saved; close the window and open it again to see the "
                                          "file as it is now.")
                               .arg(file, field) +
                           DataError::shownIn(field, place);
                },
                field);
        }
        break;
    }
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_CHECK) {
            // Our schema names each length check after its field.
            static const QString prefix = QStringLiteral("CHECK constraint failed: ");
            QString field = detail.startsWith(prefix) ? detail.mid(prefix.size()).trimmed() : QString();
            if (field.isEmpty())
                throw DataError(
                    DataErr::ValueTooLong,
                    QStringLiteral("A value is too long for its field in %1. Nothing was saved.").arg(file));
            throw DataError(
                DataErr::ValueTooLong,
                [=](const FieldNamer& place) -> QString {
                    const QString where = place ? place(field) : QString();
                    const QString limit = QString::number(ShortTextLimit);
                    return (where.isEmpty()
                                ? QStringLiteral("The value for %1 is too long: that field holds at "
                                                 "most %2 characters.")
                                      .arg(field, limit)
                                : QStringLiteral("The text in %1 is too long: it may hold at most %2 "
                                                 "characters.")
                                      .arg(where, limit)) +
                           QStringLiteral(" Nothing was saved; shorten it and save again.");
                },
                field);
        }
        break;
    default:
        break;
    }
    throw DataError(
        DataErr::EngineFailure,
        QStringLiteral("The team database file %1 reported a problem while %2: %3").arg(file, doing, detail));
}

} // namespace tnv::data
