#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace tnv::test {

// What a program run by a test did: its exit status (-1 when it did not finish in time
// and was killed, -2 when it crashed) and all it wrote, as written.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
};

// The same, with what it wrote read as UTF-8 text.
struct TextRun
{
    int exitCode = -1;
    QString out;
    QString err;
};
TextRun asText(const ProgramRun& run);

// How a program is run: variables added to this process's environment, variables taken
// out of it, and work done in the child before the program starts (a umask, a lower
// file-size limit).
struct RunSetup
{
    QList<std::pair<QString, QString>> environment;
    std::function<void()> inChild;
    QStringList unset;
};

// Runs program with args until it ends (two minutes at most).
ProgramRun runProgram(const QString& program, const QStringList& args, const RunSetup& setup = {});

} // namespace tnv::test
