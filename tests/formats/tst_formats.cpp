// The formats function by function: the summaries clubs give their matches, the team's
// side, the day of a start in its time zone, calendars, league lists and vCards read as
// real programs write them, and what we write read back.
#include "formats/Calendar.h"
#include "formats/FootballJson.h"
#include "formats/MatchTitle.h"
#include "formats/TeamName.h"
#include "formats/VCard.h"

#include <QStringDecoder>
#include <QTest>

using namespace tnv::formats;

// Qt Test keeps the columns of a data table by meta-type. The goals in matchTitle_data are
// std::optional<int>, and the name, number and note in readVCards_data are std::optional<QString>.
// The macros have to stand at global scope, so they come before the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A calendar around the events, lines ended with CR LF as RFC 5545 has it.
QByteArray calendar(const QStringList& lines, const QString& zone = {})
{
    // The lines go in exactly as given, without escaping or folding. A caller that wants an
    // escaped comma or a folded line writes it so itself, which lets a test hand the reader text
    // that our own writer would not produce.
    QStringList all{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                    QStringLiteral("PRODID:-//A club//Fixtures//EN")};
    // An empty zone leaves the X-WR-TIMEZONE line out altogether. The reader then has to fall back
    // on the zone handed to readCalendar, a case startDay tests apart from a calendar that names
    // its zone.
    if (!zone.isEmpty())
        all << QStringLiteral("X-WR-TIMEZONE:") + zone;
    all << lines << QStringLiteral("END:VCALENDAR");
    // join() puts CR LF between the lines but not after the last one, so END:VCALENDAR gets its
    // own here. With it two calendars can be put one after the other, as calendarAsClubsWriteIt
    // does.
    return (all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// The start is a whole property line with its name and parameters, such as
// "DTSTART;VALUE=DATE:20250823", so a test can vary the zone and the kind of value. The UID is the
// summary and that line together: two events with the same summary and start share a UID. Extra
// properties go in just before END:VEVENT.
QStringList vevent(const QString& summary, const QString& start, const QStringList& more = {})
{
    return QStringList{QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:") + summary + start,
                       QStringLiteral("DTSTAMP:20250601T120000Z"), QStringLiteral("SUMMARY:") + summary,
                       start} +
           more + QStringList{QStringLiteral("END:VEVENT")};
}

// Puts a list of fixtures into one line, so that a single comparison checks count, order and
// fields, and a failure shows them all. A win reads "23/08/2025 KELSALL ATHLETIC H 4-2 [League]".
// Goals not given become empty strings, leaving a lone "-", which keeps a match without a score
// apart from one that ended "0-0". Scorers, kick-off and postponement are not in the text; tests
// that need them look at the fixture itself.
QString fixturesText(const QList<Fixture>& fixtures)
{
    // The multi-argument arg() fills all the places in one pass, so a "%1" inside an opponent's
    // name or a comment would stay as text and not be filled by a later value.
    QStringList out;
    for (const Fixture& f : fixtures)
        out << QStringLiteral("%1 %2 %3 %4-%5 [%6]")
                   .arg(diaryDateText(f.date), f.opponent, f.venue,
                        f.goalsFor ? QString::number(*f.goalsFor) : QString(),
                        f.goalsAgainst ? QString::number(*f.goalsAgainst) : QString(), f.comments);
    return out.join(QStringLiteral(" / "));
}

// An optional that holds a text, for the contact columns. A field the card lacks is written
// std::optional<QString>() in the tables, which does not equal s(""): the one is absent, the other
// present and empty.
std::optional<QString> s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name without the ending, which then runs once per row and takes
// its values by column name with QFETCH or QTEST. A renamed slot must therefore keep its partner's
// name in step. The input is bytes in memory, so no test here needs a file on disk.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void matchTitle_data();
    void matchTitle();
    void teamNames_data();
    void teamNames();
    void asciiTeamKeys_data();
    void asciiTeamKeys();
    void timedEventsInUtc_data();
    void timedEventsInUtc();
    void teamSide_data();
    void teamSide();
    void startDay_data();
    void startDay();
    void calendarAsClubsWriteIt();
    void calendarRefusals_data();
    void calendarRefusals();
    void unknownTeam();
    void footballJson();
    void footballJsonRefusals_data();
    void footballJsonRefusals();
    void readVCards_data();
    void readVCards();
    void vcardRoundTrip();
    void vcardNotes_data();
    void vcardNotes();
    void calendarRoundTrip();
    void calendarsAsLifeWritesThem_data();
    void calendarsAsLifeWritesThem();
    void exportedVenue_data();
    void exportedVenue();
    void exportedDescriptionReadBack_data();
    void exportedDescriptionReadBack();
    void footballJsonScores_data();
    void footballJsonScores();
};

void TestFormats::matchTitle_data()
{
    // The columns after isMatch count just for rows where it is true: matchTitle() returns before
    // it compares them, so the empty strings in the last three rows are fillers.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("isMatch");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("away");
    QTest::addColumn<std::optional<int>>("homeGoals");
    QTest::addColumn<std::optional<int>>("awayGoals");
    QTest::addColumn<QString>("competition");
    const std::optional<int> none;
    QTest::newRow("v") << "TNV v Dunmore Celtic" << true << "TNV"
                       << "Dunmore Celtic" << none << none << "";
    QTest::newRow("vs") << "Ashby Rovers vs TNV" << true << "Ashby Rovers"
                        << "TNV" << none << none << "";
    QTest::newRow("VS.") << "Ashby Rovers VS. TNV" << true << "Ashby Rovers"
                         << "TNV" << none << none << "";
    QTest::newRow("dash") << "TNV - Cotton Vale" << true << "TNV"
                          << "Cotton Vale" << none << none << "";
    QTest::newRow("en dash") << "TNV – Cotton Vale" << true << "TNV"
                             << "Cotton Vale" << none << none << "";
    // The dash that parts the sides has blanks around it; the hyphens inside the name have none. A
    // split at the first hyphen would give the home side as "Stratford".
    QTest::newRow("hyphen inside a name") << "Stratford-upon-Avon - TNV" << true << "Stratford-upon-Avon"
                                          << "TNV" << none << none << "";
    QTest::newRow("score") << "TNV 2-1 Kelsall Athletic" << true << "TNV"
                           << "Kelsall Athletic" << std::optional<int>(2) << std::optional<int>(1) << "";
    // The dash of this score has blanks around it just like a dash between two sides. Taken for
    // that, it would give "Kelsall Athletic 0" against "3 TNV", so the score has to be recognised
    // before the plain dash.
    QTest::newRow("score with blanks") << "Kelsall Athletic 0 - 3 TNV" << true << "Kelsall Athletic"
                                       << "TNV" << std::optional<int>(0) << std::optional<int>(3) << "";
    QTest::newRow("score with colon")
        << "TNV 10:0 Cotton Vale" << true << "TNV"
        << "Cotton Vale" << std::optional<int>(10) << std::optional<int>(0) << "";
    // The counterpart of "0 - 3" above: here too a number stands on each side of a spaced dash,
    // but the numbers belong to the names. Read as a score, "04 - 1860" would leave "Schalke"
    // against "Munich" with 1860 goals. A change to how scores are recognised has to keep both
    // rows passing.
    QTest::newRow("digits in names") << "Schalke 04 - 1860 Munich" << true << "Schalke 04"
                                     << "1860 Munich" << none << none << "";
    // Three numbers and a fourth in a row, "04 2-1 1860": the middle pair is the score, and the
    // outer ones must stay with their names.
    QTest::newRow("digits in names and a score")
        << "Schalke 04 2-1 1860 Munich" << true << "Schalke 04"
        << "1860 Munich" << std::optional<int>(2) << std::optional<int>(1) << "";
    QTest::newRow("competition") << "TNV v Harwood United (FA Cup)" << true << "TNV"
                                 << "Harwood United" << none << none << "FA Cup";
    QTest::newRow("score and competition")
        << "Harwood United 1-1 TNV (Premier League)" << true << "Harwood United"
        << "TNV" << std::optional<int>(1) << std::optional<int>(1) << "Premier League";
    // The competition runs from the first opening bracket to the closing one that matches it.
    // Starting from the last opening bracket would give "2nd round" and leave "(Cup" in the away
    // side's name.
    QTest::newRow("brackets in the competition") << "TNV v Ashby (Cup (2nd round))" << true << "TNV"
                                                 << "Ashby" << none << none << "Cup (2nd round)";
    // Blanks at the ends go, and the tab beside the "v" counts as a blank, so the separator is
    // found although no plain space follows it.
    QTest::newRow("blanks tidied") << "  TNV   v\tAshby  " << true << "TNV"
                                   << "Ashby" << none << none << "";
    QTest::newRow("not a match") << "Supporters' club AGM" << false << ""
                                 << "" << none << none << "";
    // A separator with nothing after it makes no match: both sides must have a name.
    QTest::newRow("one side only") << "TNV v" << false << ""
                                   << "" << none << none << "";
    // Both "Travel" and "Dovercourt" have a "v" in them. The letter parts two sides when it is a
    // word of its own, not when it stands within one.
    QTest::newRow("v inside a word") << "Travel to Dovercourt" << false << ""
                                     << "" << none << none << "";
}

// has_value() is compared first, so a wrong answer fails there. The early return then covers the
// rows that are rightly no match, where there is no title to dereference.
void TestFormats::matchTitle()
{
    QFETCH(QString, summary);
    QFETCH(bool, isMatch);
    const std::optional<MatchTitle> title = parseMatchTitle(summary);
    QCOMPARE(title.has_value(), isMatch);
    if (!title)
        return;
    QTEST(title->home, "home");
    QTEST(title->away, "away");
    QTEST(title->homeGoals, "homeGoals");
    QTEST(title->awayGoals, "awayGoals");
    QTEST(title->competition, "competition");
}

void TestFormats::teamNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("case") << "Kelsall Athletic"
                          << "KELSALL ATHLETIC" << true;
    // Blanks do not count at all in the comparison, not merely doubled ones: a name written as one
    // word equals the name written as two.
    QTest::newRow("blanks") << " Kelsall  Athletic"
                            << "KelsallAthletic" << true;
    QTest::newRow("FC") << "Kelsall Athletic FC"
                        << "kelsall athletic" << true;
    QTest::newRow("F.C.") << "Kelsall Athletic F.C."
                          << "Kelsall Athletic" << true;
    QTest::newRow("AFC") << "Ashby AFC"
                         << "Ashby" << true;
    // The club suffix is dropped at the end of a name and kept at its start. "Wimbledon FC" comes
    // down to "Wimbledon", while "AFC Wimbledon" keeps its first word, so the two remain different
    // clubs.
    QTest::newRow("leading AFC stays") << "AFC Wimbledon"
                                       << "Wimbledon FC" << false;
    // U+200F shows nothing on the screen, so two names that look the same would differ if it
    // counted. Calendars with such marks are read in calendarsAsLifeWritesThem.
    QTest::newRow("right-to-left mark") << "\u200FAshby Rovers"
                                        << "Ashby Rovers" << true;
    QTest::newRow("no-break space") << "Ashby\u00A0Rovers"
                                    << "Ashby Rovers" << true;
    QTest::newRow("other club") << "Ashby Rovers"
                                << "Ashby Town" << false;
    // Dropping the suffix here would leave nothing, and the name would then equal an empty one. A
    // name that is nothing but the suffix is kept.
    QTest::newRow("FC alone is a name") << "FC"
                                        << "" << false;
}

