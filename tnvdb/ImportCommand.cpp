/*
 * Brings fixtures and phone entries from a local file or an address into a new team database or an
 * existing one. The function import settles the format and checks the options against it, then
 * packs everything into an ImportJob and calls the import function held by that format's entry;
 * updateFromFeed builds the same job from a remembered feed. Calendars and league seasons are read
 * in different ways but meet in importFixtures, which writes and reports, while Access files, CSV
 * files and cards each have a path of their own. Wrong usage and files that cannot be opened are
 * thrown as errors; unusable content is listed on stderr and returned as Failed. Each path refuses
 * an existing target before it reads the source's contents for a new database.
 */
#include "core/AppError.h"
#include "data/TeamDatabase.h"
#include "formats/AccessFile.h"
#include "formats/Calendar.h"
#include "formats/FootballJson.h"
#include "formats/VCard.h"
#include "teamfile/CsvImport.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"
#include "teamfile/TeamImport.h"
#include "tnvdb/Command.h"
#include "tnvdb/FeedImport.h"
#include "tnvdb/FileFormats.h"
#include "tnvdb/Network.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace tnv::tnvdb {

namespace {

// Bounds the lists of refused matches and of card problems, so that a wholly unsuitable file does
// not flood the terminal. The problem lists of CSV and Access imports are printed here as they
// come, without this bound.
constexpr qsizetype MostListed = 20;

// The format a name's suffix tells, or null; of an address only a feed's.
const FileFormat* formatOfSuffix(const QString& name, bool feedsOnly)
{
    // Only the text after the last dot counts, in lower case: "Season.ICS" gives "ics",
    // "season.ics.gz" gives "gz". QFileInfo works on the name alone here, so the path of an
    // address can be passed as well as a file's. A format with a name of its own is a feed, the
    // same test import uses before it fills job.feed.
    const QString suffix = QFileInfo(name).suffix().toLower();
    for (const FileFormat& format : fileFormats())
        if ((!feedsOnly || !format.name.isEmpty()) && format.extensions.contains(suffix))
            return &format;
    return nullptr;
}

// A feed's first bytes: a calendar or vCards say so on their first line.
const FileFormat* formatOfHead(QByteArray head)
{
    // White space goes first, so that a blank line before the opening line does not hide it, then
    // a UTF-8 byte-order mark.
    head = head.trimmed();
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    // Makes the comparison ignore case on the input's side only: "begin:vcalendar" becomes
    // "BEGIN:VCALENDAR". A format's firstLine therefore has to be in capitals to match, and short
    // enough to fit in the 64 bytes the callers pass.
    head = head.toUpper();
    for (const FileFormat& format : fileFormats())
        if (!format.firstLine.isEmpty() && head.startsWith(format.firstLine))
            return &format;
    return nullptr;
}

// Null means that neither name nor content told the format, which is no error: import then takes
// the fallback format. That is why a missing or unreadable file is not reported here.
const FileFormat* formatOf(const QString& path)
{
    // The name wins over the content, so a file whose suffix is known is not opened at this point.
    if (const FileFormat* format = formatOfSuffix(path, false))
        return format;
    // A feed saved without a telling name: its first line says.
    QFile file(path);
    // The isFile test keeps a directory from being opened; it ends in null like a file that cannot
    // be read.
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        return formatOfHead(file.read(64));
    return nullptr;
}

// What an address gave: its name's suffix, else its first bytes (a league list is JSON).
const FileFormat* formatOfFetched(const QUrl& url, const QByteArray& bytes)
{
    // Only the path of the address is looked at, so a query does not disturb the suffix:
    // "/fixtures.ics?v=2" still gives "ics". Formats that are not feeds are passed over, and such
    // an answer has to be recognised by its bytes.
    if (const FileFormat* format = formatOfSuffix(url.path(), true))
        return format;
    if (const FileFormat* format = formatOfHead(bytes.left(64)))
        return format;
    // Tried last, because the first character or so of an answer is a much weaker sign than a
    // calendar's or a card's opening line. If this fails too, import refuses the address; the
    // fallback format is not used for it as it is for a file.
    for (const FileFormat& format : fileFormats())
        if (!format.answerStart.isEmpty() && bytes.trimmed().startsWith(format.answerStart))
            return &format;
    return nullptr;
}

// "1.2 GB": a file's size as a supporter reads it.
QString sizeText(qint64 bytes)
{
    // Units are decimal, not powers of two: 2500000 bytes give "2.5 MB", 16000000 give "16.0" and
    // then "16 MB", and from 1000000000 on the figure is in GB, so 1200000000 give "1.2 GB".
    const bool giga = bytes >= 1000 * 1000 * 1000;
    QString n = QString::number(double(bytes) / (giga ? 1e9 : 1e6), 'f', 1);
    if (n.endsWith(QLatin1String(".0")))
        n.chop(2);
    return n + (giga ? QStringLiteral(" GB") : QStringLiteral(" MB"));
}

// The file opened for reading, refused at once when it is larger than limit.
void openBounded(QFile& file, qint64 limit, const char* what)
{
    // Existence and kind are tested before opening so that each case gets its own message instead
    // of the system's general one. On return the file is open at its start and belongs to the
    // caller, whose QFile closes it when it goes out of scope.
    const QString path = file.fileName();
    const QFileInfo source(path);
    if (!source.exists())
        throw AppError(err::CommandFailed, QStringLiteral("%1 does not exist.").arg(native(path)));
    if (!source.isFile())
        throw AppError(err::CommandFailed, QStringLiteral("%1 is not a file.").arg(native(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    // A file of exactly limit bytes passes. This looks at the size once, at opening; readWhole
    // tests again what it really read.
    if (file.size() > limit)
        throw AppError(err::CommandFailed,
                       QStringLiteral("nothing was imported from %1: it is %2, more than the %3 %4 may be.")
                           .arg(native(path), sizeText(file.size()), sizeText(limit), QLatin1String(what)));
}

// Returns the whole content, holding at most limit + 1 bytes of it in memory. With a limit of 100
// and a file that has grown to 150 bytes since it was opened, the read asks for min(100, 150) + 1
// = 101 bytes, and 101 is over the limit, so it is refused rather than cut short.
QByteArray readWhole(const QString& path, qint64 limit, const char* what)
{
    QFile file(path);
    openBounded(file, limit, what);
    // Read up to one byte past the bound: a file that grew since is still refused.
    QByteArray bytes = file.read(std::min(limit, file.size()) + 1);
    if (bytes.size() > limit)
        throw AppError(err::CommandFailed,
                       QStringLiteral("nothing was imported from %1: it is more than the %2 %3 may be.")
                           .arg(native(path), sizeText(limit), QLatin1String(what)));
    // QFile::read gives back what it got before an error, without saying so. Without this test the
    // first part of a damaged file would be imported as if it were the whole.
    if (file.error() != QFileDevice::NoError)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    return bytes;
}

// Used for matches that stop an import, hence stderr; skipped matches, which stop nothing, are
// listed on stdout by importFixtures. With 23 entries it prints 20 and then "... and 3 more."
void listPassed(const QList<formats::Passed>& passed)
{
    for (qsizetype i = 0; i < passed.size() && i < MostListed; ++i)
        say(stderr, QStringLiteral("  - %1: %2.").arg(passed[i].source, passed[i].reason));
    if (passed.size() > MostListed)
        say(stderr, QStringLiteral("  ... and %1 more.").arg(passed.size() - MostListed));
}

// What an update did, for the supporter: counts, and what a supporter must not miss
// (moves, postponements, their own typing kept, matches gone or deleted) always one a
// line; with explain every entry.
void reportUpdate(const teamfile::UpdateReport& r, const QString& from, bool fixtures, bool explain)
{
    // An entry list is shown when its kind must not be missed or when the user asked for
    // everything; otherwise the count printed by the next lambda stands alone.
    const auto list = [&](const QStringList& entries, bool always) {
        if (!always && !explain)
            return;
        for (const QString& e : entries)
            say(stdout, QStringLiteral("    %1").arg(e));
    };
    // A kind with no entries leaves no trace in the report. Three filled scores without explain
    // give the single line "Scores and scorers filled: 3."; three moved matches give the count and
    // the three matches below it, explain or not.
    const auto line = [&](const QStringList& entries, const QString& what, bool always) {
        if (entries.isEmpty())
            return;
        say(stdout, QStringLiteral("  %1: %2.").arg(what).arg(entries.size()));
        list(entries, always);
    };
    // The caller has already printed how many entries were added, so this line would only repeat
    // the number unless the entries themselves follow it.
    if (explain)
        line(r.added, QStringLiteral("Added"), false);
    line(r.moved, QStringLiteral("Moved to another date"), true);
    line(r.kickOffs, QStringLiteral("Kick-off times taken"), false);
    line(r.scores, fixtures ? QStringLiteral("Scores and scorers filled") : QStringLiteral("Cards taken"),
         false);
    line(r.postponed, QStringLiteral("Postponed (marked in the comments until a new date is given)"), true);
    line(r.changed,
         fixtures ? QStringLiteral("Opponent, venue or comments as the file now has them")
                  : QStringLiteral("Updated from their cards"),
         false);
    line(r.kept, QStringLiteral("Kept as you typed them"), true);
    line(r.adopted,
         fixtures ? QStringLiteral("Already in the diary before, now kept up to date from this file")
                  : QStringLiteral("Already in the phone list, now kept up to date from this file"),
         false);
    line(r.gone, QStringLiteral("No longer in %1, left as they are").arg(native(from)), true);
    line(r.deleted, QStringLiteral("Deleted by you, left out (--bring-back adds them again)"), true);
    line(r.broughtBack, QStringLiteral("Deleted before, added again"), true);
    for (const QString& step : r.upgraded)
        say(stdout, QStringLiteral("  The file was brought up to date first: %1").arg(step));
}

// Hands back Failed so that a caller can return its result directly; callers with a list to print
// ignore the result, print the list and return Failed themselves. The message promises that
// nothing was imported, so call it only before anything has been written.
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
        // Pairs each value with its PHONES field, which decides the limit, and with the word the
        // message uses for it. The first member is a reference into the card, so the array must
        // not outlive this turn of the loop.
        const struct
        {
            const std::optional<QString>& value;
            const char* field;
            const char* what;
        } parts[] = {{c.name, "NAME", "name"}, {c.number, "NUMBER", "number"}, {c.note, "CONTACT", "note"}};
        for (const auto& part : parts) {
            // An absent value needs no check, and fields the layout keeps as long text have no
            // limit here. The length is measured by formats::characters both in the test and in
            // the message, so the number shown is the one compared; a value of exactly
            // ShortTextLimit characters passes.
            if (part.value && !data::isLongTextField(QLatin1String(part.field)) &&
                formats::characters(*part.value) > data::ShortTextLimit)
                problems << QStringLiteral(
                                "Card %1: its %2 is %3 characters long, more than the %4 the phone "
                                "list holds.")
                                .arg(i + 1)
                                .arg(QLatin1String(part.what))
                                .arg(formats::characters(*part.value))
                                .arg(data::ShortTextLimit);
        }
    }
    return problems;
}

// A tnvdb built without libmdb names what it lacks before it tries to read an Access file.
void requireAccessSupport(formats::FileKind kind, const QString& path)
{
    // Only the two Jet kinds need the library. Other kinds pass through, and what becomes of them
    // is left to the reading that follows.
    if ((kind == formats::FileKind::Jet3 || kind == formats::FileKind::Jet4) &&
        !formats::builtWithAccessSupport())
        throw AppError(err::CommandFailed, formats::noAccessSupport(path));
}

// Without --into the new file must not exist yet.
void refuseExisting(const ImportJob& job)
{
    // QFileInfo::exists follows a symbolic link and is false when the link's target is missing.
    // The second test catches that dangling link, through which a new file would otherwise be
    // created wherever the link points. With --into the target is meant to exist, so nothing is
    // tested.
    if (!job.into && (QFileInfo(job.to).exists() || QFileInfo(job.to).isSymLink()))
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for "
                                      "the team database, or add to it with --into %1.")
                           .arg(native(job.to)));
}

} // namespace

