/*
 * Takes one tnvdb command line from its arguments to its exit status, and makes the help and the
 * manual page from the same command declarations. runTnvdb finds the command, runCommand parses
 * its options and calls its run function, and exceptions on the way become messages and a status.
 * say and writeOut put text on standard output and keep the first write error in one shared
 * Output. finishOutput must come last, since it flushes the stream and may still change the
 * status.
 */
#include "tnvdb/Command.h"

#include "core/AppError.h"
#include "formats/AccessFile.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace tnv::tnvdb {

namespace {

constexpr qsizetype Width = 80;
// Counted from 0, so a description starts after 31 characters and has 80 - 31 = 49 left on each
// line.
constexpr qsizetype FormColumn = 31; // where a form's description begins in the help

const char Intro[] = "The command-line companion of tnvClock and its team database file TEAM_DB.mdb.";

// What holds for every command, in the help and the manual page.
const char* const GeneralParagraphs[] = {
    "No command ever replaces an existing file: create, backup, import and summary --svg "
    "refuse to make a file that exists. Only import --into, refresh, upgrade and sync change a file: "
    "import --into adds rows to an existing team database, in one transaction, all or none; refresh "
    "does the same for each feed it reads again; upgrade "
    "brings its layout up to date, in one transaction, after making a copy; sync writes each "
    "entry it brings in or sends out in a transaction of its own. Every other file "
    "is only read, except that a save a crash left unfinished is first undone, as SQLite "
    "itself does, so that the file is read as it was last saved.",
    "Every option can be written --option value or --option=value.",
};

// finishOutput carries out what is promised here for commands whose work is Work::File, so change
// the two together.
const char ExitStatus[] =
    "0 on success, 1 when the command failed, 2 for a wrong command line. A command that made or changed "
    "its file (create, backup, import, upgrade) has done its work even when its report cannot be written "
    "to standard output: it says the report on standard error instead, and exits 0.";

// Words wrapped into lines of at most width characters, each after indent.
QString wrapped(const QString& text, qsizetype indent, qsizetype width = Width)
{
    // Fills each line with as many words as fit. Runs of spaces shrink to one, empty text gives an
    // empty result, and any other result ends with a newline.
    QString out, line;
    const QString pad(indent, QLatin1Char(' '));
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: with indent 31 and 40 characters in the line, a word
        // of 8 makes 80 and stays, one of 9 moves down. A word too long for any line is not split
        // but stands alone, past the width.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += pad + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += pad + line + QLatin1Char('\n');
    return out;
}

// "  tnvdb create FILE            make an empty team database", wrapped.
QString helpEntry(const QString& head, const QString& description)
{
    const QString lead = QStringLiteral("  ") + head;
    const QString rest = wrapped(description, FormColumn);
    // The first wrapped line begins with 31 spaces, which mid drops because the padded lead takes
    // their place: "  tnvdb --help" has 14 characters and gets 17 spaces. A lead of 31 or more
    // would touch the description, so it keeps a line to itself.
    if (lead.size() < FormColumn)
        return lead.leftJustified(FormColumn) + rest.mid(FormColumn);
    return lead + QLatin1Char('\n') + rest;
}

QString optionText(const Option& option)
{
    // Shared by the help, the manual and the missing value message, so that an option looks the
    // same in each.
    return option.valueName.isEmpty() ? QStringLiteral("--") + option.name
                                      : QStringLiteral("--%1 %2").arg(option.name, option.valueName);
}

// Text for roff within a line: backslashes and hyphens made plain.
QString roffInline(QString text)
{
    // Backslashes go first; done second, this would also change the backslashes just put before
    // the hyphens. a-b\c becomes a\-b\ec.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    return text;
}

// Lines of text for roff: the same, and a dot or quote at the start of a line made plain.
QString roffEscaped(const QString& text)
{
    QStringList lines = roffInline(text).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // roff breaks the line at leading spaces, so they are removed before the first character
        // is tested.
        line = line.trimmed();
        // roff reads a line that starts with a dot or a quote as a request and would not print it.
        // \& has no width and merely keeps that character from coming first.
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

// A paragraph of the help: as it is broken into lines, or wrapped when it is one line.
QString paragraphText(const QString& paragraph)
{
    // One newline anywhere marks text whose line breaks are meant, such as a list or an example;
    // it is passed through with just a final newline made sure of.
    if (!paragraph.contains(QLatin1Char('\n')))
        return wrapped(paragraph, 0);
    return paragraph.endsWith(QLatin1Char('\n')) ? paragraph : paragraph + QLatin1Char('\n');
}

// A synopsis in roff: options bold, names to replace (FILE, NEW.mdb, 2025/26) italic.
QString roffSynopsis(const QString& text)
{
    // The first group takes options, the second names and values: "--season 2025/26" becomes
    // \fB\-\-season\fR \fI2025/26\fR. Words in small letters stay plain, but the pattern is not
    // tied to the start of a word, so a capital or digit inside one would begin italics there.
    static const QRegularExpression token(QStringLiteral("(--[a-z-]+)|([A-Z0-9][A-Za-z0-9_./]*)"));
    QString out;
    qsizetype at = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between two matches is escaped on its own, so that the font codes added here do
        // not go through roffInline and lose their backslashes.
        out += roffInline(text.mid(at, m.capturedStart() - at));
        out += (m.capturedLength(1) > 0 ? QStringLiteral("\\fB") : QStringLiteral("\\fI")) +
               roffInline(m.captured()) + QStringLiteral("\\fR");
        at = m.capturedEnd();
    }
    return out + roffInline(text.mid(at));
}

QString version()
{
    // %1 stands twice in the text and one argument fills both places.
    return QStringLiteral("tnvdb %1 (tnvClock %1), %2\n")
        .arg(QStringLiteral(TNV_VERSION), formats::builtWithAccessSupport()
                                              ? QStringLiteral("with Access support (libmdb)")
                                              : QStringLiteral("built without Access support"));
}

int usage(const QString& problem, const QString& helpFor)
{
    // Writes to standard error alone, and the callers return its status directly, without
    // finishOutput.
    say(stderr, QStringLiteral("tnvdb: %1").arg(problem));
    say(stderr, helpFor.isEmpty() ? QStringLiteral("Try 'tnvdb --help' for the commands.")
                                  : QStringLiteral("Try 'tnvdb %1 --help'.").arg(helpFor));
    return Usage;
}

// The parser's complaint in our words. An option is named as it was written: with
// single-dash words read as long options, -x.mdb is the unknown option "x.mdb".
QString parseProblem(const Command& command, const QCommandLineParser& parser, const QStringList& args)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        // Only the first unknown option is named. The parser gives names without dashes, so the
        // arguments are searched for the spelling used, cut at "=" to leave out a value. The guess
        // made here stands when none matches.
        const QString name = parser.unknownOptionNames().first();
        QString written = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString& arg : args) {
            const QString bare = arg.section(QLatin1Char('='), 0, 0);
            if (bare == QLatin1Char('-') + name || bare == QStringLiteral("--") + name) {
                written = bare;
                break;
            }
        }
        QString problem = QStringLiteral("%1 knows no option %2.").arg(command.name, written);
        // One dash and a dot look like a file name: for -x.mdb the advice is to write ./-x.mdb,
        // which no longer begins with a dash.
        if (!written.startsWith(QLatin1String("--")) && written.contains(QLatin1Char('.')))
            problem += QStringLiteral(" To name a file that begins with a dash, write ./%1.").arg(written);
        return problem;
    }
    // This matches the English wording of Qt's own message, as the parser offers no other sign of
    // which option lacks its value. If the wording differs, Qt's text is shown unchanged below.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '-*([^']*)'"));
    if (const QRegularExpressionMatch m = missing.match(parser.errorText()); m.hasMatch())
        for (const Option& option : command.options)
            if (option.name == m.captured(1))
                return QStringLiteral("--%1 takes a value: %2.").arg(option.name, optionText(option));
    return parser.errorText();
}