void TestFormats::teamNames()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(sameTeam(a, b), "same");
}

// A name of ASCII alone takes a shorter way to its key: the key is the one the whole way
// gives, which a mark that shows nothing (U+200F) before the name makes it take.
void TestFormats::asciiTeamKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Kelsall Athletic";
    QTest::newRow("dots and FC") << "Kelsall Ath. F.C.";
    QTest::newRow("AFC after a dot") << "Ashby.AFC";
    QTest::newRow("tab, newline, vertical tab") << "\tAshby\n\vRovers\r";
    QTest::newRow("FC alone") << "FC";
    QTest::newRow("fc in a word") << "Nafc Town fcx";
    QTest::newRow("country code") << "Valletta (MLT)";
    QTest::newRow("digits and signs") << "1860 Munchen & Co-op #2";
    QTest::newRow("control characters") << QStringLiteral("A\x01B\x1f C\x7f");
    QTest::newRow("blank") << "   ";
}

// This checks that the two ways agree, not what the key is; which names count as the same is for
// teamNames to say. A change to one way therefore needs the same change in the other, and a new
// rule needs a row in both tables.
void TestFormats::asciiTeamKeys()
{
    QFETCH(QString, name);
    QCOMPARE(teamKey(name), teamKey(QStringLiteral("\u200F") + name));
}

// A kick-off written in UTC lasts two hours, into the next day (and year) when late.
void TestFormats::timedEventsInUtc_data()
{
    // The times column holds both lines with their CR LF, so the test also fixes that DTEND
    // follows DTSTART directly and that each line ends there.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("kickOff");
    QTest::addColumn<QByteArray>("times");
    QTest::newRow("afternoon") << QDate(2025, 8, 23) << QTime(15, 0)
                               << QByteArray("DTSTART:20250823T150000Z\r\nDTEND:20250823T170000Z\r\n");
    // 22:00 and two hours is 00:00 of the next day, so the end's date must move on to the 24th.
    // With the time alone carried over, the event would end at 20250823T000000Z, 22 hours before
    // it starts.
    QTest::newRow("ends at midnight") << QDate(2025, 8, 23) << QTime(22, 0)
                                      << QByteArray("DTSTART:20250823T220000Z\r\nDTEND:20250824T000000Z\r\n");
    // 22:45 and two hours is 00:45, and day, month and year all change: 31/12/2025 becomes
    // 01/01/2026.
    QTest::newRow("into the new year")
        << QDate(2025, 12, 31) << QTime(22, 45)
        << QByteArray("DTSTART:20251231T224500Z\r\nDTEND:20260101T004500Z\r\n");
}

// The kick-off's hour is written unchanged with a Z after it, 15:00 as T150000Z, with no
// conversion from a local zone. The stamp is fixed so that the calendar is the same on each run,
// and the whole of it is shown when the times are not found.
void TestFormats::timedEventsInUtc()
{
    QFETCH(QDate, date);
    QFETCH(QTime, kickOff);
    Fixture f;
    f.id = 3;
    f.date = date;
    f.kickOff = kickOff;
    f.opponent = QStringLiteral("DUNMORE CELTIC");
    f.venue = QStringLiteral("H");
    const QDateTime stamp(QDate(2025, 9, 1), QTime(12, 0), QTimeZone::utc());
    const QByteArray ics = writeCalendar({f}, QStringLiteral("TNV"), stamp);
    QFETCH(QByteArray, times);
    QVERIFY2(ics.contains(times), ics.constData());
}

void TestFormats::teamSide_data()
{
    // The expected fixture is told from the team's side, in the form fixturesText gives: opponent
    // in capitals, H or A, then our goals before theirs.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("home") << "TNV v Dunmore Celtic"
                          << "23/08/2025 DUNMORE CELTIC H - []";
    QTest::newRow("away") << "Dunmore Celtic v TNV FC"
                          << "23/08/2025 DUNMORE CELTIC A - []";
    QTest::newRow("home win") << "tnv 4-2 Kelsall Athletic"
                              << "23/08/2025 KELSALL ATHLETIC H 4-2 []";
    // A summary gives the home side's goals first. We are the away side, so 3-1 turns into 1-3,
    // and the competition in brackets becomes the fixture's comment.
    QTest::newRow("away defeat, from our side") << "Dunmore Celtic 3-1 TNV (League)"
                                                << "23/08/2025 DUNMORE CELTIC A 1-3 [League]";
}

