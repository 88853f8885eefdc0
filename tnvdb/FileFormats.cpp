/*
 * Holds the table that import and export work from, with the small functions that judge the
 * options of export. Each entry ties a format's suffixes and first line to its import and export
 * functions. exportCommandRun walks the table in order and calls an option's misplaced function
 * when its format was not asked for, and its problem function, if it has one, when it was. Both
 * return sentences for the user, and an empty one from problem means the value is good.
 */
#include "tnvdb/FileFormats.h"

namespace tnv::tnvdb {

namespace {

// Ignores the switch chosen, because the sentence fits plain export and --vcard alike.
QString calendarOnly(const QString&)
{
    return QStringLiteral("--team names the club in the calendar: it goes with --ics.");
}

// Judges the name after simplified(), as exportCalendar does, so a value of blanks is refused here
// and does not become the default TNV there.
QString teamProblem(const QString& value)
{
    return value.simplified().isEmpty()
               ? QStringLiteral("--team takes the club's name for the calendar, such as --team TNV.")
               : QString();
}

QString cardsOnly(const QString&)
{
    return QStringLiteral("--vcard-version goes with --vcard.");
}

// Compares the whole text, so 4 is refused. exportCards takes any value but 4.0 as 3.0 and leans
// on this check.
QString versionProblem(const QString& value)
{
    return value == QLatin1String("3.0") || value == QLatin1String("4.0")
               ? QString()
               : QStringLiteral("--vcard-version takes 3.0 or 4.0.");
}

// chosen is not empty when export calls this: the plain export's options are misplaced only when
// exactly one switch is given, so the sentence can name it.
QString tableOnly(const QString& chosen)
{
    return QStringLiteral("--spreadsheet is for a table as CSV; export %1 takes none.").arg(chosen);
}

} // namespace

// In the order export checks their options: --vcard's, the plain table's, then --ics's.
const QList<FileFormat>& fileFormats()
{
    // Designated initialisers must follow the order of FileFormat's members, and a member left out
    // keeps its default. Export passes over an entry without exportRun.
    static const QList<FileFormat> all = {
        {.name = QStringLiteral("vcf"),
         .extensions = {QStringLiteral("vcf"), QStringLiteral("vcard")},
         .firstLine = "BEGIN:VCARD",
         .holds = Holds::Phones,
         .into = true,
         .explain = true,
         .bringBack = true,
         .import = importCards,
         .exportSwitch = QStringLiteral("vcard"),
         .exportOptions = {{QStringLiteral("vcard-version"), cardsOnly, versionProblem}},
         .exportFiles = 1,
         .exportWrongCount = QStringLiteral("export --vcard takes one team database and writes to standard "
                                            "output: tnvdb export --vcard TEAM_DB.mdb"),
         .exportRun = exportCards},
        {.extensions = {QStringLiteral("mdb")},
         .fallback = true,
         .wrongCount = QStringLiteral(
             "import takes the old Access file and the new file: tnvdb import OLD.mdb NEW.mdb"),
         .import = importAccess},
        {.extensions = {QStringLiteral("csv")},
         .intoFallback = true,
         .into = true,
         .import = importCsv,
         .exportOptions = {{QStringLiteral("spreadsheet"), tableOnly}},
         .exportFiles = 2,
         .exportWrongCount =
             QStringLiteral("export takes a file and a table name: tnvdb export [--spreadsheet] FILE TABLE"),
         .exportRun = exportTable},
        {.name = QStringLiteral("ics"),
         .extensions = {QStringLiteral("ics"), QStringLiteral("ical"), QStringLiteral("ifb")},
         .firstLine = "BEGIN:VCALENDAR",
         .holds = Holds::Fixtures,
         .into = true,
         .explain = true,
         .bringBack = true,
         .import = importCalendar,
         .exportSwitch = QStringLiteral("ics"),
         .exportOptions = {{QStringLiteral("team"), calendarOnly, teamProblem}},
         .exportFiles = 1,
         .exportWrongCount = QStringLiteral("export --ics takes one team database and writes to standard "
                                            "output: tnvdb export --ics TEAM_DB.mdb"),
         .exportRun = exportCalendar},
        {.name = QStringLiteral("football.json"),
         .extensions = {QStringLiteral("json")},
         .answerStart = "{",
         .holds = Holds::Fixtures,
         .into = true,
         .explain = true,
         .bringBack = true,
         .import = importLeague},
    };
    return all;
}

const FileFormat* formatNamed(const QString& name)
{
    // The mdb and csv entries have no name; without the first test an empty name would find the
    // mdb entry instead of giving null.
    for (const FileFormat& format : fileFormats())
        if (!format.name.isEmpty() && format.name == name)
            return &format;
    return nullptr;
}

} // namespace tnv::tnvdb
