#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tnv::data {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a file-system object that is not a regular file is, in a supporter's words.
QString nonFileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

DataError notAFile(const QString& shown, mode_t mode)
{
    return DataError(DataErr::NotAFile,
                     QStringLiteral("%1 is %2, not a team database file.").arg(shown, nonFileKind(mode)));
}

// Reads the start of the file to tell an SQLite file from an Access one or from
// something else entirely, so the user hears what the file really is. The open does
// not block, and what it opened must be a regular file: the name may have been
// pointed at a pipe since it was looked at.
void checkHeader(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (auto problem = pathProblem(path))
            throw *problem;
        throw DataError(error == EACCES || error == EPERM ? DataErr::ReadOnly : DataErr::FileNotFound,
                        QStringLiteral("The team database file %1 could not be opened for reading: %2.")
                            .arg(native(path), systemError(error)));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw notAFile(native(path), st.st_mode);
    char buffer[32];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw DataError(DataErr::DiskError, QStringLiteral("The team database file %1 could not be read: %2.")
                                                .arg(native(path), systemError(errno)));
    const QByteArray head(buffer, int(n));
    if (head.isEmpty())
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The file %1 is not a team database: it is empty.").arg(native(path)));
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return;
    const QByteArray jetName = head.mid(4, 15);
    if (jetName == "Standard Jet DB" || jetName == "Standard ACE DB")
        throw DataError(
            DataErr::AccessFile,
            QStringLiteral("The file %1 is an old Access database, not a team database of this program. "
                           "Convert it with: tnvdb import OLD.mdb NEW.mdb")
                .arg(native(path)));
    throw DataError(DataErr::NotADatabase,
                    QStringLiteral("The file %1 is not a team database: it is not a database file at all.")
                        .arg(native(path)));
}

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

// The longest path the engine takes for a database file, in bytes.
int enginePathLimit()
{
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs ? vfs->mxPathname : 512;
}

// A path the system or the engine cannot take, in a supporter's words: a name in it
// longer than one name may be, or the whole path longer than the system or the engine
// allows. Empty when the path's length is not the trouble.
QString pathTooLong(const QString& path, const QString& shown, const QString& verb = QStringLiteral("opened"))
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray bytes = QFile::encodeName(absolute);
    const QString folder = QFileInfo(absolute).absolutePath();
    long nameMax = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        const qsizetype length = QFile::encodeName(part).size();
        if (length > nameMax)
            return QStringLiteral(
                       "The team database file %1 cannot be %5: one name in its path (\"%2\") is "
                       "%3 bytes long, and this system allows at most %4 bytes for a file or folder "
                       "name. Give it a shorter name.")
                .arg(shown, part.left(40) + (part.size() > 40 ? QStringLiteral("...") : QString()))
                .arg(length)
                .arg(nameMax)
                .arg(verb);
    }
    if (bytes.size() >= PATH_MAX)
        return QStringLiteral(
                   "The team database file %1 cannot be %4: its path is %2 bytes long, and this "
                   "system allows at most %3 bytes. Move the file to a folder with a shorter path.")
            .arg(shown)
            .arg(bytes.size())
            .arg(PATH_MAX - 1)
            .arg(verb);
    if (bytes.size() > enginePathLimit())
        return QStringLiteral("The team database file %1 cannot be %4: its path is %2 bytes long, and the "
                              "database engine takes paths of at most %3 bytes. Move the file to a folder "
                              "with a shorter path.")
            .arg(shown)
            .arg(bytes.size())
            .arg(enginePathLimit())
            .arg(verb);
    return {};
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

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the program at once, with every edit on screen. Ignored, the write fails
// with EFBIG instead, and the save is refused like one on a full disk. A handler of the
// program's own is left as it is.
void makeFileSizeLimitAnError()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current
        {
        };
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    });
}

// Runs the cheapest statement that reads the schema: it takes the file's first lock,
// which is when the engine finds and rolls back a save that was never finished.
int probeSchema(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

bool writable(const QByteArray& name)
{
    return ::access(name.constData(), W_OK) == 0;
}

// The file still holds a save that was never finished (the program making it stopped in
// the middle): the engine must put back what the journal beside it holds before the file
// can be read, and here it cannot. Names what stands in the way.
DataError unfinishedSave(const QString& path, const QString& shown)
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

} // namespace