int runCommand(const Command& command, const QStringList& args)
{
    QCommandLineParser parser;
    // By default Qt would read -help as the separate short options h, e, l and p. The mode has to
    // be set before parse.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : command.options)
        parser.addOption(option.valueName.isEmpty()
                             ? QCommandLineOption(option.name, option.description)
                             : QCommandLineOption(option.name, option.description, option.valueName));
    // Added here for every command, so none declares it. The description is empty because
    // commandHelp writes the help, not Qt.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
    // parse skips the first entry as the program's name, so one is put in front; without it the
    // first real argument would be lost. Unlike process, parse returns on an error and leaves the
    // message and status to us.
    if (!parser.parse(QStringList{QStringLiteral("tnvdb")} + args))
        throw usageError(parseProblem(command, parser, args));
    // Comes before the command runs, so that "tnvdb backup --help" works without file names. An
    // unknown option beside --help is still an error, since parsing has already failed.
    if (parser.isSet(QStringLiteral("help"))) {
        writeOut(commandHelp(command).toUtf8(), QStringLiteral("The help"));
        return Succeeded;
    }
    // An option given twice would otherwise pass unnoticed, with one of its values dropped.
    // Options without a value may be repeated, as that changes nothing.
    for (const Option& option : command.options)
        if (!option.valueName.isEmpty() && !option.repeatable && parser.values(option.name).size() > 1)
            throw usageError(QStringLiteral("--%1 is given twice; give it once.").arg(option.name));
    return command.run(Invocation(parser));
}

} // namespace

