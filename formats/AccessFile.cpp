#include "formats/AccessFile.h"

#include "core/AppError.h"
#include "data/PathCheck.h"

#include <QDir>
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
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tnv::formats {

namespace {

// The first bytes of a regular file; nullopt when it cannot be opened for reading. The
// open does not wait: a name pointed at a pipe meanwhile gives no bytes.
std::optional<QByteArray> firstBytes(const QString& path, qint64 count)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes(count, Qt::Uninitialized);
    struct stat st
    {
    };
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            n = ::read(fd, bytes.data(), size_t(count));
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n < 0)
        return QByteArray();
    bytes.truncate(n);
    return bytes;
}

qint64 pageSize(FileKind kind)
{
    return kind == FileKind::Jet3 ? 2048 : 4096;
}

// AddressSanitizer reserves terabytes of address space and keeps freed memory a while:
// the child is bounded by what it really holds, and given room for the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

qint64 residentBytes(pid_t pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

bool writeAll(int fd, const QByteArray& bytes)
{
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

[[noreturn]] void runChild(int fd, const QString& path, const QStringList& wantedTables,
                           const ReadLimits& limits)
{
    // libmdb talks to stdout and stderr about what it finds odd; the parent's standard
    // output may be the CSV being written, so none of that may reach it.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // A loop in libmdb burns processor time: at the bound the kernel stops it (SIGXCPU,
    // and SIGKILL a second later), whether the parent still watches or not. Processor
    // time, not the clock: on a busy machine a sound read only waits longer for its turn.
    const auto seconds = rlim_t(std::chrono::ceil<std::chrono::seconds>(limits.time).count());
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // The parent watches what the child holds; the address-space limit, twice that, stops
    // a sudden large allocation between two looks. It counts what the child already maps
    // (the program and its libraries), and it cannot be used under AddressSanitizer.
    if (!UnderAddressSanitizer) {
        rlim_t mapped = 0;
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (statm.open(QIODevice::ReadOnly))
            mapped = rlim_t(statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE));
        const rlim_t bound = mapped + 2 * rlim_t(limits.memoryBytes);
        const rlimit memory{bound, bound};
        ::setrlimit(RLIMIT_AS, &memory);
    }

    QByteArray message;
    try {
        message = encodeResult(readWithLibmdb(path, wantedTables));
    } catch (const AppError& e) {
        message = encodeFailure(e.text());
    } catch (const std::exception&) {
        message = encodeFailure({});
    }
    // _exit: the parent's buffered output and atexit handlers are not the child's to run.
    ::_exit(writeAll(fd, message) ? 0 : 3);
}

} // namespace

FileKind fileKind(const QString& path)
{
    if (const auto problem = data::pathProblem(path))
        return problem->number() == data::DataErr::FileNotFound ? FileKind::Missing
               : problem->number() == data::DataErr::ReadOnly   ? FileKind::Unreadable
                                                                : FileKind::NotAFile;
    const std::optional<QByteArray> bytes = firstBytes(path, data::HeaderBytes);
    if (!bytes)
        return FileKind::Unreadable;
    switch (data::headerKind(*bytes)) {
    case data::HeaderKind::Empty:
        return FileKind::Empty;
    case data::HeaderKind::Sqlite:
        return FileKind::TeamDatabase;
    case data::HeaderKind::Jet3:
        return FileKind::Jet3;
    case data::HeaderKind::Jet4:
        return FileKind::Jet4;
    case data::HeaderKind::AccessLater:
        return FileKind::AccessLater;
    case data::HeaderKind::AccessLike:
    case data::HeaderKind::Unknown:
        break;
    }
    return FileKind::Unknown;
}

QString fileKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Missing:
        return QStringLiteral("a missing file");
    case FileKind::NotAFile:
        return QStringLiteral("not a file");
    case FileKind::Unreadable:
        return QStringLiteral("a file that may not be read");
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

QString fileProblem(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    switch (fileKind(path)) {
    case FileKind::Missing:
        if (const auto problem = data::pathProblem(path, shown); problem && QFileInfo(path).isSymLink())
            return problem->text(); // a link to nothing says where it points
        return QStringLiteral("%1 does not exist.").arg(shown);
    case FileKind::NotAFile:
        if (const auto problem = data::pathProblem(path, shown))
            return problem->text();
        return QStringLiteral("%1 is not a file.").arg(shown);
    case FileKind::Unreadable: {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const int error = fd < 0 ? errno : EACCES;
        if (fd >= 0)
            ::close(fd);
        if (const auto problem = data::pathProblem(path, shown); problem && error == EACCES)
            return QStringLiteral("%1 cannot be read: permission to open one of its folders is denied.")
                .arg(shown);
        return QStringLiteral("%1 cannot be read: %2.")
            .arg(shown, error == EACCES || error == EPERM ? QStringLiteral("permission denied")
                                                          : QString::fromLocal8Bit(std::strerror(error)));
    }
    default:
        return {};
    }
}

