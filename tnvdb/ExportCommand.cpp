/*
 * Writes a team database's contents to standard output as CSV, iCalendar or vCards, and a table of
 * an Access file as CSV. exportCommandRun reads the switches against the fileFormats() table,
 * chooses one entry, checks the options and the number of files, and calls the entry's exportRun,
 * which is one of the three functions above it. Those functions index files without checking, so
 * they rely on that order. Data goes out through writeOut, while notes go to standard error and so
 * stay out of it.
 */
#include "core/AppError.h"
#include "formats/AccessFile.h"
#include "formats/Calendar.h"
#include "formats/Csv.h"
#include "formats/VCard.h"
#include "teamfile/CsvImport.h"
#include "teamfile/FormatImport.h"
#include "tnvdb/Command.h"
#include "tnvdb/FileFormats.h"

#include <QDateTime>
#include <QTimeZone>

namespace tnv::tnvdb {

using formats::CsvFor;
using formats::FileKind;

// tnvdb export [--spreadsheet] FILE TABLE: a team database's table, or an Access file's.
int exportTable(const QStringList& files, const Invocation& in)
{
    // Both elements exist because this format's exportFiles is 2 and exportCommandRun has compared
    // the count.
    const QString& path = files[0];
    const QString& table = files[1];
    const CsvFor reader = in.isSet(QStringLiteral("spreadsheet")) ? CsvFor::Spreadsheet : CsvFor::Programs;
    if (const QString problem = formats::fileProblem(path); !problem.isEmpty())
        throw AppError(err::CommandFailed, problem);
    const FileKind kind = formats::fileKind(path);
    if (kind == FileKind::TeamDatabase) {
        // The table arrives in pieces and each is written as it comes; writeOut throws when a
        // piece does not get there.
        teamfile::writeTeamTableCsv(
            path, table, reader, [](const QByteArray& piece) { writeOut(piece, QStringLiteral("The CSV")); });
        return Succeeded;
    }
    if (kind == FileKind::Unknown)
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 is not an Access database file, nor a team database.").arg(native(path)));
    // Tested before the Access reader is called, so that the user hears about the build and not
    // about a failed read.
    if ((kind == FileKind::Jet3 || kind == FileKind::Jet4) && !formats::builtWithAccessSupport())
        throw AppError(err::CommandFailed, formats::noAccessSupport(path));
    // Everything is read before the first byte goes out, so a failure leaves no half table.
    QStringList notes;
    const QByteArray csv = formats::accessTableCsv(path, table, reader, &notes);
    for (const QString& note : notes)
        say(stderr, QStringLiteral("tnvdb: note: %1").arg(note));
    writeOut(csv, QStringLiteral("The CSV"));
    return Succeeded;
}

// tnvdb export --ics [--team NAME] TEAM_DB.mdb: written event by event as the rows are
// read, so that the memory it takes does not grow with the diary.
int exportCalendar(const QStringList& files, const Invocation& in)
{
    const QString& path = files.first();
    // An option not given has an empty value, and simplified() also reduces a value of blanks to
    // nothing, so one isEmpty() test below decides whether the name is TNV.
    const QString team = in.value(QStringLiteral("team")).simplified();
    requireTeamDatabase(path);
    const formats::CalendarWriter writer(team.isEmpty() ? QStringLiteral("TNV") : team,
                                         QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
    const QString what = QStringLiteral("The calendar");
    QByteArray pending = writer.begin();
    QStringList outside;
    // Each fixture handed over ends in one of three ways: an event to append, no event with a
    // reason to report at the end, or no event and no reason, which passes in silence. problem is
    // declared inside the function so that one fixture's reason cannot be reported again for the
    // next.
    const qsizetype leftOut =
        teamfile::forEachDiaryFixture(path, [&](const formats::Fixture& f, const formats::EventStamp& stamp) {
            QString problem;
            if (const std::optional<QByteArray> event = writer.event(f, stamp, &problem))
                pending += *event;
            else if (!problem.isEmpty())
                outside << problem;
            // Events are gathered so that not each one costs a write. With 65,500 bytes pending, a
            // 500-byte event makes 66,000, which is above 65,536, so all 66,000 go out and the
            // buffer starts empty again.
            if (pending.size() > 64 * 1024) {
                writeOut(pending, what);
                pending.clear();
            }
        });
    // Runs for an empty diary too, which then gives a calendar with its beginning and end and no
    // events.
    writeOut(pending + writer.end(), what);
    if (leftOut > 0)
        say(stderr, QStringLiteral("tnvdb: note: %1 without a date that is one, or without an opponent, "
                                   "%2 left out of the calendar.")
                        .arg(plural(leftOut, "fixture", "fixtures"))
                        .arg(leftOut == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    for (const QString& p : outside)
        say(stderr, QStringLiteral("tnvdb: note: left out of the calendar: %1.").arg(p));
    return Succeeded;
}

// tnvdb export --vcard [--vcard-version 4.0] TEAM_DB.mdb
int exportCards(const QStringList& files, const Invocation& in)
{
    const QString& path = files.first();
    // Any value but 4.0 means 3.0, the empty value of an option not given included; versionProblem
    // has already refused other versions.
    const formats::VCardVersion version = in.value(QStringLiteral("vcard-version")) == QLatin1String("4.0")
                                              ? formats::VCardVersion::V40
                                              : formats::VCardVersion::V30;
    requireTeamDatabase(path);
    writeOut(formats::writeVCards(teamfile::readPhoneEntries(path), version), QStringLiteral("The vCards"));
    return Succeeded;
}

namespace {

// Decides once which export this is, from the switches the formats declare, checks that
// the options go with it, and calls it.
int exportCommandRun(const Invocation& in)
{
    const QStringList args = in.arguments();
    // The format whose switch is given, or else the one that has none.
    const FileFormat* chosen = nullptr;
    // Points into the static table, so it stays valid after the loop. The loop variable has to be
    // a reference for that: the address of a copy would not last.
    const FileFormat* plain = nullptr;
    QStringList switches; // "--ics"
    // Counts the switches given, since chosen keeps just the last one in table order and could not
    // show that two were asked for.
    qsizetype given = 0;
    for (const FileFormat& format : fileFormats()) {
        if (!format.exportRun)
            continue;
        if (format.exportSwitch.isEmpty()) {
            plain = &format;
            continue;
        }
        switches << QStringLiteral("--") + format.exportSwitch;
        if (in.isSet(format.exportSwitch)) {
            ++given;
            chosen = &format;
        }
    }
    // The table holds --vcard before --ics; sorted, the message below reads "--ics or --vcard".
    switches.sort();
    if (!chosen)
        chosen = plain;
    const QString chosenSwitch =
        chosen->exportSwitch.isEmpty() ? QString() : QStringLiteral("--") + chosen->exportSwitch;
    // Each format's options, in the table's order: one of a switch's goes only with that
    // switch; one of the plain export's with no switch, which must be one at most by then.
    for (const FileFormat& format : fileFormats()) {
        if (!format.exportRun)
            continue;
        // Tested inside the loop so that a bad --vcard-version is reported ahead of two switches
        // given together, as --vcard's entry precedes the plain one. Past this point at most one
        // switch is set.
        if (format.exportSwitch.isEmpty() && given > 1)
            throw usageError(
                QStringLiteral("export takes %1, not both.").arg(switches.join(QStringLiteral(" or "))));
        // With --ics alone, given is 1: the plain entry is not asked for, so --spreadsheet is
        // misplaced, while --team goes on to its value check. With no switch, given is 0 and only
        // the plain entry is asked for.
        const bool asked = format.exportSwitch.isEmpty() ? given == 0 : in.isSet(format.exportSwitch);
        for (const ExportOption& option : format.exportOptions) {
            if (!in.isSet(option.name))
                continue;
            if (!asked)
                throw usageError(option.misplaced(chosenSwitch));
            // A switch such as --spreadsheet has no value to judge, so its problem pointer is null
            // and must be tested before the call.
            if (option.problem)
                if (const QString problem = option.problem(in.value(option.name)); !problem.isEmpty())
                    throw usageError(problem);
        }
    }
    // export --ics FILE TABLE has two arguments against an exportFiles of 1 and is refused here.
    // The export functions index files on the strength of this test.
    if (args.size() != chosen->exportFiles)
        throw usageError(chosen->exportWrongCount);
    return chosen->exportRun(args, in);
}

} // namespace

const Command& exportCommand()
{
    // A switch or option named in fileFormats() for export has to be among these options as well,
    // because isSet() is false for a name the parser does not know. Work::Output makes export exit
    // with 1 when its output cannot be written.
    static const Command command{
        QStringLiteral("export"),
        QStringLiteral("write a table, the diary or the phone list to standard output"),
        {{QStringLiteral("FILE TABLE"),
          QStringLiteral("write one table of a team database or of an Access file "
                         "to standard output as CSV (UTF-8)")},
         {QStringLiteral("--spreadsheet FILE TABLE"),
          QStringLiteral("the same, safe to open in a spreadsheet (see below)")},
         {QStringLiteral("--ics [--team NAME] FILE"),
          QStringLiteral("the fixtures as a calendar (iCalendar) on standard output")},
         {QStringLiteral("--vcard [--vcard-version 4.0] FILE"),
          QStringLiteral("the phone list as vCards (3.0 unless 4.0 is asked for) on standard output")}},
        {{QStringLiteral("spreadsheet"),
          {},
          QStringLiteral("CSV for a spreadsheet: a byte-order mark, formulas "
                         "defused")},
         {QStringLiteral("ics"), {}, QStringLiteral("the fixtures as a calendar")},
         {QStringLiteral("team"), QStringLiteral("NAME"),
          QStringLiteral("the club's name in the calendar's events (TNV unless given)")},
         {QStringLiteral("vcard"), {}, QStringLiteral("the phone list as vCards")},
         {QStringLiteral("vcard-version"), QStringLiteral("VERSION"),
          QStringLiteral("3.0 (the default: what phones and CardDAV servers read) or 4.0")}},
        {QStringLiteral(
             "Values become text as the program shows them: numbers as their digits, dates as\n"
             "dd/mm/yyyy followed by hh:mm:ss when the time of day is not midnight, Yes/No fields\n"
             "as True or False, currency as plain digits (12.5), Null as an empty CSV field.\n"
             "Pictures and other binary values are left out, with a note. Records end with CR LF.\n"),
         QStringLiteral(
             "Plain export writes every value exactly as stored: use it for another program, to\n"
             "keep the rows, or to bring them back with tnvdb import. export --spreadsheet is for\n"
             "opening the file in a spreadsheet (LibreOffice Calc, Excel): it begins with a UTF-8\n"
             "byte-order mark, so that accents come out right, and puts a single quote before any\n"
             "value that begins with =, +, -, @ (or their full-width forms), also after blanks,\n"
             "or with a tab, a carriage return or another control character, so that the\n"
             "spreadsheet never runs a value as a formula; a value holding a ; is quoted. A phone\n"
             "number such as +44 1632 960418 or a score such as -1 then shows as '+44 1632 960418\n"
             "or '-1: that is intended.\n"),
         QStringLiteral(
             "export --ics writes one event per fixture with a date, \"TNV v OPPONENT\" at home "
             "and \"OPPONENT v TNV\" away, with the score once played and the scorers and comments "
             "in the description: a timed event of two hours on this computer's clock (with its "
             "time zone) when DATE holds a kick-off time, an all-day event otherwise. Each fixture "
             "keeps its event's UID, unique to this file, and its SEQUENCE counts the fixture's "
             "changes, so a calendar that imports a later export updates its events. A date after "
             "the year 9999 is named and left out. export --vcard writes each entry's UID, its "
             "name (or its number, when it has no name), the number exactly as typed and the "
             "contact as the note; a card that comes back with its UID updates its entry.")},
        exportCommandRun,
        Work::Output};
    return command;
}

} // namespace tnv::tnvdb