std::optional<DataError> pathProblem(const QString& path, const QString& shownName)
{
    const QString shown = shownName.isEmpty() ? native(path) : shownName;
    if (path.isEmpty())
        return DataError(DataErr::FileNotFound, QStringLiteral("No team database file has been named."));
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return std::nullopt;
        return notAFile(shown, st.st_mode);
    }
    const int error = errno;
    switch (error) {
    case ELOOP:
        return DataError(
            DataErr::NotAFile,
            QStringLiteral("%1 cannot be reached: it is a symbolic link that leads round in a loop "
                           "(one link points back to another).")
                .arg(shown));
    case ENOENT: {
        struct stat link
        {
        };
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return DataError(
                DataErr::FileNotFound,
                QStringLiteral("The team database file %1 is a link to %2, which could not be found.")
                    .arg(shown, QDir::toNativeSeparators(QFileInfo(path).symLinkTarget())));
        return DataError(DataErr::FileNotFound,
                         QStringLiteral("The team database file %1 could not be found. To make one there, "
                                        "with a season of sample fixtures, run: tnvdb create --sample \"%2\"")
                             .arg(shown, native(path)));
    }
    case ENOTDIR:
        return DataError(DataErr::FileNotFound,
                         QStringLiteral("The team database file %1 could not be found: part of its path is a "
                                        "file, not a folder.")
                             .arg(shown));
    case ENAMETOOLONG: {
        const QString why = pathTooLong(path, shown);
        if (!why.isEmpty())
            return DataError(DataErr::FileNotFound, why);
        return DataError(DataErr::FileNotFound,
                         QStringLiteral("The team database file %1 cannot be opened: its path is longer than "
                                        "this system allows. Move the file to a folder with a shorter path.")
                             .arg(shown));
    }
    case EACCES:
        return DataError(
            DataErr::ReadOnly,
            QStringLiteral("The team database file %1 cannot be reached: permission to open one of "
                           "its folders is denied.")
                .arg(shown));
    default:
        return DataError(DataErr::DiskError,
                         QStringLiteral("The team database file %1 cannot be reached: %2.")
                             .arg(shown, systemError(error)));
    }
}

// Waits for another program's lock in short sleeps, as sqlite3_busy_timeout does, and
// counts each wait.
struct Database::BusyWait
{
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point started;
    int waits = 0;

    static int handler(void* self, int attempt)
    {
        auto* b = static_cast<BusyWait*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0) {
            ++b->waits;
            b->started = now;
        }
        const auto left =
            b->timeout - std::chrono::duration_cast<std::chrono::milliseconds>(now - b->started);
        if (left.count() <= 0)
            return 0;
        const auto step =
            std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(attempt < 4 ? 2 : 20));
        ::usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(step).count()));
        return 1;
    }
};

QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

Database::Database(sqlite3* db, QString path) : m_db(db), m_path(std::move(path))
{
    // A name in double quotes is a field's, never a text: without this, a field that
    // another program renamed would read as its own name in every row.
    if (m_db) {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path)),
      m_shownPath(std::move(other.m_shownPath)), m_busy(std::move(other.m_busy))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_shownPath = std::move(other.m_shownPath);
        m_busy = std::move(other.m_busy);
    }
    return *this;
}

Database::~Database()
{
    // close_v2 defers the close until every statement is finalised.
    sqlite3_close_v2(m_db);
}

void Database::waitWhenBusy(std::chrono::milliseconds timeout)
{
    sqlite3_extended_result_codes(m_db, 1);
    m_busy = std::make_unique<BusyWait>();
    m_busy->timeout = timeout;
    sqlite3_busy_handler(m_db, &BusyWait::handler, m_busy.get());
}

int Database::busyWaits() const
{
    return m_busy ? m_busy->waits : 0;
}

