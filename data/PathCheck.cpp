/*
 * Decides whether a path can be used as a team database and words the reason when it cannot.
 * pathProblem looks at the name with stat alone and hands its verdict back as a value; when the
 * name is too long it asks pathTooLong which limit was passed. checkHeader goes further: it opens
 * the file, falls back on pathProblem to explain a failed open, then gives the first bytes to
 * headerKind and throws for every answer but Sqlite. Nothing is remembered between calls, so each
 * answer holds only for the moment it was made.
 */
#include "data/PathCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tnv::data {

namespace {

// Where an Access file's header keeps its version: 0 for Jet 3, 1 for Jet 4, more for
// Access 2007 and later.
constexpr int JetVersionOffset = 0x14;

// Shared by the check by name and the check after opening, so both word the refusal alike. The
// mode must come from stat or fstat, or be 0.
DataError notAFile(const QString& shown, mode_t mode)
{
    return DataError(DataErr::NotAFile,
                     QStringLiteral("%1 is %2, not a team database file.").arg(shown, nonFileKind(mode)));
}

} // namespace

int enginePathLimit()
{
    // A null name asks SQLite for its default VFS. The 512 is used only when no VFS is registered.
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs ? vfs->mxPathname : 512;
}

QString native(const QString& path)
{
    // Works on the text of the path alone: the file need not exist, and symbolic links are not
    // resolved.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString systemError(int error)
{
    // strerror answers in the locale's encoding and may reuse its buffer on a later call, so the
    // text is decoded into a QString at once.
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
    // Also the answer for a mode of 0, which checkHeader passes when fstat itself failed.
    return QStringLiteral("not a regular file");
}

HeaderKind headerKind(QByteArrayView head)
{
    // The closing zero byte is part of each signature: this one is 16 bytes long and the two
    // Access ones are 20.
    static const QByteArray sqlite = QByteArrayLiteral("SQLite format 3\0");
    static const QByteArray jet = QByteArrayLiteral("\x00\x01\x00\x00Standard Jet DB\x00");
    static const QByteArray ace = QByteArrayLiteral("\x00\x01\x00\x00Standard ACE DB\x00");
    if (head.isEmpty())
        return HeaderKind::Empty;
    if (head.startsWith(sqlite))
        return HeaderKind::Sqlite;
    // The engine's name at its place, whatever the bytes around it say.
    const bool namesAccess = head.size() >= 19 && (head.sliced(4, 15) == QByteArrayView("Standard Jet DB") ||
                                                   head.sliced(4, 15) == QByteArrayView("Standard ACE DB"));
    const HeaderKind otherwise = namesAccess ? HeaderKind::AccessLike : HeaderKind::Unknown;
    // A cut-off header must stop here, as the version byte is read below without another check. A
    // 20-byte file holding just the Jet signature has no byte at offset 20, so it is AccessLike.
    if (head.size() < HeaderBytes)
        return otherwise;
    if (head.startsWith(ace))
        return HeaderKind::AccessLater;
    if (!head.startsWith(jet))
        return otherwise;
    // Any byte but 0 and 1 counts as later, including those from 0x80 up, which are negative where
    // char is signed.
    switch (head[JetVersionOffset]) {
    case 0:
        return HeaderKind::Jet3;
    case 1:
        return HeaderKind::Jet4;
    default:
        return HeaderKind::AccessLater;
    }
}

// Reads the start of the file to tell an SQLite file from an Access one or from
// something else entirely, so the user hears what the file really is. The open does
// not block, and what it opened must be a regular file: the name may have been
// pointed at a pipe since it was looked at.
void checkHeader(const QString& path)
{
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal opened by mistake from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, because the calls in pathProblem overwrite errno. If pathProblem finds a
        // regular file there, this saved error is what gets reported.
        const int error = errno;
        if (auto problem = pathProblem(path))
            throw *problem;
        throw DataError(error == EACCES || error == EPERM ? DataErr::ReadOnly : DataErr::FileNotFound,
                        QStringLiteral("The team database file %1 could not be opened for reading: %2.")
                            .arg(native(path), systemError(error)));
    }
    // Closes the descriptor on every way out below, whether by return or by throw. It is made only
    // after the open is known to have worked.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Zeroed so that the mode is defined even when fstat fails.
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw notAFile(native(path), st.st_mode);
    char buffer[HeaderBytes];
    ssize_t n;
    // A signal can interrupt the read before any byte arrives; that is no disk error, so it is
    // tried again.
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw DataError(DataErr::DiskError, QStringLiteral("The team database file %1 could not be read: %2.")
                                                .arg(native(path), systemError(errno)));
    // Only the n bytes really read are judged, so a short file never brings in what the buffer
    // held before.
    switch (headerKind(QByteArrayView(buffer, n))) {
    case HeaderKind::Empty:
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The file %1 is not a team database: it is empty.").arg(native(path)));
    case HeaderKind::Sqlite:
        return;
    case HeaderKind::Jet3:
    case HeaderKind::Jet4:
    case HeaderKind::AccessLater:
    case HeaderKind::AccessLike:
        throw DataError(
            DataErr::AccessFile,
            QStringLiteral("The file %1 is an old Access database, not a team database of this program. "
                           "Convert it with: tnvdb import OLD.mdb NEW.mdb")
                .arg(native(path)));
    case HeaderKind::Unknown:
        break;
    }
    throw DataError(DataErr::NotADatabase,
                    QStringLiteral("The file %1 is not a team database: it is not a database file at all.")
                        .arg(native(path)));
}

