// tnvdb: the command-line companion of tnvClock. Makes, checks, imports and exports the
// team database file TEAM_DB.mdb.
#include "data/DataError.h"
#include "data/TeamDatabase.h"
#include "tools/AccessFile.h"
#include "tools/Csv.h"
#include "tools/SampleSeason.h"
#include "tools/TeamFile.h"
#include "tools/TeamImport.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QStringList>

#include <cstdio>

using namespace tnv;
using namespace tnv::tools;

namespace {

// The commands return these as the exit status of the process. An exception that reaches main also
// ends as Failed, so a command may either throw or print its own lines and return.
constexpr int Failed = 1;
constexpr int Usage = 2;

// The literals join into one string. Each line carries its own line break because fputs adds none.
const char HelpText[] =
    "Usage: tnvdb COMMAND ...\n"
    "The command-line companion of tnvClock and its team database file TEAM_DB.mdb.\n"
    "\n"
    "  tnvdb create FILE            make an empty team database (FIXTURES and PHONES)\n"
    "  tnvdb create --sample FILE   the same, filled with a season of fixtures and a few\n"
    "                               phone numbers to try the program with\n"
    "  tnvdb check FILE             say whether FILE is a usable team database\n"
    "  tnvdb import OLD.mdb NEW.mdb bring the FIXTURES and PHONES tables of an old Access\n"
    "                               (Jet 3 or Jet 4) file over into a new team database\n"
    "  tnvdb export FILE TABLE      write one table of a team database or of an Access\n"
    "                               file to standard output as CSV (UTF-8)\n"
    "  tnvdb --help                 show this text\n"
    "\n"
    "No command ever changes or replaces an existing file: create and import refuse a\n"
    "FILE or NEW.mdb that exists, and OLD.mdb is only read.\n"
    "\n"
    "Values become text as the program shows them: numbers as their digits, dates as\n"
    "dd/mm/yyyy followed by hh:mm:ss when the time of day is not midnight, Yes/No fields\n"
    "as True or False, currency as plain digits (12.5), Null as an empty CSV field.\n"
    "Pictures and other binary values are left out, with a note.\n"
    "\n"
    "Exit status: 0 on success, 1 when the command failed, 2 for a wrong command line.\n";

// For messages only; the functions that open or write files get the path as it was typed.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Encodes as UTF-8 whatever the locale and adds the line break itself. Results go to stdout,
// problems and notes to stderr, which keeps the CSV of an export free of other text.
void say(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Returns the status so that a command can report a wrong command line and leave in one statement.
int usage(const QString& problem)
{
    say(stderr, QStringLiteral("tnvdb: %1").arg(problem));
    say(stderr, QStringLiteral("Try 'tnvdb --help' for the commands."));
    return Usage;
}

int create(const QStringList& args)
{
    // The option counts only in first place. "create FILE --sample" leaves two arguments in rest
    // and "create --sample" leaves none, so both end in the usage message.
    const bool sample = !args.isEmpty() && args.first() == QLatin1String("--sample");
    const QStringList rest = sample ? args.mid(1) : args;
    // Refusing a leading "--" keeps a mistyped option such as --sampel from becoming the name of a
    // new file.
    if (rest.size() != 1 || rest.first().startsWith(QLatin1String("--")))
        return usage(QStringLiteral("create takes one file name, optionally after --sample."));
    if (rest.first().isEmpty())
        return usage(QStringLiteral("create needs a file name; an empty one names no file."));
    const QString path = rest.first();
    // Without --sample both lists are empty, so the two kinds of database are made by the same
    // calls below.
    const QList<Row> fixtures = sample ? sampleFixtures() : QList<Row>{};
    const QList<Row> phones = sample ? samplePhones() : QList<Row>{};
    writeNewTeamDatabase(path, [&](data::Database& db) {
        insertRows(db, data::fixturesLayout().name, data::fixturesLayout().fields, fixtures);
        insertRows(db, data::phonesLayout().name, data::phonesLayout().fields, phones);
    });
    if (sample)
        say(stdout, QStringLiteral("Made the team database %1 with %2 fixtures and %3 phone entries.")
                        .arg(native(path))
                        .arg(fixtures.size())
                        .arg(phones.size()));
    else
        say(stdout, QStringLiteral("Made the empty team database %1.").arg(native(path)));
    return 0;
}

QString convertHint(const QString& path)
{
    return QStringLiteral("Convert it with: tnvdb import %1 NEW.mdb").arg(native(path));
}

// Goes from the coarse question to the fine one: whether the file has a problem as such, whether
// it is an Access file, and then whether its contents suit the program. Each stage ends the
// command, so the user sees the first obstacle and not its consequences.
int check(const QStringList& args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("check takes one file name."));
    const QString path = args.first();
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    const FileKind kind = fileKind(path);
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4 || kind == FileKind::AccessLater) {
        // Both values go into one arg call, which fills the markers in a single pass; a path that
        // itself contains %2 is shown as typed.
        say(stderr, QStringLiteral("%1 is %2, not a team database.").arg(native(path), fileKindName(kind)));
        // The hint is given for Jet 3 and Jet 4 only, the formats the help text names for import.
        if (kind != FileKind::AccessLater)
            say(stderr, convertHint(path));
        return Failed;
    }
    // A file of unknown kind comes this far too, and its problems are then listed like those of a
    // damaged team database.
    const QStringList problems = data::checkTeamDatabase(path);
    if (!problems.isEmpty()) {
        say(stderr, QStringLiteral("%1 is not a usable team database:").arg(native(path)));
        for (const QString& problem : problems)
            say(stderr, QStringLiteral("  - %1").arg(problem));
        return Failed;
    }
    // Counting stays behind the check because the loop dereferences what findTable returns for
    // both layouts. Read-only mode keeps this command from altering the file it examines.
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    QStringList counts;
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()}) {
        // A table name cannot be bound as a parameter, so the name found in the file is quoted and
        // put into the statement text.
        data::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM %1")
                                               .arg(data::quoteIdentifier(*db.findTable(layout->name))));
        // The single result row can be read only after this step.
        count.step();
        counts << QStringLiteral("%1 %2 rows").arg(layout->name).arg(count.integer(0));
    }
    say(stdout, QStringLiteral("%1 is a usable team database (%2).")
                    .arg(native(path), counts.join(QStringLiteral(", "))));
    return 0;
}

