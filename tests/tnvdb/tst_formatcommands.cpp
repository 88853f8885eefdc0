// tnvdb's calendar, league-list and vCard commands as a supporter runs them, on real
// team databases in a temporary folder; and what they write read back by real programs
// from Debian: calcurse for the calendar, abook for the vCards.
#include "Programs.h"
#include "TeamFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tnv;
using test::Row;

namespace {

using Run = test::TextRun;

// Runs a program with the time zone fixed through TZ, London unless the caller says otherwise, so
// the kick-off times expected below don't hang on the machine's own zone. The outcome comes back
// as text: exitCode, out and err.
Run run(const QString& program, const QStringList& args, const QString& tz = QStringLiteral("Europe/London"),
        const QString& home = {})
{
    test::RunSetup setup;
    setup.environment << std::pair(QStringLiteral("TZ"), tz);
    // HOME is set only when a caller gives one. The calcurse and abook tests give their temporary
    // folder, so that those programs look there for personal settings and not in the home of
    // whoever runs the tests.
    if (!home.isEmpty())
        setup.environment << std::pair(QStringLiteral("HOME"), home);
    return test::asText(test::runProgram(program, args, setup));
}

// Runs the tnvdb program found at TNVDB_PATH, a macro the build has to define as a string literal.
// The zone matters for feeds with UTC times: utcWithoutZoneTakesTheSystemZone passes others on
// purpose.
Run tnvdb(const QStringList& args, const QString& tz = QStringLiteral("Europe/London"))
{
    return run(QStringLiteral(TNVDB_PATH), args, tz);
}

// Makes one field of a Row. A null pointer gives a field with no value, while "" gives a field
// holding an empty text; the two differ in comparisons, so expected rows must use v(nullptr) where
// the database holds nothing.
data::FieldValue v(const char* utf8)
{
    return utf8 ? data::FieldValue(QString::fromUtf8(utf8)) : data::FieldValue();
}

// Puts a file into the test's temporary folder and returns its path. The folder goes when dir is
// destroyed, so the path is of use only while dir lives.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    return test::writeFile(dir.path(), name, bytes);
}

// DATE TEAM VENUE FOR AGAINST, one fixture a line.
QString played(const QList<Row>& rows)
{
    // Only the first five fields are shown; scorer and comments have to be checked apart. A field
    // without a value prints as null, so an unplayed match reads "25/04/2026 ASHBY ROVERS H
    // null-null". The five texts go into one arg() call, which fills the places in one pass, so a
    // percent sign in a team name is not taken for another place.
    QStringList out;
    for (const Row& r : rows)
        out << QStringLiteral("%1 %2 %3 %4-%5")
                   .arg(r[0].value_or("null"), r[1].value_or("null"), r[2].value_or("null"),
                        r[3].value_or("null"), r[4].value_or("null"));
    return out.join(QLatin1Char('\n'));
}

// Three events, three ways to give a start: a London time, a UTC time with a result in the
// summary, and a whole day that is no match. Other tests make variants with replace() on exact
// pieces of this text, and replace() changes nothing, silently, when the piece isn't found.
// Whoever edits a line here must edit those calls too.
const char Feed[] = "BEGIN:VCALENDAR\r\n"
                    "VERSION:2.0\r\n"
                    "PRODID:-//Thornbury Newtown Villa//Fixtures//EN\r\n"
                    "X-WR-TIMEZONE:Europe/London\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:m1@club\r\nDTSTAMP:20250601T000000Z\r\n"
                    "DTSTART;TZID=Europe/London:20250823T194500\r\n"
                    "SUMMARY:TNV FC v Kelsall Athletic (Mid Counties League)\r\n"
                    "LOCATION:The Meadow\\, Thornbury\r\n"
                    "END:VEVENT\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:m2@club\r\nDTSTAMP:20250601T000000Z\r\n"
                    "DTSTART:20250830T233000Z\r\n"
                    "SUMMARY:Dunmore Celtic 3-1 TNV\r\n"
                    "END:VEVENT\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:m3@club\r\nDTSTAMP:20250601T000000Z\r\n"
                    "DTSTART;VALUE=DATE:20250906\r\n"
                    "SUMMARY:Supporters' club AGM\r\n"
                    "END:VEVENT\r\n"
                    "END:VCALENDAR\r\n";

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data fills
// the table for its namesake, which then runs once per row. No state is kept in the class: a test
// that needs files makes its own temporary folder, so tests can be run singly or reordered.
class TestFormatCommands : public QObject
{
    Q_OBJECT

private slots:
    void importCalendar();
    void reimportAddsNothing();
    void refusalWritesNothing_data();
    void refusalWritesNothing();
    void numberFieldsKeepWhatIsTyped_data();
    void numberFieldsKeepWhatIsTyped();
    void utcWithoutZoneTakesTheSystemZone();
    void roundTripThroughCalendar();
    void leagueList();
    void phonesBothWays();
    void calcurseReadsTheExport();
    void abookReadsTheVCards();
    void headToHead();
    void opponentsTable_data();
    void opponentsTable();
    void usage_data();
    void usage();
};