// An all-day start has no hour to convert, so the zone given cannot change the day and the rows
// depend on the summary alone. The problem is checked first, so that a failure shows the reader's
// own message and not just an empty list.
void TestFormats::teamSide()
{
    QFETCH(QString, summary);
    const CalendarRead read = readCalendar(
        calendar(vevent(summary, QStringLiteral("DTSTART;VALUE=DATE:20250823"))), QTimeZone::utc());
    const FixtureRead fixtures = calendarFixtures(read, QStringLiteral("TNV"), QStringLiteral("f.ics"));
    QVERIFY2(fixtures.problem.isEmpty(), qPrintable(fixtures.problem));
    QTEST(fixturesText(fixtures.fixtures), "fixture");
}

void TestFormats::startDay_data()
{
    // The system's zone is a column handed to readCalendar, not the zone of the machine running
    // the test, so the rows give the same days anywhere. An empty calendarZone leaves
    // X-WR-TIMEZONE out of the calendar.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("calendarZone");
    QTest::addColumn<QByteArray>("systemZone");
    QTest::addColumn<QString>("day");
    // 19:45 in London is 18:45 UTC, which is 06:45 on the 24th in Auckland. The expected 23rd
    // shows that the event's own zone gives the day, not the system's.
    QTest::newRow("BST evening with its zone") << "DTSTART;TZID=Europe/London:20250823T194500"
                                               << "" << QByteArray("Pacific/Auckland") << "23/08/2025";
    QTest::newRow("BST evening in UTC") << "DTSTART:20250823T184500Z"
                                        << "Europe/London" << QByteArray("UTC") << "23/08/2025";
    // London is an hour ahead of UTC in August, so 23:30Z is 00:30 on the 24th. The next row has
    // the same hour in January, when London keeps UTC and the day stays. Together they show that
    // the offset is the one in force on the date.
    QTest::newRow("23:30Z in a London summer is the next day")
        << "DTSTART:20250823T233000Z"
        << "Europe/London" << QByteArray("UTC") << "24/08/2025";
    QTest::newRow("23:30Z in a London winter is that day")
        << "DTSTART:20250118T233000Z"
        << "Europe/London" << QByteArray("UTC") << "18/01/2025";
    // With no zone in the calendar the system's is used: Berlin is two hours ahead in August, so
    // 23:30Z is 01:30 on the 24th.
    QTest::newRow("23:30Z without a calendar zone: the system's")
        << "DTSTART:20250823T233000Z"
        << "" << QByteArray("Europe/Berlin") << "24/08/2025";
    QTest::newRow("23:30Z with the system in UTC") << "DTSTART:20250823T233000Z"
                                                   << "" << QByteArray("UTC") << "23/08/2025";
    // The shift can go backwards too: New York is four hours behind in August, so 01:00Z on the
    // 24th is 21:00 on the 23rd.
    QTest::newRow("01:00Z in New York is the day before")
        << "DTSTART:20250824T010000Z"
        << "America/New_York" << QByteArray("UTC") << "23/08/2025";
    QTest::newRow("all day as it stands")
        << "DTSTART;VALUE=DATE:20250823"
        << "America/New_York" << QByteArray("Pacific/Auckland") << "23/08/2025";
    // A start with neither Z nor TZID is a wall clock time and must not be converted. Taken as
    // London time and shown in Auckland's, 23:30 would fall on the 24th.
    QTest::newRow("floating as it stands")
        << "DTSTART:20250823T233000"
        << "Europe/London" << QByteArray("Pacific/Auckland") << "23/08/2025";
}

// The checks go from the outside in: the zone is known, the calendar as a whole has no problem,
// there is one event, and the event has a date. The last two guard the dereference that follows,
// and an event without a date fails with its own reason.
void TestFormats::startDay()
{
    QFETCH(QString, start);
    QFETCH(QString, calendarZone);
    QFETCH(QByteArray, systemZone);
    const QTimeZone zone(systemZone);
    QVERIFY2(zone.isValid(), systemZone.constData()); // tzdata knows it
    const CalendarRead read =
        readCalendar(calendar(vevent(QStringLiteral("TNV v Ashby"), start), calendarZone), zone);
    QVERIFY(read.problem.isEmpty());
    QCOMPARE(read.events.size(), 1);
    QVERIFY2(read.events[0].date, qPrintable(read.events[0].problem));
    QTEST(diaryDateText(*read.events[0].date), "day");
}

// The summary is folded with a line break and two blanks. Unfolding takes the break and the first
// blank; the second stays as the space in "Thornbury Colts". With one blank the words would run
// together.
void TestFormats::calendarAsClubsWriteIt()
{
    // LF line ends, a folded summary, escaped commas and semicolons, UTF-8, two
    // calendars in one file, and events that are no match of ours.
    QByteArray bytes = calendar(
        vevent(QStringLiteral("TNV v Thornbury\r\n  Colts"), QStringLiteral("DTSTART:20250906T140000Z"),
               {QStringLiteral("LOCATION:The Meadow\\, Lower Road\\; Thornbury")}) +
            vevent(QStringLiteral("Ashby Rovers v Harwood United"),
                   QStringLiteral("DTSTART;VALUE=DATE:20250913")) +
            vevent(QStringLiteral("Club quiz night"), QStringLiteral("DTSTART;VALUE=DATE:20250914")) +
            vevent(QStringLiteral("Kelsall Athletic v TNV"), QStringLiteral("DTSTART;VALUE=DATE:20250920"),
                   {QStringLiteral("STATUS:CANCELLED")}),
        QStringLiteral("Europe/London"));
    // The replacement is done before the second calendar is added, so the first has LF line ends,
    // its fold included, and the second keeps CR LF. The reader has to cope with both in the same
    // file.
    bytes.replace("\r\n", "\n");
    bytes +=
        calendar(vevent(QStringLiteral("Ça Ira Olympique 2-2 TNV (Coupe)"),
                        QStringLiteral("DTSTART;TZID=Europe/Paris:20251004T200000")) +
                 vevent(QStringLiteral("TNV v Thornbury Colts"), QStringLiteral("DTSTART:20250906T140000Z")));
    // The first calendar names its zone and the second does not, so the second's UTC start is read
    // by the zone given here. The Thornbury match falls on 06/09/2025 either way, and its second
    // listing is recognised as the same match.
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("f.ics"));
    QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
    QVERIFY(read.refused.isEmpty());
    // The cancelled match is a postponed one: it keeps its place until a new date comes.
    QCOMPARE(fixturesText(read.fixtures),
             QStringLiteral("06/09/2025 THORNBURY COLTS H - [The Meadow, Lower Road; "
                            "Thornbury] / 20/09/2025 KELSALL ATHLETIC A - [] / 04/10/2025 ÇA IRA OLYMPIQUE A "
                            "2-2 [Coupe]"));
    QCOMPARE(read.fixtures[1].postponed, true);
    QCOMPARE(read.fixtures[0].postponed, false);
    // The reasons are compared in order: the match of two other clubs, the quiz night, then the
    // repeated match from the second calendar. Being skipped is not an error, which is why refused
    // is checked to be empty above.
    QStringList reasons;
    for (const Passed& p : read.skipped)
        reasons << p.reason;
    QCOMPARE(reasons,
             (QStringList{"not a match of TNV", "its summary names no match", "listed twice in f.ics"}));
}