// A path the system or the engine cannot take, in a supporter's words: a name in it
// longer than one name may be, or the whole path longer than the system or the engine
// allows, the journal a save writes beside the file counted. Empty when the path's
// length is not the trouble.
QString pathTooLong(const QString& path, const QString& shown, const QString& verb)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray bytes = QFile::encodeName(absolute);
    const QString folder = QFileInfo(absolute).absolutePath();
    // The limit belongs to the file system holding the folder. pathconf gives -1 when the folder
    // cannot be looked up or has no fixed limit, and NAME_MAX then stands in.
    long nameMax = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    const QString journal = QStringLiteral("the journal file that a save writes beside it (the same name "
                                           "followed by \"-journal\") included");
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Limits count encoded bytes, not characters: a name of 200 two-byte letters measures 400
        // in UTF-8.
        const qsizetype length = QFile::encodeName(parts[i]).size();
        if (i == parts.size() - 1 && length > nameMax)
            return QStringLiteral("The team database file %1 cannot be %4: its name is %2 bytes long, and "
                                  "this system allows at most %3 bytes for a file or folder name. Give it a "
                                  "shorter name.")
                .arg(shown)
                .arg(length)
                .arg(nameMax)
                .arg(verb);
        // Only the last name needs room for the journal. With a limit of 255, a file name of 250
        // bytes fits alone but its journal needs 258, so it is refused and 247 is given as the
        // most; a folder name of 250 passes.
        if (i == parts.size() - 1 && length + JournalRoom > nameMax)
            return QStringLiteral("The team database file %1 cannot be %5: its name is %2 bytes long, and "
                                  "this system allows at most %3 bytes for a file name, %6: at most %4 "
                                  "bytes. Give it a shorter name.")
                .arg(shown)
                .arg(length)
                .arg(nameMax)
                .arg(nameMax - JournalRoom)
                .arg(verb, journal);
        // Only folder names can still get here, as a last name this long has returned above. The
        // message quotes at most its first 40 characters.
        if (length > nameMax)
            return QStringLiteral(
                       "The team database file %1 cannot be %5: one name in its path (\"%2\") is "
                       "%3 bytes long, and this system allows at most %4 bytes for a file or folder "
                       "name. Give it a shorter name.")
                .arg(shown, parts[i].left(40) + (parts[i].size() > 40 ? QStringLiteral("...") : QString()))
                .arg(length)
                .arg(nameMax)
                .arg(verb);
    }
    // PATH_MAX counts the closing zero byte, hence >= here. With 4096, a path of 4087 bytes passes
    // (4095 with the journal) and one of 4088 does not.
    if (bytes.size() + JournalRoom >= PATH_MAX)
        return QStringLiteral(
                   "The team database file %1 cannot be %4: its path is %2 bytes long, and this "
                   "system allows at most %3 bytes, %6: at most %5 bytes. Move the file to a folder with a "
                   "shorter path.")
            .arg(shown)
            .arg(bytes.size())
            .arg(PATH_MAX - 1)
            .arg(verb)
            .arg(PATH_MAX - 1 - JournalRoom)
            .arg(journal);
    // The engine's limit is compared with >, so reaching it exactly is allowed: at 512, a path of
    // 504 bytes passes and 505 does not.
    if (bytes.size() + JournalRoom > enginePathLimit())
        return QStringLiteral("The team database file %1 cannot be %4: its path is %2 bytes long, and the "
                              "database engine takes paths of at most %3 bytes, %6: at most %5 bytes. Move "
                              "the file to a folder with a shorter path.")
            .arg(shown)
            .arg(bytes.size())
            .arg(enginePathLimit())
            .arg(verb)
            .arg(enginePathLimit() - JournalRoom)
            .arg(journal);
    return {};
}

std::optional<DataError> pathProblem(const QString& path, const QString& shownName)
{
    const QString shown = shownName.isEmpty() ? native(path) : shownName;
    if (path.isEmpty())
        return DataError(DataErr::FileNotFound, QStringLiteral("No team database file has been named."));
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file passes as the file itself.
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return std::nullopt;
        return notAFile(shown, st.st_mode);
    }
    // Saved before any message is built, since the Qt calls below may change errno.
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
        // stat failed on the link's target, while lstat looks at the link itself: success here
        // means the link exists and leads nowhere, and the message names where it points.
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return DataError(
                DataErr::FileNotFound,
                QStringLiteral("The team database file %1 is a link to %2, which could not be found.")
                    .arg(shown, QDir::toNativeSeparators(QFileInfo(path).symLinkTarget())));
        // The suggested command gets the full path even when the caller chose another name to
        // show, so it works from any folder.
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
        // Can come back empty when none of the measured limits explains the system's refusal; the
        // general sentence below then serves.
        const QString why = pathTooLong(path, shown);
        if (!why.isEmpty())
            return DataError(DataErr::FileNotFound, why);
        return DataError(DataErr::FileNotFound,
                         QStringLiteral("The team database file %1 cannot be opened: its path is longer than "
                                        "this system allows. Move the file to a folder with a shorter path.")
                             .arg(shown));
    }
    // stat needs no right to read the file itself, only to pass through its folders, so the
    // message blames a folder.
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

} // namespace tnv::data
