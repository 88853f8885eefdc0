#include "teamfile/TeamUpgrade.h"

#include "teamfile/Backup.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace tnv::teamfile {

namespace {

// A name beside path that no file holds yet. backupTeamDatabase never replaces a file,
// so a file that appears meanwhile under the same name is refused, not overwritten.
QString backupName(const QString& path, int version)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("mdb") : info.suffix();
    for (int n = 1;; ++n) {
        const QString name =
            n == 1 ? QStringLiteral("%1-version-%2.%3").arg(stem).arg(version).arg(suffix)
                   : QStringLiteral("%1-version-%2-%3.%4").arg(stem).arg(version).arg(n).arg(suffix);
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// An upgrade changes a team database of an older layout; any other file is refused before
// anything is copied or changed. One of the current layout must be usable as it is.
void requireTeamLayout(const QString& path, const data::UpgradeSteps& steps)
{
    const int known = data::knownSchemaVersion(steps);
    QStringList problems;
    bool usableAsItIs = false;
    {
        const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
        const int version = data::schemaVersion(db);
        if (version < 1 || version > known)
            return; // the upgrade names the version it cannot take
        for (const data::TableLayout* t : data::teamTables())
            if (!db.findTable(t->name))
                problems << QStringLiteral("It has no %1 table.").arg(t->name);
        // An older layout the program still uses as it is is checked as check does.
        usableAsItIs = data::schemaVersionProblem(db, steps).isEmpty();
    }
    if (problems.isEmpty() && usableAsItIs)
        problems = data::checkTeamDatabase(path, steps);
    if (!problems.isEmpty())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is not a usable team database, so it was not upgraded: %2 Nothing "
                                      "was changed.")
                           .arg(QDir::toNativeSeparators(path), problems.join(QLatin1Char(' '))));
}

} // namespace

TeamUpgrade upgradeTeamFile(const QString& path, const data::UpgradeSteps& steps)
{
    requireTeamLayout(path, steps);
    TeamUpgrade upgrade;
    upgrade.result = data::upgradeTeamDatabase(
        path,
        [&](int from) {
            const QString copy = backupName(path, from);
            backupTeamDatabase(path, copy);
            upgrade.backup = copy;
        },
        steps);
    return upgrade;
}

QStringList upgradeReport(const QString& path, const TeamUpgrade& upgrade)
{
    const QString file = QDir::toNativeSeparators(path);
    const data::UpgradeResult& r = upgrade.result;
    if (r.from == r.to)
        return {QStringLiteral("%1 is up to date already (version %2): nothing was changed.")
                    .arg(file)
                    .arg(r.to)};
    QStringList lines;
    lines << QStringLiteral("Copied %1 to %2 first, as it was.")
                 .arg(file, QDir::toNativeSeparators(upgrade.backup));
    for (const QString& step : r.done)
        lines << QStringLiteral("  - %1").arg(step);
    lines << QStringLiteral("Upgraded %1 from version %2 to version %3.").arg(file).arg(r.from).arg(r.to);
    return lines;
}

} // namespace tnv::teamfile