void TestFormats::calendarRefusals_data()
{
    // A refusal concerns one event and is found in read.refused; a problem concerns the whole file
    // and is found in read.problem. A row fills one of the two and leaves the other empty.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no start")
        << calendar(QStringList{QStringLiteral("BEGIN:VEVENT"), QStringLiteral("SUMMARY:TNV v Ashby"),
                                QStringLiteral("END:VEVENT")})
        << "the event \"TNV v Ashby\" (no start): it has no start (DTSTART) that can be read"
        << "";
    // A UTC start needs a zone before its day is known, and an unknown one gives no answer, so the
    // event is refused instead of being put on a guessed day. An unknown TZID on a start is
    // treated differently: see calendarsAsLifeWritesThem.
    QTest::newRow("unknown calendar zone")
        << calendar(vevent(QStringLiteral("TNV v Ashby"), QStringLiteral("DTSTART:20250823T190000Z")),
                    QStringLiteral("Mars/Olympus_Mons"))
        << "the event \"TNV v Ashby\" (23/08/2025 19:00 UTC): it starts in UTC and the calendar's time zone "
           "'Mars/Olympus_Mons' (X-WR-TIMEZONE) is not one this computer knows"
        << "";
    // 256 characters is one more than the diary holds. The match is refused whole; its opponent's
    // name is not cut to fit.
    QTest::newRow("an opponent too long for the diary")
        << calendar(vevent(QStringLiteral("TNV v ") + QString(256, QLatin1Char('X')),
                           QStringLiteral("DTSTART;VALUE=DATE:20250823")))
        << "the opponent's name is longer than the 255 characters the diary holds"
        << "";
    QTest::newRow("not UTF-8")
        << QByteArray(
               "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ca\xE7\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        << ""
        << "its text is not UTF-8, as iCalendar must be";
    // The byte E7 opens a three-byte character, and here the file ends right after it. A decoder
    // that keeps an unfinished character for its next call may report no error, so the end of the
    // input has to be checked as well.
    QTest::newRow("not UTF-8 in the last byte")
        << QByteArray(
               "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ca\r\nEND:VEVENT\r\nEND:VCALENDAR\xE7")
        << ""
        << "its text is not UTF-8, as iCalendar must be";
    QTest::newRow("not a calendar") << QByteArray("DATE,TEAM\r\n23/08/2025,ASHBY\r\n") << ""
                                    << "it holds no calendar (no BEGIN:VCALENDAR ... END:VCALENDAR)";
}

// The problem is compared in each row, so one that expects a refusal also shows that the file as a
// whole was accepted. No fixture may come out in either case. The refusal is compared by its
// ending, since the start of the source text may say more than the row does.
void TestFormats::calendarRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QFETCH(QString, problem);
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("f.ics"));
    QCOMPARE(read.problem, problem);
    QVERIFY(read.fixtures.isEmpty());
    if (refusal.isEmpty())
        return;
    QCOMPARE(read.refused.size(), 1);
    const QString said = read.refused[0].source + QStringLiteral(": ") + read.refused[0].reason;
    QVERIFY2(said.endsWith(refusal), qPrintable(said));
}

void TestFormats::unknownTeam()
{
    const QByteArray bytes = calendar(vevent(QStringLiteral("Thornbury Newtown Villa v Ashby Rovers"),
                                             QStringLiteral("DTSTART;VALUE=DATE:20250823")) +
                                      vevent(QStringLiteral("Ashby Town v Thornbury Newtown Villa"),
                                             QStringLiteral("DTSTART;VALUE=DATE:20250830")));
    // The calendar is read once and searched for three names: one misspelled, one that is
    // ambiguous and one that fits. The message has to help the user type the right name, so its
    // wording and the order of the suggestions are part of the test.
    const CalendarRead read = readCalendar(bytes, QTimeZone::utc());
    QCOMPARE(
        calendarFixtures(read, QStringLiteral("Thornbury Newtown Vila"), QStringLiteral("f.ics")).problem,
        QStringLiteral(
            "f.ics holds no match of \"Thornbury Newtown Vila\". The names it holds that come "
            "closest: \"Thornbury Newtown Villa\", \"Ashby Town\", \"Ashby Rovers\". Name the team "
            "as the file does with --team."));
    // "Ashby" is the beginning of two names in the file. Neither is chosen for the user: both are
    // listed, and the command has to be given the full name.
    QCOMPARE(calendarFixtures(read, QStringLiteral("Ashby"), QStringLiteral("f.ics")).problem,
             QStringLiteral(
                 "\"Ashby\" is ambiguous in f.ics: it could be \"Ashby Rovers\", \"Ashby Town\". Name the "
                 "team as the file does with --team."));
    // Case and a trailing "fc" are ignored here as they are in sameTeam, so this spelling finds
    // the team although the file writes it otherwise.
    QVERIFY(calendarFixtures(read, QStringLiteral("thornbury newtown villa fc"), QStringLiteral("f.ics"))
                .problem.isEmpty());
}

void TestFormats::footballJson()
{
    // The first match ended 0-0 and the last has no score at all. They must come out as "0-0" and
    // "-": zero goals is a result, not a missing one. The half-time score is read past, and the
    // league's name becomes each fixture's comment.
    const QByteArray season = R"({
      "name": "Mid Counties League 2025/26",
      "matches": [
        {"round": "Matchday 1", "date": "2025-08-16", "time": "15:00", "team1": "Millbrook Town FC",
         "team2": "TNV FC", "score": {"ht": [0, 0], "ft": [0, 0]}},
        {"round": "Matchday 1", "date": "2025-08-16", "team1": "Ashby Rovers", "team2": "Cotton Vale",
         "score": {"ft": [1, 2]}},
        {"round": "Matchday 2", "date": "2025-08-23", "team1": "TNV FC", "team2": "Kelsall Athletic FC",
         "score": {"ft": [4, 2]}},
        {"round": "Matchday 30", "date": "2026-04-25", "team1": "TNV FC", "team2": "Ashby Rovers"}
      ]})";
    const FixtureRead read = footballJsonFixtures(season, QStringLiteral("TNV"), QStringLiteral("s.json"));
    QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
    QCOMPARE(fixturesText(read.fixtures),
             QStringLiteral(
                 "16/08/2025 MILLBROOK TOWN FC A 0-0 [Mid Counties League 2025/26] / 23/08/2025 KELSALL "
                 "ATHLETIC FC H 4-2 [Mid Counties League 2025/26] / 25/04/2026 ASHBY ROVERS H - [Mid "
                 "Counties League 2025/26]"));
    // The one skipped is the match between two other clubs.
    QCOMPARE(read.skipped.size(), 1);

    // The older form: rounds, and teams as objects.
    const QByteArray older = R"({"name": "Cup", "rounds": [{"name": "Round 1", "matches": [
        {"date": "2025-09-06", "team1": {"name": "Ashby Rovers"}, "team2": {"name": "TNV"}, "score1": 1, "score2": 3}]}]})";
    // Our team is the second side, so score1 1 and score2 3 give an away win of 3-1. The comment
    // is the name of the whole competition, not that of the round.
    QCOMPARE(
        fixturesText(footballJsonFixtures(older, QStringLiteral("TNV"), QStringLiteral("c.json")).fixtures),
        QStringLiteral("06/09/2025 ASHBY ROVERS A 3-1 [Cup]"));
}

void TestFormats::footballJsonRefusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    // The rows give the beginning of the message, so the parser's own detail may follow without
    // being fixed here.
    QTest::newRow("not JSON") << QByteArray("{\"matches\": [") << "s.json is not JSON";
    QTest::newRow("no matches") << QByteArray("{\"name\": \"x\"}")
                                << "s.json is not a season in the football.json form: it has no \"matches\".";
    QTest::newRow("unknown team")
        << QByteArray(
               R"({"matches": [{"date": "2025-08-16", "team1": "Thornbury Newtown", "team2": "Ashby"}]})")
        << "s.json holds no match of \"TNV\". The names it holds that come closest: \"Ashby\", \"Thornbury "
           "Newtown\"";
    // The text has the right shape, but February has no 30th day. The refusal repeats the date as
    // written, so that the user can find it in the file.
    QTest::newRow("a date that is none")
        << QByteArray(R"({"matches": [{"date": "2025-02-30", "team1": "TNV", "team2": "Ashby"}]})")
        << "match 1, \"TNV v Ashby\" (2025-02-30): its date is not one (yyyy-mm-dd)";
    // One of the two goals is a text. The match is refused whole and does not come through without
    // its score.
    QTest::newRow("a score that is none")
        << QByteArray(
               R"({"matches": [{"date": "2025-08-16", "team1": "TNV", "team2": "Ashby", "score": {"ft": [2, "x"]}}]})")
        << "match 1, \"TNV v Ashby\" (2025-08-16): its full-time score is not two numbers of goals";
}

void TestFormats::footballJsonRefusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    const FixtureRead read = footballJsonFixtures(bytes, QStringLiteral("TNV"), QStringLiteral("s.json"));
    QVERIFY(read.fixtures.isEmpty());
    // A problem with the file comes before a refused match. When there is neither, the text is
    // empty and cannot start with the expected words, so input that is wrongly accepted fails here
    // too.
    const QString text = read.problem.isEmpty() && !read.refused.isEmpty()
                             ? read.refused[0].source + QStringLiteral(": ") + read.refused[0].reason
                             : read.problem;
    QVERIFY2(text.startsWith(said), qPrintable(text));
}