// Imports the feed into a file that doesn't exist yet and checks the report word for word, then
// the rows. The team is given as "tnv" and still matches both "TNV FC" and "TNV" in the summaries,
// so neither case nor the FC may count.
void TestFormatCommands::importCalendar()
{
    QTemporaryDir dir;
    const QString feed = write(dir, QStringLiteral("fixtures.ics"), Feed);
    const QString db = dir.filePath(QStringLiteral("NEW.mdb"));
    // Without --into, the path that stands alone names the new database to make. --explain adds
    // the line on the skipped event; without it the report only says how many were skipped, as
    // leagueList shows.
    const Run r = tnvdb({QStringLiteral("import"), feed, QStringLiteral("--team"), QStringLiteral("tnv"), db,
                         QStringLiteral("--explain")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out,
             QStringLiteral("Imported 2 fixtures of %1 into the new team database %2.\n"
                            "  1 event skipped: not a match of tnv that can be played.\n"
                            "    the event \"Supporters' club AGM\" (06/09/2025 (all day)): its summary "
                            "names no match.\n")
                 .arg(feed, db));
    // Goals are stored with the team's own first: "Dunmore Celtic 3-1 TNV" is an away match, so
    // FOR is 1 and AGAINST is 3, which prints as A 1-3.
    const QList<Row> rows = test::readTable(db, QStringLiteral("FIXTURES"));
    // The 23:30Z kick-off is in the small hours of the next day in London; each kick-off
    // time follows the date.
    QCOMPARE(played(rows), QStringLiteral("23/08/2025 19:45 KELSALL ATHLETIC H null-null\n"
                                          "31/08/2025 00:30 DUNMORE CELTIC A 1-3"));
    // Fields 5 and 6 are scorer and comments. The feed names no scorer, so that field has no value
    // rather than an empty text.
    QCOMPARE(rows[0][5], data::FieldValue());
    // The comments join the part in brackets of the summary and the location, one a line, with the
    // calendar's escaped comma turned back into a plain one. The second event has neither, so its
    // comments have no value.
    QCOMPARE(rows[0][6], v("Mid Counties League\nThe Meadow, Thornbury"));
    QCOMPARE(rows[1][6], data::FieldValue());
}

// Imports the same feed twice into a diary that already has one of its matches. The first run must
// recognise the typed row and add only the other match; the second must find nothing to do and
// leave the file byte for byte the same.
void TestFormatCommands::reimportAddsNothing()
{
    QTemporaryDir dir;
    const QString feed = write(dir, QStringLiteral("fixtures.ics"), Feed);
    // The diary already has the first match, typed by hand in its own way.
    const QString db = test::makeTeamDb(dir.path(), {{v("23/8/2025"), v("Kelsall Athletic FC"), v("H"),
                                                      v("2"), v("0"), v("Okafor"), v("typed")}});
    const QStringList args{QStringLiteral("import"), feed, QStringLiteral("--team"), QStringLiteral("TNV"),
                           QStringLiteral("--into"), db};
    // The typed row differs from the feed in date form (23/8/2025), in the FC after the name and
    // in having a score, yet counts as the same match. So one fixture is added and the table holds
    // two, not three.
    Run r = tnvdb(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The typed match is the event's now: it takes the kick-off time, keeps the rest as typed.
    QVERIFY2(
        r.out.startsWith(
            QStringLiteral("Added 1 fixture of %1 to the FIXTURES table of %2, which now holds 2.\n"
                           "  Kick-off times taken: 1.\n"
                           "  Kept as you typed them: 1.\n"
                           "    Kelsall Athletic FC on 23/08/2025: the comments (the file says Mid Counties "
                           "League The Meadow, Thornbury)\n"
                           "  Already in the diary before, now kept up to date from this file: 1.\n")
                .arg(feed, db)),
        qPrintable(r.out));
    // Taken after the first import, which does change the file. It is the state the second import
    // has to leave alone.
    const QByteArray after = test::fileBytes(db);
    r = tnvdb(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(
                 QStringLiteral("Added 0 fixtures of %1 to the FIXTURES table of %2, which now holds 2.\n"
                                "  2 already in the diary with nothing new from the file, left as they are.\n"
                                "  1 event skipped")
                     .arg(feed, db)),
             qPrintable(r.out));
    // The typed row got the feed's kick-off, with its date now written 23/08/2025, but keeps its
    // own spelling of the opponent and its 2-0. The added row has the opponent in capitals.
    QCOMPARE(
        played(test::readTable(db, QStringLiteral("FIXTURES"))),
        QStringLiteral("23/08/2025 19:45 Kelsall Athletic FC H 2-0\n31/08/2025 00:30 DUNMORE CELTIC A 1-3"));
    // Comparing bytes is stricter than comparing rows: it also catches a save that writes the same
    // values again.
    QCOMPARE(test::fileBytes(db), after);
}

// One row for each way a source is turned down: a match that can't be stored, a file of the wrong
// kind, a league without the team, and a file cut short. The column said holds a piece of the
// expected error, not the whole of it.
void TestFormatCommands::refusalWritesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    // Takes the start from the second event only. The first match is still good, so this row also
    // shows that one bad match stops the whole import rather than being left out.
    QByteArray noStart = Feed;
    noStart.replace("DTSTART:20250830T233000Z\r\n", "");
    QTest::newRow("a match without a start") << "fixtures.ics" << noStart
                                             << "1 match of TNV cannot become a fixture:\n  - the event "
                                                "\"Dunmore Celtic 3-1 TNV\" (no start): it has "
                                                "no start (DTSTART) that can be read.\n";
    QByteArray cut = Feed;
    // sizeof counts the zero that ends the literal, so 1 is taken off: 16 - 1 = 15 bytes, the
    // length of the last line with its line break. With the first line changed as well, neither
    // end of a calendar is left to find.
    cut.chop(int(sizeof("END:VCALENDAR\r\n")) - 1);
    cut.replace("BEGIN:VCALENDAR", "BEGIN:VCARD");
    QTest::newRow("not a calendar") << "fixtures.ics" << cut
                                    << "it holds no calendar (no BEGIN:VCALENDAR ... END:VCALENDAR)\n";
    // "TNV Reserves" holds the name TNV but is another team, so it must not be taken for ours. It
    // is offered as a close name instead.
    QTest::newRow("a league list without us")
        << "season.json"
        << QByteArray(
               R"({"name": "L", "matches": [{"date": "2025-08-16", "team1": "TNV Reserves", "team2": "Ashby"}]})")
        << "holds no match of \"TNV\". The names it holds that come closest: \"TNV Reserves\", \"Ashby\".";
    QTest::newRow("a vCard cut short")
        << "phones.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Taxi\r\n")
        << "Card 1 (line 1): the file ends inside it (no END:VCARD)";
}