// Works in the order refuse, read, plan, write. Everything that can be refused here is settled
// before writeImport, so those ways out leave no new file behind.
int import(const QStringList& args)
{
    if (args.size() != 2)
        return usage(QStringLiteral(
            "import takes the old Access file and the new file: tnvdb import OLD.mdb NEW.mdb"));
    const QString from = args[0];
    const QString to = args[1];
    if (to.isEmpty())
        return usage(QStringLiteral("import needs a name for the new file; an empty one names no file."));
    // exists() follows a symbolic link and is false when its target is missing; the second test
    // catches such a dangling link, whose name is taken all the same.
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        throw ToolError(
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for the "
                           "team database.")
                .arg(native(to)));
    const FileKind kind = fileKind(from);
    if (kind == FileKind::TeamDatabase)
        throw ToolError(
            QStringLiteral("%1 is already a team database; there is nothing to convert.").arg(native(from)));
    const SourceData source = readAccessFile(from, {data::fixturesLayout().name, data::phonesLayout().name});
    const ImportPlan plan = planImport(source);
    // One of the two tables is enough to go on. With neither, the names that were found are
    // listed, so that a user who picked the wrong file can recognise it.
    if (!plan.hasSomethingToImport()) {
        say(stderr,
            QStringLiteral("%1 holds neither a FIXTURES nor a PHONES table, so there is nothing to import; "
                           "nothing was written.")
                .arg(native(from)));
        say(stderr,
            source.tableNames.isEmpty()
                ? QStringLiteral("It holds no tables at all.")
                : QStringLiteral("Its tables are: %1.").arg(source.tableNames.join(QStringLiteral(", "))));
        return Failed;
    }
    // Every value the plan found too long is listed at once, and a single one stops the whole
    // import, so nothing is shortened silently.
    if (!plan.tooLong.isEmpty()) {
        say(stderr,
            QStringLiteral("Nothing was imported: the team database holds at most %1 characters in these "
                           "fields, and these values of %2 are longer:")
                .arg(data::ShortTextLimit)
                .arg(native(from)));
        for (const QString& line : plan.tooLong)
            say(stderr, QStringLiteral("  - %1").arg(line));
        say(stderr, QStringLiteral("Shorten them in the old file and import again."));
        return Failed;
    }
    writeImport(plan, to);
    say(stdout, QStringLiteral("Imported %1 (%2) into the new team database %3:")
                    .arg(native(from), fileKindName(kind), native(to)));
    for (const QString& line : importReport(plan))
        say(stdout, QStringLiteral("  %1").arg(line));
    return 0;
}