// tnvdb import OLD.mdb NEW.mdb
int importAccess(const ImportJob& job)
{
    // This import knows only a new target and does not look at job.into or job.feed. Everything up
    // to writeImport only reads and plans, so each return or throw before that call leaves no new
    // file behind.
    const QString& from = job.from;
    const QString& to = job.to;
    // An empty path counts as not existing for QFileInfo, so it would slip through the next test
    // and fail only at writing.
    if (to.isEmpty())
        throw usageError(QStringLiteral("import needs a name for the new file; an empty one names no file."));
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file for the "
                           "team database.")
                .arg(native(to)));
    const formats::FileKind kind = formats::fileKind(from);
    if (kind == formats::FileKind::TeamDatabase)
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 is already a team database; there is nothing to convert.").arg(native(from)));
    // Has to come after the kind is known and before readAccessFile, so that a build without the
    // library says what it lacks instead of failing in the middle of reading.
    requireAccessSupport(kind, from);
    const formats::SourceData source =
        formats::readAccessFile(from, {data::fixturesLayout().name, data::phonesLayout().name});
    const teamfile::ImportPlan plan = teamfile::planImport(source);
    // Finding no known table is told apart from a failed read: the tables that are there get
    // named, which helps when the wrong file was given.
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
    // One value that is too long stops the whole import. All of them are listed together, so that
    // the old file can be mended in one go and not one value per attempt.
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
    teamfile::writeImport(plan, to);
    say(stdout, QStringLiteral("Imported %1 (%2) into the new team database %3:")
                    .arg(native(from), formats::fileKindName(kind), native(to)));
    for (const QString& line : teamfile::importReport(plan))
        say(stdout, QStringLiteral("  %1").arg(line));
    return 0;
}

