// tnvdb: the command-line companion of tnvClock. Makes, checks, backs up, imports and
// exports the team database file TEAM_DB.mdb.
#include "data/DataError.h"
#include "data/TeamDatabase.h"
#include "tools/AccessFile.h"
#include "tools/Backup.h"
#include "tools/Csv.h"
#include "tools/CsvImport.h"
#include "tools/FormatCommands.h"
#include "tools/SampleSeason.h"
#include "tools/Summary.h"
#include "tools/SummarySvg.h"
#include "tools/TeamFile.h"
#include "tools/TeamImport.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace tnv;
using namespace tnv::tools;

namespace {

constexpr int Failed = 1;
constexpr int Usage = 2;

const char HelpText[] =
    "Usage: tnvdb COMMAND ...\n"
    "The command-line companion of tnvClock and its team database file TEAM_DB.mdb.\n"
    "\n"
    "  tnvdb create FILE            make an empty team database (FIXTURES and PHONES)\n"
    "  tnvdb create --sample FILE   the same, filled with a season of fixtures and a few\n"
    "                               phone numbers to try the program with\n"
    "  tnvdb check FILE             say whether FILE is a usable team database\n"
    "  tnvdb backup FILE COPY       copy a team database into the new file COPY, safely\n"
    "                               even while tnvClock has it open\n"
    "  tnvdb import OLD.mdb NEW.mdb bring the FIXTURES and PHONES tables of an old Access\n"
    "                               (Jet 3 or Jet 4) file over into a new team database\n"
    "  tnvdb import FILE.csv NEW.mdb\n"
    "                               bring fixtures or phone entries from a CSV file into\n"
    "                               a new team database\n"
    "  tnvdb import FILE.csv --into TEAM_DB.mdb\n"
    "                               add them to an existing team database, all or none\n"
    "  tnvdb import FIXTURES.ics --team NAME NEW.mdb (or --into TEAM_DB.mdb)\n"
    "                               the matches of the club NAME from a calendar (iCalendar)\n"
    "                               or a league's season in football.json (SEASON.json); a\n"
    "                               fixture already in the diary (same date and opponent)\n"
    "                               is left as it is; --explain lists the events skipped\n"
    "  tnvdb import PHONES.vcf NEW.mdb (or --into TEAM_DB.mdb)\n"
    "                               phone entries from vCards (3.0 or 4.0)\n"
    "  tnvdb export FILE TABLE      write one table of a team database or of an Access\n"
    "                               file to standard output as CSV (UTF-8)\n"
    "  tnvdb export --spreadsheet FILE TABLE\n"
    "                               the same, safe to open in a spreadsheet (see below)\n"
    "  tnvdb export --ics [--team TNV] FILE\n"
    "                               the fixtures as a calendar (iCalendar) on standard output\n"
    "  tnvdb export --vcard FILE    the phone list as vCards 4.0 on standard output\n"
    "  tnvdb summary FILE           how each season went (1 July to 30 June): played, won,\n"
    "                               drawn, lost, goals, points at home, away and in all;\n"
    "                               the biggest win, the heaviest defeat, the longest\n"
    "                               unbeaten run and the top scorers\n"
    "      --season 2025/26         that season only\n"
    "      --csv                    the tables as CSV instead\n"
    "      --svg OUT.svg            also draw the season's picture into the new file OUT.svg\n"
    "      --explain                list the fixtures that could not be counted\n"
    "      --against OPPONENT       head to head: every match against OPPONENT, all seasons\n"
    "      --opponents              the record against each opponent, most played first\n"
    "  tnvdb --help                 show this text\n"
    "  tnvdb --version              show which tnvdb this is\n"
    "\n"
    "No command ever changes or replaces an existing file: create, backup and import\n"
    "refuse a FILE, COPY or NEW.mdb that exists, and every other file is only read.\n"
    "Only import --into adds rows to an existing file, in one transaction.\n"
    "\n"
    "Values become text as the program shows them: numbers as their digits, dates as\n"
    "dd/mm/yyyy followed by hh:mm:ss when the time of day is not midnight, Yes/No fields\n"
    "as True or False, currency as plain digits (12.5), Null as an empty CSV field.\n"
    "Pictures and other binary values are left out, with a note.\n"
    "\n"
    "Plain export writes every value exactly as stored: use it for another program, to\n"
    "keep the rows, or to bring them back with tnvdb import. export --spreadsheet is for\n"
    "opening the file in a spreadsheet (LibreOffice Calc, Excel): it begins with a UTF-8\n"
    "byte-order mark, so that accents come out right, and puts a single quote before any\n"
    "value that begins with =, +, -, @ (or their full-width forms), also after blanks,\n"
    "or with a tab, a carriage return or another control character, so that the\n"
    "spreadsheet never runs a value as a formula; a value holding a ; is quoted. A phone\n"
    "number such as +44 1632 960418 or a score such as -1 then shows as '+44 1632 960418\n"
    "or '-1: that is intended.\n"
    "\n"
    "import of a CSV file: its first line names the fields of FIXTURES or of PHONES, in\n"
    "any order and case; a field it leaves out is Null, and so is an empty unquoted value\n"
    "(\"\" is the empty text). A byte-order mark at the start is skipped. Every value is\n"
    "checked before anything is written; on any problem nothing is, and the row and field\n"
    "are named. Values are taken as they stand: the quote that export --spreadsheet puts\n"
    "in front stays part of the value (import says how many it saw), so import a plain\n"
    "export to get the same rows back.\n"
    "\n"
    "summary reads dates written d/m/yyyy or d/m/yy; a two-digit year is read as Windows\n"
    "reads a short date by default: 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999.\n"
    "Scores are the whole FOR and AGAINST texts, so 10-0 counts as 10-0. A fixture without\n"
    "a date or a score, or whose date or score is not one, is not counted and is named at\n"
    "the foot. Points are 3 for a win and 1 for a draw. Scorers:\n"
    "%SCORERS%"
    "\n"
    "Exit status: 0 on success, 1 when the command failed, 2 for a wrong command line.\n"
    "The manual page tnvdb(1) says more.\n";

QByteArray helpText()
{
    QString scorers;
    for (const QString& line : QString::fromUtf8(ScorerRule).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        scorers += QStringLiteral("  ") + line + QLatin1Char('\n');
    return QString::fromUtf8(HelpText).replace(QLatin1String("%SCORERS%"), scorers).toUtf8();
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void say(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Standard output's failure (a full disk, a closed pipe) in words, or "" while it is sound.
QString outputFailure()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return {};
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
}

// Writes bytes to standard output and makes sure they got there.
void writeOut(const QByteArray& bytes, const QString& what)
{
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    const int error = errno;
    const QString failure = outputFailure();
    if (!written || !failure.isEmpty())
        throw ToolError(QStringLiteral("%1 could not be written to standard output (%2).")
                            .arg(what, error != 0          ? QString::fromLocal8Bit(std::strerror(error))
                                       : failure.isEmpty() ? QStringLiteral("write error")
                                                           : failure));
}

int usage(const QString& problem)
{
    say(stderr, QStringLiteral("tnvdb: %1").arg(problem));
    say(stderr, QStringLiteral("Try 'tnvdb --help' for the commands."));
    return Usage;
}

int create(const QStringList& args)
{
    const bool sample = !args.isEmpty() && args.first() == QLatin1String("--sample");
    const QStringList rest = sample ? args.mid(1) : args;
    if (rest.size() != 1 || rest.first().startsWith(QLatin1String("--")))
        return usage(QStringLiteral("create takes one file name, optionally after --sample."));
    if (rest.first().isEmpty())
        return usage(QStringLiteral("create needs a file name; an empty one names no file."));
    const QString path = rest.first();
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

int check(const QStringList& args)
{
    if (args.size() != 1)
        return usage(QStringLiteral("check takes one file name."));
    const QString path = args.first();
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    const FileKind kind = fileKind(path);
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4 || kind == FileKind::AccessLater) {
        say(stderr, QStringLiteral("%1 is %2, not a team database.").arg(native(path), fileKindName(kind)));
        if (kind != FileKind::AccessLater)
            say(stderr, convertHint(path));
        return Failed;
    }
    const QStringList problems = data::checkTeamDatabase(path);
    if (!problems.isEmpty()) {
        say(stderr, QStringLiteral("%1 is not a usable team database:").arg(native(path)));
        for (const QString& problem : problems)
            say(stderr, QStringLiteral("  - %1").arg(problem));
        return Failed;
    }
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    QStringList counts;
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()}) {
        data::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM %1")
                                               .arg(data::quoteIdentifier(*db.findTable(layout->name))));
        count.step();
        counts << QStringLiteral("%1 %2 rows").arg(layout->name).arg(count.integer(0));
    }
    say(stdout, QStringLiteral("%1 is a usable team database (%2).")
                    .arg(native(path), counts.join(QStringLiteral(", "))));
    return 0;
}