// Tries each bad source twice, into an existing database and then as a new one. Both runs must
// exit with 1; the first must leave the database's bytes as they were, the second must leave no
// file behind.
void TestFormatCommands::refusalWritesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString from = write(dir, name, bytes);
    // Both tables start with a row in them, so a loss of existing fixtures or phone entries would
    // show in the byte comparison whichever table the source was meant for.
    const QString db = test::makeTeamDb(
        dir.path(), {{v("01/08/2025"), v("COTTON VALE"), v("H"), v("3"), v("0"), v(nullptr), v(nullptr)}},
        {{v("Taxi"), v("01632 960305"), v(nullptr)}});
    const QByteArray before = test::fileBytes(db);
    QStringList args{QStringLiteral("import"), from, QStringLiteral("--into"), db};
    // vCards hold no fixtures, and --team with them is a usage error that exits with 2 (see
    // usage_data). Passing it here would hide the refusal this test is after.
    if (!name.endsWith(QLatin1String(".vcf")))
        args << QStringLiteral("--team") << QStringLiteral("TNV");
    const Run r = tnvdb(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("tnvdb: nothing was imported from %1: ").arg(from)),
             qPrintable(r.err));
    QFETCH(QString, said);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(test::fileBytes(db), before);
    // Nor is a new file made.
    args.replace(args.indexOf(QStringLiteral("--into")), QStringLiteral("--explain"));
    // With --into swapped for --explain, which takes no value, the path after it stands alone and
    // so names a new database. Both are replaced in place, so the other arguments stay as they
    // were in the first run.
    args.replace(args.indexOf(db), dir.filePath(QStringLiteral("NEW.mdb")));
    QCOMPARE(tnvdb(args).exitCode, 1);
    // The exit code alone wouldn't show a half-made file left behind by a refused import.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("NEW.mdb"))));
}

namespace {

// A diary made by another program, whose goals are declared as numbers, holding one fixture.
QString numberDeclaredDiary(const QTemporaryDir& dir)
{
    // The helper builds the usual database with one phone entry; then the fixtures table is
    // dropped and made again with FOR as INTEGER and AGAINST as REAL. The two types differ so that
    // both ways of changing a typed value are met: 2 stays 2 in the first but becomes 2.0 in the
    // second.
    const QString db = test::makeTeamDb(dir.path(), {}, {{v("Taxi"), v("01632 960305"), v(nullptr)}});
    // FOR is a word of SQL itself, so it is quoted where the table is made. The INSERT leaves both
    // goals out, so the fixture already there has no score that could be refused.
    test::execOnFile(db, QStringLiteral("DROP TABLE FIXTURES; CREATE TABLE FIXTURES (DATE TEXT, TEAM TEXT, "
                                        "VENUE TEXT, \"FOR\" INTEGER, AGAINST REAL, SCORER TEXT, COMMENTS "
                                        "TEXT); INSERT INTO FIXTURES (DATE, TEAM, VENUE) VALUES "
                                        "('01/08/2025', 'COTTON VALE', 'H')"));
    return db;
}

} // namespace