void TestFormats::readVCards_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<QString>>("number");
    QTest::addColumn<std::optional<QString>>("note");
    // PREF=1 makes the second number the contact's, although the other comes first. A contact has
    // one number, so the rest go into the note, a line each, with their type in brackets.
    QTest::newRow("4.0, the preferred of two")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Maureen Hale\r\nTEL;TYPE=work:0161 496 0000\r\n"
                      "TEL;TYPE=cell;PREF=1:+44 7700 900123\r\nNOTE:Club secretary\r\nEND:VCARD\r\n")
        << s("Maureen Hale") << s("+44 7700 900123")
        << s("Club secretary\nOther number (work): 0161 496 0000");
    // Three ways of writing meet here: "item1." is a group before the property's name, the
    // preference is a value inside TYPE, and the note has escaped commas, a semicolon and a line
    // break. The other number is added after the note's own text, on a new line.
    QTest::newRow("3.0 as a phone writes it: folded, pref in TYPE, a group")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Priestley;Dave;;;\nFN:Dave\n  Priestley\n"
                      "item1.TEL;type=HOME:01632 960772\nTEL;TYPE=CELL,PREF:07700 900456\n"
                      "NOTE:Tuesdays\\, Thursdays\\nnot Sundays\\; ever\nEND:VCARD\n")
        << s("Dave Priestley") << s("07700 900456")
        << s("Tuesdays, Thursdays\nnot Sundays; ever\nOther number (home): 01632 960772");
    // With no preference stated the first number is taken. The "tel:" belongs to the URI and is
    // dropped, while the hyphens stay as written.
    QTest::newRow("the first when none is preferred, a tel: URI")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Taxi\r\nTEL;VALUE=uri:tel:+44-1632-960305\r\n"
                      "TEL:01632 960999\r\nEND:VCARD\r\n")
        << s("Taxi") << s("+44-1632-960305") << s("Other number: 01632 960999");
    // N holds the family name, given name, further names, prefix and suffix, in that order. The
    // name shown is put together as prefix, given name, family name, and the empty parts leave no
    // extra blanks.
    QTest::newRow("no FN: the N, given name first")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Okonjo;Sue;;Mrs;\r\nTEL:01632 960111\r\nEND:VCARD\r\n")
        << s("Mrs Sue Okonjo") << s("01632 960111") << std::optional<QString>();
    // A "=" at the end of a quoted-printable line joins it to the next, and the blank before it is
    // part of the text. Such a line does not begin with a blank, so ordinary unfolding would miss
    // it. The bare CELL and PREF, without TYPE=, are the older form's way of writing parameters.
    QTest::newRow("2.1, quoted-printable UTF-8")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ren=C3=A9e =\r\n"
               "Lef=C3=A8vre\r\nTEL;CELL;PREF:07700 900789\r\nEND:VCARD\r\n")
        << s("Renée Lefèvre") << s("07700 900789") << std::optional<QString>();
    // The three empty columns are not compared: readVCards() knows this row by its name and
    // expects a problem instead of a contact.
    QTest::newRow("not UTF-8 at the very end of a value")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fran\xE7\r\nEND:VCARD\r\n")
        << std::optional<QString>() << std::optional<QString>() << std::optional<QString>();
    // ORG has its parts separated by semicolons, which become ", " in the name. The escaped comma
    // is part of the first part's text, and comes out looking the same.
    QTest::newRow("no FN nor N: the organisation")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Ashby Rovers FC\\, ground;Ticket office\r\n"
                      "TEL:01632 960200\r\nEND:VCARD\r\n")
        << s("Ashby Rovers FC, ground, Ticket office") << s("01632 960200") << std::optional<QString>();
    // The photo's data spreads over folded lines. It has to be passed over as one property, so
    // that the number after it is still found and nothing of the photo reaches the note.
    QTest::newRow("a photo, folded over lines, before and after the number")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kit man\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg\r\n"
               " ABAQEASABIAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQ\r\n"
               " ERMUFRUVDA8XGBYUGBIUFRT/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQ==\r\n"
               "TEL:07700 900333\r\nPHOTO;VALUE=uri:data:image/png;base64,iVBORw0KGgo=\r\nEND:VCARD\r\n")
        << s("Kit man") << s("07700 900333") << std::optional<QString>();
    // The labels are tied to their numbers by the group name, but they are not used: the other
    // number is noted without "shed".
    QTest::newRow("grouped properties with their labels")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Groundsman\r\nitem1.TEL:01632 960444\r\n"
                      "item1.X-ABLabel:shed\r\nitem2.TEL;type=pref:07700 "
                      "900555\r\nitem2.X-ABLabel:_$!<Mobile>!$_\r\n"
                      "END:VCARD\r\n")
        << s("Groundsman") << s("07700 900555") << s("Other number: 01632 960444");
    // A number is a text here, never a value: the plus, the brackets, the blanks and the leading
    // zeros would all be lost in a conversion to an integer.
    QTest::newRow("leading zeros and a plus, kept as written")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Away end\r\nTEL;VALUE=text;PREF=1:+44 (0)1632 960 007\r\n"
               "TEL;VALUE=uri:tel:0044-1632-960008\r\nEND:VCARD\r\n")
        << s("Away end") << s("+44 (0)1632 960 007") << s("Other number: 0044-1632-960008");
}

void TestFormats::readVCards()
{
    QFETCH(QByteArray, bytes);
    // The full name is needed: within the class, readVCards alone would be this test slot and not
    // the function under test.
    const VCardRead read = tnv::formats::readVCards(bytes);
    if (QTest::currentDataTag() == QByteArray("not UTF-8 at the very end of a value")) {
        QCOMPARE(read.problems,
                 QStringList{QStringLiteral("Card 1 (line 1): the FN on line 3 is not UTF-8 text")});
        QVERIFY(read.contacts.isEmpty());
        return;
    }
    QVERIFY2(read.problems.isEmpty(), qPrintable(read.problems.join(QLatin1Char('\n'))));
    QCOMPARE(read.contacts.size(), 1);
    QTEST(read.contacts[0].name, "name");
    QTEST(read.contacts[0].number, "number");
    QTEST(read.contacts[0].note, "note");

    // Cut short, the same file is refused.
    bytes.chop(bytes.size() - bytes.lastIndexOf("END:VCARD"));
    // The cut is made at the last END:VCARD, so the card's own fields are all still there. It is
    // refused nonetheless, since a reader cannot tell whether more was to come.
    QCOMPARE(tnv::formats::readVCards(bytes).problems,
             QStringList{QStringLiteral("Card 1 (line 1): the file ends inside it (no END:VCARD)")});
}

