#pragma once

#include "core/AppError.h"
#include "core/NativePath.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

// tnvdb's commands, each declared once: its forms, options and arguments are what the
// parser accepts, what --help shows, what the manual page says and what the README's
// list of commands is checked against.
namespace tnv::tnvdb {

inline constexpr int Succeeded = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;

// One way to run the command: "[--sample] FILE" after "tnvdb create", and what it does.
struct CommandForm
{
    QString synopsis;
    QString description;
};

// An option, always long (--season 2025/26 or --season=2025/26).
struct Option
{
    QString name;      // "season"
    QString valueName; // "2025/26"; empty for a switch
    QString description;
    bool repeatable = false; // may be given more than once (--team A --team B)
};

// What the parser made of the command line: the arguments that are not options, in
// order, and the options given. An option that takes a value is given at most once,
// unless it is repeatable.
class Invocation
{
public:
    explicit Invocation(const QCommandLineParser& parser) : m_parser(parser) {}
    QStringList arguments() const { return m_parser.positionalArguments(); }
    bool isSet(const QString& option) const { return m_parser.isSet(option); }
    QString value(const QString& option) const { return m_parser.value(option); }
    QStringList values(const QString& option) const { return m_parser.values(option); }

private:
    const QCommandLineParser& m_parser;
};

// What a command's work is, which decides its exit status when its words on standard
// output cannot be written. A command whose work is a file (it makes or changes one) has
// done it by then: it says its report on standard error and exits 0, so that no one runs
// it again. A command whose output is its work has failed, and exits 1. Every command
// declares one; a command that does not is taken as Output.
enum class Work
{
    Undeclared,
    File,
    Output,
};

struct Command
{
    QString name;    // "create"
    QString summary; // "make a new team database", for the list of commands
    QList<CommandForm> forms;
    QList<Option> options;
    QStringList details; // paragraphs after the options, in --help and the manual page, broken into lines
    std::function<int(const Invocation&)> run;
    Work work = Work::Undeclared;
};

// Every command, in the order the help and the manual page list them.
const QList<const Command*>& commands();
const Command* findCommand(const QString& name);

// The commands' declarations (one file each).
const Command& createCommand();
const Command& checkCommand();
const Command& backupCommand();
const Command& upgradeCommand();
const Command& importCommand();
const Command& exportCommand();
const Command& summaryCommand();
const Command& refreshCommand();
const Command& syncCommand();

// tnvdb as run: the command line without the program's name. Returns the exit status.
int runTnvdb(const QStringList& args);

// The whole help, one command's help, and the manual page tnvdb(1) in roff.
QString generalHelp();
QString commandHelp(const Command& command);
QString manualPage();

// A wrong command line, with the sentence that says why.
inline AppError usageError(const QString& text)
{
    return AppError(err::WrongCommandLine, text);
}

// What commands share.
// A line on stream. What a command says on standard output is its report (or its
// output), kept until it ends so that a report that cannot be written is said elsewhere.
void say(FILE* stream, const QString& text);
// Writes bytes to standard output and makes sure they got there; throws AppError naming
// what (such as "The CSV") when they did not.
void writeOut(const QByteArray& bytes, const QString& what);
// Standard output's failure (a full disk, a closed pipe) in words, or "" while it is sound.
QString outputFailure();
// The exit status of a command of this work that ended with status, once what it said on
// standard output has been flushed: a report that could not be written is said on
// standard error, once.
int finishOutput(Work work, int status);
QString plural(qsizetype n, const char* one, const char* many);
// Throws AppError unless path is a team database (naming an Access file's conversion).
void requireTeamDatabase(const QString& path);
QString convertHint(const QString& path);

} // namespace tnv::tnvdb
