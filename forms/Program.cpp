#include "forms/Program.h"

#include "RecordsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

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

QDateTime Now()
{
    return g_now ? g_now() : QDateTime::currentDateTime();
}

void setNowSource(std::function<QDateTime()> source)
{
    g_now = std::move(source);
}

} // namespace tnv::Program
