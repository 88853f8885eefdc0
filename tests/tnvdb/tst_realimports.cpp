// tnvdb importing files as other programs write them, and summarising what they gave:
// files too large refused before they are read, names written two ways, a head to head
// that finds nothing, names that hold terminal escapes, the club's season start, vCards
// whose notes are cut, and libical's own complaints kept off our standard error.
#include "Programs.h"
#include "TeamFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tnv;

namespace {

// The output is kept twice, as decoded text for most comparisons and as raw bytes for the escape
// test, which looks for single control bytes. tnvdb() fills the struct by position, and out and
// err have the same type, so a change in the order of the fields would still compile and swap
// them. An exitCode of -1 is a value no ordinary exit status has.
struct Run
{
    int exitCode = -1;
    QString out, err;
    QByteArray rawOut;
};

// The time zone is fixed, so a result that depends on local time is the same on every machine that
// runs the test. The rest of the environment settings and the other two options of runProgram are
// left empty.
Run tnvdb(const QStringList& args)
{
    const test::ProgramRun p =
        test::runProgram(QStringLiteral(TNVDB_PATH), args,
                         {{{QStringLiteral("TZ"), QStringLiteral("Europe/London")}}, {}, {}});
    return {p.exitCode, p.outText(), p.errText(), p.out};
}

// A null pointer becomes a null field, while "" becomes an empty text that is present. The rows
// below pass nullptr for SCORER and COMMENTS, the last two of the seven fields.
data::FieldValue v(const char* utf8)
{
    return utf8 ? data::FieldValue(QString::fromUtf8(utf8)) : data::FieldValue();
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    return test::writeFile(dir.path(), name, bytes);
}

// One comparison of the joined text checks the number of rows, their order and their values
// together: two rows with Barnsley and Hull in column 1 give "BARNSLEY,HULL". Columns count from
// 0, and a null shows as the word null. A value that holds a comma would look like two, so the
// names used here have none.
QString column(const QList<test::Row>& rows, int c)
{
    QStringList out;
    for (const test::Row& r : rows)
        out << r[c].value_or(QStringLiteral("null"));
    return out.join(QLatin1Char(','));
}

// The settings the file keeps beside its own UID part, read with the sqlite3 shell:
// "KEY=VALUE" a line.
QString setting(const QString& db)
{
    // Reading through a separate program shows what is stored in the file, apart from tnvdb's own
    // reading of it. The uid-random row is left out so that the whole answer can be compared with
    // one expected line. If the shell cannot be run the answer is empty, and the comparison with
    // "SEASON_START=..." fails.
    QProcess shell;
    shell.start(
        QStringLiteral("sqlite3"),
        {db, QStringLiteral("SELECT KEY || '=' || VALUE FROM TNV_SETTINGS WHERE KEY <> 'uid-random'")});
    shell.waitForFinished(60000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

} // namespace

class TestRealImports : public QObject
{
    Q_OBJECT

private slots:
    void tooLargeRefusedAtOnce_data();
    void tooLargeRefusedAtOnce();
    void teamGivenTwice();
    void againstFindsNothing();
    void escapesNeverReachTheTerminal();
    void seasonStarts();
    void seasonFromTheLeagueList();
    void vcardNotesCutAreListed();
    void libicalSaysNothing();
};

void TestRealImports::tooLargeRefusedAtOnce_data()
{
    // The sentence in "said" is compared whole, so each row also fixes how the size is rounded and
    // named. Sizes are counted in powers of ten: 51 * 1000 * 1000 bytes is told as 51 MB.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("said");
    // The cast matters for its type more than for its range: a value streamed into a row must have
    // exactly the type of its column, and the column is qint64.
    QTest::newRow("a calendar") << "big.ics" << qint64(1) * 1000 * 1000 * 1000
                                << "it is 1 GB, more than the 250 MB a calendar may be.";
    QTest::newRow("a league list") << "big.json" << qint64(51) * 1000 * 1000
                                   << "it is 51 MB, more than the 50 MB a league's season may be.";
    QTest::newRow("an address book") << "big.vcf" << qint64(2) * 1000 * 1000 * 1000
                                     << "it is 2 GB, more than the 100 MB an address book may be.";
}

void TestRealImports::tooLargeRefusedAtOnce()
{
    // Sparse files: they take no room, and a program that read one whole would take its
    // size in memory before it found anything wrong.
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    file.close();
    // The address book row goes without --team, since a phone list belongs to no side. The
    // calendar and the league list name one, so that the refusal they meet is the one for size.
    QStringList args{QStringLiteral("import"), file.fileName(), dir.filePath(QStringLiteral("NEW.mdb"))};
    if (!name.endsWith(QLatin1String(".vcf")))
        args << QStringLiteral("--team") << QStringLiteral("TNV");
    const Run r = tnvdb(args);
    QCOMPARE(r.exitCode, 1);
    QFETCH(QString, said);
    // The whole of standard error is compared, so a second message or a warning beside the refusal
    // fails the test too.
    QCOMPARE(r.err, QStringLiteral("tnvdb: nothing was imported from %1: %2\n").arg(file.fileName(), said));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("NEW.mdb"))));
}