// Rows come in two kinds. With text in refused, the import must fail with that message; with an
// empty one it must succeed. A value is refused when the number the field would store reads back
// as other text than was given.
void TestFormatCommands::numberFieldsKeepWhatIsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refused"); // what stderr says; empty: imported as typed
    const QByteArray header = "DATE,TEAM,VENUE,FOR,AGAINST\r\n";
    // Builds a file of one fixture in which just the two goals vary. The return type is written
    // out so that the sum is turned into a QByteArray of its own before the lambda returns,
    // whatever type the + gives.
    const auto csv = [&](const char* forGoals, const char* against) -> QByteArray {
        return header + "16/08/2025,ASHBY ROVERS,A," + forGoals + "," + against + "\r\n";
    };
    const QString csvRefusal =
        QStringLiteral("Row 1 (line 2), field %1: the team database declares the field "
                       "as a number, so \u201c%2\u201d would be saved as %3.");
    QTest::newRow("CSV: a leading zero") << "f.csv" << csv("0044", "") << csvRefusal.arg("FOR", "0044", "44");
    QTest::newRow("CSV: an exponent") << "f.csv" << csv("1e2", "") << csvRefusal.arg("FOR", "1e2", "100");
    QTest::newRow("CSV: a trailing zero")
        << "f.csv" << csv("", "1.50") << csvRefusal.arg("AGAINST", "1.50", "1.5");
    // Even a plain whole number is refused here: REAL would give 2 back as 2.0. The same 2 in the
    // INTEGER field FOR would be kept.
    QTest::newRow("CSV: a whole number into REAL")
        << "f.csv" << csv("", "2") << csvRefusal.arg("AGAINST", "2", "2.0");
    QTest::newRow("CSV: a blank before") << "f.csv" << csv(" 2", "") << csvRefusal.arg("FOR", " 2", "2");
    // 3 in the INTEGER field and 1.5 in the REAL one come back exactly as written, so there is
    // nothing to refuse.
    QTest::newRow("CSV: as the fields keep them") << "f.csv" << csv("3", "1.5") << QString();
    // A letter can't be turned into a number, so a number field keeps it as the text it is.
    QTest::newRow("CSV: a letter") << "f.csv" << csv("P", "P") << QString();
    // Both rows have a goal that would change, and the text looked for is about the second. So the
    // import may not stop at the first refusal it finds.
    QTest::newRow("CSV: every row named")
        << "f.csv" << QByteArray(header + "16/08/2025,ASHBY ROVERS,A,01,\r\n23/08/2025,KELSALL,H,02,\r\n")
        << QStringLiteral("Row 2 (line 3), field FOR: the team database declares the field as a number, so "
                          "\u201c02\u201d would be saved as 2.");
    // The first place is for the database's path, which isn't known until the test has made its
    // folder. Passing "%1" as the first argument puts the place back into the text, and
    // numberFieldsKeepWhatIsTyped fills it in later.
    const QString intoReal = QStringLiteral(
        "The AGAINST field in %1 is declared as a number, so \u201c%2\u201d would be saved as %3. "
        "Nothing was saved.");
    // The away match is stored as FOR 1, AGAINST 3. The 1 fits the INTEGER field as it is, so the
    // message is about AGAINST alone, where 3 would become 3.0.
    QTest::newRow("calendar: a score") << "f.ics" << QByteArray(Feed) << intoReal.arg("%1", "3", "3.0");
    // With the result gone from the summary neither match has goals, and fields without a value
    // have nothing to be changed.
    QByteArray unplayed = Feed;
    unplayed.replace("Dunmore Celtic 3-1 TNV", "Dunmore Celtic v TNV");
    QTest::newRow("calendar: no score yet") << "f.ics" << unplayed << QString();
    QTest::newRow("league list: a score")
        << "f.json"
        << QByteArray(
               R"({"name": "L", "matches": [{"date": "2025-08-16", "team1": "Millbrook Town", "team2": "TNV",
                         "score": {"ft": [0, 0]}}]})")
        << intoReal.arg("%1", "0", "0.0");
    QTest::newRow("league list: no score yet")
        << "f.json"
        << QByteArray(
               R"({"name": "L", "matches": [{"date": "2025-08-16", "team1": "Millbrook Town", "team2": "TNV"}]})")
        << QString();
    // The number starts with a zero, like the 0044 refused above, but the phone list isn't
    // declared as numbers, so it goes in unchanged.
    QTest::newRow("vCard: the phone list keeps text")
        << "f.vcf"
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Coach\r\nTEL:01632 960111\r\nEND:VCARD\r\n")
        << QString();
}

// Every import --into a file whose goals are declared as numbers reads back what it writes:
// a value the field would change is refused, the file left as it was, and check says
// beforehand what will be refused.
void TestFormatCommands::numberFieldsKeepWhatIsTyped()
{
    // Runs check on the number-declared diary first, then the import, and compares what happened
    // with the row's refused text. The diary is made afresh for each row, so no import sees what
    // another one wrote.
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    const QString from = write(dir, name, bytes);
    const QString db = numberDeclaredDiary(dir);
    const Run checked = tnvdb({QStringLiteral("check"), db});
    // Fields declared as numbers are something check reports, not an error: it still exits with 0.
    QCOMPARE(checked.exitCode, 0);
    QVERIFY2(checked.out.contains(QStringLiteral(
                 "The FOR field of the FIXTURES table is declared INTEGER, which stores what is typed as a "
                 "number where it can, so a save that it would change is refused (0044 would be saved as 44, "
                 "1.50 as 1.5, 1e2 as 100)")) &&
                 checked.out.contains(
                     QStringLiteral("The AGAINST field of the FIXTURES table is declared REAL")) &&
                 checked.out.contains(QStringLiteral("(2 would be saved as 2.0, 1.50 as 1.5, 1e2 as 100.0)")),
             qPrintable(checked.out));
    // Those two alone: the row id, an INTEGER PRIMARY KEY, is no field of the program's.
    QCOMPARE(checked.out.count(QStringLiteral("\n  - ")), 2);
    // Taken after check has run, right before the import, so a difference later on can only come
    // from the import.
    const QByteArray before = test::fileBytes(db);
    QStringList args{QStringLiteral("import"), from, QStringLiteral("--into"), db};
    // Calendars and league lists hold matches between named teams and need --team to tell which
    // side is ours. The CSV rows give opponent and venue outright, and vCards hold no fixtures.
    if (!name.endsWith(QLatin1String(".vcf")) && !name.endsWith(QLatin1String(".csv")))
        args << QStringLiteral("--team") << QStringLiteral("TNV");
    const Run r = tnvdb(args);
    if (refused.isEmpty()) {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Guards against an import that reports success without saving anything.
        QVERIFY(test::fileBytes(db) != before);
        // What was imported reads back byte for byte as the source gave it.
        if (name.endsWith(QLatin1String(".csv"))) {
            const QList<Row> rows = test::readTable(db, QStringLiteral("FIXTURES"));
            const QList<QByteArray> fields = bytes.split('\n')[1].trimmed().split(',');
            QCOMPARE(rows.last()[3], v(fields[3].constData()));
            QCOMPARE(rows.last()[4], v(fields[4].constData()));
        }
        return;
    }
    QCOMPARE(r.exitCode, 1);
    // Only the calendar and league list messages still have a place for the path. The CSV ones are
    // complete, and arg() on a text without a place would print a warning.
    if (refused.contains(QLatin1String("%1")))
        refused = refused.arg(db);
    QVERIFY2(r.err.contains(refused), qPrintable(r.err));
    QCOMPARE(test::fileBytes(db), before);
}

