/*
 * Answers where the program and its database live, whether other users can get at the records, and
 * what time it is. The database path is built up from Path() or the user's data folder, as a build
 * setting decides, and the note on exposure checks that same result. The folder and clock
 * overrides are plain globals without a lock, so set them before other threads read them.
 */
#include "forms/Program.h"

#include "RecordsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>
#include <sys/stat.h>

namespace tnv::Program {

namespace {
QString g_path;
std::function<QDateTime()> g_now;
} // namespace

QString Path()
{
    return g_path.isEmpty() ? QCoreApplication::applicationDirPath() : g_path;
}

void setPathForTesting(const QString& folder)
{
    g_path = folder;
}

QString DatabaseFolder()
{
#if TNV_RECORDS_IN_USER_DATA
    // The XDG rule for where a user's data lives: $XDG_DATA_HOME, or ~/.local/share. A
    // relative $XDG_DATA_HOME is no folder by that rule (it would depend on where the program
    // was started), though Qt 6.4 takes it.
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/tnvclock");
#else
    return Path();
#endif
}

QString DatabaseIn(const QString& folder)
{
    return folder + QStringLiteral("/TEAM_DB.mdb");
}

QString PhonesDatabase()
{
    const QString fixed = QString::fromUtf8(TNV_PHONES_DATABASE);
    return fixed.isEmpty() ? DatabaseIn(DatabaseFolder()) : fixed;
}

QString recordsFolderExposure(const QString& folder, const QString& file)
{
    // stat follows symbolic links, so the mode is that of the target; nullopt stands for a path
    // that could not be examined.
    const auto modeOf = [](const QString& path) -> std::optional<mode_t> {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        return st.st_mode;
    };
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a
    // folder's 040750 is shown as 0750.
    const auto octal = [](mode_t mode) { return QString::number(mode & 07777, 8).rightJustified(4, u'0'); };
    const std::optional<mode_t> folderMode = modeOf(folder);
    // 077 covers all group and other bits: 0750 leaves 050 and goes on, 0700 leaves 0 and returns
    // empty.
    if (!folderMode || !S_ISDIR(*folderMode) || (*folderMode & 077) == 0)
        return {};
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString shownFile = QDir::toNativeSeparators(file);
    const std::optional<mode_t> fileMode = modeOf(file);
    // Only the read bits of group and others count here: 0640 leaves 040, 0600 leaves 0.
    const bool fileOpen = fileMode && (*fileMode & 044) != 0;
    // Both values go into one arg() call, so a "%2" inside the folder's name is not replaced.
    QString text = QStringLiteral("Your records folder %1 lets other users of this computer in (its mode is "
                                  "%2), so they can see what it holds")
                       .arg(shownFolder, octal(*folderMode));
    if (fileOpen)
        text += QStringLiteral(" and read your team database %1 (its mode is %2)")
                    .arg(shownFile, octal(*fileMode));
    text += QStringLiteral(". To keep your records to yourself: chmod 700 \"%1\"").arg(shownFolder);
    if (fileOpen)
        text += QStringLiteral(" and chmod 600 \"%1\"").arg(shownFile);
    return text + QLatin1Char('.');
}

QString RecordsFolderNote()
{
#if TNV_RECORDS_IN_USER_DATA
    return recordsFolderExposure(DatabaseFolder(), PhonesDatabase());
#else
    return {};
#endif
}

QDateTime Now()
{
    return g_now ? g_now() : QDateTime::currentDateTime();
}

void setNowSource(std::function<QDateTime()> source)
{
    g_now = std::move(source);
}

} // namespace tnv::Program
