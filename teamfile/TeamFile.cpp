#include "teamfile/TeamFile.h"

#include "core/AppError.h"
#include "data/PathCheck.h"
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"
#include "formats/AccessFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tnv::teamfile {

namespace {

QString refusal(const QString& path)
{
    return QStringLiteral(
               "%1 already exists; tnvdb never overwrites a file. Name a new file, or move the old "
               "one away first.")
        .arg(QDir::toNativeSeparators(path));
}

// An unfinished file of a tnvdb process, ".tnvdb-PID-RANDOM.part". Its journal, if it has
// one, is that name followed by "-journal", and goes with it.
const QRegularExpression& partName()
{
    static const QRegularExpression name(QStringLiteral(R"(^\.tnvdb-(\d+)-[0-9a-z]{6}\.part$)"));
    return name;
}

// The mark a part file carries from the moment it is made until it is moved into place:
// its own inode number, so that a copy of it (which has another) is no part file either.
constexpr char MarkName[] = "user.tnvdb.part";

QByteArray markOf(const struct stat& st)
{
    return QByteArray::number(quint64(st.st_ino));
}

bool processRuns(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Opens a leftover that this user owns, that is a regular file and that carries our
// mark; -1 otherwise.
int openLeftover(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    char mark[32];
    const ssize_t length = ::fstat(fd, &st) == 0 ? ::fgetxattr(fd, MarkName, mark, sizeof mark) : -1;
    if (length <= 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        QByteArrayView(mark, length) != markOf(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes a journal beside a part file of ours, if it is a regular file of this user's.
void removeJournal(const QByteArray& path)
{
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.constData());
}

QString randomPart()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return text;
}

} // namespace

void markAsPart(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0) {
        const QByteArray mark = markOf(st);
        ::fsetxattr(fd, MarkName, mark.constData(), size_t(mark.size()), 0);
    }
}

void removeLeftoverParts(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".tnvdb-*.part")},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = partName().match(name);
        if (!match.hasMatch())
            continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid == ::getpid() || processRuns(pid))
            continue;
        // Its process is gone, and no process holds its lock (one that runs elsewhere, on
        // another machine sharing the folder or in another process namespace, still does).
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = openLeftover(path);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The journal first: a file without one is still known for ours next time.
            removeJournal(path + "-journal");
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