void TestRealImports::teamGivenTwice()
{
    QTemporaryDir dir;
    // One club stands in the file under two names, "Rotherham" at home to Barnsley and "Rotherham
    // United" away to Hull. With one name given, the second match belongs to a team that merely
    // looks related.
    const QString season = write(dir, QStringLiteral("s.json"), R"({"name": "League One 2025/26", "matches": [
        {"date": "2025-08-02", "team1": "Rotherham", "team2": "Barnsley", "score": {"ft": [1, 0]}},
        {"date": "2025-08-09", "team1": "Hull", "team2": "Rotherham United", "score": {"ft": [2, 2]}}]})");
    Run r = tnvdb({QStringLiteral("import"), season, QStringLiteral("--team"), QStringLiteral("Rotherham"),
                   dir.filePath(QStringLiteral("one.mdb"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("The file also names \"Rotherham United\", left out; if that is "
                                           "Rotherham too, give each name with --team")),
             qPrintable(r.out));
    // The two names are given in the two ways an option may be written, as a separate word and
    // after an equals sign, and both must be kept.
    r = tnvdb({QStringLiteral("import"), season, QStringLiteral("--team"), QStringLiteral("Rotherham"),
               QStringLiteral("--team=Rotherham United"), dir.filePath(QStringLiteral("both.mdb"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("also names")), qPrintable(r.out));
    // Column 1 is TEAM, the opponent. Both matches are now taken, in the order of the file, and
    // the names are stored in capitals.
    QCOMPARE(column(test::readTable(dir.filePath(QStringLiteral("both.mdb")), QStringLiteral("FIXTURES")), 1),
             QStringLiteral("BARNSLEY,HULL"));
}

void TestRealImports::againstFindsNothing()
{
    QTemporaryDir dir;
    const QString db = test::makeTeamDb(
        dir.path(), {{v("02/08/2025"), v("Atlético Madrid"), v("H"), v("1"), v("0"), v(nullptr), v(nullptr)},
                     {v("09/08/2025"), v("Ashby Rovers"), v("A"), v("0"), v("0"), v(nullptr), v(nullptr)}});
    // "Ashbee" is a misspelling of the stored "Ashby", so the command finds nothing and has to
    // offer the names it does hold. The suggestions do not follow the order of the rows: Atlético
    // Madrid was stored first and is listed second.
    Run r =
        tnvdb({QStringLiteral("summary"), db, QStringLiteral("--against"), QStringLiteral("Ashbee Rovers")});
    QCOMPARE(r.exitCode, 1);
    // Standard output stays empty on a failure, so a script that reads it gets no half answer.
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err,
             QStringLiteral("tnvdb: %1 holds no match against \"Ashbee Rovers\". The opponents that come "
                            "closest: \"Ashby Rovers\", \"Atlético Madrid\".\n")
                 .arg(db));
    // Accents are folded: "Atletico" finds "Atlético".
    r = tnvdb(
        {QStringLiteral("summary"), db, QStringLiteral("--against"), QStringLiteral("Atletico Madrid")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(QStringLiteral("Head to head with Atlético Madrid: 1 match")),
             qPrintable(r.out));
}

void TestRealImports::escapesNeverReachTheTerminal()
{
    // A name typed into the diary long ago (or by another program) with an escape sequence
    // in it: the summary shows it by its codes.
    QTemporaryDir dir;
    // The name carries two sequences, ESC [2J, which clears a terminal's screen, and ESC ]0;x BEL,
    // which sets its title. The second pass below asks for it in small letters and still expects
    // the stored capitals, so the match ignores case and the heading shows the name as stored.
    const QString db = test::makeTeamDb(dir.path(), {{v("02/08/2025"), v("ASHBY\x1b[2J\x1b]0;x\x07"), v("H"),
                                                      v("1"), v("0"), v(nullptr), v(nullptr)}});
    for (const QStringList& extra :
         {QStringList{QStringLiteral("--opponents")},
          QStringList{QStringLiteral("--against"), QStringLiteral("ashby\x1b[2J\x1b]0;x\x07")}}) {
        const Run r = tnvdb(QStringList{QStringLiteral("summary"), db} + extra);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(!r.rawOut.contains('\x1b') && !r.rawOut.contains('\x07'), r.rawOut.constData());
        QVERIFY2(r.out.contains(QStringLiteral("ASHBY<U+001B>[2J<U+001B>]0;x<U+0007>")), qPrintable(r.out));
    }
}

void TestRealImports::seasonStarts()
{
    QTemporaryDir dir;
    // The dates are chosen to fall on both sides of 1 July and inside one calendar year, so that
    // moving the season's start joins two seasons into one.
    const QString db = test::makeTeamDb(
        dir.path(), {{v("15/02/2025"), v("Austin"), v("H"), v("1"), v("0"), v(nullptr), v(nullptr)},
                     {v("04/07/2025"), v("Dallas"), v("A"), v("2"), v("2"), v(nullptr), v(nullptr)},
                     {v("06/12/2025"), v("Seattle"), v("H"), v("3"), v("1"), v(nullptr), v(nullptr)}});
    // 1 July: the three fall into two seasons, 2024/25 and 2025/26.
    Run r = tnvdb({QStringLiteral("summary"), db});
    QVERIFY2(r.out.contains(QStringLiteral("Season 2024/25")) &&
                 r.out.contains(QStringLiteral("Season 2025/26")),
             qPrintable(r.out));
    r = tnvdb({QStringLiteral("summary"), db, QStringLiteral("--season-starts"), QStringLiteral("01/01")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err,
             QStringLiteral("tnvdb: the seasons of %1 now start on 1 January and are named by their year.\n")
                 .arg(db));
    QVERIFY2(r.out.startsWith(QStringLiteral("Season 2025\n")) && !r.out.contains(QStringLiteral("2025/26")),
             qPrintable(r.out));
    // Three played, two won, one drawn and none lost: 1-0 and 3-1 are wins and 2-2 is a draw. The
    // total proves that the match of 15 February now counts with the other two.
    QVERIFY2(r.out.contains(QStringLiteral("  Total     3   2   1   0")), qPrintable(r.out));
    // Kept in the file: the next summary, and a season named by its year.
    QCOMPARE(setting(db), QStringLiteral("SEASON_START=01/01"));
    r = tnvdb({QStringLiteral("summary"), db, QStringLiteral("--season"), QStringLiteral("2025"),
               QStringLiteral("--csv")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("2025,Total,3,2,1,0")), qPrintable(r.out));
    // 30 February has the right form but is no date, and is refused as a mistake on the command
    // line, with status 2. The check after it shows that a file holding the extra setting still
    // counts as a usable team database.
    QCOMPARE(
        tnvdb({QStringLiteral("summary"), db, QStringLiteral("--season-starts"), QStringLiteral("30/02")})
            .exitCode,
        2);
    QCOMPARE(tnvdb({QStringLiteral("check"), db}).exitCode, 0);
}

void TestRealImports::seasonFromTheLeagueList()
{
    QTemporaryDir dir;
    // The league calls its season 2020 although the last match was played in February 2021. By
    // calendar years the two matches therefore fall into seasons 2020 and 2021, which is what the
    // summary below must show.
    const QString season =
        write(dir, QStringLiteral("b.json"), R"({"name": "Brasileirão Série A 2020", "matches": [
        {"date": "2020-08-09", "team1": "Flamengo", "team2": "Atlético Mineiro", "score": {"ft": [0, 1]}},
        {"date": "2021-02-25", "team1": "São Paulo", "team2": "Flamengo", "score": {"ft": [2, 1]}}]})");
    const QString db = dir.filePath(QStringLiteral("f.mdb"));
    Run r =
        tnvdb({QStringLiteral("import"), season, QStringLiteral("--team"), QStringLiteral("Flamengo"), db});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("The league's season \"2020\" is a calendar year")),
             qPrintable(r.out));
    QCOMPARE(setting(db), QStringLiteral("SEASON_START=01/01"));
    r = tnvdb({QStringLiteral("summary"), db});
    QVERIFY2(r.out.contains(QStringLiteral("Season 2020\n")) &&
                 r.out.contains(QStringLiteral("Season 2021\n")),
             qPrintable(r.out));
    // A start the supporter chose is not changed by a later import.
    QCOMPARE(tnvdb({QStringLiteral("summary"), db, QStringLiteral("--season-starts=01/02")}).exitCode, 0);
    // The same list is imported again, now into a file whose start was set to 1 February by hand.
    // The import must neither announce a calendar year nor write 01/01 over the choice.
    r = tnvdb({QStringLiteral("import"), season, QStringLiteral("--team"), QStringLiteral("Flamengo"),
               QStringLiteral("--into"), db});
    QVERIFY2(r.exitCode == 0 && !r.out.contains(QStringLiteral("calendar year")), qPrintable(r.out + r.err));
    QCOMPARE(setting(db), QStringLiteral("SEASON_START=01/02"));
}