const Command* findCommand(const QString& name)
{
    // Names are compared exactly, capitals included. The result is null for an unknown name, which
    // callers must test.
    for (const Command* command : commands())
        if (command->name == name)
            return command;
    return nullptr;
}

int runTnvdb(const QStringList& args)
{
    // Has to precede args.first(), which needs a list that is not empty.
    if (args.isEmpty())
        return usage(QStringLiteral("no command given."), {});
    const QString& first = args.first();
    const Command* command = nullptr;
    // These values hold until a command is found and has returned. An exception from it therefore
    // reaches finishOutput with status Failed, whatever its kind of work.
    Work work = Work::Output;
    int status = Failed;
    try {
        if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
            first == QLatin1String("help")) {
            // Help takes at most one command name. With more words, or an unknown one, about stays
            // null and the line is refused.
            const Command* about = args.size() == 2 ? findCommand(args[1]) : nullptr;
            if (args.size() > 1 && !about)
                return usage(QStringLiteral("help takes a command, such as tnvdb help import."), {});
            writeOut((about ? commandHelp(*about) : generalHelp()).toUtf8(), QStringLiteral("The help"));
            return finishOutput(work, Succeeded);
        }
        if (first == QLatin1String("--version")) {
            if (args.size() > 1)
                return usage(QStringLiteral("--version takes nothing more."), {});
            writeOut(version().toUtf8(), QStringLiteral("The version"));
            return finishOutput(work, Succeeded);
        }
        command = findCommand(first);
        if (!command)
            return usage(QStringLiteral("unknown command '%1'.").arg(first), {});
        work = command->work;
        status = runCommand(*command, args.mid(1));
    } catch (const AppError& e) {
        // A wrong command line ends with status 2 and points to the help of the command, if one
        // was found by then. Other errors are said here and go on to finishOutput with status
        // Failed.
        if (e.number() == err::WrongCommandLine)
            return usage(e.text(), command ? command->name : QString());
        say(stderr, QStringLiteral("tnvdb: %1").arg(e.text()));
    } catch (const std::exception& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return finishOutput(work, status);
}

QString generalHelp()
{
    // The commands and their forms, a line each: the details are in each command's help.
    QString text = QStringLiteral("Usage: tnvdb COMMAND ...\n%1\n").arg(QLatin1String(Intro));
    // Follows the order of commands(), as the manual does, so a new command shows up in both
    // without a change here.
    for (const Command* command : commands()) {
        text += QStringLiteral("\n%1: %2\n").arg(command->name, command->summary);
        for (const CommandForm& form : command->forms)
            text += QStringLiteral("  tnvdb %1 %2\n").arg(command->name, form.synopsis);
    }
    text += QLatin1Char('\n');
    text += helpEntry(QStringLiteral("tnvdb COMMAND --help"),
                      QStringLiteral("the command's forms, options and details"));
    text += helpEntry(QStringLiteral("tnvdb --help"), QStringLiteral("show this text"));
    text += helpEntry(QStringLiteral("tnvdb --version"), QStringLiteral("show which tnvdb this is"));
    text += QStringLiteral("\nExit status: %1\nThe manual page tnvdb(1) has every command's details.\n")
                .arg(QLatin1String(ExitStatus));
    return text;
}

QString commandHelp(const Command& command)
{
    QString text;
    // "Usage:" and "   or:" are both six characters long, which lines up the forms below each
    // other.
    for (qsizetype i = 0; i < command.forms.size(); ++i)
        text += QStringLiteral("%1 tnvdb %2 %3\n")
                    .arg(i == 0 ? QStringLiteral("Usage:") : QStringLiteral("   or:"), command.name,
                         command.forms[i].synopsis);
    text += QStringLiteral("tnvdb %1: %2.\n\n").arg(command.name, command.summary);
    for (const CommandForm& form : command.forms)
        text += helpEntry(QStringLiteral("tnvdb %1 %2").arg(command.name, form.synopsis), form.description);
    text += QStringLiteral("\nOptions:\n");
    for (const Option& option : command.options)
        text += helpEntry(optionText(option), option.description);
    text += helpEntry(QStringLiteral("-h, --help"), QStringLiteral("show this text"));
    for (const QString& paragraph : command.details)
        text += QLatin1Char('\n') + paragraphText(paragraph);
    return text;
}