// Picks the reader by the kind of file and brings both routes to one TableData, so the CSV is
// built in the same way for either.
int exportTable(const QStringList& args)
{
    if (args.size() != 2)
        return usage(QStringLiteral("export takes a file and a table name: tnvdb export FILE TABLE"));
    const QString path = args[0];
    const QString tableName = args[1];
    TableData table;
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    const FileKind kind = fileKind(path);
    if (kind == FileKind::TeamDatabase) {
        table = readTeamTable(path, tableName);
    } else if (kind == FileKind::Unknown) {
        throw ToolError(
            QStringLiteral("%1 is not an Access database file, nor a team database.").arg(native(path)));
    } else {
        const SourceData source = readAccessFile(path, {tableName});
        const TableData* found = source.table(tableName);
        // Tested before the missing table, whose message would otherwise end in an empty list of
        // names.
        if (source.tableNames.isEmpty())
            throw ToolError(
                QStringLiteral("%1 lists no tables at all; its catalogue may be damaged.").arg(native(path)));
        if (!found)
            throw ToolError(QStringLiteral("%1 has no table %2. Its tables are: %3.")
                                .arg(native(path), tableName, source.tableNames.join(QStringLiteral(", "))));
        // Copied out because source ends with this block, while the rows are needed below.
        table = *found;
        for (const QString& note : source.notes)
            say(stderr, QStringLiteral("tnvdb: note: %1").arg(note));
    }
    // Everything is read before the first byte goes out, so a failure leaves no half table.
    QByteArray csv = csvRecord(table.fields);
    for (const Row& row : table.rows)
        csv += csvRecord(row);
    // fwrite may only have filled the stream's buffer, so a full disk or a closed pipe can show up
    // first in fflush. Both must succeed before the command reports success.
    if (std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout) != size_t(csv.size()) ||
        std::fflush(stdout) != 0)
        throw ToolError(QStringLiteral("The CSV could not be written to standard output."));
    return 0;
}

} // namespace

// Takes the command off the front of the arguments, so each command function sees only what
// follows its name. Their return value becomes the exit status.
int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage(QStringLiteral("no command given."));
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
            command == QLatin1String("help")) {
            // Help that was asked for goes to stdout with status 0; a missing or unknown command
            // goes through usage, to stderr with status 2.
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (command == QLatin1String("create"))
            return create(args);
        if (command == QLatin1String("check"))
            return check(args);
        if (command == QLatin1String("import"))
            return import(args);
        if (command == QLatin1String("export"))
            return exportTable(args);
        return usage(QStringLiteral("unknown command '%1'.").arg(command));
    } catch (const ToolError& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(e.text()));
    } catch (const AppError& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(e.text()));
    } catch (const std::exception& e) {
        // This handler must stay last, since ToolError derives from std::exception and the first
        // match wins. It also reads what() in the local encoding, whereas ToolError keeps UTF-8
        // there, so its accented letters could come out wrong.
        say(stderr, QStringLiteral("tnvdb: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return Failed;
}
