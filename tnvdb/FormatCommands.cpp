/*
 * Runs the forms of import, export and summary that deal with calendars, league JSON, vCards and
 * head-to-head records, from raw argument lists. Each has a pair of functions: a test that tells
 * from the arguments whether the form applies, and a function that parses them, does the work and
 * returns the exit status. The path is the same in each: parse, refuse wrong combinations, check
 * the files, make the whole result, then write. A wrong command line returns Usage, an import
 * whose contents are refused returns Failed, and files that cannot be used throw ToolError.
 */
#include "tools/FormatCommands.h"

#include "data/TeamDatabase.h"
#include "formats/Calendar.h"
#include "formats/FootballJson.h"
#include "formats/VCard.h"
#include "tools/AccessFile.h"
#include "tools/FormatImport.h"
#include "tools/HeadToHead.h"
#include "tools/ToolError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace tnv::tools {

namespace {

// Exit statuses beside 0 for success: 1 when a file's contents are refused, 2 when the command
// line is wrong.
constexpr int Failed = 1;
constexpr int Usage = 2;
constexpr qsizetype MostListed = 20;

// None covers csv and mdb files as well as files that cannot be told, and it is what makes
// isFormatImport say no.
enum class Format
{
    None,
    Calendar,
    League,
    Cards
};

// For messages: the files themselves are opened by the path as given. Slashes become backslashes
// on Windows and stay as they are elsewhere.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void say(FILE* stream, const QString& text)
{
    // The newline is added before the conversion, so text and line end go out in a single fwrite,
    // as UTF-8 whatever the locale is.
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usage(const QString& problem)
{
    say(stderr, QStringLiteral("tnvdb: %1").arg(problem));
    say(stderr, QStringLiteral("Try 'tnvdb --help' for the commands."));
    return Usage;
}

QString plural(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The name decides first, and the contents only when the suffix is not a known one, so a calendar
// saved as x.csv counts as None without being opened.
Format formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("ics") || suffix == QLatin1String("ical") || suffix == QLatin1String("ifb"))
        return Format::Calendar;
    if (suffix == QLatin1String("json"))
        return Format::League;
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return Format::Cards;
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("mdb"))
        return Format::None;
    // A feed saved without a telling name: its first line says.
    QFile file(path);
    // A missing file or a directory is no error here and ends as None; readWhole finds the words
    // for it later.
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        // 64 bytes hold the 15 characters of BEGIN:VCALENDAR with room for a byte-order mark and
        // some blanks before them.
        QByteArray head = file.read(64).trimmed();
        if (head.startsWith("\xEF\xBB\xBF"))
            head = head.mid(3);
        if (head.toUpper().startsWith("BEGIN:VCALENDAR"))
            return Format::Calendar;
        if (head.toUpper().startsWith("BEGIN:VCARD"))
            return Format::Cards;
    }
    return Format::None;
}