QString manualPage()
{
    // Builds the whole page as one roff text. Texts from the declarations must pass through
    // roffEscaped or roffSynopsis; the literals here are already written as roff and must not be
    // escaped again.
    QString man = QStringLiteral(".TH TNVDB 1 \"%1\" \"tnvClock %2\" \"User Commands\"\n")
                      .arg(QStringLiteral(TNV_RELEASE_DATE), QStringLiteral(TNV_VERSION));
    man += QStringLiteral(".\\\" Made by tnvdb-manual from the declarations of tnvdb's commands.\n");
    // Left-aligned and never hyphenated, so that every path and command can be copied.
    man += QStringLiteral(".ad l\n.nh\n");
    man +=
        QStringLiteral(".SH NAME\ntnvdb \\- make, check, back up, import, export and sum up tnvClock's team "
                       "database\n.SH SYNOPSIS\n");
    // .br ends the line after each form; without it roff would fill the forms together into one
    // paragraph.
    for (const Command* command : commands())
        for (const CommandForm& form : command->forms)
            man +=
                QStringLiteral("\\fBtnvdb %1\\fR %2\n.br\n").arg(command->name, roffSynopsis(form.synopsis));
    man += QStringLiteral("\\fBtnvdb\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n.br\n"
                          "\\fBtnvdb\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n");
    man += QStringLiteral(".SH DESCRIPTION\n.B tnvdb\nis %1\n")
               .arg(roffEscaped(QStringLiteral(
                   "the command-line companion of tnvClock, the club clock with a fixtures and match "
                   "diary and a phone list. Both windows keep their records in one file, TEAM_DB.mdb, an "
                   "SQLite 3 database with the tables FIXTURES and PHONES. An installed tnvClock keeps "
                   "each user's in their own data folder, $XDG_DATA_HOME/tnvclock/TEAM_DB.mdb "
                   "(~/.local/share/tnvclock/TEAM_DB.mdb by default).")));
    for (const char* paragraph : GeneralParagraphs)
        man += QStringLiteral(".PP\n%1\n").arg(roffEscaped(QString::fromUtf8(paragraph)));
    man += QStringLiteral(".SH COMMANDS\n");
    for (const Command* command : commands()) {
        man += QStringLiteral(".SS %1\n%2.\n").arg(command->name, roffEscaped(command->summary));
        // .TP takes the next line as the label and what follows as its indented description, so
        // the synopsis must stay on one line.
        for (const CommandForm& form : command->forms)
            man += QStringLiteral(".TP\n\\fBtnvdb %1\\fR %2\n%3\n")
                       .arg(command->name, roffSynopsis(form.synopsis), roffEscaped(form.description));
        for (const Option& option : command->options)
            man += QStringLiteral(".TP\n%1\n%2\n")
                       .arg(roffSynopsis(optionText(option)), roffEscaped(option.description));
        man += QStringLiteral(".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshows the command's help.\n");
        for (const QString& paragraph : command->details)
            man += QStringLiteral(".PP\n%1\n").arg(roffEscaped(paragraph));
    }
    man += QStringLiteral(
        ".SS \\-\\-help, \\-\\-version\nshow the commands, and which tnvdb this is and whether "
        "it reads Access files.\n");
    man += QStringLiteral(".SH EXIT STATUS\n%1\n").arg(roffEscaped(QLatin1String(ExitStatus)));
    // .EX turns filling off until .EE, so each example keeps its own line.
    man += QStringLiteral(".SH EXAMPLES\n.EX\n%1\n.EE\n")
               .arg(roffEscaped(QStringLiteral(
                   "tnvdb backup ~/.local/share/tnvclock/TEAM_DB.mdb ~/TEAM_DB-$(date +%F).mdb\n"
                   "tnvdb export --spreadsheet ~/.local/share/tnvclock/TEAM_DB.mdb FIXTURES > fixtures.csv\n"
                   "tnvdb summary ~/.local/share/tnvclock/TEAM_DB.mdb --season 2025/26\n")));
    man += QStringLiteral(".SH SEE ALSO\n.BR tnvclock (1),\n.BR sqlite3 (1),\n.BR mdb\\-export (1)\n");
    return man;
}

