#include "teamfile/TeamFile.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tnv::teamfile {

namespace {

void removeWithCompanions(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

QString refusal(const QString& path)
{
    return QStringLiteral(
               "%1 already exists; tnvdb never overwrites a file. Name a new file, or move the old "
               "one away first.")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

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

    QString temporary;
    for (int attempt = 0; temporary.isEmpty() || QFileInfo::exists(temporary); ++attempt)
        temporary = target.dir().filePath(
            QStringLiteral(".%1.%2-%3.part").arg(target.fileName()).arg(::getpid()).arg(attempt));
    try {
        {
            // Built under a hidden name, but named to the user by the name asked for.
            data::Database db = data::createTeamDatabase(temporary, path);
            data::Transaction transaction(db);
            fill(db);
            transaction.commit();
        } // closed here, so that no journal is left beside it
        int error = 0;
        if (!moveIntoPlace(temporary, path, error)) {
            if (error == EEXIST)
                throw AppError(err::CommandFailed, refusal(path));
            throw AppError(err::CommandFailed, QStringLiteral("%1 could not be written: %2.")
                                                   .arg(QDir::toNativeSeparators(path),
                                                        QString::fromLocal8Bit(std::strerror(error))));
        }
    } catch (...) {
        removeWithCompanions(temporary);
        throw;
    }
}

void insertRows(data::Database& db, const QString& table, const QStringList& fields, const QList<Row>& rows)
{
    QStringList names;
    QStringList marks;
    for (const QString& field : fields) {
        names << data::quoteIdentifier(field);
        marks << QStringLiteral("?");
    }
    data::Statement insert = db.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(data::quoteIdentifier(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const Row& row : rows) {
        for (qsizetype f = 0; f < fields.size(); ++f)
            insert.bind(int(f) + 1, f < row.size() ? row[f] : std::nullopt);
        insert.step();
        insert.reset();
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

} // namespace tnv::teamfile