void TestFormats::vcardRoundTrip()
{
    // The entries cover what can go wrong in writing: commas, a semicolon, a line break and a
    // backslash; no name; and long text in two-byte characters. 60 of them make 120 octets and 100
    // make 200, so both lines must be folded, and the fold must not fall inside a character.
    const QList<Contact> contacts{
        {s("Club secretary"), s("01632 960 418"), s("Maureen Hale")},
        {s("Away travel; coach"), s("+44 (0)1632 960,123 ext. 4"),
         s("Graham, bookings\nby Thursday\\Friday")},
        {std::nullopt, s("999"), std::nullopt},
        {s(QString(60, QChar(0x00E9)).toUtf8().constData()), std::nullopt,
         s(QString(100, QChar(0x05D0)).toUtf8().constData())},
    };
    for (const VCardVersion version : {VCardVersion::V30, VCardVersion::V40}) {
        const QByteArray written = writeVCards(contacts, version);
        // Every line ends in CR LF, holds at most 75 octets and is UTF-8 on its own.
        for (const QByteArray& line : written.split('\n')) {
            // Splitting at LF leaves CR at the end of each line and an empty piece after the last
            // one, which is passed over.
            if (line.isEmpty())
                continue;
            QVERIFY(line.endsWith('\r'));
            // The CR is taken off before counting, as the line's ending is not part of the 75
            // octets.
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            // Stateless makes the decoder report a character cut off at the end of the line. With
            // state it would keep the first byte for the next call, and a fold inside a character
            // would go unseen.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)utf8.decode(line);
            QVERIFY2(!utf8.hasError(), line.constData());
        }
        // Apart from the version number the two forms begin alike. The name stands whole in the
        // first field of N, with the other four empty, because the diary holds it as one text.
        const QByteArray head = QByteArray("BEGIN:VCARD\r\nVERSION:") +
                                (version == VCardVersion::V30 ? "3.0" : "4.0") +
                                "\r\nN:Club secretary;;;;\r\nFN:Club secretary\r\nTEL:01632 960 418\r\n";
        QVERIFY(written.startsWith(head));
        // An entry with no name is named by its number, so that an address book keeps it.
        QVERIFY(written.contains("N:999;;;;\r\nFN:999\r\nTEL:999\r\n"));
        const VCardRead read = tnv::formats::readVCards(written);
        QVERIFY(read.problems.isEmpty());
        // The round trip changes one thing: the entry without a name comes back with its number
        // "999" as its name. The other three must come back exactly, including the one without a
        // number.
        QList<Contact> named = contacts;
        named[2].name = s("999");
        QCOMPARE(read.contacts, named);
    }
}

void TestFormats::calendarRoundTrip()
{
    Fixture home;
    home.id = 7;
    home.date = QDate(2025, 8, 23);
    home.opponent = QStringLiteral("KELSALL ATHLETIC");
    home.venue = QStringLiteral("H");
    home.goalsFor = 4;
    home.goalsAgainst = 2;
    home.scorer = QStringLiteral("Okafor 31\nOkafor 58");
    home.comments = QStringLiteral("Gate 312, a record; ") + QString(200, QChar(0x00E9));
    Fixture away;
    away.id = 8;
    away.date = QDate(2025, 8, 30);
    away.opponent = QStringLiteral("DUNMORE CELTIC");
    away.venue = QStringLiteral("a");
    // A fixture without a date has no place in a calendar. It must be left out quietly, which the
    // count of two events and the comparison with a calendar written without it both show.
    Fixture undated;
    undated.id = 9;
    const QDateTime stamp(QDate(2025, 9, 1), QTime(12, 0), QTimeZone::utc());
    const QByteArray ics = writeCalendar({home, away, undated}, QStringLiteral("TNV"), stamp);
    QVERIFY(ics.contains("UID:fixture-7@tnvclock\r\n"));
    QVERIFY(ics.contains("DTSTAMP:20250901T120000Z\r\n"));
    // The DTEND of an all-day event is the first day after it, so a match on the 23rd ends on the
    // 24th.
    QVERIFY(ics.contains("DTSTART;VALUE=DATE:20250823\r\nDTEND;VALUE=DATE:20250824\r\n"));
    QVERIFY(ics.contains("SEQUENCE:0\r\n"));
    QVERIFY(!ics.contains("SEQUENCE:1\r\n"));
    QCOMPARE(ics.count("BEGIN:VEVENT"), 2);
    // The same fixtures give the same calendar but for the stamp: UIDs are kept for good.
    QCOMPARE(writeCalendar({home, away}, QStringLiteral("TNV"), stamp), ics);

    const CalendarRead read = readCalendar(ics, QTimeZone::utc());
    QCOMPARE(read.events.size(), 2);
    // We were at home, so our goals stand first. The away match has no score and is written with a
    // "v", the opponent first.
    QCOMPARE(read.events[0].summary, QStringLiteral("TNV 4-2 KELSALL ATHLETIC"));
    // The description has a heading for the scorers and one for the comments, with a blank line
    // between them. The import below has to take the two apart again, which
    // exportedDescriptionReadBack tests with harder texts.
    QCOMPARE(read.events[0].description,
             QStringLiteral("Scorers:\nOkafor 31\nOkafor 58\n\nComments:\n") + home.comments);
    QCOMPARE(read.events[1].summary, QStringLiteral("DUNMORE CELTIC v TNV"));
    const FixtureRead back = calendarFixtures(read, QStringLiteral("TNV"), QStringLiteral("x.ics"));
    QCOMPARE(fixturesText(back.fixtures),
             QStringLiteral("23/08/2025 KELSALL ATHLETIC H 4-2 [%1] / 30/08/2025 DUNMORE CELTIC A - []")
                 .arg(home.comments));
    QCOMPARE(back.fixtures[0].scorer, home.scorer);
}

void TestFormats::vcardNotes_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("written"); // the NOTE line as written, unfolded
    QTest::addColumn<QString>("readBack");
    // RFC 6350 3.4: a comma, a backslash and a line break must be escaped in a text value;
    // a semicolon may be in a property of one field, and is written as it is.
    QTest::newRow("commas") << "Graham, coach, bookings" << QByteArray("NOTE:Graham\\, coach\\, bookings")
                            << "Graham, coach, bookings";
    QTest::newRow("semicolons") << "by Thursday; not Friday" << QByteArray("NOTE:by Thursday; not Friday")
                                << "by Thursday; not Friday";
    // The "\n" in this path is a backslash and a letter n, not a line break. Written without
    // doubling the backslash, it would be read back as a break and the path would be lost.
    QTest::newRow("a backslash") << "C:\\Tickets\\n.txt" << QByteArray("NOTE:C:\\\\Tickets\\\\n.txt")
                                 << "C:\\Tickets\\n.txt";
    // CR LF, a lone CR and a lone LF each become one "\n". Replacing CR and LF separately would
    // turn the first into two line breaks.
    QTest::newRow("CR LF is one line break")
        << "Coach\r\nat six\rsharp\nor not" << QByteArray("NOTE:Coach\\nat six\\nsharp\\nor not")
        << "Coach\nat six\nsharp\nor not";
    QTest::newRow("non-ASCII") << "Renée — 東京, ☎" << QByteArray("NOTE:Renée — 東京\\, ☎")
                               << "Renée — 東京, ☎";
    // The 40 letters are 80 octets, so the line has to be folded, which shows that escaping and
    // folding work together.
    QTest::newRow("all at once, and long enough to fold")
        << QStringLiteral("Ça, ; \\ \r\n") + QString(40, QChar(0x00E9))
        << QByteArray("NOTE:Ça\\, ; \\\\ \\n") + QString(40, QChar(0x00E9)).toUtf8()
        << QStringLiteral("Ça, ; \\ \n") + QString(40, QChar(0x00E9));
}

void TestFormats::vcardNotes()
{
    QFETCH(QString, note);
    QFETCH(QByteArray, written);
    const QByteArray bytes = writeVCards({{s("Away travel"), s("+44 1632 960551"), note}});
    QByteArray unfolded = bytes;
    // Taking out each CR LF with the blank after it undoes the folds. The note is then looked for
    // with a line end on both sides, so that it must be the whole line and nothing may follow it.
    unfolded.replace("\r\n ", "");
    QVERIFY2(unfolded.contains(QByteArray("\r\n" + written + "\r\n")), unfolded.constData());
    const VCardRead read = tnv::formats::readVCards(bytes);
    QVERIFY(read.problems.isEmpty());
    QCOMPARE(read.contacts.size(), 1);
    QTEST(read.contacts[0].note.value_or(QString()), "readBack");
}

void TestFormats::calendarsAsLifeWritesThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("read"); // the fixtures, then what was skipped or refused, or the problem
    // A line folded between the two bytes of a "Ç", as a simple writer folds at 75 octets.
    QTest::newRow("CR LF, folded inside a UTF-8 character")
        << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x@club\r\nDTSTART;VALUE=DATE:"
                      "20251004\r\nSUMMARY:TNV v \xC3\r\n \x87"
                      "a Ira Olympique\r\nLOCATION:Stade de la Libert\xC3\r\n\t\xA9\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n")
        << "04/10/2025 ÇA IRA OLYMPIQUE H - [Stade de la Liberté]";
    // The first byte of a three-byte character ends one line and its other two begin the next.
    // Lines must therefore be joined as bytes and decoded afterwards; decoding line by line would
    // spoil the character.
    QTest::newRow("LF, folded inside a three-byte character")
        << QByteArray(
               "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20251004\nSUMMARY:TNV v \xE6\n \x9D\xB1"
               "\xE4\xBA\xAC\nEND:VEVENT\nEND:VCALENDAR\n")
        << "04/10/2025 東京 H - []";
    QTest::newRow("a right-to-left mark beside the names")
        << calendar(vevent(QStringLiteral("\u200FAshby Rovers\u200F v TNV\u200E"),
                           QStringLiteral("DTSTART;VALUE=DATE:20250823")))
        << "23/08/2025 ASHBY ROVERS A - []";
    // The marks must not hide the "v" between the names. The "2-1" comes after both sides and not
    // between them, so it is no score and stays in the opponent's name.
    QTest::newRow("a right-to-left mark beside the v")
        << calendar(vevent(QStringLiteral("TNV \u200Fv\u200F Ashby Rovers 2-1\u202C"),
                           QStringLiteral("DTSTART;VALUE=DATE:20250823")))
        << "23/08/2025 ASHBY ROVERS 2-1 H - []";
    // With the team on both sides there is no opponent to enter. The match is skipped with that
    // reason, and the next one is still read.
    QTest::newRow("the team on both sides")
        << calendar(vevent(QStringLiteral("TNV v TNV FC (Friendly)"),
                           QStringLiteral("DTSTART;VALUE=DATE:20250823")) +
                    vevent(QStringLiteral("TNV v Ashby"), QStringLiteral("DTSTART;VALUE=DATE:20250830")))
        << "30/08/2025 ASHBY H - [] | skipped: both sides are TNV";
    QTest::newRow("a match with no start")
        << calendar(QStringList{QStringLiteral("BEGIN:VEVENT"), QStringLiteral("SUMMARY:TNV v Ashby"),
                                QStringLiteral("END:VEVENT")})
        << " | refused: it has no start (DTSTART) that can be read";
    // The wall clock of a zone the file defines, whatever the computer knows of it.
    QTest::newRow("a TZID only the file's VTIMEZONE defines")
        << calendar(QStringList{QStringLiteral("BEGIN:VTIMEZONE"), QStringLiteral("TZID:Thornbury Club Time"),
                                QStringLiteral("BEGIN:DAYLIGHT"), QStringLiteral("DTSTART:19700329T010000"),
                                QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
                                QStringLiteral("TZOFFSETFROM:+0000"), QStringLiteral("TZOFFSETTO:+0100"),
                                QStringLiteral("END:DAYLIGHT"), QStringLiteral("END:VTIMEZONE")} +
                    vevent(QStringLiteral("TNV v Ashby"),
                           QStringLiteral("DTSTART;TZID=Thornbury Club Time:20250823T233000")))
        << "23/08/2025 ASHBY H - []";
    // The quoted zone name contains a colon as well as commas. The value begins at the colon after
    // the closing quote; a split at the first colon would cut the name at "(UTC+00".
    QTest::newRow("an Outlook TZID with commas, quoted")
        << calendar(vevent(QStringLiteral("Ashby v TNV"),
                           QStringLiteral("DTSTART;TZID=\"(UTC+00:00) Dublin, Edinburgh, Lisbon, London\":"
                                          "20250823T234500")))
        << "23/08/2025 ASHBY A - []";
    // An unknown zone does no harm here: the start is a wall clock time, and its day is the one
    // written. A refusal is needed when a UTC time has to be converted to an unknown zone.
    QTest::newRow("a TZID no one defines")
        << calendar(vevent(QStringLiteral("Ashby v TNV"),
                           QStringLiteral("DTSTART;TZID=Mars/Olympus:20250823T194500")))
        << "23/08/2025 ASHBY A - []";
    // Another calendar's description is not ours to read: it stays out of the diary.
    QTest::newRow("a 1 MB description from the club")
        << calendar(vevent(QStringLiteral("TNV v Ashby"), QStringLiteral("DTSTART;VALUE=DATE:20250823"),
                           {QStringLiteral("DESCRIPTION:") + QString(1 << 20, QLatin1Char('x'))}))
        << "23/08/2025 ASHBY H - []";
    // Our own event, its description edited in a calendar since: the supporter's text is kept.
    QTest::newRow("our event, its description edited since")
        << calendar(QStringList{
               QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:fixture-12@tnvclock"),
               QStringLiteral("SUMMARY:TNV v Ashby"), QStringLiteral("DTSTART;VALUE=DATE:20250823"),
               QStringLiteral("DESCRIPTION:Bring a flask\\, it will be cold"), QStringLiteral("END:VEVENT")})
        << "23/08/2025 ASHBY H - [Bring a flask, it will be cold]";
    // Joined, the bytes are C3 and then "x", which is no character. A fold after a first byte is
    // accepted when the right byte follows it, as in the rows above, and this shows that the check
    // is still made once the lines are joined.
    QTest::newRow("not UTF-8 after a fold") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v "
                                                          "Ca\xC3\r\n x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                                            << " | its text is not UTF-8, as iCalendar must be";
}

void TestFormats::calendarsAsLifeWritesThem()
{
    QFETCH(QByteArray, bytes);
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone("Europe/London")),
                                              QStringLiteral("TNV"), QStringLiteral("f.ics"));
    // Everything the reader said goes into one text: the fixtures, then what was skipped, what was
    // refused and the problem, each after " | ". Skipped events whose summary names no match are
    // left out. A row without fixtures therefore starts with the bar.
    QString text = fixturesText(read.fixtures);
    for (const Passed& p : read.skipped)
        if (!p.reason.startsWith(QLatin1String("its summary")))
            text += QStringLiteral(" | skipped: ") + p.reason;
    for (const Passed& p : read.refused)
        text += QStringLiteral(" | refused: ") + p.reason;
    if (!read.problem.isEmpty())
        text += QStringLiteral(" | ") + read.problem;
    QTEST(text, "read");
}

void TestFormats::exportedVenue_data()
{
    QTest::addColumn<QString>("venue");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("description");
    // The fixture is a 2-1 win in each row. At home or on other ground we stand first, 2-1; away
    // the opponent does, and the same result is written 1-2.
    QTest::addColumn<QString>("readBack");
    QTest::newRow("H") << "H"
                       << "TNV 2-1 KELSALL ATHLETIC"
                       << ""
                       << "H";
    QTest::newRow("h, as the record source saves it") << "h"
                                                      << "TNV 2-1 KELSALL ATHLETIC"
                                                      << ""
                                                      << "H";
    QTest::newRow("Home") << " Home "
                          << "TNV 2-1 KELSALL ATHLETIC"
                          << ""
                          << "H";
    QTest::newRow("A") << "A"
                       << "KELSALL ATHLETIC 1-2 TNV"
                       << ""
                       << "A";
    QTest::newRow("a") << "a"
                       << "KELSALL ATHLETIC 1-2 TNV"
                       << ""
                       << "A";
    // Neither: the club first, as a neutral listing has it, and the venue in the description,
    // from which our import takes it back.
    QTest::newRow("N, a neutral ground") << "N"
                                         << "TNV 2-1 KELSALL ATHLETIC"
                                         << "Venue: N"
                                         << "N";
    // A blank venue is written as "not given", which the import turns back into an empty one and
    // does not keep as a ground's name.
    QTest::newRow("blank") << ""
                           << "TNV 2-1 KELSALL ATHLETIC"
                           << "Venue: not given"
                           << "";
    QTest::newRow("a ground's name") << "Wembley"
                                     << "TNV 2-1 KELSALL ATHLETIC"
                                     << "Venue: Wembley"
                                     << "Wembley";
}