namespace {

// What this run has said on standard output, and how writing it went.
struct Output
{
    QStringList report; // the lines said
    // Later errors do not replace it, as they may only follow from the first. 0 means none so far.
    int error = 0;      // the first write error met
    bool told = false;  // the failure has been said on standard error
};

Output& output()
{
    // One state for the whole process, made at first use and shared by the functions below.
    static Output state;
    return state;
}

QString errorText(int error)
{
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("write error");
}

} // namespace

void say(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    // Cleared so that an older error is not blamed for this write.
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    if (stream != stdout)
        return;
    // Noted even when the write failed, because finishOutput may have to repeat the lines on
    // standard error. Lines said on standard error are neither noted nor checked.
    output().report << text;
    // Standard C does not require fwrite to set errno, so EIO stands in and keeps the error from
    // looking like none.
    if (!written && output().error == 0)
        output().error = errno != 0 ? errno : EIO;
}

QString outputFailure()
{
    errno = 0;
    // Small writes may sit in the buffer and seem to succeed; a full disk, say, then shows only at
    // the flush. ferror also remembers failures of earlier writes. An empty result means that all
    // went well.
    const bool sound = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (sound && output().error == 0)
        return {};
    if (output().error == 0)
        output().error = errno != 0 ? errno : EIO;
    return errorText(output().error);
}

void writeOut(const QByteArray& bytes, const QString& what)
{
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    if (!written && output().error == 0)
        output().error = errno != 0 ? errno : EIO;
    // Flushes at once, so a failure is found while the caller can still be stopped by the
    // exception.
    const QString failure = outputFailure();
    if (!written || !failure.isEmpty()) {
        // Set before the throw: the exception's text is said by runTnvdb, and finishOutput must
        // not report the same failure again.
        output().told = true;
        throw AppError(err::CommandFailed, QStringLiteral("%1 could not be written to standard output (%2).")
                                               .arg(what, errorText(output().error)));
    }
}

int finishOutput(Work work, int status)
{
    const QString failure = outputFailure();
    if (failure.isEmpty())
        return status;
    Output& out = output();
    // For a command that has finished its file, the lost output was merely a report. For the
    // others the output was the result itself, so losing it counts as failure.
    const bool fileMade = work == Work::File && status == Succeeded;
    if (!out.told) {
        out.told = true;
        if (fileMade && !out.report.isEmpty()) {
            // The first line becomes part of a longer sentence, so its final dots and colons go:
            // "Copied the team database A into B." is said as "tnvdb: Copied the team database A
            // into B; this report could not be written ...". The remaining lines follow unchanged.
            QString headline = out.report.first();
            while (headline.endsWith(QLatin1Char('.')) || headline.endsWith(QLatin1Char(':')))
                headline.chop(1);
            say(stderr, QStringLiteral("tnvdb: %1; this report could not be written to standard output (%2).")
                            .arg(headline, failure));
            for (const QString& line : out.report.mid(1))
                say(stderr, line);
        } else {
            say(stderr, QStringLiteral("tnvdb: the output could not be written to standard output (%1).")
                            .arg(failure));
        }
    }
    // Reached only after a write failure, told or not, so the status passed in no longer counts by
    // itself: success remains for a finished file alone.
    return fileMade ? Succeeded : Failed;
}

QString plural(qsizetype n, const char* one, const char* many)
{
    // Only 1 takes the singular, so 0 reads as many.
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString convertHint(const QString& path)
{
    return QStringLiteral("Convert it with: tnvdb import %1 NEW.mdb").arg(native(path));
}

void requireTeamDatabase(const QString& path)
{
    using formats::FileKind;
    // Asked first, so that a file with a problem of its own is reported by that problem and not as
    // the wrong kind.
    if (const QString problem = formats::fileProblem(path); !problem.isEmpty())
        throw AppError(err::CommandFailed, problem);
    const FileKind kind = formats::fileKind(path);
    // Only these two kinds come with the import hint; a later Access file falls through to the
    // plain refusal below.
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is %2, not a team database. %3")
                           .arg(native(path), formats::fileKindName(kind), convertHint(path)));
    // Looks at the kind of file alone. Whether its tables are usable is what checkTeamDatabase
    // answers in the check command, so passing here does not promise that.
    if (kind != FileKind::TeamDatabase)
        throw AppError(err::CommandFailed, QStringLiteral("%1 is not a team database.").arg(native(path)));
}

} // namespace tnv::tnvdb