// Existence and kind are tested apart so that each failure has its own words. An empty file is no
// failure and gives empty bytes.
QByteArray readWhole(const QString& path)
{
    const QFileInfo source(path);
    if (!source.exists())
        throw ToolError(QStringLiteral("%1 does not exist.").arg(native(path)));
    if (!source.isFile())
        throw ToolError(QStringLiteral("%1 is not a file.").arg(native(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError(QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    // readAll() returns what it got even when reading breaks off, so error() has to tell a whole
    // file from a cut one.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ToolError(QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    return bytes;
}

// A problem with the file itself is reported before its kind is asked. An Access file is then
// refused by its kind, with the command that converts it, and anything else that is not a team
// database gets a plain refusal.
void requireTeamDatabase(const QString& path)
{
    if (const QString problem = fileProblem(path); !problem.isEmpty())
        throw ToolError(problem);
    const FileKind kind = fileKind(path);
    if (kind == FileKind::Jet3 || kind == FileKind::Jet4)
        throw ToolError(
            QStringLiteral("%1 is %2, not a team database. Convert it with: tnvdb import %1 NEW.mdb")
                .arg(native(path), fileKindName(kind)));
    if (kind != FileKind::TeamDatabase)
        throw ToolError(QStringLiteral("%1 is not a team database.").arg(native(path)));
}

// With 25 entries, 20 lines are followed by "... and 5 more."; with exactly 20 there is no such
// line.
void listPassed(const QList<formats::Passed>& passed)
{
    for (qsizetype i = 0; i < passed.size() && i < MostListed; ++i)
        say(stderr, QStringLiteral("  - %1: %2.").arg(passed[i].source, passed[i].reason));
    if (passed.size() > MostListed)
        say(stderr, QStringLiteral("  ... and %1 more.").arg(passed.size() - MostListed));
}

// The status serves callers that have nothing to add; those that go on to list details ignore it
// and return Failed themselves.
int refuse(const QString& from, const QString& why)
{
    say(stderr, QStringLiteral("tnvdb: nothing was imported from %1: %2").arg(native(from), why));
    return Failed;
}

// Values a PHONES field cannot hold, named by the card.
QStringList contactProblems(const QList<formats::Contact>& contacts)
{
    QStringList problems;
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        const formats::Contact& c = contacts[i];
        // In the order of the first three fields of phonesLayout(), since the loop pairs the two
        // by index; a change of the field order there has to be followed here. *values[f] asks
        // whether the card has the value, and **values[f] is its text.
        const std::optional<QString>* values[] = {&c.name, &c.number, &c.note};
        for (qsizetype f = 0; f < 3; ++f) {
            const QString& field = data::phonesLayout().fields[f];
            // A value of exactly ShortTextLimit characters still fits. Missing values and long
            // text fields are passed over, as this limit is not theirs.
            if (*values[f] && !data::isLongTextField(field) &&
                formats::characters(**values[f]) > data::ShortTextLimit)
                problems << QStringLiteral(
                                "Card %1: its %2 is %3 characters long, more than the %4 the phone "
                                "list holds.")
                                .arg(i + 1)
                                .arg(field == QLatin1String("NAME")     ? QStringLiteral("name")
                                     : field == QLatin1String("NUMBER") ? QStringLiteral("number")
                                                                        : QStringLiteral("note"))
                                .arg(formats::characters(**values[f]))
                                .arg(data::ShortTextLimit);
        }
    }
    return problems;
}

} // namespace

bool isFormatImport(const QStringList& args)
{
    // The first argument without a leading -- settles it: FIXTURES.ics --team NAME NEW.mdb gives
    // true, OLD.mdb NEW.mdb gives false, and so do options alone.
    for (const QString& a : args)
        if (!a.startsWith(QLatin1String("--")))
            return formatOf(a) != Format::None;
    return false;
}

// tnvdb import FILE (--team NAME) (NEW.mdb | --into TEAM_DB.mdb) [--explain]
int importFormat(const QStringList& args)
{
    QStringList files;
    QString into, team;
    bool explain = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--into") || a == QLatin1String("--team")) {
            // A reference, so that the same lines fill into or team. When it already holds text
            // the option was given before, and a second one is refused. The bounds test below
            // comes first because the last test reads args[i + 1].
            QString& target = a == QLatin1String("--into") ? into : team;
            if (i + 1 >= args.size() || !target.isEmpty() || args[i + 1].isEmpty())
                return usage(
                    a == QLatin1String("--into")
                        ? QStringLiteral("--into takes the team database to add to.")
                        : QStringLiteral("--team takes the club's name as the file writes it, such as "
                                         "--team \"Thornbury Newtown\"."));
            target = args[++i];
        } else if (a == QLatin1String("--explain")) {
            explain = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("import knows no option %1.").arg(a));
        } else {
            files << a;
        }
    }
    // Without --into two names are needed, the source and the target; with it the source alone,
    // and first() and last() are then the same name. The count is tested first, so neither is
    // called on an empty list.
    if (files.size() != (into.isEmpty() ? 2 : 1) || files.first().isEmpty() || files.last().isEmpty())
        return usage(
            QStringLiteral("import takes the file and a new team database, or the file and --into an "
                           "existing one: tnvdb import FIXTURES.ics --team NAME NEW.mdb, tnvdb import "
                           "PHONES.vcf --into TEAM_DB.mdb"));
    const QString from = files.first();
    const QString to = into.isEmpty() ? files.last() : into;
    const Format format = formatOf(from);
    if (format == Format::Cards && !team.isEmpty())
        return usage(QStringLiteral("--team is for fixtures; %1 holds phone entries.").arg(native(from)));
    // The fixture readers below are given this name to find the club's matches, so fixtures cannot
    // be imported without it.
    if (format != Format::Cards && team.isEmpty())
        return usage(QStringLiteral("import of fixtures from %1 needs --team NAME: the club whose matches to "
                                    "take, as the file names it.")
                         .arg(native(from)));
    // exists() follows a symbolic link and is false for one whose target is gone, so isSymLink()
    // is needed to catch the link itself.
    if (into.isEmpty() && (QFileInfo(to).exists() || QFileInfo(to).isSymLink()))
        throw ToolError(
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for "
                           "the team database, or add to it with --into %1.")
                .arg(native(to)));
    // The source is read whole before anything is written, so one that cannot be read leaves the
    // target as it was.
    const QByteArray bytes = readWhole(from);

    if (format == Format::Cards) {
        const formats::VCardRead read = formats::readVCards(bytes);
        // Problems of reading and of field length are joined so that one run can show both kinds,
        // and a single one stops the import before anything is written.
        QStringList problems = read.problems + contactProblems(read.contacts);
        if (!problems.isEmpty()) {
            refuse(from, QStringLiteral("it is not vCards as phones write them:"));
            for (qsizetype i = 0; i < problems.size() && i < MostListed; ++i)
                say(stderr, QStringLiteral("  - %1").arg(problems[i]));
            return Failed;
        }
        const QString entries = plural(read.contacts.size(), "phone entry", "phone entries");
        if (into.isEmpty()) {
            writeNewPhones(read.contacts, to);
            say(stdout, QStringLiteral("Imported %1 of %2 into the new team database %3.")
                            .arg(entries, native(from), native(to)));
        } else {
            const AddResult r = addPhones(read.contacts, to);
            say(stdout, QStringLiteral("Added %1 of %2 to the PHONES table of %3, which now holds %4.")
                            .arg(plural(r.added, "phone entry", "phone entries"), native(from), native(to))
                            .arg(r.total));
            if (r.already > 0)
                say(stdout, QStringLiteral("  %1 already in the phone list (same name and number), left as "
                                           "%2.")
                                .arg(r.already)
                                .arg(r.already == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
        }
        return 0;
    }

    // Cards have returned above, so what is not a calendar is read as league JSON. The computer's
    // time zone is handed to the calendar reader alone.
    const formats::FixtureRead read =
        format == Format::Calendar
            ? formats::calendarFixtures(formats::readCalendar(bytes, QTimeZone::systemTimeZone()), team,
                                        native(from))
            : formats::footballJsonFixtures(bytes, team, native(from));
    if (!read.problem.isEmpty())
        return refuse(from, read.problem);
    // One refused match stops the whole import, so that the diary does not get part of a file. The
    // skipped ones further down are only reported, after the fixtures are written.
    if (!read.refused.isEmpty()) {
        refuse(from,
               QStringLiteral("%1 of %2 cannot become %3:")
                   .arg(plural(read.refused.size(), "match", "matches"), team,
                        read.refused.size() == 1 ? QStringLiteral("a fixture") : QStringLiteral("fixtures")));
        listPassed(read.refused);
        return Failed;
    }
    const QString word = format == Format::Calendar ? QStringLiteral("event") : QStringLiteral("match");
    if (into.isEmpty()) {
        writeNewFixtures(read.fixtures, to);
        say(stdout, QStringLiteral("Imported %1 of %2 into the new team database %3.")
                        .arg(plural(read.fixtures.size(), "fixture", "fixtures"), native(from), native(to)));
    } else {
        const AddResult r = addFixtures(read.fixtures, to);
        say(stdout, QStringLiteral("Added %1 of %2 to the FIXTURES table of %3, which now holds %4.")
                        .arg(plural(r.added, "fixture", "fixtures"), native(from), native(to))
                        .arg(r.total));
        if (r.already > 0)
            say(stdout, QStringLiteral("  %1 already in the diary (same date and opponent), left as %2.")
                            .arg(r.already)
                            .arg(r.already == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
    }
    if (!read.skipped.isEmpty()) {
        say(stdout,
            QStringLiteral("  %1 %2 skipped: not a match of %3 that can be played.")
                .arg(read.skipped.size())
                .arg(read.skipped.size() == 1 ? word
                                              : word + (word == QLatin1String("match") ? QStringLiteral("es")
                                                                                       : QStringLiteral("s")))
                .arg(team));
        // Lists each skipped entry without the MostListed limit, since the user asked for the
        // list.
        if (explain)
            for (const formats::Passed& p : read.skipped)
                say(stdout, QStringLiteral("    %1: %2.").arg(p.source, p.reason));
        else
            say(stdout, QStringLiteral("  Run with --explain to list them."));
    }
    return 0;
}

bool isFormatExport(const QStringList& args)
{
    return args.contains(QLatin1String("--ics")) || args.contains(QLatin1String("--vcard"));
}

// tnvdb export --ics [--team NAME] TEAM_DB.mdb, tnvdb export --vcard TEAM_DB.mdb
int exportFormat(const QStringList& args)
{
    bool ics = false, vcard = false;
    QString team, path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--ics")) {
            ics = true;
        } else if (a == QLatin1String("--vcard")) {
            vcard = true;
        } else if (a == QLatin1String("--team")) {
            // A name of blanks is refused, so from here on team is empty only when --team was not
            // given, which the tests below rely on. A second --team replaces the first.
            if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty())
                return usage(
                    QStringLiteral("--team takes the club's name for the calendar, such as --team TNV."));
            team = args[++i].simplified();
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("export knows no option %1 with --ics or --vcard.").arg(a));
        } else if (path.isEmpty()) {
            path = a;
        } else {
            return usage(QStringLiteral("export --ics and export --vcard take one team database and write to "
                                        "standard output: tnvdb export --ics TEAM_DB.mdb > fixtures.ics"));
        }
    }
    // Equal flags mean both switches or neither, and one exactly is needed.
    if (ics == vcard)
        return usage(QStringLiteral("export takes --ics or --vcard, not both."));
    if (path.isEmpty())
        return usage(QStringLiteral("export %1 takes the team database: tnvdb export %1 TEAM_DB.mdb")
                         .arg(ics ? QStringLiteral("--ics") : QStringLiteral("--vcard")));
    if (vcard && !team.isEmpty())
        return usage(QStringLiteral("--team names the club in the calendar; export --vcard takes none."));
    // Comes after the tests of the command line, so that a wrong one is answered without opening
    // the file.
    requireTeamDatabase(path);
    QByteArray out;
    if (ics) {
        // readDiaryFixtures sets this to the number it left out. The note about them goes to
        // standard error, which keeps it out of a calendar redirected to a file.
        qsizetype leftOut = 0;
        const QList<formats::Fixture> fixtures = readDiaryFixtures(path, &leftOut);
        out = formats::writeCalendar(fixtures, team.isEmpty() ? QStringLiteral("TNV") : team,
                                     QDateTime::currentDateTimeUtc());
        if (leftOut > 0)
            say(stderr, QStringLiteral("tnvdb: note: %1 without a date that is one, or without an opponent, "
                                       "%2 left out of the calendar.")
                            .arg(plural(leftOut, "fixture", "fixtures"))
                            .arg(leftOut == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    } else {
        out = formats::writeVCards(readPhoneEntries(path));
    }
    // Everything is made before the first byte goes out, so a failure leaves no half file.
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
        std::fflush(stdout) != 0)
        throw ToolError(QStringLiteral("The %1 could not be written to standard output.")
                            .arg(ics ? QStringLiteral("calendar") : QStringLiteral("vCards")));
    return 0;
}