QString accessHeaderProblem(const QString& path)
{
    if (QString problem = fileProblem(path); !problem.isEmpty())
        return problem;
    const FileKind kind = fileKind(path);
    switch (kind) {
    case FileKind::Missing:
    case FileKind::NotAFile:
    case FileKind::Unreadable:
        return QStringLiteral("%1 cannot be read.").arg(path);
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

ReadLimits readLimits(qint64 fileSize)
{
    // Measured: a sound file of 3 MB is read in under 0.1 s holding under 20 MB.
    const qint64 megabytes = fileSize / (1024 * 1024) + 1;
    qint64 memory = (192 + 32 * megabytes) * 1024 * 1024;
    qint64 milliseconds = 1000 + 250 * megabytes;
    if (UnderAddressSanitizer) {
        // Its shadow memory and its quarantine of freed blocks; and it runs slower.
        // Measured: the 3 MB file in 1.8 s holding 83 MB.
        memory += qint64(192) << 20;
        milliseconds *= 3;
    }
    return ReadLimits{memory, std::chrono::milliseconds(milliseconds)};
}

std::chrono::milliseconds lastResortWait(const ReadLimits& limits)
{
    return std::chrono::minutes(2) + 30 * limits.time;
}

SourceData readAccessFile(const QString& path, const QStringList& wantedTables, ReadCost* cost,
                          const ReadLimits* givenLimits)
{
    if (const QString problem = accessHeaderProblem(path); !problem.isEmpty())
        throw AppError(err::CommandFailed, problem);
    if (!QFileInfo(path).isReadable())
        throw AppError(err::CommandFailed, QStringLiteral("%1 cannot be read: permission denied.").arg(path));

    const ReadLimits limits = givenLimits ? *givenLimits : readLimits(QFileInfo(path).size());
    // Not QProcess: the reader is our own code run in a child without exec, so its crash is only an error.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw AppError(err::CommandFailed, QStringLiteral("Could not start reading %1: %2.")
                                               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw AppError(err::CommandFailed, QStringLiteral("Could not start reading %1: %2.")
                                               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], path, wantedTables, limits);
    }
    ::close(fds[1]);

    QByteArray received;
    bool timedOut = false; // used more processor time than allowed
    bool stuck = false;    // gave no answer by the last resort
    bool outgrown = false;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + lastResortWait(limits);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stuck = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Look at the child's memory often: a loop in libmdb can grow it by tens of
        // megabytes a second.
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left.count(), 20)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (residentBytes(child) > limits.memoryBytes) {
            outgrown = true;
            break;
        }
        if (ready == 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    ::close(fds[0]);
    if (stuck || outgrown)
        ::kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto cpuTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    if (cost) {
        cost->peakMemoryBytes = qint64(usage.ru_maxrss) * 1024;
        cost->time =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        cost->cpuTime = cpuTime;
    }
    // The kernel stopped a child at its processor-time bound (SIGXCPU, or SIGKILL at the
    // hard bound); a SIGKILL from elsewhere is a crash like any other.
    if (!stuck && !outgrown && WIFSIGNALED(status) &&
        (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpuTime >= limits.time)))
        timedOut = true;

    const QString damaged = QStringLiteral("%1 could not be read: the file is damaged").arg(path);
    if (timedOut)
        throw AppError(err::CommandFailed,
                       damaged + QStringLiteral(" (reading it took more than %1 seconds of processor time, "
                                                "where a sound file of its size takes well under one).")
                                     .arg(double(limits.time.count()) / 1000.0, 0, 'f', 1));
    if (stuck)
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 could not be read: reading it gave no answer for %2 minutes, "
                           "while using almost no processor time (the file may lie on a disk "
                           "or network share that does not answer).")
                .arg(path)
                .arg(std::chrono::duration_cast<std::chrono::minutes>(lastResortWait(limits)).count()));
    if (outgrown)
        throw AppError(err::CommandFailed,
                       damaged +
                           QStringLiteral(" (reading it needed more than %1 MB of memory, where a sound file "
                                          "of its size needs far less).")
                               .arg(limits.memoryBytes >> 20));
    if (WIFSIGNALED(status))
        throw AppError(
            err::CommandFailed,
            damaged +
                QStringLiteral(" (the Access reader broke down on it, signal %1).").arg(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw AppError(
            err::CommandFailed,
            damaged +
                QStringLiteral(" (the Access reader stopped with exit status %1).").arg(WEXITSTATUS(status)));
    DecodedResult result = decodeResult(received);
    if (!result.wellFormed)
        throw AppError(err::CommandFailed,
                       damaged + QStringLiteral(" (the Access reader gave an incomplete answer)."));
    if (result.failed)
        throw AppError(err::CommandFailed,
                       result.failure.isEmpty() ? damaged + QLatin1Char('.') : result.failure);
    return std::move(result.data);
}

} // namespace tnv::formats