// A tnvdb built without libmdb names what it lacks before it tries to read an Access file.
void requireAccessSupport(FileKind kind, const QString& path)
{
    if ((kind == FileKind::Jet3 || kind == FileKind::Jet4) && !builtWithAccessSupport())
        throw ToolError(noAccessSupport(path));
}

int backup(const QStringList& args)
{
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--")))
        return usage(QStringLiteral("backup takes the team database and the name of the new copy: "
                                    "tnvdb backup FILE COPY"));
    backupTeamDatabase(args[0], args[1]);
    say(stdout, QStringLiteral("Copied the team database %1 into %2.").arg(native(args[0]), native(args[1])));
    return 0;
}

int version()
{
    say(stdout, QStringLiteral("tnvdb %1 (tnvClock %1), %2")
                    .arg(QStringLiteral(TNV_VERSION), builtWithAccessSupport()
                                                          ? QStringLiteral("with Access support (libmdb)")
                                                          : QStringLiteral("built without Access support")));
    return 0;
}

int importCsv(const QStringList& args);

bool isCsvName(const QString& path)
{
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

int import(const QStringList& args)
{
    if (args.contains(QLatin1String("--into")) || (!args.isEmpty() && isCsvName(args.first())))
        return importCsv(args);
    if (args.size() != 2)
        return usage(QStringLiteral(
            "import takes the old Access file and the new file: tnvdb import OLD.mdb NEW.mdb"));
    const QString from = args[0];
    const QString to = args[1];
    if (to.isEmpty())
        return usage(QStringLiteral("import needs a name for the new file; an empty one names no file."));
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        throw ToolError(
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for the "
                           "team database.")
                .arg(native(to)));
    const FileKind kind = fileKind(from);
    if (kind == FileKind::TeamDatabase)
        throw ToolError(
            QStringLiteral("%1 is already a team database; there is nothing to convert.").arg(native(from)));
    requireAccessSupport(kind, from);
    const SourceData source = readAccessFile(from, {data::fixturesLayout().name, data::phonesLayout().name});
    const ImportPlan plan = planImport(source);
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

int exportTable(QStringList args)
{
    const CsvFor reader =
        args.removeAll(QLatin1String("--spreadsheet")) > 0 ? CsvFor::Spreadsheet : CsvFor::Programs;
    if (args.size() != 2)
        return usage(
            QStringLiteral("export takes a file and a table name: tnvdb export [--spreadsheet] FILE TABLE"));
    const QString path = args[0];
    const QString tableName = args[1];
    TableData table;
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    const FileKind kind = fileKind(path);
    if (kind == FileKind::TeamDatabase) {
        // Straight from the file's bytes into the CSV, read whole before the first byte goes out.
        const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
        writeOut(teamTableCsv(db, tableName, reader), QStringLiteral("The CSV"));
        return 0;
    } else if (kind == FileKind::Unknown) {
        throw ToolError(
            QStringLiteral("%1 is not an Access database file, nor a team database.").arg(native(path)));
    } else {
        requireAccessSupport(kind, path);
        const SourceData source = readAccessFile(path, {tableName});
        const TableData* found = source.table(tableName);
        if (source.tableNames.isEmpty())
            throw ToolError(
                QStringLiteral("%1 lists no tables at all; its catalogue may be damaged.").arg(native(path)));
        if (!found)
            throw ToolError(QStringLiteral("%1 has no table %2. Its tables are: %3.")
                                .arg(native(path), tableName, source.tableNames.join(QStringLiteral(", "))));
        table = *found;
        for (const QString& note : source.notes)
            say(stderr, QStringLiteral("tnvdb: note: %1").arg(note));
    }
    // Everything is read before the first byte goes out, so a failure leaves no half table.
    QByteArray csv = reader == CsvFor::Spreadsheet ? QByteArray(Utf8ByteOrderMark) : QByteArray();
    csv += csvRecord(table.fields, reader);
    for (const Row& row : table.rows)
        csv += csvRecord(row, reader);
    writeOut(csv, QStringLiteral("The CSV"));
    return 0;
}

// tnvdb import FILE.csv NEW.mdb, or FILE.csv --into EXISTING.mdb.
int importCsv(const QStringList& args)
{
    QStringList files;
    QString into;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--into")) {
            if (i + 1 >= args.size() || !into.isEmpty())
                return usage(QStringLiteral("--into takes the team database to add to: tnvdb import FILE.csv "
                                            "--into TEAM_DB.mdb"));
            into = args[++i];
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("import knows no option %1.").arg(args[i]));
        } else {
            files << args[i];
        }
    }
    if (files.size() != (into.isEmpty() ? 2 : 1))
        return usage(QStringLiteral("import takes a CSV file and a new file, or a CSV file and --into an "
                                    "existing one: tnvdb import FILE.csv NEW.mdb, tnvdb import FILE.csv "
                                    "--into TEAM_DB.mdb"));
    const QString from = files.first();
    const QString to = into.isEmpty() ? files.last() : into;
    if (!into.isEmpty() && !isCsvName(from) && fileKind(from) != FileKind::Unknown)
        return usage(QStringLiteral("--into adds rows from a CSV file; %1 is %2. Import it into a new file, "
                                    "then export and import its tables as CSV.")
                         .arg(native(from), fileKindName(fileKind(from))));
    if (into.isEmpty() && (QFileInfo(to).exists() || QFileInfo(to).isSymLink()))
        throw ToolError(
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for "
                           "the team database, or add to it with --into %1.")
                .arg(native(to)));
    const QFileInfo source(from);
    if (!source.exists())
        throw ToolError(QStringLiteral("%1 does not exist.").arg(native(from)));
    if (!source.isFile())
        throw ToolError(QStringLiteral("%1 is not a file.").arg(native(from)));
    // Read, checked and written row by row, in one transaction: all or none.
    const CsvImportResult plan = importCsvFile(from, to, !into.isEmpty());
    if (!plan.problems.isEmpty()) {
        say(stderr, QStringLiteral("tnvdb: nothing was imported from %1:").arg(native(from)));
        for (const QString& problem : plan.problems)
            say(stderr, QStringLiteral("  - %1").arg(problem));
        return Failed;
    }
    const QString rows = QStringLiteral("%1 %2").arg(plan.rows).arg(plan.rows == 1 ? QStringLiteral("row")
                                                                                   : QStringLiteral("rows"));
    if (into.isEmpty())
        say(stdout, QStringLiteral("Imported %1 of %2 into the %3 table of the new team database %4.")
                        .arg(rows, native(from), plan.layout->name, native(to)));
    else
        say(stdout, QStringLiteral("Added %1 of %2 to the %3 table of %4, which now holds %5.")
                        .arg(rows, native(from), plan.layout->name, native(to))
                        .arg(plan.total));
    if (!plan.missing.isEmpty())
        say(stdout, QStringLiteral("  Not in the CSV file, left empty: %1.")
                        .arg(plan.missing.join(QStringLiteral(", "))));
    if (plan.quotedFormulas > 0)
        say(stdout, QStringLiteral("  Note: %1 %2 with a single quote before =, +, -, @, a tab or a carriage "
                                   "return, as export --spreadsheet writes them; they were imported as they "
                                   "stand, quote and all.")
                        .arg(plan.quotedFormulas)
                        .arg(plan.quotedFormulas == 1 ? QStringLiteral("value begins")
                                                      : QStringLiteral("values begin")));
    return 0;
}

void writeNewFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            throw ToolError(
                QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file "
                               "for the picture.")
                    .arg(native(path)));
        throw ToolError(QStringLiteral("%1 could not be made: %2.").arg(native(path), file.errorString()));
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        file.remove();
        throw ToolError(QStringLiteral("%1 could not be written: %2.").arg(native(path), why));
    }
}

// tnvdb summary FILE [--season 2025/26] [--csv] [--svg OUT.svg] [--explain]
int summary(const QStringList& args)
{
    QString path;
    QString svgPath;
    std::optional<int> season;
    bool csv = false;
    bool explain = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a == QLatin1String("--explain")) {
            explain = true;
        } else if (a == QLatin1String("--season")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("--season takes a season such as 2025/26."));
            season = parseSeason(args[++i]);
            if (!season)
                return usage(QStringLiteral("'%1' is not a season; write it like 2025/26.").arg(args[i]));
        } else if (a == QLatin1String("--svg")) {
            if (i + 1 >= args.size())
                return usage(
                    QStringLiteral("--svg takes the name of the new picture file, such as season.svg."));
            svgPath = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("summary knows no option %1.").arg(a));
        } else if (path.isEmpty()) {
            path = a;
        } else {
            return usage(QStringLiteral("summary takes one team database: tnvdb summary FILE"));
        }
    }
    if (path.isEmpty())
        return usage(QStringLiteral("summary takes one team database: tnvdb summary FILE"));
    const FileKind kind = fileKind(path);
    if (kind == FileKind::Missing)
        throw ToolError(QStringLiteral("%1 does not exist.").arg(native(path)));
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4)
        throw ToolError(QStringLiteral("%1 is %2, not a team database. %3")
                            .arg(native(path), fileKindName(kind), convertHint(path)));
    if (kind != FileKind::TeamDatabase)
        throw ToolError(QStringLiteral("%1 is not a team database.").arg(native(path)));

    const Summary result = summariseFile(path, season);
    if (!svgPath.isEmpty()) {
        SeasonSummary drawn;
        if (season) {
            drawn.startYear = *season;
            if (!result.seasons.isEmpty())
                drawn = result.seasons.first();
        } else if (result.seasons.size() == 1) {
            drawn = result.seasons.first();
        } else if (result.seasons.isEmpty()) {
            throw ToolError(
                QStringLiteral("%1 holds no fixture with a date and a score, so there is no season "
                               "to draw.")
                    .arg(native(path)));
        } else {
            QStringList names;
            for (const SeasonSummary& s : result.seasons)
                names << s.name();
            return usage(QStringLiteral("%1 holds the seasons %2; choose the one to draw with --season.")
                             .arg(native(path), names.join(QStringLiteral(", "))));
        }
        writeNewFile(svgPath, seasonSvg(drawn));
    }
    if (csv) {
        writeOut(summaryCsv(result), QStringLiteral("The CSV"));
        const QString foot = uncountedFoot(result.uncounted);
        if (!foot.isEmpty())
            say(stderr, QStringLiteral("tnvdb: note: %1").arg(foot));
        if (explain)
            for (const QString& line : uncountedLines(result.uncounted))
                say(stderr, QStringLiteral("  %1").arg(line));
    } else {
        writeOut(summaryText(result, explain).toUtf8(), QStringLiteral("The summary"));
    }
    if (!svgPath.isEmpty())
        say(csv ? stderr : stdout, QStringLiteral("Drew the season's picture into %1.").arg(native(svgPath)));
    return 0;
}