Database Database::open(const QString& path, Mode mode, std::chrono::milliseconds busyTimeout)
{
    makeFileSizeLimitAnError();
    // A FIFO or a device would block the header check below for good.
    if (auto problem = pathProblem(path))
        throw *problem;
    checkHeader(path);

    // One connection is only ever used by one thread, so SQLite's own locking is not needed.
    const auto connect = [&](Mode as) {
        sqlite3* raw = nullptr;
        const int flags =
            (as == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
        Database db(raw, path);
        if (rc != SQLITE_OK)
            db.fail(rc, QStringLiteral("opening"));
        db.waitWhenBusy(busyTimeout);
        return db;
    };
    Database db = connect(mode);
    // Reading the schema proves the file is whole enough to use.
    int rc = probeSchema(db.m_db);
    if (rc == SQLITE_READONLY_ROLLBACK && mode == Mode::ReadOnly) {
        // A save that was never finished, which a read-only connection may not undo. As the
        // engine does for any reader that may write, undo it on a connection that may, then
        // read on as asked.
        Database writer = connect(Mode::ReadWrite);
        rc = probeSchema(writer.m_db);
        if (rc == SQLITE_OK) {
            writer = Database(nullptr, path);
            db = connect(mode);
            rc = probeSchema(db.m_db);
        } else {
            db = std::move(writer);
        }
    }
    if (rc != SQLITE_OK) {
        if (leftUnfinished(rc, path))
            throw unfinishedSave(path, native(path));
        db.fail(rc, QStringLiteral("reading"));
    }
    return db;
}

Database Database::create(const QString& path, const QString& shownPath)
{
    makeFileSizeLimitAnError();
    const QString shown = shownPath.isEmpty() ? native(path) : QDir::toNativeSeparators(shownPath);
    const auto exists = [&] {
        return DataError(DataErr::EngineFailure, QStringLiteral("%1 already exists; it was left untouched.")
                                                     .arg(shownPath.isEmpty() ? native(path) : shown));
    };
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw exists();
    // Made here rather than by the engine, which would let every user of the machine read it:
    // it holds a person's phone list, so its owner alone may read or write it (and so may
    // its journal, which takes the file's permissions). O_EXCL: a file, or a link, that
    // appeared meanwhile is left alone.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw exists();
        const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        switch (error) {
        case ENOSPC:
        case EDQUOT:
            throw DataError(DataErr::DiskError,
                            QStringLiteral("The disk holding %1 is full. Nothing was saved.").arg(shown));
        case EACCES:
        case EPERM:
            throw DataError(DataErr::ReadOnly,
                            QStringLiteral("%1 could not be made: permission to write in its folder %2 is "
                                           "denied.")
                                .arg(shown, folder));
        case EROFS:
            throw DataError(
                DataErr::ReadOnly,
                QStringLiteral("%1 could not be made: the disk that holds it is read-only.").arg(shown));
        case ENAMETOOLONG: {
            // Told of the name the user gave when that is too long, else of the one made.
            QString why =
                shownPath.isEmpty() ? QString() : pathTooLong(shownPath, shown, QStringLiteral("made"));
            if (why.isEmpty())
                why = pathTooLong(path, shown, QStringLiteral("made"));
            if (!why.isEmpty())
                throw DataError(DataErr::FileNotFound, why);
            [[fallthrough]];
        }
        default:
            throw DataError(DataErr::DiskError,
                            QStringLiteral("%1 could not be made: %2.").arg(shown, systemError(error)));
        }
    }
    ::close(fd);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database db(raw, path);
    db.m_shownPath = shownPath;
    if (rc != SQLITE_OK) {
        ::unlink(name.constData());
        db.fail(rc, QStringLiteral("creating"));
    }
    db.waitWhenBusy(DefaultBusyTimeout);
    return db;
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("writing"));
}

Statement Database::prepare(const QString& sql) const
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, QStringLiteral("reading"));
    return Statement(*this, stmt);
}

