/*
 * Runs a program for a test and hands back its exit status and output, as bytes or, through
 * asText, as text.
 */
#include "Programs.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace tnv::test {

TextRun asText(const ProgramRun& run)
{
    return {run.exitCode, run.outText(), run.errText()};
}

ProgramRun runProgram(const QString& program, const QStringList& args, const RunSetup& setup)
{
    QProcess process;
    if (!setup.environment.isEmpty() || !setup.unset.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : setup.environment)
            env.insert(name, value);
        // Removal follows insertion, so a name in both lists ends up unset.
        for (const QString& name : setup.unset)
            env.remove(name);
        process.setProcessEnvironment(env);
    }
    if (setup.inChild)
        process.setChildProcessModifier(setup.inChild);
    process.start(program, args);
    ProgramRun run;
    // A program that cannot start also lands here: run is still untouched, so the answer is -1
    // with no output.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash gives no usable exit code.
    run.exitCode = process.exitStatus() == QProcess::CrashExit ? -2 : process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace tnv::test