int run(const QString& command, const QStringList& args)
{
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        writeOut(helpText(), QStringLiteral("The help"));
        return 0;
    }
    if (command == QLatin1String("--version"))
        return version();
    if (command == QLatin1String("import") && isFormatImport(args))
        return importFormat(args);
    if (command == QLatin1String("export") && isFormatExport(args))
        return exportFormat(args);
    if (command == QLatin1String("summary") && isHeadToHead(args))
        return headToHeadSummary(args);
    if (command == QLatin1String("backup"))
        return backup(args);
    if (command == QLatin1String("create"))
        return create(args);
    if (command == QLatin1String("check"))
        return check(args);
    if (command == QLatin1String("import"))
        return import(args);
    if (command == QLatin1String("export"))
        return exportTable(args);
    if (command == QLatin1String("summary"))
        return summary(args);
    return usage(QStringLiteral("unknown command '%1'.").arg(command));
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage(QStringLiteral("no command given."));
    const QString command = args.takeFirst();
    try {
        const int status = run(command, args);
        // What a command said on standard output is part of its work: output that could not
        // be written is a failure, whatever the command did.
        if (const QString failure = outputFailure(); !failure.isEmpty()) {
            say(stderr, QStringLiteral("tnvdb: the output could not be written to standard output (%1).")
                            .arg(failure));
            return Failed;
        }
        return status;
    } catch (const ToolError& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(e.text()));
    } catch (const AppError& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(e.text()));
    } catch (const std::exception& e) {
        say(stderr, QStringLiteral("tnvdb: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return Failed;
}
