#include "forms/Program.h"

#include <QCoreApplication>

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

QDateTime Now()
{
    return g_now ? g_now() : QDateTime::currentDateTime();
}

void setNowSource(std::function<QDateTime()> source)
{
    g_now = std::move(source);
}

} // namespace tnv::Program