bool isHeadToHead(const QStringList& args)
{
    return args.contains(QLatin1String("--against")) || args.contains(QLatin1String("--opponents"));
}

// tnvdb summary FILE --against OPPONENT | --opponents [--season 2025/26] [--csv]
int headToHeadSummary(const QStringList& args)
{
    QString path, against;
    bool opponents = false, csv = false;
    std::optional<int> season;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--against")) {
            // A second --against is refused, unlike a second --season, which replaces the first.
            // trimmed() serves the test only: against keeps the text as typed.
            if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty() || !against.isEmpty())
                return usage(
                    QStringLiteral("--against takes the opponent, such as --against \"Dunmore Celtic\"."));
            against = args[++i];
        } else if (a == QLatin1String("--opponents")) {
            opponents = true;
        } else if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a == QLatin1String("--season")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("--season takes a season such as 2025/26."));
            // i moves on to the value here, so args[i] in the message below is the text that could
            // not be read as a season.
            season = parseSeason(args[++i]);
            if (!season)
                return usage(QStringLiteral("'%1' is not a season; write it like 2025/26.").arg(args[i]));
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("summary knows no option %1 with --against or --opponents.").arg(a));
        } else if (path.isEmpty()) {
            path = a;
        } else {
            return usage(
                QStringLiteral("summary takes one team database: tnvdb summary FILE --against OPPONENT"));
        }
    }
    // The flag and the presence of an opponent must differ. With neither switch, false equals
    // false; with both, true equals true; either way the command is refused.
    if (opponents == !against.isEmpty())
        return usage(QStringLiteral("summary takes --against OPPONENT or --opponents, not both."));
    if (path.isEmpty())
        return usage(
            QStringLiteral("summary takes one team database: tnvdb summary FILE --against OPPONENT"));
    if (csv && !opponents)
        return usage(QStringLiteral("--csv goes with --opponents."));
    requireTeamDatabase(path);
    const Summary summary = summariseFile(path, season);
    QByteArray out;
    // opponentsCsv already gives bytes, while the two texts are turned into UTF-8 so that one
    // write below serves all three.
    if (opponents)
        out = csv ? opponentsCsv(headToHeads(summary)) : opponentsText(headToHeads(summary)).toUtf8();
    else
        out = headToHeadText(headToHead(summary, against)).toUtf8();
    // A full count from fwrite only shows that the stream took the bytes, perhaps into its buffer,
    // so fflush is needed to find a full disk or a closed pipe before 0 is returned.
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
        std::fflush(stdout) != 0)
        throw ToolError(QStringLiteral("The summary could not be written to standard output."));
    return 0;
}

} // namespace tnv::tools