PartFile::PartFile(const QString& target) : m_target(target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // Refused before any work: a file that could be made but never saved, as its journal
    // would not fit, is no use.
    if (const QString why =
            data::pathTooLong(target, QDir::toNativeSeparators(target), QStringLiteral("made"));
        !why.isEmpty())
        throw AppError(err::CommandFailed, why);
    const QDir dir(folder);
    const auto pick = [&] {
        return dir.filePath(QStringLiteral(".tnvdb-%1-%2.part").arg(::getpid()).arg(randomPart()));
    };
    // The file is built under its temporary name, with a journal beside it, in the same folder.
    const qsizetype partLength = QFile::encodeName(pick()).size();
    if (partLength + data::JournalRoom > data::enginePathLimit())
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 cannot be made: its folder's path is %2 bytes long, and tnvdb first "
                           "builds the file there under a temporary name, which with its journal "
                           "takes %3 bytes more, past the %4 bytes the database engine takes for "
                           "a path. Choose a folder with a shorter path.")
                .arg(QDir::toNativeSeparators(target))
                .arg(QFile::encodeName(folder).size())
                .arg(partLength - QFile::encodeName(folder).size() + data::JournalRoom)
                .arg(data::enginePathLimit()));
    removeLeftoverParts(folder);
    do {
        m_path = pick();
    } while (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink() ||
             QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

PartFile::~PartFile()
{
    if (!m_placed) {
        // The file last: a journal is removed only with a file of ours beside it.
        for (const char* suffix : {"-journal", "-wal", "-shm", ""})
            ::unlink(QFile::encodeName(m_path + QLatin1String(suffix)).constData());
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

void PartFile::hold()
{
    if (m_lock >= 0)
        return;
    m_lock = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (m_lock >= 0)
        ::flock(m_lock, LOCK_EX | LOCK_NB);
}

void PartFile::moveIntoPlace()
{
    int error = 0;
    if (!teamfile::moveIntoPlace(m_path, m_target, error)) {
        if (error == EEXIST)
            throw AppError(err::CommandFailed, refusal(m_target));
        throw AppError(err::CommandFailed, QStringLiteral("%1 could not be written: %2.")
                                               .arg(QDir::toNativeSeparators(m_target),
                                                    QString::fromLocal8Bit(std::strerror(error))));
    }
    m_placed = true;
    // The file in place is the user's: it no longer carries the mark of an unfinished one.
    // (Taken off only now, so that no unfinished file is ever without it.)
    if (m_lock < 0 || ::fremovexattr(m_lock, MarkName) != 0)
        ::removexattr(QFile::encodeName(m_target).constData(), MarkName);
}

// rename(2) alone would replace an existing file.
// Not QFile::rename: it checks for the target and then renames, a gap another program can fill.
bool moveIntoPlace(const QString& from, const QString& to, int& error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a hard link fails just as well on an existing name.
    if (::link(source.constData(), target.constData()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(source.constData());
    return true;
}

void writeNewTeamDatabase(const QString& path, const std::function<void(data::Database&)>& fill)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        throw AppError(err::CommandFailed, refusal(path));
    if (!target.dir().exists())
        throw AppError(
            err::CommandFailed,
            QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(target.path())));

    PartFile part(path);
    {
        // Built under a hidden name, but named to the user by the name asked for.
        data::Database db = data::createTeamDatabase(part.path(), path, markAsPart);
        part.hold();
        data::Transaction transaction(db);
        fill(db);
        transaction.commit();
    } // closed here, so that no journal is left beside it
    part.moveIntoPlace();
}

void writeImport(const ImportPlan& plan, const QString& path)
{
    writeNewTeamDatabase(path, [&](data::Database& db) {
        for (const TeamTableRows& t : plan.tables) {
            const data::TableLayout& layout =
                t.target == data::phonesLayout().name ? data::phonesLayout() : data::fixturesLayout();
            data::insertRows(db, layout, t.rows);
        }
    });
}

QStringList teamTableNames(const data::Database& db)
{
    QStringList names;
    data::Statement list = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                       "ESCAPE '\\' ORDER BY rowid"));
    while (list.step()) {
        const QString name = list.text(0).value_or(QString());
        if (!data::isOwnTable(name))
            names << name;
    }
    return names;
}

TableData readTeamTable(const QString& path, const QString& table)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const std::optional<QString> name = db.findTable(table);
    if (!name) {
        const QStringList tables = teamTableNames(db);
        throw AppError(err::CommandFailed,
                       tables.isEmpty() ? QStringLiteral("%1 has no table %2: it holds no tables at all.")
                                              .arg(QDir::toNativeSeparators(path), table)
                                        : QStringLiteral("%1 has no table %2. Its tables are: %3.")
                                              .arg(QDir::toNativeSeparators(path), table,
                                                   tables.join(QStringLiteral(", "))));
    }
    TableData data;
    data.name = *name;
    data.fields = db.fields(*name);
    data::Statement select = db.prepare(data::selectSql(*name, data.fields));
    while (select.step()) {
        Row row;
        for (qsizetype c = 0; c < data.fields.size(); ++c)
            row << select.text(int(c));
        data.rows << std::move(row);
    }
    return data;
}

data::Database openForAdding(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A file that cannot be reached is named for why (a folder closed to the user, a file
    // they may not read), as tnvdb check names it, before it is called missing.
    const formats::FileKind kind = formats::fileKind(path);
    if (kind == formats::FileKind::Unreadable || kind == formats::FileKind::NotAFile ||
        (kind == formats::FileKind::Missing && QFileInfo(path).isSymLink()))
        throw AppError(err::CommandFailed,
                       formats::fileProblem(path) + QStringLiteral(" Nothing was written."));
    if (kind == formats::FileKind::Missing)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 does not exist; --into adds to an existing team database. Leave "
                                      "--into out to make a new one.")
                           .arg(shown));
    const QStringList problems = data::checkTeamDatabase(path);
    if (!problems.isEmpty())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is not a usable team database (%2); nothing was written.")
                           .arg(shown, problems.join(QLatin1Char(' '))));
    return data::Database::open(path);
}

QString tableIn(const data::Database& db, const QString& table)
{
    const std::optional<QString> name = db.findTable(table);
    if (!name)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 has no %2 table.").arg(QDir::toNativeSeparators(db.path()), table));
    return *name;
}

qint64 countRows(const data::Database& db, const QString& table)
{
    data::Statement count =
        db.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(data::quoteIdentifier(table)));
    count.step();
    return count.integer(0);
}

} // namespace tnv::teamfile