void TestFormats::exportedVenue()
{
    QFETCH(QString, venue);
    Fixture f;
    f.id = 3;
    f.date = QDate(2025, 8, 23);
    f.opponent = QStringLiteral("KELSALL ATHLETIC");
    f.venue = venue;
    f.goalsFor = 2;
    f.goalsAgainst = 1;
    // The time in the stamp is left null, which QDateTime takes as midnight. The stamp plays no
    // part in what is compared here.
    const CalendarRead read = readCalendar(
        writeCalendar({f}, QStringLiteral("TNV"), QDateTime(QDate(2025, 9, 1), QTime(), QTimeZone::utc())),
        QTimeZone::utc());
    QCOMPARE(read.events.size(), 1);
    QTEST(read.events[0].summary, "summary");
    QTEST(read.events[0].description, "description");
    // Reading back undoes the turn made for an away match, so the goals must equal the fixture's
    // own whichever side stood first in the summary.
    const FixtureRead back = calendarFixtures(read, QStringLiteral("TNV"), QStringLiteral("tnv.ics"));
    QCOMPARE(back.fixtures.size(), 1);
    QTEST(back.fixtures[0].venue, "readBack");
    QCOMPARE(back.fixtures[0].date, f.date);
    QCOMPARE(back.fixtures[0].opponent, f.opponent);
    QCOMPARE(back.fixtures[0].goalsFor, f.goalsFor);
    QCOMPARE(back.fixtures[0].goalsAgainst, f.goalsAgainst);
}

void TestFormats::exportedDescriptionReadBack_data()
{
    QTest::addColumn<QString>("scorer");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QString>("scorerBack");
    QTest::addColumn<QString>("commentsBack");
    QTest::newRow("scorers and comments") << "Okafor 31\nBrennan 58 (pen)"
                                          << "Gate 312; rain, then sun"
                                          << "Okafor 31\nBrennan 58 (pen)"
                                          << "Gate 312; rain, then sun";
    QTest::newRow("scorers only") << "Okafor 2"
                                  << ""
                                  << "Okafor 2"
                                  << "";
    // The comment itself begins with the word that heads the scorers. With no scorers to write, it
    // still has to come back as a comment, so the export must mark it in a way that the import can
    // tell from a real heading.
    QTest::newRow("comments only, looking like scorers") << ""
                                                         << "Scorers:\nnone, a dull 0-0"
                                                         << ""
                                                         << "Scorers:\nnone, a dull 0-0";
    // A blank line is what separates the two parts, and "Comments:" is what heads the second. Here
    // the scorers contain the one and the comment begins with the other, and the line breaks at
    // the ends must survive as well.
    QTest::newRow("a blank line among the scorers") << "Okafor 31\n\nBrennan 58\n"
                                                    << "Comments:\nfrom the stand\n\n"
                                                    << "Okafor 31\n\nBrennan 58\n"
                                                    << "Comments:\nfrom the stand\n\n";
    QTest::newRow("CR LF, as the old program typed it, is one line break") << "Okafor 31\r\nBrennan 58"
                                                                           << "Cold\r\nwet"
                                                                           << "Okafor 31\nBrennan 58"
                                                                           << "Cold\nwet";
    // Calendar readers (libical among them) trim a value's last blanks.
    QTest::newRow("blanks around, kept but at the very end") << "  Okafor  "
                                                             << " a note "
                                                             << "  Okafor  "
                                                             << " a note";
    // 1 << 20 letters of two bytes each, so about two megabytes once written as UTF-8: nothing may
    // be cut from a long comment on the way out or back.
    QTest::newRow("a 1 MB comment") << "Okafor" << QString(1 << 20, QChar(0x00E9)) << "Okafor"
                                    << QString(1 << 20, QChar(0x00E9));
}

void TestFormats::exportedDescriptionReadBack()
{
    QFETCH(QString, scorer);
    QFETCH(QString, comments);
    // On a neutral ground the description also holds a "Venue: N" line, so the import has one part
    // more to separate. Each row's texts must come back the same with it and without it.
    for (const QString& venue : {QStringLiteral("H"), QStringLiteral("N")}) {
        Fixture f;
        f.id = 41;
        f.date = QDate(2026, 1, 17);
        f.opponent = QStringLiteral("ASHBY ROVERS");
        f.venue = venue;
        f.scorer = scorer;
        f.comments = comments;
        const FixtureRead back = calendarFixtures(
            readCalendar(writeCalendar({f}, QStringLiteral("TNV"), QDateTime::currentDateTimeUtc()),
                         QTimeZone::utc()),
            QStringLiteral("TNV"), QStringLiteral("tnv.ics"));
        QCOMPARE(back.fixtures.size(), 1);
        QCOMPARE(back.fixtures[0].venue, venue);
        QTEST(back.fixtures[0].scorer, "scorerBack");
        QTEST(back.fixtures[0].comments, "commentsBack");
    }
}

void TestFormats::footballJsonScores_data()
{
    // The column holds the members of the match object after its date, without the braces;
    // footballJsonScores() puts them into a season named "Cup".
    QTest::addColumn<QByteArray>("match"); // TNV at home to Ashby, or away where it says
    QTest::addColumn<QString>("read");
    QTest::newRow("no score yet") << QByteArray(R"("team1": "TNV", "team2": "Ashby")")
                                  << "16/08/2025 ASHBY H - [Cup]";
    QTest::newRow("an empty score") << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {})")
                                    << "16/08/2025 ASHBY H - [Cup]";
    // A half-time score is not a result, so the match comes through without goals.
    QTest::newRow("half time only, abandoned")
        << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {"ht": [1, 0]})")
        << "16/08/2025 ASHBY H - [Cup]";
    // The score entered is the one after extra time, 2-1. The 1-1 at full time is kept in the
    // comment, on a line below the competition.
    QTest::newRow("after extra time")
        << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {"ft": [1, 1], "et": [2, 1]})")
        << "16/08/2025 ASHBY H 2-1 [Cup\nafter extra time (1-1 at full time)]";
    // We are the second side, so each pair is turned: the shoot-out [3, 5] is won 5-3. The
    // penalties do not change the score, which stays 2-2.
    QTest::newRow("away, after extra time and penalties")
        << QByteArray(
               R"("team1": "Ashby", "team2": "TNV", "score": {"ht": [0, 1], "ft": [1, 1], "et": [2, 2], "p": [3, 5]})")
        << "16/08/2025 ASHBY A 2-2 [Cup\nafter extra time (1-1 at full time), won 5-3 on penalties]";
    // There is no extra-time score, so the full-time one stands and the comment does not mention
    // extra time.
    QTest::newRow("straight to penalties")
        << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {"ft": [0, 0], "p": [2, 4]})")
        << "16/08/2025 ASHBY H 0-0 [Cup\nlost 2-4 on penalties]";
    QTest::newRow("the older form's extra time")
        << QByteArray(
               R"("team1": "Ashby", "team2": "TNV", "score1": 0, "score2": 0, "score1et": 0, "score2et": 1)")
        << "16/08/2025 ASHBY A 1-0 [Cup\nafter extra time (0-0 at full time)]";
    // The full-time score is good, but the match is refused all the same: entered as 1-1 it would
    // give a result the file does not confirm.
    QTest::newRow("an extra-time score that is none")
        << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {"ft": [1, 1], "et": [2]})")
        << "refused: its extra-time score is not two numbers of goals";
    // The 4 is a text in quotes. It is not converted, although it could be read as a number.
    QTest::newRow("a shoot-out that is none")
        << QByteArray(R"("team1": "TNV", "team2": "Ashby", "score": {"ft": [1, 1], "p": ["4", 3]})")
        << "refused: its penalty shoot-out score is not two numbers of goals";
}

void TestFormats::footballJsonScores()
{
    QFETCH(QByteArray, match);
    const QByteArray season = R"({"name": "Cup", "matches": [{"date": "2025-08-16", )" + match + "}]}";
    const FixtureRead read = footballJsonFixtures(season, QStringLiteral("TNV"), QStringLiteral("s.json"));
    QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
    // A refused match yields no fixture, so the text is empty before the reason is added. That is
    // why the expected text starts with "refused:" and has no bar before it, unlike in
    // calendarsAsLifeWritesThem.
    QString text = fixturesText(read.fixtures);
    for (const Passed& p : read.refused)
        text += QStringLiteral("refused: ") + p.reason;
    QTEST(text, "read");
}

// The tests need no window, so a QCoreApplication will do. As the class with Q_OBJECT is declared
// in a .cpp file, its generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