void TestRealImports::vcardNotesCutAreListed()
{
    QTemporaryDir dir;
    QByteArray cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kit man\r\n";
    for (int i = 0; i < 12; ++i)
        cards += "TEL;TYPE=CELL:07700 9000" + QByteArray::number(10 + i) + "\r\n";
    // The second card holds a picture and nothing else, so it is skipped but still counted: Ann is
    // card 3, and the import reports 2 entries.
    cards += "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b:AAAA\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL:1\r\nEND:VCARD\r\n";
    const QString from = write(dir, QStringLiteral("p.vcf"), cards);
    const Run r = tnvdb(
        {QStringLiteral("import"), from, dir.filePath(QStringLiteral("p.mdb")), QStringLiteral("--explain")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(QStringLiteral("Imported 2 phone entries of %1").arg(from)), qPrintable(r.out));
    QVERIFY2(r.out.contains(
                 QStringLiteral("  1 card's note was cut to fit the phone list.\n    Card 1 (\"Kit man\", "
                                "line 1): its note is ")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(
                 QStringLiteral("  1 card was skipped: nothing to take.\n    Card 2 (line 17): it has no "
                                "name, number or note.")),
             qPrintable(r.out));
    QCOMPARE(column(test::readTable(dir.filePath(QStringLiteral("p.mdb")), QStringLiteral("PHONES")), 0),
             QStringLiteral("Kit man,Ann"));
}

void TestRealImports::libicalSaysNothing()
{
    // Components closed that never opened, and one left open: libical would print its own
    // lines ("Encountered END before BEGIN") onto our standard error.
    QTemporaryDir dir;
    const QString from =
        write(dir, QStringLiteral("f.ics"),
              "BEGIN:VCALENDAR\r\nEND:VEVENT\r\nEND:VALARM\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ashby\r\n"
              "DTSTART;VALUE=DATE:20250823\r\nEND:VTODO\r\nBEGIN:VALARM\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    const Run r = tnvdb({QStringLiteral("import"), from, QStringLiteral("--team"), QStringLiteral("TNV"),
                         dir.filePath(QStringLiteral("n.mdb"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Empty, not merely free of one known message: any line a library printed by itself would show
    // here.
    QCOMPARE(r.err, QString());
    QCOMPARE(column(test::readTable(dir.filePath(QStringLiteral("n.mdb")), QStringLiteral("FIXTURES")), 1),
             QStringLiteral("ASHBY"));
}

// The test needs an event loop's application object but no display. The moc file is included at
// the end because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRealImports)
#include "tst_realimports.moc"