// tnvdb import FILE.csv NEW.mdb, or FILE.csv --into EXISTING.mdb.
int importCsv(const ImportJob& job)
{
    refuseExisting(job);
    const QString& from = job.from;
    const QString& to = job.to;
    const QFileInfo source(from);
    if (!source.exists())
        throw AppError(err::CommandFailed, QStringLiteral("%1 does not exist.").arg(native(from)));
    if (!source.isFile())
        throw AppError(err::CommandFailed, QStringLiteral("%1 is not a file.").arg(native(from)));
    // Read, checked and written row by row, in one transaction: all or none.
    const teamfile::CsvImportResult plan = teamfile::importCsvFile(from, to, job.into);
    // By now importCsvFile has run to its end. Problems here mean that its transaction kept
    // nothing, which is what allows the message to say so, for a new target and an existing one
    // alike.
    if (!plan.problems.isEmpty()) {
        say(stderr, QStringLiteral("tnvdb: nothing was imported from %1:").arg(native(from)));
        for (const QString& problem : plan.problems)
            say(stderr, QStringLiteral("  - %1").arg(problem));
        return Failed;
    }
    const QString rows = QStringLiteral("%1 %2").arg(plan.rows).arg(plan.rows == 1 ? QStringLiteral("row")
                                                                                   : QStringLiteral("rows"));
    if (!job.into)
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

namespace {

// The calendar read as it streams, from the file or from the bytes an address gave: only
// the team's rows are kept.
formats::FixtureRead calendarFixturesOf(const QString& from, const std::optional<QByteArray>& bytes,
                                        const QStringList& teams)
{
    // Both devices are declared here because the reader works through a plain QIODevice pointer,
    // and the one it points to must live until reading is over. With bytes from an address the
    // file is never opened, and from serves only as a name in messages.
    QFile file(from);
    QBuffer buffer;
    QIODevice* in = &file;
    if (bytes) {
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        in = &buffer;
    } else {
        openBounded(file, formats::CalendarFileLimit, "a calendar");
    }
    formats::CalendarFixtureReader reader(teams, native(from));
    // The computer's time zone is handed over for events in UTC when the calendar names no zone of
    // its own. Each event goes straight to the fixture reader and is not collected here, which
    // keeps memory small for a large calendar.
    QString problem = formats::readCalendarEvents(*in, QTimeZone::systemTimeZone(),
                                                  [&](formats::CalendarEvent&& e) { reader.add(e); });
    // To the parser a failed read looks like the end of the file, so a calendar cut off by a disk
    // error could seem complete. The file's own error state tells the two apart. Bytes from an
    // address are already in memory and need no such test.
    if (problem.isEmpty() && !bytes && file.error() != QFileDevice::NoError)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(from), file.errorString()));
    // Must come after the last event. A problem found by the parser travels along in the result,
    // and importFixtures tests it before anything else.
    return reader.finish(problem);
}