std::optional<QString> Database::findTable(const QString& name) const
{
    Statement st = prepare(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
    st.bind(1, FieldValue(name));
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

QStringList Database::fields(const QString& table) const
{
    // An INTEGER PRIMARY KEY column is the row id itself, not a field of the program's.
    Statement st = prepare(QStringLiteral(
        "SELECT name FROM pragma_table_info(?1) WHERE NOT (pk = 1 AND upper(type) = 'INTEGER' AND "
        "(SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0) = 1) ORDER BY cid"));
    st.bind(1, FieldValue(table));
    QStringList names;
    while (st.step())
        names << st.text(0).value_or(QString());
    return names;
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
            throw DataError(DataErr::FieldNotFound,
                            QStringLiteral("The team database file %1 no longer has the field %2: another "
                                           "program has renamed or removed it while the file was open here. "
                                           "Nothing was saved; close the window and open it again to see the "
                                           "file as it is now.")
                                .arg(file, field),
                            field);
        }
        break;
    }
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_CHECK) {
            // Our schema names each length check after its field.
            static const QString prefix = QStringLiteral("CHECK constraint failed: ");
            QString field = detail.startsWith(prefix) ? detail.mid(prefix.size()).trimmed() : QString();
            throw DataError(
                DataErr::ValueTooLong,
                field.isEmpty()
                    ? QStringLiteral("A value is too long for its field in %1. Nothing was saved.").arg(file)
                    : QStringLiteral("The value for %1 is too long: that field holds at most 255 "
                                     "characters. Nothing was saved; shorten it and save again.")
                          .arg(field),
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

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const FieldValue& value)
{
    int rc;
    if (!value) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        const QByteArray utf8 = value->toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

void Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_db->fail(rc, sqlite3_stmt_readonly(m_stmt) ? QStringLiteral("reading") : QStringLiteral("writing"));
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

FieldValue Statement::text(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A value may begin with U+FEFF: it is data, not a byte-order mark to skip.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

void Statement::bindBlob(int index, QByteArrayView bytes)
{
    // A zero-length blob needs a non-null pointer, or SQLite binds Null.
    static const char empty = 0;
    const int rc = sqlite3_bind_blob(m_stmt, index, bytes.isEmpty() ? &empty : bytes.data(),
                                     int(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

void Statement::bindUtf8(int index, QByteArrayView utf8)
{
    // The empty text needs a non-null pointer, or SQLite binds Null.
    const int rc =
        sqlite3_bind_text(m_stmt, index, utf8.isEmpty() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        m_db->fail(rc, QStringLiteral("reading"));
}

Statement::Type Statement::type(int column) const
{
    static_assert(int(Type::Integer) == SQLITE_INTEGER && int(Type::Float) == SQLITE_FLOAT &&
                  int(Type::Text) == SQLITE_TEXT && int(Type::Blob) == SQLITE_BLOB &&
                  int(Type::Null) == SQLITE_NULL);
    return Type(sqlite3_column_type(m_stmt, column));
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

std::optional<QByteArrayView> Statement::bytes(int column) const
{
    // Text first, then its length: the length of a value not yet turned into text is
    // the wrong one. Null is the one value whose text is a null pointer.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return std::nullopt;
    return QByteArrayView(p, sqlite3_column_bytes(m_stmt, column));
}

qsizetype Statement::appendBytes(int column, QByteArray& out) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return -1;
    const int n = sqlite3_column_bytes(m_stmt, column);
    out.append(p, n);
    return n;
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

Database::BackupResult Database::backupInto(Database& copy, std::chrono::milliseconds busyWait,
                                            std::chrono::milliseconds retryStep) const
{
    sqlite3_backup* backup = sqlite3_backup_init(copy.m_db, "main", m_db, "main");
    if (!backup)
        return {BackupEnd::WriteFailed, sqlite3_errcode(copy.m_db), 0};
    int rc = SQLITE_OK;
    for (std::chrono::milliseconds waited{0};;) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_DONE || ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) ||
            waited >= busyWait)
            break;
        sqlite3_sleep(int(retryStep.count()));
        waited += retryStep;
    }
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    const int primary = rc & 0xff;
    if (rc == SQLITE_DONE)
        return {BackupEnd::Done, rc, pages};
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return {BackupEnd::Busy, rc, pages};
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
        primary == SQLITE_CANTOPEN)
        return {BackupEnd::WriteFailed, rc, pages};
    return {BackupEnd::ReadFailed, rc, pages};
}

Transaction::Transaction(Database& db) : m_db(db)
{
    // Debian's SQLite is built to overwrite every page a write frees with zeros. A long
    // comment whose length changes gives up its whole chain of pages: each old page was
    // then copied into the journal and zeroed in the file besides the new value being
    // written, four times the writes, and so many pages changed at once that the engine
    // had to spill them and sync the journal twice more. FAST still clears what is freed
    // inside the table's own pages, and leaves whole freed pages as they are until they are
    // reused. How a write is made safe (journal first, then the file, each synced) is the
    // same either way. Set on every transaction: it costs no file access.
    m_db.exec("PRAGMA secure_delete = FAST");
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done)
        sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace tnv::data
