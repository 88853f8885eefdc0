/*
 * Tells from a file's first bytes what kind of database it is, and reads Jet 3 and Jet 4 files in
 * a forked child. readAccessFile first rejects what accessHeaderProblem objects to, then forks;
 * runChild reads the tables, encodes the rows or the failure as one message and writes it to a
 * pipe. The parent collects the bytes until end of file or a deadline, reaps the child, and only
 * then judges the outcome and decodes the message. Every failure found on the way reaches the
 * caller as a ToolError.
 */
#include "tools/AccessFile.h"

#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tnv::tools {

namespace {

// The Access signatures compared in fileKind are 4 + 15 + 1 = 20 bytes long, offsets 0 to 19. The
// version byte follows at 0x14 = 20, so 0x15 = 21 bytes are all that is needed.
constexpr qint64 HeaderSize = 0x15;
constexpr int JetVersionOffset = 0x14;

// A file that cannot be opened gives no bytes, which fileKind then reports as Unknown.
QByteArray firstBytes(const QString& path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(count);
}

// Meant for Jet3 and Jet4 only: any other kind would get 4096 as well.
qint64 pageSize(FileKind kind)
{
    return kind == FileKind::Jet3 ? 2048 : 4096;
}

// Enough for a file of a few hundred megabytes; a sound file never comes near it.
std::chrono::seconds readTimeout(qint64 fileSize)
{
    // One minute plus a second for each full MiB: a file of 300 MiB gets 360 seconds, one below 1
    // MiB gets 60.
    return std::chrono::seconds(60 + fileSize / (1024 * 1024));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    // A pipe may take only part of a large message, so the rest is offered again from done
    // onwards. A signal before anything was written is no failure, while a result of 0 is, or the
    // loop might never end.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Never returns: the child must not run on into the parent's code after the fork. The limits are
// set before libmdb touches the file, and the CPU limit uses the parent's own timeout, with 5
// seconds between the soft and the hard limit.
[[noreturn]] void runChild(int fd, const QString& path, const QStringList& wantedTables,
                           std::chrono::seconds timeout)
{
    // libmdb talks to stdout and stderr about what it finds odd; the parent's standard
    // output may be the CSV being written, so none of that may reach it.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // A loop in libmdb burns CPU: stop it even if the parent is gone.
    const rlimit cpu{rlim_t(timeout.count()), rlim_t(timeout.count() + 5)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // And a loop that keeps producing rows runs out of memory here, not in the machine.
    constexpr rlim_t MemoryLimit = rlim_t(8) << 30;
    const rlimit memory{MemoryLimit, MemoryLimit};
    ::setrlimit(RLIMIT_AS, &memory);

    // A failure travels as a message too, and the exit status is still 0; status 3 means only that
    // the message could not be written. An exception other than ToolError, such as std::bad_alloc
    // at the memory limit, is sent as an empty text, for which the parent puts its general
    // wording.
    QByteArray message;
    try {
        message = encodeResult(readWithLibmdb(path, wantedTables));
    } catch (const ToolError& e) {
        message = encodeFailure(e.text());
    } catch (const std::exception&) {
        message = encodeFailure({});
    }
    // _exit: the parent's buffered output and atexit handlers are not the child's to run.
    ::_exit(writeAll(fd, message) ? 0 : 3);
}

} // namespace

// Goes by content, never by the file's extension, as team databases and Access files may both end
// in .mdb.
FileKind fileKind(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileKind::Missing;
    if (info.size() == 0)
        return FileKind::Empty;
    const QByteArray head = firstBytes(path, HeaderSize);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return FileKind::TeamDatabase;
    static const QByteArray jet = QByteArrayLiteral("\x00\x01\x00\x00Standard Jet DB\x00");
    static const QByteArray ace = QByteArrayLiteral("\x00\x01\x00\x00Standard ACE DB\x00");
    if (head.size() < HeaderSize)
        return FileKind::Unknown;
    if (head.startsWith(ace))
        return FileKind::AccessLater;
    if (!head.startsWith(jet))
        return FileKind::Unknown;
    // A Jet signature with a version byte other than 0 or 1 counts as AccessLater, and so is
    // refused like an ACE file.
    switch (head[JetVersionOffset]) {
    case 0:
        return FileKind::Jet3;
    case 1:
        return FileKind::Jet4;
    default:
        return FileKind::AccessLater;
    }
}

QString fileKindName(FileKind kind)
{
    // Without a default label, a compiler can warn when a new FileKind is left out.
    switch (kind) {
    case FileKind::Missing:
        return QStringLiteral("a missing file");
    case FileKind::Empty:
        return QStringLiteral("an empty file");
    case FileKind::TeamDatabase:
        return QStringLiteral("an SQLite database file");
    case FileKind::Jet3:
        return QStringLiteral("an Access (Jet 3, Access 97) database file");
    case FileKind::Jet4:
        return QStringLiteral("an Access (Jet 4, Access 2000-2003) database file");
    case FileKind::AccessLater:
        return QStringLiteral("an Access 2007 or later database file");
    case FileKind::Unknown:
        break;
    }
    return QStringLiteral("a file of unknown kind");
}

QString accessHeaderProblem(const QString& path)
{
    const FileKind kind = fileKind(path);
    switch (kind) {
    case FileKind::Missing:
        return QStringLiteral("%1 does not exist.").arg(path);
    case FileKind::Empty:
        return QStringLiteral("%1 is empty: it holds no database at all.").arg(path);
    case FileKind::TeamDatabase:
        return QStringLiteral("%1 is already a team database (SQLite), not an Access file.").arg(path);
    case FileKind::AccessLater:
        return QStringLiteral(
                   "%1 is an Access 2007 or later file (.accdb format); tnvdb reads only the older "
                   "Jet 3 and Jet 4 formats. Save it from Access as an Access 2000 database first.")
            .arg(path);
    case FileKind::Unknown:
        return QStringLiteral("%1 is not an Access database file (its first bytes are not those of one).")
            .arg(path);
    case FileKind::Jet3:
    case FileKind::Jet4:
        break;
    }
    const qint64 size = QFileInfo(path).size();
    // For Jet 4 the least size is 3 * 4096 = 12288 bytes, for Jet 3 it is 6144. A Jet 4 file of
    // 12388 bytes passes that test but leaves 100 over a whole page, and so counts as cut short.
    const qint64 page = pageSize(kind);
    // The header page, the free-space page and the catalogue's own page come first.
    if (size < 3 * page)
        return QStringLiteral(
                   "%1 is damaged: it is only %2 bytes long, too short to hold an Access database's "
                   "catalogue of tables.")
            .arg(path)
            .arg(size);
    if (size % page != 0)
        return QStringLiteral("%1 is damaged: it ends in the middle of a page, as a file that was cut short "
                              "does.")
            .arg(path);
    return {};
}

SourceData readAccessFile(const QString& path, const QStringList& wantedTables)
{
    if (const QString problem = accessHeaderProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    if (!QFileInfo(path).isReadable())
        throw ToolError(QStringLiteral("%1 cannot be read: permission denied.").arg(path));

    const auto timeout = readTimeout(QFileInfo(path).size());
    // Not QProcess: the reader is our own code run in a child without exec, so its crash is only an error.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ToolError(QStringLiteral("Could not start reading %1: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Empties the stdio buffers before the fork, so that the child does not start with a copy of
    // the parent's pending output.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw ToolError(QStringLiteral("Could not start reading %1: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], path, wantedTables, timeout);
    }
    ::close(fds[1]);

    // The pipe must be emptied before waitpid: a child with more to say than the pipe holds blocks
    // in write and would never exit.
    QByteArray received;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waits at most a second at a time, then goes round to compare the clock with the deadline
        // again.
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file comes when the child is gone, because the parent has closed its own copy of
        // the write end; were that left open, each read would end at the deadline.
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    const QString damaged = QStringLiteral("%1 could not be read: the file is damaged").arg(path);
    // Asked before the signal: after a timeout the child has died of the parent's SIGKILL, which
    // would otherwise be told as a breakdown with signal 9.
    if (timedOut)
        throw ToolError(
            damaged + QStringLiteral(" (reading it did not finish within %1 seconds).").arg(timeout.count()));
    if (WIFSIGNALED(status))
        throw ToolError(
            damaged +
            QStringLiteral(" (the Access reader broke down on it, signal %1).").arg(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ToolError(
            damaged +
            QStringLiteral(" (the Access reader stopped with exit status %1).").arg(WEXITSTATUS(status)));
    // Exit status 0 does not prove the message whole, so its form is checked before its content is
    // used.
    DecodedResult result = decodeResult(received);
    if (!result.wellFormed)
        throw ToolError(damaged + QStringLiteral(" (the Access reader gave an incomplete answer)."));
    if (result.failed)
        throw ToolError(result.failure.isEmpty() ? damaged + QLatin1Char('.') : result.failure);
    // A member of a local object is not moved by a plain return; without std::move the rows would
    // be copied.
    return std::move(result.data);
}

} // namespace tnv::tools