// What a calendar or a league's season gave, into a new team database at job.to or, with
// job.into, the existing one there, updated in place; word is what the file calls a match.
int importFixtures(const ImportJob& job, const formats::FixtureRead& read, const QString& word)
{
    // Problems are dealt with from the widest to the narrowest: a file that cannot be read as a
    // whole, then single matches that cannot become fixtures, and only then the write. Both of the
    // first two end the import with the database untouched.
    const QString& from = job.from;
    const QString& to = job.to;
    const teamfile::Feed& feed = job.feed;
    const bool into = job.into, explain = job.explain, bringBack = job.bringBack;
    const QString team = job.teams.join(QStringLiteral(" or "));
    if (!read.problem.isEmpty())
        return refuse(from, read.problem);
    // A refused match is one of the team's that cannot be stored, and a single one stops the
    // import. A skipped match is left out while the rest goes in; those are only counted at the
    // end.
    if (!read.refused.isEmpty()) {
        refuse(from,
               QStringLiteral("%1 of %2 cannot become %3:")
                   .arg(plural(read.refused.size(), "match", "matches"), team,
                        read.refused.size() == 1 ? QStringLiteral("a fixture") : QStringLiteral("fixtures")));
        listPassed(read.refused);
        return Failed;
    }
    // A league list whose season is a calendar year ("Brasileirão 2020") tells when the
    // club's season starts, unless the file already keeps that.
    const std::optional<formats::SeasonStart> seasonStart = read.seasonStart;
    // Shared by both branches, which call it on different conditions: a new database takes the
    // league's season start whenever there is one, an existing one only when updateFixturesIn says
    // so. The name comes from the file, so it goes through printable before it reaches the
    // terminal.
    const auto saySeason = [&] {
        say(stdout,
            QStringLiteral("  The league's season \"%1\" is a calendar year: the seasons of %2 now start "
                           "on 1 January (tnvdb summary --season-starts DD/MM changes it).")
                .arg(formats::printable(read.seasonName), native(to)));
    };
    if (!into) {
        const teamfile::UpdateReport r = teamfile::writeNewFixtures(read.fixtures, to, feed, seasonStart);
        say(stdout, QStringLiteral("Imported %1 of %2 into the new team database %3.")
                        .arg(plural(r.added.size(), "fixture", "fixtures"), native(from), native(to)));
        // reportUpdate is not called for a new database, where nothing can have moved, been kept
        // or been deleted. Postponed matches are the exception worth naming, so they are listed
        // here.
        if (!r.postponed.isEmpty()) {
            say(stdout, QStringLiteral("  Postponed (marked in the comments until a new date is given): %1.")
                            .arg(r.postponed.size()));
            for (const QString& p : r.postponed)
                say(stdout, QStringLiteral("    %1").arg(p));
        }
        if (seasonStart)
            saySeason();
    } else {
        // Set by updateFixturesIn through the pointer. True means that the league's season start
        // was stored, not that an earlier one was left in place: the sentence printed for it says
        // the seasons now start on 1 January.
        bool seasonStartKept = false;
        const teamfile::UpdateReport r =
            teamfile::updateFixturesIn(to, read.fixtures, feed, bringBack, seasonStart, &seasonStartKept);
        say(stdout, QStringLiteral("Added %1 of %2 to the FIXTURES table of %3, which now holds %4.")
                        .arg(plural(r.added.size(), "fixture", "fixtures"), native(from), native(to))
                        .arg(r.total));
        if (r.unchanged > 0)
            say(stdout,
                QStringLiteral("  %1 already in the diary with nothing new from the file, left as %2.")
                    .arg(r.unchanged)
                    .arg(r.unchanged == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
        reportUpdate(r, from, true, explain);
        if (seasonStartKept)
            saySeason();
    }
    // At most five names are shown, so of eight the last three are not mentioned. They are a hint
    // for a club that the file writes in more than one way, and do not affect the result.
    if (!read.otherNames.isEmpty()) {
        QStringList quoted;
        for (const QString& name : read.otherNames.mid(0, 5))
            quoted << QLatin1Char('"') + formats::printable(name) + QLatin1Char('"');
        say(stdout,
            QStringLiteral("  The file also names %1, left out; if that is %2 too, give each name with "
                           "--team (--team NAME --team OTHER).")
                .arg(quoted.join(QStringLiteral(", ")), team));
    }
    if (!read.skipped.isEmpty()) {
        // The word decides its own plural: 1 gives "1 event", 3 give "3 events", and with "match"
        // 3 give "3 matches".
        say(stdout,
            QStringLiteral("  %1 %2 skipped: not a match of %3 that can be played.")
                .arg(read.skipped.size())
                .arg(read.skipped.size() == 1 ? word
                                              : word + (word == QLatin1String("match") ? QStringLiteral("es")
                                                                                       : QStringLiteral("s")))
                .arg(team));
        if (explain)
            for (const formats::Passed& p : read.skipped)
                say(stdout, QStringLiteral("    %1: %2.").arg(p.source, p.reason));
        else
            say(stdout, QStringLiteral("  Run with --explain to list them."));
    }
    return 0;
}

} // namespace

// The copy of a feed (the bytes an address gave, or else the file job.from, read within its
// bound) into a new team database or the existing one; job.from names it in messages.
int importCalendar(const ImportJob& job)
{
    // Comes before reading, so that a taken file name is reported at once and not after a long
    // calendar has been parsed.
    refuseExisting(job);
    return importFixtures(job, calendarFixturesOf(job.from, job.bytes, job.teams), QStringLiteral("event"));
}

int importLeague(const ImportJob& job)
{
    refuseExisting(job);
    // Unlike a calendar, a season is parsed from one block of bytes, so a file is read whole
    // within its limit. Bytes already fetched from an address are taken as they are, without that
    // file limit.
    const QByteArray bytes =
        job.bytes ? *job.bytes : readWhole(job.from, formats::FootballJsonFileLimit, "a league's season");
    return importFixtures(job, formats::footballJsonFixtures(bytes, job.teams, native(job.from)),
                          QStringLiteral("match"));
}

int importCards(const ImportJob& job)
{
    refuseExisting(job);
    const QString& from = job.from;
    const QString& to = job.to;
    const teamfile::Feed& feed = job.feed;
    const bool explain = job.explain;
    const std::optional<QByteArray>& bytes = job.bytes;
    // The cards are parsed completely before anything is decided, and there is no team to filter
    // by: every contact that was read goes on to the checks and then to the write.
    const formats::VCardRead read =
        formats::readVCards(bytes ? *bytes : readWhole(from, formats::VCardFileLimit, "an address book"));
    // Faults of the vCard text and values too long for the phone list are joined, so both show up
    // in one run. Any of them stops the import before the database is touched; a note already cut
    // to fit is not a problem but is reported by tell.
    QStringList problems = read.problems + contactProblems(read.contacts);
    if (!problems.isEmpty()) {
        refuse(from, QStringLiteral("it is not vCards as phones write them:"));
        for (qsizetype i = 0; i < problems.size() && i < MostListed; ++i)
            say(stderr, QStringLiteral("  - %1").arg(problems[i]));
        return Failed;
    }
    // Nothing is lost without a word: cut notes and empty cards are counted, and listed
    // with --explain.
    const auto tell = [&](const QStringList& lines, const QString& what) {
        if (lines.isEmpty())
            return;
        say(stdout, QStringLiteral("  %1 %2.").arg(lines.size()).arg(what));
        if (explain)
            for (const QString& line : lines)
                say(stdout, QStringLiteral("    %1.").arg(line));
        else
            say(stdout, QStringLiteral("  Run with --explain to list them."));
    };
    // Held back as a lambda because these lines belong under the headline, which differs between a
    // new database and an existing one and needs the result of the write first.
    const auto report = [&] {
        tell(read.cut, read.cut.size() == 1 ? QStringLiteral("card's note was cut to fit the phone list")
                                            : QStringLiteral("cards' notes were cut to fit the phone list"));
        tell(read.skipped, read.skipped.size() == 1 ? QStringLiteral("card was skipped: nothing to take")
                                                    : QStringLiteral("cards were skipped: nothing to take"));
    };
    if (!job.into) {
        const teamfile::UpdateReport r = teamfile::writeNewPhones(read.contacts, to, feed);
        say(stdout,
            QStringLiteral("Imported %1 of %2 into the new team database %3.")
                .arg(plural(r.added.size(), "phone entry", "phone entries"), native(from), native(to)));
        report();
    } else {
        const teamfile::UpdateReport r = teamfile::updatePhonesIn(to, read.contacts, feed, job.bringBack);
        say(stdout, QStringLiteral("Added %1 of %2 to the PHONES table of %3, which now holds %4.")
                        .arg(plural(r.added.size(), "phone entry", "phone entries"), native(from), native(to))
                        .arg(r.total));
        if (r.unchanged > 0)
            say(stdout, QStringLiteral("  %1 already in the phone list (same name and number, or the same "
                                       "card), left as %2.")
                            .arg(r.unchanged)
                            .arg(r.unchanged == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
        report();
        // The false chooses the wording for cards in place of that for fixtures. It follows report
        // so that what was cut or skipped in the file comes before what changed in the database.
        reportUpdate(r, from, false, explain);
    }
    return 0;
}

namespace {

// The format that nothing tells, with --into or without.
const FileFormat& fallbackFormat(bool into)
{
    // The first entry marked for the case wins. The table must mark at least one for each of the
    // two cases, since reaching the end is undefined behaviour and not an error message. Callers
    // keep the address of the result, so the table has to outlive the import.
    for (const FileFormat& format : fileFormats())
        if (into ? format.intoFallback : format.fallback)
            return format;
    Q_UNREACHABLE();
}

// Decides once what the file holds and which import it takes, checks that the options
// go with it, and calls that import.
int import(const Invocation& in)
{
    // The checks run in a fixed order: first those on the options alone, then the choice of
    // format, then whether the options suit that format. Only after all of them is a job built, so
    // the import functions can rely on, for example, a team being given for fixtures.
    const QStringList files = in.arguments();
    const QString into = in.value(QStringLiteral("into"));
    const QStringList teams = in.values(QStringLiteral("team"));
    const QString team = teams.join(QStringLiteral(" or "));
    // Whether the option was given is kept apart from its value. Judged by the value alone, --into
    // with an empty name would look like no --into at all, and the import would go on to make a
    // new file.
    const bool intoSet = in.isSet(QStringLiteral("into"));
    const bool explain = in.isSet(QStringLiteral("explain"));
    const bool bringBack = in.isSet(QStringLiteral("bring-back"));
    if (intoSet && into.isEmpty())
        throw usageError(QStringLiteral("--into takes the team database to add to: tnvdb import FILE.csv "
                                        "--into TEAM_DB.mdb"));
    // A null QString compares equal to an empty one, so this finds an empty name even among good
    // ones, as in --team "Town" --team "". The joined text in team would not be empty there and
    // could not show it.
    if (in.isSet(QStringLiteral("team")) && teams.contains(QString()))
        throw usageError(QStringLiteral("--team takes the club's name as the file writes it, such as "
                                        "--team \"Thornbury Newtown\"."));
    if (files.isEmpty() || files.first().isEmpty())
        throw usageError(
            QStringLiteral("import takes the file to import: tnvdb import OLD.mdb NEW.mdb, tnvdb "
                           "import FILE.csv --into TEAM_DB.mdb"));
    const QString from = files.first();

    // An address is read whole into memory, within a bound, and imported as a file would be.
    std::optional<net::Fetched> fetched;
    if (isAddress(from)) {
        const QUrl url = addressOf(from);
        fetched = fetchAddress(from);
        if (!formatOfFetched(url, fetched->body))
            return refuse(
                from, QStringLiteral("what it holds is not a calendar, a league's season in football.json "
                                     "or vCards."));
    }
    const FileFormat* format = fetched ? formatOfFetched(QUrl(from), fetched->body) : formatOf(from);
    // The fallback for a new file is taken first even with --into. If it cannot add to a database,
    // the next test looks at the file's kind: an unknown kind is taken as CSV, while a recognised
    // database leaves format null and ends in the usage error that names its kind.
    if (!format)
        format = &fallbackFormat(false);
    // A file --into cannot add from is read as CSV when it is no database at all.
    if (intoSet && !format->into)
        format = formats::fileKind(from) == formats::FileKind::Unknown ? &fallbackFormat(true) : nullptr;
    if (!format)
        throw usageError(QStringLiteral("--into adds rows from a CSV file, a calendar, a league's season or "
                                        "vCards; %1 is %2. Import it into a new file, then export and import "
                                        "its tables as CSV.")
                             .arg(native(from), formats::fileKindName(formats::fileKind(from))));
    // The tests on the team overlap on purpose of wording: phone entries with --team get their own
    // message first, fixtures without --team are told what is needed, and the last of the three
    // catches --team with whatever format is left, such as one whose content is not known to be
    // fixtures.
    const bool fixtures = format->holds == Holds::Fixtures;
    if (format->holds == Holds::Phones && !team.isEmpty())
        throw usageError(QStringLiteral("--team is for fixtures; %1 holds phone entries.").arg(native(from)));
    if (fixtures && team.isEmpty())
        throw usageError(
            QStringLiteral("import of fixtures from %1 needs --team NAME: the club whose matches "
                           "to take, as the file names it.")
                .arg(native(from)));
    if (!team.isEmpty() && !fixtures)
        throw usageError(QStringLiteral("--team goes with a calendar or a league's season; %1 is neither.")
                             .arg(native(from)));
    if (explain && !format->explain)
        throw usageError(QStringLiteral("--explain goes with a calendar, a league's season or vCards; %1 is "
                                        "none of them.")
                             .arg(native(from)));
    // A new database has no deleted entries to bring back, so the option makes sense only with
    // --into, and only for formats that support it.
    if (bringBack && (!intoSet || !format->bringBack))
        throw usageError(
            QStringLiteral("--bring-back goes with --into and a calendar, a league's season or "
                           "vCards: it adds again the entries you deleted from the team database."));
    // An empty second name would pass the count below, since two arguments were given.
    if (files.size() == 2 && !intoSet && files.last().isEmpty())
        throw usageError(QStringLiteral("import needs a name for the new file; an empty one names no file."));
    // With --into the target is in the option, so one argument is right; without it two are.
    // FILE.csv NEW.mdb --into TEAM_DB.mdb has two where one is due and is refused, so there is
    // never a doubt about the target. A format may bring its own wording for this.
    if (files.size() != (intoSet ? 1 : 2)) {
        if (!format->wrongCount.isEmpty())
            throw usageError(format->wrongCount);
        throw usageError(
            QStringLiteral("import takes the file and a new team database, or the file and --into "
                           "an existing one: tnvdb import FILE.csv NEW.mdb, tnvdb import "
                           "FILE.csv --into TEAM_DB.mdb"));
    }
    // The values go in by position, in the same order as in updateFromFeed: source, bytes, feed,
    // teams, target, then into, explain and bring-back. Bytes and feed start empty; a format
    // without a feed name, such as plain CSV, leaves them so.
    ImportJob job{from, {}, {}, teams, intoSet ? into : files.last(), intoSet, explain, bringBack};
    // A feed is remembered by its file's absolute path, or by its address as read
    // (webcal:// as https://) with the answer's validators, for tnvdb refresh.
    if (!format->name.isEmpty()) {
        // The absolute path lets a refresh find the file from another working directory, while
        // job.from stays as typed for the messages. The team is stored as one text, "Town or Town
        // FC" for two names, and updateFromFeed splits it again; phone feeds store none.
        job.feed = {fetched ? feedAddress(from) : QFileInfo(from).absoluteFilePath(), format->name,
                    format->holds == Holds::Phones ? QString() : team};
        if (fetched) {
            // The validators are stored with the feed so that a later request can ask whether the
            // content has changed. With bytes set, the import function works from memory and does
            // not try to open the address as a file.
            job.feed.remote = true;
            job.feed.etag = QString::fromLatin1(fetched->validators.etag);
            job.feed.lastModified = QString::fromLatin1(fetched->validators.lastModified);
            job.bytes = fetched->body;
        }
    }
    return format->import(job);
}

} // namespace

// Runs the import of a remembered feed again without the option checks of import, so into must
// name an existing database. The source is not opened, since bytes already hold its content and
// shown only names it in messages. The feed is passed on unchanged: a caller with new validators
// has to put them in beforehand.
int updateFromFeed(const QString& shown, const QByteArray& bytes, const teamfile::Feed& feed,
                   const QString& into)
{
    const FileFormat* format = formatNamed(feed.kind);
    // The kind comes from the database and not from this program, so it may be unknown here. That
    // is an error and not a case for the fallback format, which would read the bytes as something
    // else.
    if (!format || !format->import)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is remembered as a feed of a kind this tnvdb does not read (%2).")
                           .arg(native(shown), feed.kind));
    // The club as the import was given it: each --team name, joined by " or ".
    const QStringList teams =
        feed.team.isEmpty() ? QStringList() : feed.team.split(QStringLiteral(" or "), Qt::SkipEmptyParts);
    // The last three values mean into, no explain and no bring-back: a refresh updates in place,
    // and entries the user deleted stay out.
    return format->import({shown, bytes, feed, teams, into, true, false, false});
}

// The option names in this text are the very strings import looks up, so a name changed here has
// to change there too. The same holds for limits quoted in the help, such as 16 MB for an address,
// which are plain text and do not follow the constants.
const Command& importCommand()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and every caller sees the same object.
    static const Command command{
        QStringLiteral("import"),
        QStringLiteral("bring fixtures and phone entries in from another file"),
        {{QStringLiteral("OLD.mdb NEW.mdb"),
          QStringLiteral("bring the FIXTURES and PHONES tables of an old Access "
                         "(Jet 3 or Jet 4) file over into a new team database")},
         {QStringLiteral("FILE.csv NEW.mdb"),
          QStringLiteral("bring fixtures or phone entries from a CSV file into a new team database")},
         {QStringLiteral("FILE.csv --into TEAM_DB.mdb"),
          QStringLiteral("add them to an existing team database, all or none")},
         {QStringLiteral("FIXTURES.ics --team NAME NEW.mdb"),
          QStringLiteral(
              "the matches of the club NAME from a calendar (iCalendar) or a league's season in "
              "football.json (SEASON.json), into a new team database or, with --into, an existing "
              "one, where a later copy of the same file updates the fixtures it made (see below)")},
         {QStringLiteral("https://.../FIXTURES.ics --team NAME --into TEAM_DB.mdb"),
          QStringLiteral(
              "the same from the club's address (https://, or webcal:// read as https): read whole "
              "into memory, up to 16 MB, with the system's certificates; a login the server asks "
              "for comes from the desktop's keyring or ~/.netrc (mode 0600); tnvdb refresh reads it "
              "again")},
         {QStringLiteral("PHONES.vcf NEW.mdb"),
          QStringLiteral(
              "phone entries from vCards (3.0 or 4.0), into a new team database or, with --into, an "
              "existing one")}},
        {{QStringLiteral("into"), QStringLiteral("TEAM_DB.mdb"),
          QStringLiteral("add to this existing team database instead of making a new one")},
         {QStringLiteral("team"), QStringLiteral("NAME"),
          QStringLiteral("the club whose matches to take from a calendar or a league's season, as the file "
                         "names it; given twice or more, every name is the club's (a file that writes it two "
                         "ways)"),
          true},
         {QStringLiteral("explain"),
          {},
          QStringLiteral("list the events of a calendar or a league's season that were skipped, each "
                         "fixture or entry added, moved or filled, and the vCards skipped or whose notes "
                         "were cut")},
         {QStringLiteral("bring-back"),
          {},
          QStringLiteral("with --into: add again the fixtures and entries of the file that you deleted (left "
                         "out otherwise)")}},
        {QStringLiteral("What the file holds is told by its name (.mdb, .csv, .ics, .json, .vcf) or, failing "
                        "that, by its first line. Without --into the new file must not exist."),
         QStringLiteral(
             "import of a CSV file: its first line names the fields of FIXTURES or of PHONES, in\n"
             "any order and case; a field it leaves out is Null, and so is an empty unquoted value\n"
             "(\"\" is the empty text). A byte-order mark at the start is skipped. Every value is\n"
             "checked before anything is written; on any problem nothing is, and the row and field\n"
             "are named. Values are taken as they stand: the quote that export --spreadsheet puts\n"
             "in front stays part of the value (import says how many it saw), so import a plain\n"
             "export to get the same rows back.\n"),
         QStringLiteral(
             "A calendar event's summary such as \"Home v Away\", \"Home vs Away\", \"Home - Away\", "
             "\"Home 2-1 Away\" or \"Home v Away (FA Cup)\" becomes a fixture: H when the club is "
             "named first, A otherwise, the score from its side, the competition and the place in "
             "the comments; a score after each name (\"Liverpool (0) v Spurs (0)\"), bracketed details "
             "and \"at GROUND\" go into the comments, never into a name, and a postponement (\"- "
             "POSTPONED\") marks the match postponed. A start with a "
             "time zone is taken on that zone's clock; one in UTC in "
             "the calendar's own zone, or else the computer's; an all-day start as it stands. "
             "A kick-off time goes into DATE after the date (\"14/09/2025 12:00\"); 00:00 or none "
             "leaves the date alone. Everything is checked first: on any problem nothing is "
             "written, and the event is named."),
         QStringLiteral(
             "With --into, each fixture remembers the event (its UID) or the league's match it came "
             "from, and a later copy of the same file updates it in place: a moved match moves, a "
             "new kick-off time, a score and scorers fill the fields that are empty or still hold "
             "what the import wrote; what you typed since is kept and named. A cancelled or "
             "postponed match is marked so in its comments and keeps its date until the file gives "
             "a new one; a match gone from the file, and one you deleted, are left alone and named. "
             "Importing the same copy twice changes nothing."),
         QStringLiteral("vCards give the name, the preferred number (or the first) and the note, with any "
                        "other numbers added to the note. An Access file needs a tnvdb built with libmdb "
                        "(Debian package mdbtools-dev); without it, tnvdb says so and writes nothing.")},
        import,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