// Without X-WR-TIMEZONE the feed no longer says which zone its UTC times are meant for, so the
// zone of the run decides. The second event starts at 23:30Z on 30 August: under UTC it stays
// there, under Berlin's summer time, two hours ahead, it becomes 01:30 on the 31st.
void TestFormatCommands::utcWithoutZoneTakesTheSystemZone()
{
    QTemporaryDir dir;
    QByteArray feed = Feed;
    feed.replace("X-WR-TIMEZONE:Europe/London\r\n", "");
    const QString from = write(dir, QStringLiteral("f.ics"), feed);
    const QStringList args{QStringLiteral("import"), from, QStringLiteral("--team"), QStringLiteral("TNV")};
    const QString utc = dir.filePath(QStringLiteral("utc.mdb")),
                  berlin = dir.filePath(QStringLiteral("berlin.mdb"));
    // One source and two target files, so the second run can't meet fixtures the first one added.
    QCOMPARE(tnvdb(args + QStringList{utc}, QStringLiteral("UTC")).exitCode, 0);
    QCOMPARE(tnvdb(args + QStringList{berlin}, QStringLiteral("Europe/Berlin")).exitCode, 0);
    QCOMPARE(test::readTable(utc, QStringLiteral("FIXTURES"))[1][0], v("30/08/2025 23:30"));
    QCOMPARE(test::readTable(berlin, QStringLiteral("FIXTURES"))[1][0], v("31/08/2025 01:30"));
}

// Exports the sample diary to a calendar, imports that into an empty diary and expects the same
// fixtures back, scorers and comments included. Then it checks that the UIDs hold from one export
// to the next and that a second import adds nothing.
void TestFormatCommands::roundTripThroughCalendar()
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), sample}).exitCode, 0);
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), sample});
    QCOMPARE(exported.exitCode, 0);
    // Rows that can't be put on a calendar are left out with a note on stderr. The export still
    // succeeds, and stdout carries the calendar alone, so it can be saved as it is.
    QCOMPARE(exported.err, QStringLiteral("tnvdb: note: 2 fixtures without a date that is one, or without an "
                                          "opponent, were left out of the calendar.\n"));
    const QString ics = write(dir, QStringLiteral("tnv.ics"), exported.out.toUtf8());
    const QString empty = test::makeTeamDb(dir.path(), {}, {}, QStringLiteral("EMPTY.mdb"));
    const Run imported = tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"),
                                QStringLiteral("TNV"), QStringLiteral("--into"), empty});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    QVERIFY2(imported.out.startsWith(QStringLiteral("Added 36 fixtures")), qPrintable(imported.out));

    // The same dates, opponents, venues and scores, in the same order, for every row with a date.
    QList<Row> expected;
    // Picks the rows the export can have kept: those with an opponent and a date of the form
    // dd/mm/yyyy. This must agree with what the export leaves out, or the row counts differ.
    for (const Row& r : test::readTable(sample, QStringLiteral("FIXTURES")))
        if (r[0] && r[1] &&
            QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$")).match(*r[0]).hasMatch())
            expected << r;
    // Fixes the number before the lists are compared, so that a filter matching too little can't
    // make the comparison pass on next to nothing. It is the same 36 the import reports.
    QCOMPARE(expected.size(), 36);
    QCOMPARE(played(test::readTable(empty, QStringLiteral("FIXTURES"))), played(expected));
    // And the same scorers and comments.
    QCOMPARE(test::readTable(empty, QStringLiteral("FIXTURES")), expected);

    // A later export keeps every UID; imported again, nothing is added.
    const Run again = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), sample});
    // Takes the text from UID: up to the carriage return. Calendar lines end in \r\n, so the match
    // stops before the line break.
    const QRegularExpression uid(QStringLiteral("UID:[^\r]*"));
    QStringList first, second;
    for (auto m = uid.globalMatch(exported.out); m.hasNext();)
        first << m.next().captured();
    for (auto m = uid.globalMatch(again.out); m.hasNext();)
        second << m.next().captured();
    // The lists are compared in order, so both the UIDs and their sequence must hold. The set then
    // drops repeats: 36 left means that no two fixtures share one.
    QCOMPARE(second, first);
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 36);
    QVERIFY(tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"), QStringLiteral("TNV"),
                   QStringLiteral("--into"), empty})
                .out.startsWith(QStringLiteral("Added 0 fixtures")));
}

