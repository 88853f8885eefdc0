#include "teamfile/TeamFile.h"

#include "core/AppError.h"
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"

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

// This process's unfinished files, and those of the release before, which named them
// after the file they became: ".NAME.PID-N.part". Either may have a journal beside it.
const QRegularExpression& partName()
{
    static const QRegularExpression name(
        QStringLiteral(R"(^\.(?:tnvdb-(\d+)-[0-9a-z]+|.+\.(\d+)-\d+)\.part(-journal)?$)"));
    return name;
}

bool processRuns(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// What an unfinished file or its journal starts with: nothing yet, the database header,
// a journal's header, or a journal header not yet written (zeros).
bool looksLikeOurs(int fd, bool journal)
{
    char head[16];
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return true;
    if (n < 8)
        return false;
    const QByteArrayView bytes(head, n);
    if (!journal)
        return bytes.startsWith(QByteArrayView("SQLite format 3\0", 16));
    return bytes.startsWith(QByteArrayView("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8)) ||
           bytes.first(8) == QByteArrayView("\0\0\0\0\0\0\0\0", 8);
}

// Opens a leftover that this user owns and that is a regular file of the kind tnvdb
// leaves; -1 otherwise.
int openLeftover(const QByteArray& name, bool journal)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !looksLikeOurs(fd, journal)) {
        ::close(fd);
        return -1;
    }
    return fd;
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

void removeLeftoverParts(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".*.part"), QStringLiteral(".*.part-journal")},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList journals;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = partName().match(name);
        if (!match.hasMatch())
            continue;
        const pid_t pid = pid_t(match.captured(match.capturedLength(1) > 0 ? 1 : 2).toLongLong());
        if (pid == ::getpid() || processRuns(pid))
            continue;
        if (match.capturedLength(3) > 0) {
            journals << name;
            continue;
        }
        // Its process is gone, and no process holds its lock (one that runs elsewhere, on
        // another machine sharing the folder or in another process namespace, still does).
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = openLeftover(path, false);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
            journals << name + QStringLiteral("-journal");
        }
        ::close(fd);
    }
    // A journal goes with its file: once that has gone, no one needs what it holds.
    for (const QString& name : journals) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path.chopped(int(qstrlen("-journal")))))
            continue;
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = openLeftover(encoded, true);
        if (fd < 0)
            continue;
        ::unlink(encoded.constData());
        ::close(fd);
    }
}

PartFile::PartFile(const QString& target) : m_target(target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    const long longest = ::pathconf(folderName.constData(), _PC_NAME_MAX);
    const qsizetype length = QFile::encodeName(info.fileName()).size();
    if (longest > 0 && length > longest)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 cannot be made: its name is %2 bytes long, and a file name in "
                                      "that folder holds at most %3. Choose a shorter name.")
                           .arg(QDir::toNativeSeparators(target))
                           .arg(length)
                           .arg(longest));
    removeLeftoverParts(folder);
    const QDir dir(folder);
    do {
        m_path = dir.filePath(QStringLiteral(".tnvdb-%1-%2.part").arg(::getpid()).arg(randomPart()));
    } while (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink() ||
             QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

PartFile::~PartFile()
{
    if (!m_placed) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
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
        data::Database db = data::createTeamDatabase(part.path(), path);
        part.hold();
        data::Transaction transaction(db);
        fill(db);
        transaction.commit();
    } // closed here, so that no journal is left beside it
    part.moveIntoPlace();
}

void insertRows(data::Database& db, const QString& table, const QStringList& fields, const QList<Row>& rows)
{
    // Read back as it goes: a field the file declares as a number refuses what it would
    // not keep as typed, and the caller's transaction then ends with nothing saved.
    data::RowWrite insert(db, data::RowWrite::Kind::Insert, table, fields);
    for (const Row& row : rows) {
        for (qsizetype f = 0; f < fields.size(); ++f)
            insert.bind(f, f < row.size() ? row[f] : std::nullopt);
        insert.write();
    }
}

void writeImport(const ImportPlan& plan, const QString& path)
{
    writeNewTeamDatabase(path, [&](data::Database& db) {
        for (const TeamTableRows& t : plan.tables) {
            const data::TableLayout& layout =
                t.target == data::phonesLayout().name ? data::phonesLayout() : data::fixturesLayout();
            insertRows(db, layout.name, layout.fields, t.rows);
        }
    });
}

QStringList teamTableNames(const data::Database& db)
{
    QStringList names;
    data::Statement list = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                       "ESCAPE '\\' ORDER BY rowid"));
    while (list.step())
        names << list.text(0).value_or(QString());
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
    QStringList columns;
    for (const QString& field : data.fields)
        columns << data::quoteIdentifier(field);
    data::Statement select =
        db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                       .arg(columns.join(QLatin1Char(',')), data::quoteIdentifier(*name)));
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
    if (!QFileInfo::exists(path))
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