// Three matches of a league, two of them with the team. As team2 it plays away and as team1 at
// home, giving venue A for Millbrook and H for Ashby. The match between two other teams is counted
// as skipped, and the one without a score is stored without goals, not as 0-0.
void TestFormatCommands::leagueList()
{
    QTemporaryDir dir;
    const QString season =
        write(dir, QStringLiteral("season.json"), R"({"name": "Mid Counties League 2025/26",
        "matches": [
          {"date": "2025-08-16", "team1": "Millbrook Town", "team2": "TNV", "score": {"ft": [0, 0]}},
          {"date": "2025-08-16", "team1": "Ashby Rovers", "team2": "Cotton Vale", "score": {"ft": [1, 2]}},
          {"date": "2026-04-25", "team1": "TNV", "team2": "Ashby Rovers"}]})");
    const QString db = dir.filePath(QStringLiteral("NEW.mdb"));
    const Run r =
        tnvdb({QStringLiteral("import"), season, QStringLiteral("--team"), QStringLiteral("TNV"), db});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("Imported 2 fixtures of %1 into the new team database %2.\n"
                                   "  1 match skipped: not a match of TNV that can be played.\n"
                                   "  Run with --explain to list them.\n")
                        .arg(season, db));
    QCOMPARE(played(test::readTable(db, QStringLiteral("FIXTURES"))),
             QStringLiteral("16/08/2025 MILLBROOK TOWN A 0-0\n25/04/2026 ASHBY ROVERS H null-null"));
}

// Sends a phone list out as vCards and back into a new file, then into the file it came from, and
// last imports a card as a phone might write it.
void TestFormatCommands::phonesBothWays()
{
    QTemporaryDir dir;
    // The entries are picked for what vCard text makes hard: a comma, a semicolon and a line
    // break, which have to be escaped, and an entry with neither number nor note, which must come
    // back without values and not with empty ones.
    const QList<Row> phones{
        {v("Club secretary"), v("+44 1632 960418"), v("Maureen Hale")},
        {v("Away travel"), v("01632 960 551"), v("Graham, coach bookings; by Thursday\nnot Friday")},
        {v("Taxi"), v(nullptr), v(nullptr)}};
    const QString db = test::makeTeamDb(dir.path(), {}, phones);
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--vcard"), db});
    QCOMPARE(exported.exitCode, 0);
    // 3.0 is what export writes unless --vcard-version asks for another. Counting the two lines
    // together checks that the version comes straight after each card's start.
    QCOMPARE(exported.out.count(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n")), 3);
    const Run four = tnvdb({QStringLiteral("export"), QStringLiteral("--vcard"),
                            QStringLiteral("--vcard-version"), QStringLiteral("4.0"), db});
    QCOMPARE(four.out.count(QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\n")), 3);
    const QString vcf = write(dir, QStringLiteral("phones.vcf"), exported.out.toUtf8());
    const QString back = dir.filePath(QStringLiteral("BACK.mdb"));
    Run r = tnvdb({QStringLiteral("import"), vcf, back});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Whole rows are compared, so spacing inside the numbers must survive too: "01632 960 551" may
    // not come back as "01632 960551".
    QCOMPARE(test::readTable(back, QStringLiteral("PHONES")), phones);
    // Into the file they came from: all already there.
    r = tnvdb({QStringLiteral("import"), vcf, QStringLiteral("--into"), db});
    QCOMPARE(r.out,
             QStringLiteral("Added 0 phone entries of %1 to the PHONES table of %2, which now holds 3.\n"
                            "  3 already in the phone list (same name and number, or the same card), left "
                            "as they are.\n")
                 .arg(vcf, db));

    // A phone's own export: 3.0, two numbers, the second preferred.
    const QString phone = write(dir, QStringLiteral("contacts.vcf"),
                                "BEGIN:VCARD\nVERSION:3.0\nFN:Programme editor\nTEL;TYPE=HOME:01632 960111\n"
                                "TEL;TYPE=CELL,PREF:07700 900222\nEND:VCARD\n");
    r = tnvdb({QStringLiteral("import"), phone, QStringLiteral("--into"), db});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // An entry has room for one number. The preferred one takes it although it comes second in the
    // card, and the other goes into the notes with its type. This card's lines end in a bare \n,
    // which must be read as well.
    QCOMPARE(test::readTable(db, QStringLiteral("PHONES")).last(),
             (Row{v("Programme editor"), v("07700 900222"), v("Other number (home): 01632 960111")}));
}

// Has calcurse import the exported calendar and list it again, so that the export is judged by a
// program that shares no code with it. Where calcurse isn't installed the test is skipped, not
// failed.
void TestFormatCommands::calcurseReadsTheExport()
{
    const QString calcurse = QStandardPaths::findExecutable(QStringLiteral("calcurse"));
    if (calcurse.isEmpty())
        QSKIP("calcurse is not installed (scripts/setup.sh test installs it)");
    QTemporaryDir dir;
    // A home result, an away result and a match not yet played. The last opponent has a letter
    // outside ASCII and a comma, so both encoding and escaping are tried.
    const QString db = test::makeTeamDb(
        dir.path(),
        {{v("23/08/2025"), v("KELSALL ATHLETIC"), v("H"), v("4"), v("2"), v("Okafor"), v("Gate 312")},
         {v("30/08/2025"), v("DUNMORE CELTIC"), v("A"), v("1"), v("3"), v(nullptr), v(nullptr)},
         {v("06/09/2025"), v("ÇA IRA, OLYMPIQUE"), v("H"), v(nullptr), v(nullptr), v(nullptr), v(nullptr)}});
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), db});
    QCOMPARE(exported.exitCode, 0);
    const QString ics = write(dir, QStringLiteral("tnv.ics"), exported.out.toUtf8());
    const QString data = dir.filePath(QStringLiteral("calcurse"));
    QVERIFY(QDir().mkpath(data));
    // calcurse gets its own data folder, made just before, and the temporary folder as HOME, so it
    // neither reads nor changes a real calendar.
    const Run in = run(calcurse, {QStringLiteral("-D"), data, QStringLiteral("-i"), ics},
                       QStringLiteral("UTC"), dir.path());
    QVERIFY2(in.exitCode == 0, qPrintable(in.out + in.err));
    // calcurse counts entries for a whole day as events and those with a time as appointments.
    // These fixtures have dates without a kick-off, so all three must be events and none skipped.
    QVERIFY2(in.out.contains(QStringLiteral("0 apps / 3 events / 0 todos / 0 skipped")), qPrintable(in.out));
    const Run listed =
        run(calcurse,
            {QStringLiteral("-D"), data, QStringLiteral("--input-datefmt"), QStringLiteral("4"),
             QStringLiteral("-Q"), QStringLiteral("--from"), QStringLiteral("2025-08-01"),
             QStringLiteral("--to"), QStringLiteral("2025-09-30")},
            QStringLiteral("UTC"), dir.path());
    QCOMPARE(listed.exitCode, 0);
    // A summary names the home side first: the away match stored as 1 for and 3 against reads
    // "DUNMORE CELTIC 3-1 TNV". The unplayed one has v in place of a score.
    QCOMPARE(listed.out, QStringLiteral("08/23/25:\n * TNV 4-2 KELSALL ATHLETIC\n\n"
                                        "08/30/25:\n * DUNMORE CELTIC 3-1 TNV\n\n"
                                        "09/06/25:\n * TNV v ÇA IRA, OLYMPIQUE\n"));
}

// Lets abook turn the exported cards into CSV and compares the whole output, so a card that is
// lost, doubled or misread shows. It is skipped where abook isn't installed.
void TestFormatCommands::abookReadsTheVCards()
{
    const QString abook = QStandardPaths::findExecutable(QStringLiteral("abook"));
    if (abook.isEmpty())
        QSKIP("abook is not installed (scripts/setup.sh test installs it)");
    QTemporaryDir dir;
    const QString db = test::makeTeamDb(dir.path(), {},
                                        {{v("Club secretary"), v("+44 1632 960418"), v("Maureen Hale")},
                                         {v("Ground (clubhouse bar)"), v("01632 960 305"), v(nullptr)}});
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--vcard"), db});
    QCOMPARE(exported.exitCode, 0);
    const QString vcf = write(dir, QStringLiteral("phones.vcf"), exported.out.toUtf8());
    // The abookrc named here is not made by the test. Naming a path in the temporary folder keeps
    // a user's own settings from changing the output.
    const Run listed =
        run(abook,
            {QStringLiteral("--config"), dir.filePath(QStringLiteral("abookrc")), QStringLiteral("--convert"),
             QStringLiteral("--informat"), QStringLiteral("vcard"), QStringLiteral("--infile"), vcf,
             QStringLiteral("--outformat"), QStringLiteral("csv")},
            QStringLiteral("UTC"), dir.path());
    QVERIFY2(listed.exitCode == 0, qPrintable(listed.err));
    // abook's CSV: name, e-mail, phone, notes, nick.
    QCOMPARE(listed.out, QStringLiteral("\"Club secretary\",\"\",\"+44 1632 960418\",\"Maureen Hale\",\"\"\n"
                                        "\"Ground (clubhouse bar)\",\"\",\"01632 960 305\",\"\",\"\"\n"));
}

// Checks both summaries of opponents on one diary. The name is asked for in small letters and must
// also find the row typed "Ashby Rovers FC", so the three spellings count as one opponent.
void TestFormatCommands::headToHead()
{
    QTemporaryDir dir;
    const QString db = test::makeTeamDb(
        dir.path(),
        {{v("13/08/2024"), v("ASHBY ROVERS"), v("A"), v("0"), v("2"), v(nullptr), v(nullptr)},
         {v("23/08/2025"), v("KELSALL ATHLETIC"), v("H"), v("4"), v("2"), v(nullptr), v(nullptr)},
         {v("13/08/2025"), v("Ashby Rovers FC"), v("H"), v("2"), v("1"), v(nullptr), v(nullptr)},
         {v("14/02/2026"), v("ASHBY ROVERS"), v("A"), v("1"), v("1"), v(nullptr), v(nullptr)},
         {v("18/04/2026"), v("ASHBY ROVERS"), v("H"), v(nullptr), v(nullptr), v(nullptr), v(nullptr)}});
    Run r =
        tnvdb({QStringLiteral("summary"), db, QStringLiteral("--against"), QStringLiteral("ashby rovers")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Away is 0-2 and 1-1: 1 goal for, 3 against, difference -2. With the 2-1 at home the total is
    // 3 for, 4 against, -1. The April fixture has no score, so it stays out of the sums and is
    // mentioned below them.
    QCOMPARE(r.out,
             QStringLiteral("Head to head with ASHBY ROVERS: 3 matches, 2024/25 to 2025/26\n"
                            "  13/08/2024  A  0-2  lost\n"
                            "  13/08/2025  H  2-1  won\n"
                            "  14/02/2026  A  1-1  drawn\n"
                            "\n"
                            "          P   W   D   L    F    A    GD\n"
                            "  Home    1   1   0   0    2    1    +1\n"
                            "  Away    2   0   1   1    1    3    -2\n"
                            "  Total   3   1   1   1    3    4    -1\n"
                            "\n"
                            "1 more fixture against ASHBY ROVERS not counted (no score or no date yet); "
                            "tnvdb summary --explain lists them.\n"));
    r = tnvdb({QStringLiteral("summary"), db, QStringLiteral("--opponents")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The same sums for each opponent, with Ashby's two spellings in one block. Home and Away are
    // printed even when nothing was played there, as for Kelsall, and a difference of 0 has no
    // sign.
    QCOMPARE(r.out, QStringLiteral("                             P   W   D   L    F    A    GD\n"
                                   "  ASHBY ROVERS       Home    1   1   0   0    2    1    +1\n"
                                   "                     Away    2   0   1   1    1    3    -2\n"
                                   "                     Total   3   1   1   1    3    4    -1\n"
                                   "  KELSALL ATHLETIC   Home    1   1   0   0    4    2    +2\n"
                                   "                     Away    0   0   0   0    0    0     0\n"
                                   "                     Total   1   1   0   0    4    2    +2\n"));
}

// Expected tables for names and numbers that upset simple padding. They are compared character by
// character, so blanks at any place count.
void TestFormatCommands::opponentsTable_data()
{
    QTest::addColumn<QList<Row>>("fixtures");
    QTest::addColumn<QString>("table");
    // Wide letters take two cells, a right-to-left mark none: the columns stay in line.
    QTest::newRow("names in other scripts")
        << QList<Row>{{v("23/08/2025"), v("東京ユナイテッド"), v("H"), v("1"), v("0"), v(nullptr),
                       v(nullptr)},
                      {v("30/08/2025"), v("\u200FÇA IRA"), v("n"), v("2"), v("2"), v(nullptr), v(nullptr)}}
        << "                             P   W   D   L    F    A    GD\n"
           "  \u200FÇA IRA             Home    0   0   0   0    0    0     0\n"
           "                     Away    0   0   0   0    0    0     0\n"
           "                     Other   1   0   1   0    2    2     0\n"
           "                     Total   1   0   1   0    2    2     0\n"
           "  東京ユナイテッド   Home    1   1   0   0    1    0    +1\n"
           "                     Away    0   0   0   0    0    0     0\n"
           "                     Total   1   1   0   0    1    0    +1\n";
    // Goals for add up to 9999 + 9999 = 19998, one character too wide for the usual column, so F
    // grows by one, as GD does for +19998. The 9999 under A still fits and that column stays as it
    // was.
    QTest::newRow("numbers wider than the columns")
        << QList<Row>{{v("23/08/2025"), v("COTTON VALE"), v("H"), v("9999"), v("0"), v(nullptr), v(nullptr)},
                      {v("30/08/2025"), v("COTTON VALE"), v("H"), v("9999"), v("0"), v(nullptr), v(nullptr)},
                      {v("06/09/2025"), v("COTTON VALE"), v("A"), v("0"), v("9999"), v(nullptr), v(nullptr)}}
        << "                        P   W   D   L     F    A     GD\n"
           "  COTTON VALE   Home    2   2   0   0 19998    0 +19998\n"
           "                Away    1   0   0   1     0 9999  -9999\n"
           "                Total   3   2   0   1 19998 9999  +9999\n";
}

void TestFormatCommands::opponentsTable()
{
    QFETCH(QList<Row>, fixtures);
    QTemporaryDir dir;
    const QString db = test::makeTeamDb(dir.path(), fixtures);
    const Run r = tnvdb({QStringLiteral("summary"), db, QStringLiteral("--opponents")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Compares the output with the column "table" of the current row; QTEST fetches that value
    // itself by its name.
    QTEST(r.out, "table");
}

// Command lines that are wrong in themselves. The files they name are not made by the test, so the
// complaint has to come from the arguments and not from reading a file.
void TestFormatCommands::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("calendar without --team")
        << QStringList{"import", "f.ics", "NEW.mdb"} << "needs --team NAME";
    QTest::newRow("vCards with --team")
        << QStringList{"import", "p.vcf", "--team", "TNV", "NEW.mdb"} << "--team is for fixtures";
    QTest::newRow("both exports") << QStringList{"export", "--ics", "--vcard", "T.mdb"} << "not both";
    QTest::newRow("against and opponents")
        << QStringList{"summary", "T.mdb", "--against", "X", "--opponents"} << "not both";
}

void TestFormatCommands::usage()
{
    QFETCH(QStringList, args);
    const Run r = tnvdb(args);
    // 2 is for a command line that can't be carried out as written; an import refused for what its
    // file holds exits with 1, as in refusalWritesNothing.
    QCOMPARE(r.exitCode, 2);
    QFETCH(QString, said);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

// Makes a main() without a GUI application, so the tests run where there is no display. The class
// is declared in a .cpp file, so its moc output has to be included here, after the declaration it
// needs.
QTEST_GUILESS_MAIN(TestFormatCommands)
#include "tst_formatcommands.moc"
