// CSV both ways: the spreadsheet form of a field, reading CSV as exports and
// spreadsheets write it, the step from a CSV file to a team table, and the round trip.
#include "TeamFiles.h"

#include "core/AppError.h"
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"
#include "formats/Csv.h"
#include "teamfile/CsvImport.h"
#include "teamfile/TeamFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tnv;
using namespace tnv::formats;
using namespace tnv::teamfile;
using tnv::FieldValue;

// Columns of FieldValue travel through addColumn and QFETCH as meta-types, so the type behind it
// is declared to Qt here. The macro specializes a Qt template and has to stand outside any
// namespace, ahead of the first addColumn that uses the type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Null is a missing value and differs from v(""), which is a text of no characters. The CSV form
// keeps them apart: nothing between the commas for Null, a pair of quotes for empty text.
const FieldValue Null = std::nullopt;

// The literal is decoded as UTF-8 and read up to its first NUL, so a value that contains NUL has
// to be built from QChar(0) instead.
FieldValue v(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Turns rows into one line that a test table can hold. Text goes in brackets and Null does not, so
// {Null, "", "x"} gives "null [] [x]" and a mix-up of Null and empty text shows in the comparison.
// Rows are parted by " / ".
QString rowsText(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& row : rows) {
        QStringList fields;
        for (const FieldValue& f : row)
            fields << (f ? QLatin1Char('[') + *f + QLatin1Char(']') : QStringLiteral("null"));
        out << fields.join(QLatin1Char(' '));
    }
    return out.join(QStringLiteral(" / "));
}

} // namespace

// QtTest calls a slot once for each row that the slot of the same name with _data supplies, and a
// slot without one just once. The class has no fields and each test that needs files makes its own
// temporary directory, so no test relies on another having run.
class TestCsvImport : public QObject
{
    Q_OBJECT

private slots:
    void spreadsheetField_data();
    void spreadsheetField();
    void readCsv_data();
    void readCsv();
    void readCsvRefuses_data();
    void readCsvRefuses();
    void plan_data();
    void plan();
    void roundTrip();
    void readsAcrossChunks();
    void readsWordAtATime();
    void exportComesInPieces();
    void appendIsAllOrNothing();
    void importFileIsAllOrNothing_data();
    void importFileIsAllOrNothing();
};

// The second column is the exact bytes expected for CsvFor::Spreadsheet. A value that a
// spreadsheet could take for a formula gets an apostrophe in front, and the CSV quoting goes round
// the result, so the apostrophe stands inside the quotes: =1,2 becomes "'=1,2".
void TestCsvImport::spreadsheetField_data()
{
    QTest::addColumn<FieldValue>("value");
    QTest::addColumn<QByteArray>("spreadsheet");

    QTest::newRow("formula") << v("=SUM(A1:A9)") << QByteArray("'=SUM(A1:A9)");
    QTest::newRow("DDE") << v("=cmd|' /C calc'!A0") << QByteArray("'=cmd|' /C calc'!A0");
    QTest::newRow("phone number") << v("+44 1632 960418") << QByteArray("'+44 1632 960418");
    QTest::newRow("negative score") << v("-1") << QByteArray("'-1");
    QTest::newRow("at") << v("@SUM(1)") << QByteArray("'@SUM(1)");
    QTest::newRow("tab") << v("\tx") << QByteArray("'\tx");
    // A carriage return at the front calls for both measures: the apostrophe because of where it
    // stands, the quotes because it is a line end in CSV. The tab above needs just the apostrophe.
    QTest::newRow("carriage return, quoted") << v("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("formula with a comma, quoted") << v("=1,2") << QByteArray("\"'=1,2\"");
    // The prefix comes first, giving '="x", then each inner quote is doubled and the whole is
    // wrapped: "'=""x""".
    QTest::newRow("formula with a quote") << v("=\"x\"") << QByteArray("\"'=\"\"x\"\"\"");
    QTest::newRow("= inside is left") << v("a=b") << QByteArray("a=b");
    // An apostrophe already there gets no second one, so the stored texts =x and '=x come out as
    // the same bytes. That is why a reader can't tell for certain whether an apostrophe was added
    // by an export.
    QTest::newRow("quote first is left") << v("'=x") << QByteArray("'=x");
    // What a spreadsheet passes over before a formula, and the forms of = + - @ it reads as them.
    QTest::newRow("blank then =") << v(" =1") << QByteArray("' =1");
    QTest::newRow("blanks then +") << v("   +1") << QByteArray("'   +1");
    QTest::newRow("NBSP then =") << v("\u00a0=1") << QByteArray("'\u00a0=1");
    QTest::newRow("ideographic space then =") << v("\u3000=1") << QByteArray("'\u3000=1");
    QTest::newRow("zero-width space then @") << v("\u200b@x") << QByteArray("'\u200b@x");
    // Every character that is never drawn, by its Unicode property, in every plane.
    QTest::newRow("language tag then =") << v("\U000E0001=1") << QByteArray("'\U000E0001=1");
    // Two such characters in a row: the search for the formula sign has to pass over a run of
    // them, not just the first.
    QTest::newRow("tag letters then =")
        << v("\U000E0041\U000E007F=1") << QByteArray("'\U000E0041\U000E007F=1");
    QTest::newRow("musical begin beam then =") << v("\U0001D173=1") << QByteArray("'\U0001D173=1");
    QTest::newRow("shorthand format then +") << v("\U0001BCA0+1") << QByteArray("'\U0001BCA0+1");
    QTest::newRow("grapheme joiner then =") << v("\u034f=1") << QByteArray("'\u034f=1");
    QTest::newRow("Hangul filler then =") << v("\u3164=1") << QByteArray("'\u3164=1");
    QTest::newRow("half-width Hangul filler then -") << v("\uffa0-1") << QByteArray("'\uffa0-1");
    QTest::newRow("Mongolian vowel separator then @") << v("\u180e@x") << QByteArray("'\u180e@x");
    QTest::newRow("variation selector then =") << v("\U000E0100=1") << QByteArray("'\U000E0100=1");
    // The search ends at the first visible character. Here that is x, so the = after it starts no
    // formula and the value is left alone.
    QTest::newRow("language tag then text is left") << v("\U000E0001x=1") << QByteArray("\U000E0001x=1");
    // This letter takes two UTF-16 units. It has to be judged as one character, since neither half
    // alone says whether it is drawn.
    QTest::newRow("a letter beyond the BMP then = is left")
        << v("\U0001D400=1") << QByteArray("\U0001D400=1");
    // A leading NUL earns the apostrophe even with no formula sign behind it. The length is given
    // because QByteArray would otherwise end the expected bytes at the NUL.
    QTest::newRow("NUL first") << FieldValue(QChar(0) + QStringLiteral("x")) << QByteArray("'\0x", 3);
    QTest::newRow("NUL then =") << FieldValue(QChar(0) + QStringLiteral("=1")) << QByteArray("'\0=1", 4);
    QTest::newRow("full-width =") << v("\uff1d1+1") << QByteArray("'\uff1d1+1");
    QTest::newRow("full-width +") << v("\uff0b44") << QByteArray("'\uff0b44");
    QTest::newRow("full-width -") << v("\uff0d1") << QByteArray("'\uff0d1");
    QTest::newRow("full-width @") << v("\uff20x") << QByteArray("'\uff20x");
    QTest::newRow("small =") << v("\ufe661") << QByteArray("'\ufe661");
    QTest::newRow("blank then text is left") << v(" x=1") << QByteArray(" x=1");
    QTest::newRow("full-width letters are left") << v("\uff37\uff29") << QByteArray("\uff37\uff29");
    // Spreadsheets in some locales split fields at semicolons, hence the quotes. This holds for
    // the spreadsheet form alone: the check in spreadsheetField expects the same value unquoted
    // for programs.
    QTest::newRow("semicolon, quoted") << v("Okafor; Brennan") << QByteArray("\"Okafor; Brennan\"");
    // A line feed at the front is quoted like any line break but gets no apostrophe, unlike a tab
    // or a carriage return.
    QTest::newRow("line feed first") << v("\nx") << QByteArray("\"\nx\"");
    QTest::newRow("plain") << v("ASHBY ROVERS") << QByteArray("ASHBY ROVERS");
    QTest::newRow("accents") << v("ÆØÅ") << QByteArray("ÆØÅ");
    QTest::newRow("empty text") << v("") << QByteArray("\"\"");
    QTest::newRow("Null") << Null << QByteArray();
}

// Checks one value three ways: the spreadsheet form against the table, the form for programs
// against the stored text where no quoting is due, and the two writers, one from QString and one
// from UTF-8 bytes, against each other.
void TestCsvImport::spreadsheetField()
{
    QFETCH(FieldValue, value);
    QFETCH(QByteArray, spreadsheet);
    QCOMPARE(csvField(value, CsvFor::Spreadsheet), spreadsheet);
    // For programs every value stays exactly as stored.
    if (value && !value->isEmpty() && !value->contains(QLatin1Char(',')) &&
        !value->contains(QLatin1Char('"')) && !value->contains(QLatin1Char('\r')) &&
        !value->contains(QLatin1Char('\n')))
        QCOMPARE(csvField(value), value->toUtf8());
    // An export straight from the file's bytes writes the same.
    const QByteArray utf8 = value ? value->toUtf8() : QByteArray();
    for (const CsvFor reader : {CsvFor::Programs, CsvFor::Spreadsheet}) {
        QByteArray out;
        // Null and empty text both leave utf8 empty, so the difference has to be carried by the
        // optional. The view borrows its bytes from utf8, which therefore has to outlive the call.
        appendCsvField(out, value ? std::optional<QByteArrayView>(utf8) : std::nullopt, reader);
        QCOMPARE(out, csvField(value, reader));
    }
}

void TestCsvImport::readCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("lines");

    // The number keeps its leading zero, because values are read as text and not converted.
    QTest::newRow("CRLF") << QByteArray("NAME,NUMBER\r\nTaxi,01632\r\n") << "NAME NUMBER"
                          << "[Taxi] [01632]"
                          << "2";
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBFNAME,NUMBER\r\nTaxi,1\r\n") << "NAME NUMBER"
        << "[Taxi] [1]"
        << "2";
    QTest::newRow("LF only, no last line end") << QByteArray("NAME,NUMBER\nA,1\nB,2") << "NAME NUMBER"
                                               << "[A] [1] / [B] [2]"
                                               << "2 3";
    QTest::newRow("CR only") << QByteArray("NAME\rA\rB\r") << "NAME"
                             << "[A] / [B]"
                             << "2 3";
    // The unquoted empty field reads as Null and the quoted one as empty text, the reverse of what
    // csvField writes.
    QTest::newRow("Null and empty text") << QByteArray("A,B,C\r\n,\"\",x\r\n") << "A B C"
                                         << "null [] [x]"
                                         << "2";
    QTest::newRow("quoted line breaks count as lines")
        << QByteArray("A,B\r\n\"one\r\ntwo\",\"three\nfour\rfive\"\r\nx,y\r\n") << "A B"
        << "[one\r\ntwo] [three\nfour\rfive] / [x] [y]"
        << "2 6";
    // The mark is skipped at the very start of the file and nowhere else. The literals are split
    // before the 1 because a hex escape would otherwise take that digit in.
    QTest::newRow("U+FEFF at the start of a value is kept")
        << QByteArray("\xEF\xBB\xBFNAME,NUMBER\r\n\xEF\xBB\xBFTaxi,\"\xEF\xBB\xBF"
                      "1\"\r\n")
        << "NAME NUMBER"
        << QString::fromUtf8("[\xEF\xBB\xBFTaxi] [\xEF\xBB\xBF"
                             "1]")
        << "2";
    QTest::newRow("doubled quotes") << QByteArray("A\r\n\"say \"\"hi\"\"\"\r\n") << "A"
                                    << "[say \"hi\"]"
                                    << "2";
    QTest::newRow("blank lines skipped") << QByteArray("\r\nA\r\n\r\nx\r\n\r\n") << "A"
                                         << "[x]"
                                         << "4";
    QTest::newRow("header names trimmed") << QByteArray(" Date , team\r\n1,2\r\n") << "Date team"
                                          << "[1] [2]"
                                          << "2";
    QTest::newRow("only a header") << QByteArray("NAME,NUMBER,CONTACT\r\n") << "NAME NUMBER CONTACT"
                                   << ""
                                   << "";
    // No bytes at all is not an error for the reader. It gives an empty header and no rows, and
    // planCsvImport is what reports the file as empty.
    QTest::newRow("empty file") << QByteArray() << ""
                                << ""
                                << "";
}

void TestCsvImport::readCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, header);
    QFETCH(QString, rows);
    QFETCH(QString, lines);
    // The namespace is needed: inside this class a bare readCsv means the test slot, which hides
    // the function.
    const CsvTable t = formats::readCsv(bytes, QStringLiteral("in.csv"));
    QCOMPARE(t.header.join(QLatin1Char(' ')), header);
    QCOMPARE(rowsText(t.rows), rows);
    QStringList lineNumbers;
    for (const qsizetype line : t.lines)
        lineNumbers << QString::number(line);
    QCOMPARE(lineNumbers.join(QLatin1Char(' ')), lines);
}

// Each message has to name the line at fault, so most inputs put a good line or two before the bad
// one.
void TestCsvImport::readCsvRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");

    // The line reported is the one where the quote opened, not the end of the file where the
    // reader finds out that it has no partner.
    QTest::newRow("quote never closed")
        << QByteArray("A\r\nx\r\n\"open\r\n") << "in.csv, line 3: a quote opened";
    QTest::newRow("text after a closing quote") << QByteArray("A\r\n\"x\"y\r\n") << "line 2: text follows";
    QTest::newRow("quote inside a field") << QByteArray("A\r\nab\"c\r\n") << "line 2: a quote in the middle";
    // The byte f6 is a letter in Latin-1 but can't start a character in UTF-8.
    QTest::newRow("Latin-1, not UTF-8")
        << QByteArray("A\r\nx\r\nBj\xf6rk\r\n") << "line 3: the text is not UTF-8";
}

void TestCsvImport::readCsvRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    try {
        // The result is dropped because the call is expected to throw. If it returns, QFAIL ends
        // the test as failed.
        formats::readCsv(bytes, QStringLiteral("in.csv"));
        QFAIL("read");
    } catch (const AppError& e) {
        QVERIFY2(e.text().contains(says), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("nothing was written")), qPrintable(e.text()));
    }
}

// Where a problem is given, plan() compares just the table and the problem text, so the rows,
// missing and quoted columns of those cases are fillers.
void TestCsvImport::plan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rows"); // in the table's field order
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("problem"); // empty: none
    QTest::addColumn<int>("quoted");

    // Columns are matched by name without regard to case and then put in the table's order. A
    // field the header does not name becomes Null in each row and is listed in missing.
    QTest::newRow("fixtures in any order and case")
        << QByteArray("team,Date,FOR,against\r\nASHBY,13/08/2025,2,1\r\n") << "FIXTURES"
        << "[13/08/2025] [ASHBY] null [2] [1] null null"
        << "VENUE SCORER COMMENTS"
        << "" << 0;
    QTest::newRow("phones") << QByteArray("contact,NAME,number\r\nSue,Taxi,+44 1\r\n") << "PHONES"
                            << "[Taxi] [+44 1] [Sue]"
                            << ""
                            << "" << 0;
    // The apostrophes stay part of the values. The count covers those that stand before a formula,
    // here '+44 1 and '=1, while 'x and a lone apostrophe are not counted, which gives 2.
    QTest::newRow("a spreadsheet export's quotes are kept and counted")
        << QByteArray("\xEF\xBB\xBFNAME,NUMBER,CONTACT\r\nTaxi,'+44 1,'=1\r\nA,'x,'\r\n") << "PHONES"
        << "[Taxi] ['+44 1] ['=1] / [A] ['x] [']"
        << ""
        << "" << 2;
    QTest::newRow("a header of neither table") << QByteArray("PLAYER,GOALS\r\nx,1\r\n") << ""
                                               << ""
                                               << ""
                                               << "names no field of FIXTURES" << 0;
    QTest::newRow("an unknown column")
        << QByteArray("DATE,TEAM,SCORERS\r\n1,2,3\r\n") << "FIXTURES"
        << ""
        << ""
        << "Column 3 of the header, 'SCORERS', is not a field of FIXTURES" << 0;
    // The header names one field of each table. FIXTURES is the one chosen, so the complaint is
    // about NAME and not about TEAM.
    QTest::newRow("a column of the other table") << QByteArray("NAME,TEAM\r\n1,2\r\n") << "FIXTURES"
                                                 << ""
                                                 << ""
                                                 << "'NAME', is not a field of FIXTURES" << 0;
    // Names are compared without case, so NAME and name are the same field and the plan can't tell
    // which column should fill it.
    QTest::newRow("a field twice") << QByteArray("NAME,name\r\nx,y\r\n") << "PHONES"
                                   << ""
                                   << ""
                                   << "names the field NAME twice (columns 1 and 2)" << 0;
    QTest::newRow("a short row") << QByteArray("NAME,NUMBER\r\nx,1\r\n\"y\r\nz\"\r\n") << "PHONES"
                                 << ""
                                 << ""
                                 << "Row 2 (line 3) has 1 values, but the header names 2 fields." << 0;
    QTest::newRow("a value too long")
        << (QByteArray("NAME,CONTACT\r\nx,y\r\n\"q\r\n\",") + QByteArray(256, 'c') + "\r\n") << "PHONES"
        << ""
        << ""
        << "Row 2 (line 3), field CONTACT: 256 characters, more than the 255 the field holds." << 0;
    // The letter takes two bytes in UTF-8, so the value is 510 bytes long. A limit applied to
    // bytes would wrongly refuse it.
    QTest::newRow("255 characters, counted as characters, fit")
        << (QByteArray("NAME\r\n") + QString(255, QChar(0x00e9)).toUtf8() + "\r\n") << "PHONES"
        << QLatin1Char('[') + QString(255, QChar(0x00e9)) + QStringLiteral("] null null") << "NUMBER CONTACT"
        << "" << 0;
    // SCORER and COMMENTS are not held to the 255 characters of the short fields, so 300 and
    // 100,000 characters both pass.
    QTest::newRow("long text fields hold more")
        << (QByteArray("DATE,SCORER,COMMENTS\r\n1,") + QByteArray(300, 's') + ',' + QByteArray(100000, 'c') +
            "\r\n")
        << "FIXTURES"
        << QStringLiteral("[1] null null null null [%1] [%2]")
               .arg(QString(300, QLatin1Char('s')), QString(100000, QLatin1Char('c')))
        << "TEAM VENUE FOR AGAINST"
        << "" << 0;
    QTest::newRow("empty file") << QByteArray() << ""
                                << ""
                                << ""
                                << "is empty" << 0;
}

void TestCsvImport::plan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, table);
    QFETCH(QString, rows);
    QFETCH(QString, missing);
    QFETCH(QString, problem);
    QFETCH(int, quoted);
    const CsvImportPlan p =
        planCsvImport(formats::readCsv(bytes, QStringLiteral("in.csv")), QStringLiteral("in.csv"));
    // The layout pointer is null when the header fits no table, and the table column is then
    // empty. It is checked for problem cases too, since a plan may have picked a table and still
    // be refused.
    QCOMPARE(p.layout ? p.layout->name : QString(), table);
    if (problem.isEmpty()) {
        QVERIFY2(p.problems.isEmpty(), qPrintable(p.problems.join(QLatin1Char('\n'))));
        QCOMPARE(rowsText(p.rows), rows);
        QCOMPARE(p.missing.join(QLatin1Char(' ')), missing);
        QCOMPARE(p.quotedFormulas, quoted);
    } else {
        QVERIFY2(p.problems.join(QLatin1Char('\n')).contains(problem),
                 qPrintable(p.problems.join(QLatin1Char('\n'))));
    }
}

// Takes rows through csvRecord, readCsv and planCsvImport and then through a database file, and
// expects them back unchanged at both stages. The records are written in the form for programs, so
// values such as =1+1 gain no apostrophe on the way.
void TestCsvImport::roundTrip()
{
    // The rows mix what CSV finds hard: Null beside empty text, each kind of line break, and
    // values that are just a comma or a quote. The row of seven Nulls is written as six commas, so
    // it is not taken for a blank line and dropped.
    const QList<Row> rows = {
        {v("13/08/2025"), v("ASHBY ROVERS"), v("H"), v("2"), v("1"), v("Okafor 23\r\nBrennan 67 (pen)"),
         v("Ref said \"handball\", nobody else did.")},
        {Null, v("ST ALDRIC'S"), v(""), Null, Null, v("line feed\nonly"), v("carriage return\ronly")},
        {v(""), v(","), v("\""), v("\r\n"), v(" "), v("trailing comma,"), v("ends in a quote\"")},
        {Null, Null, Null, Null, Null, Null, Null},
        {v("=1+1"), v("+44"), v("-1"), v("@x"), v("\t"),
         FieldValue(QChar(0xfeff) + QStringLiteral("BOM first")),
         v("\xe2\x80\x8f"
           "rtl ⚽ 🌟")},
    };
    QByteArray csv = csvRecord(data::fixturesLayout().fields);
    for (const Row& row : rows)
        csv += csvRecord(row);
    const CsvImportPlan p =
        planCsvImport(formats::readCsv(csv, QStringLiteral("x.csv")), QStringLiteral("x.csv"));
    QVERIFY(p.problems.isEmpty());
    // The addresses are compared: a plan points to the shared layout object and does not carry a
    // copy.
    QCOMPARE(p.layout, &data::fixturesLayout());
    QCOMPARE(p.rows, rows);

    // And through a file: what was written reads back the same.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    writeCsvImport(p, path);
    QCOMPARE(readTeamTable(path, QStringLiteral("FIXTURES")).rows, rows);
    // The new file has both tables although the plan fills one. PHONES can be read and is empty.
    QCOMPARE(readTeamTable(path, QStringLiteral("PHONES")).rows, QList<Row>{});
}

// A table larger than a piece of the export comes out in pieces of bounded size, which
// together are the CSV of its rows, records falling on every side of their ends.
void TestCsvImport::exportComesInPieces()
{
    QList<Row> rows;
    QByteArray expected = csvRecord(data::fixturesLayout().fields);
    // The last field repeats an eight-byte text 0 to 39 times, so record lengths vary and the ends
    // of pieces meet quotes, commas and multi-byte characters at changing places. Every seventh
    // row has a Null. At 3000 rows the export comes to several hundred kilobytes.
    for (int r = 0; r < 3000; ++r) {
        const Row row = {v("13/08/2025"),
                         FieldValue(QStringLiteral("TEAM %1").arg(r)),
                         v("H"),
                         FieldValue(QString::number(r % 5)),
                         r % 7 ? v("1") : Null,
                         v("Okafor 23\r\nBrennan \"67\""),
                         FieldValue(QStringLiteral("é, ⚽ ").repeated(r * 13 % 40))};
        rows << row;
        expected += csvRecord(row);
    }
    QByteArray csv = csvRecord(data::fixturesLayout().fields);
    for (const Row& row : rows)
        csv += csvRecord(row);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    writeCsvImport(planCsvImport(formats::readCsv(csv, QStringLiteral("x.csv")), QStringLiteral("x.csv")),
                   path);

    QList<QByteArray> pieces;
    // The table is asked for in lower case, so this also checks that the name is matched without
    // regard to case.
    writeTeamTableCsv(path, QStringLiteral("fixtures"), CsvFor::Programs,
                      [&pieces](const QByteArray& piece) { pieces << piece; });
    QVERIFY2(pieces.size() > 3, qPrintable(QString::number(pieces.size())));
    // The bound applies to each piece by itself. An export that gathered the whole table before
    // handing it over would fail here or at the count above.
    for (const QByteArray& piece : pieces)
        QVERIFY(piece.size() < 80 * 1024);
    QCOMPARE(pieces.join(), expected);
}

void TestCsvImport::readsAcrossChunks()
{
    // Values of every length, so that quotes, doubled quotes, CR LF pairs and multi-byte
    // characters fall on every side of the reader's chunk boundaries.
    QList<Row> rows;
    const QString pieces[] = {QStringLiteral("\"\""), QStringLiteral("\r\n"), QStringLiteral("é⚽"),
                              QStringLiteral(","), QStringLiteral("plain")};
    // The comment is built from r * 7 % 997 fragments: none for row 0, 994 for row 142, then 4 for
    // row 143. The starting fragment moves on with r, so the same sequence does not fall at the
    // same offsets.
    for (int r = 0; r < 400; ++r) {
        QString comment;
        for (int i = 0; i < r * 7 % 997; ++i)
            comment += pieces[(r + i) % 5];
        // The team is empty text in every third row and the venue Null in every fourth. The U+FEFF
        // in front of the row number must survive, since none of these stands at the start of the
        // file.
        rows << Row{
            v("01/08/2025"), FieldValue(QString(r % 3, QLatin1Char('x'))),   r % 4 ? v("H") : Null, v("1"),
            v("0"),          FieldValue(QChar(0xfeff) + QString::number(r)), FieldValue(comment)};
    }
    QByteArray csv = csvRecord(data::fixturesLayout().fields);
    for (const Row& row : rows)
        csv += csvRecord(row);
    // Guards the premise of the test: the text has to be longer than 256 KiB to cross several
    // chunk boundaries. If the rows are cut down, this fails rather than letting the test prove
    // nothing.
    QVERIFY(csv.size() > 4 * 64 * 1024);
    const CsvTable t = formats::readCsv(csv, QStringLiteral("big.csv"));
    // The counts are compared first because the loop below indexes both lists by the same number.
    QCOMPARE(t.rows.size(), rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r)
        QCOMPARE(t.rows[r], rows[r]);

    // And through the file import, which binds the file's bytes as they are.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    // Closing flushes what QFile still holds in its buffer. Without it the import could read a
    // file that lacks its end.
    file.close();
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    // With false the import makes a new database file; with true, as in importFileIsAllOrNothing,
    // it adds to one that exists.
    const CsvImportResult result = importCsvFile(file.fileName(), path, false);
    QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(QLatin1Char('\n'))));
    QCOMPARE(result.rows, rows.size());
    QCOMPARE(readTeamTable(path, QStringLiteral("FIXTURES")).rows, rows);
}

// Slides each special byte sequence along a plain field one byte at a time, so that a slip at one
// position of an eight-byte word can't hide behind the others.
void TestCsvImport::readsWordAtATime()
{
    // The reader looks at eight bytes at a time: each stop, each character of more than one
    // byte and each byte that is not UTF-8 is put at every place in and around a word.
    const QByteArray run(20, 'a');
    // Offsets 0 to 17 span two full words and the start of a third. Eighteen places in a row cover
    // each position modulo 8 twice or more, wherever the reader's words begin.
    for (int at = 0; at <= 17; ++at) {
        // The two parts are 19 bytes together, so with one byte put between them the field is 20
        // long.
        const QByteArray before = run.left(at), after = run.left(19 - at);
        // Reads a record of the field and a z. The z proves that the field ended where it should;
        // if it did not, the marker text comes back, which matches none of the expected values.
        const auto readOne = [](const QByteArray& field) {
            const CsvTable t = formats::readCsv("A,B\r\n" + field + ",z\r\n", QStringLiteral("in.csv"));
            return t.rows.size() == 1 && t.rows[0].size() == 2 && t.rows[0][1] == v("z") ? t.rows[0][0]
                                                                                         : v("(misread)");
        };
        // Gives the text of the error, or an empty string if the field was accepted, which then
        // fails the contains check of the caller.
        const auto refusal = [&](const QByteArray& field) {
            try {
                readOne(field);
            } catch (const AppError& e) {
                return e.text();
            }
            return QString();
        };
        const QByteArray where = "at byte " + QByteArray::number(at);
        // The pointer borrows from the array above, so that array needs a name and has to live as
        // long as the messages use it.
        const char* place = where.constData();
        if (at > 0) // a quote first opens a quoted field
            QVERIFY2(refusal(before + '"' + after).contains(QStringLiteral("a quote in the middle")), place);
        // Inside quotes the comma and the line break are text and the doubled quote stands for
        // one. A reader that stops at any of them as it would in an unquoted field cuts the value
        // short.
        QCOMPARE(readOne('"' + before + ",\"\"\r\n" + after + '"'),
                 FieldValue(QString::fromLatin1(before + ",\"\r\n" + after)));
        QCOMPARE(readOne(before + "\xc3\xa9\xe2\x9a\xbd" + after),
                 FieldValue(QString::fromLatin1(before) + QStringLiteral("é⚽") + QString::fromLatin1(after)));
        const QByteArray wide = before + "\xf0\x9f\x8f\x86" + after; // one character, two UTF-16 units
        // The field has 19 letters and one character beyond the BMP: 20 characters, but 21 UTF-16
        // units, hence the minus one.
        QVERIFY2(utf8Characters(wide) == QString::fromUtf8(wide).size() - 1, place);
        // The samples are a lead byte without its continuation (e9 and c3), an encoded surrogate,
        // an overlong form and a code point above U+10FFFF. Both the counter, which returns -1,
        // and the reader have to refuse them.
        for (const QByteArray& bad : {QByteArray("\xe9"), QByteArray("\xc3"), QByteArray("\xed\xa0\x80"),
                                      QByteArray("\xc0\xaf"), QByteArray("\xf4\x90\x80\x80")}) {
            const QByteArray field = before + bad + after;
            QVERIFY2(utf8Characters(field) == -1, place);
            QVERIFY2(refusal(field).contains(QStringLiteral("not UTF-8")), place);
        }
    }
}

void TestCsvImport::importFileIsAllOrNothing_data()
{
    QTest::addColumn<bool>("into");
    QTest::addColumn<QByteArray>("tail"); // after 20,000 good rows
    QTest::addColumn<QString>("says");

    QTest::newRow("a value too long, new file") << false << QByteArray("x,") + QByteArray(256, 'n') + "\r\n"
                                                << "Row 20001 (line 20002), field NUMBER: 256 characters";
    QTest::newRow("a value too long, into") << true << QByteArray("x,") + QByteArray(256, 'n') + "\r\n"
                                            << "Row 20001 (line 20002), field NUMBER: 256 characters";
    QTest::newRow("a short row, into")
        << true << QByteArray("x\r\n") << "Row 20001 (line 20002) has 1 values, but the header names 2";
    QTest::newRow("not UTF-8, into") << true << QByteArray("Bj\xf6rk,1\r\n")
                                     << "line 20002: the text is not UTF-8";
    // The open quote swallows the rest of the file, including the good last row, but the message
    // still gives the line where it opened.
    QTest::newRow("a quote never closed, new file")
        << false << QByteArray("\"x,1\r\n") << "line 20002: a quote opened here is never closed";
}

void TestCsvImport::importFileIsAllOrNothing()
{
    QFETCH(bool, into);
    QFETCH(QByteArray, tail);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    if (into)
        writeNewTeamDatabase(path, [](data::Database& db) {
            // Gives the existing file one row, against which the check at the end can tell that
            // the failed import changed nothing.
            data::insertRows(db, data::phonesLayout(), {{v("Taxi"), v("1"), Null}});
        });
    QByteArray csv("NAME,NUMBER\r\n");
    for (int i = 0; i < 20000; ++i)
        csv += "Name " + QByteArray::number(i) + ',' + QByteArray::number(i) + "\r\n";
    // A good row follows the bad one, so the fault is not at the very end of the file.
    csv += tail + "last,1\r\n";
    QFile file(dir.filePath(QStringLiteral("p.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();
    QString said;
    // A refusal may come as a list of problems in the result or as an AppError. Both are gathered
    // in one text, since the test cares about the message and not the way it arrives.
    try {
        said = importCsvFile(file.fileName(), path, into).problems.join(QLatin1Char('\n'));
    } catch (const AppError& e) {
        said = e.text();
    }
    QVERIFY2(said.contains(says), qPrintable(said));
    // Nothing of the 20,000 rows written before the refusal is kept.
    if (into)
        QCOMPARE(readTeamTable(path, QStringLiteral("PHONES")).rows, QList<Row>({{v("Taxi"), v("1"), Null}}));
    else
        QVERIFY(!QFileInfo::exists(path));
    // Counts the CSV file and, when importing into one, the database. Hidden files are included so
    // that a working file left behind by the failed import would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), into ? 2 : 1);
}

void TestCsvImport::appendIsAllOrNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    writeNewTeamDatabase(path, [](data::Database& db) {
        data::insertRows(db, data::phonesLayout(), {{v("Taxi"), v("1"), Null}});
    });
    const auto plan = [](const QByteArray& csv) {
        return planCsvImport(formats::readCsv(csv, QStringLiteral("p.csv")), QStringLiteral("p.csv"));
    };
    // The result is 3, the one row already there plus the two added, not the number of rows added.
    // The CSV names its columns in the reverse of the table's order, and the next check shows them
    // put right.
    QCOMPARE(appendCsvImport(plan("number,name\r\n2,Club\r\n3,Bar\r\n"), path), 3);
    QCOMPARE(readTeamTable(path, QStringLiteral("PHONES")).rows,
             QList<Row>({{v("Taxi"), v("1"), Null}, {v("Club"), v("2"), Null}, {v("Bar"), v("3"), Null}}));

    // A row the table refuses midway (a plan made without the checks) leaves no row behind.
    CsvImportPlan unchecked = plan("NAME\r\nfirst\r\nsecond\r\n");
    // Changes the second row after planning, past the 255 characters NAME holds. The first row is
    // still good, so the failure comes with one row already inserted, which has to be taken back.
    unchecked.rows[1][0] = QString(300, QLatin1Char('x'));
    QVERIFY_THROWS_EXCEPTION(AppError, appendCsvImport(unchecked, path));
    QCOMPARE(readTeamTable(path, QStringLiteral("PHONES")).rows.size(), 3);

    // Appending needs an existing database. A missing one is an error, and the failed call must
    // not leave a new file at that path.
    QVERIFY_THROWS_EXCEPTION(
        AppError, appendCsvImport(plan("NAME\r\nx\r\n"), dir.filePath(QStringLiteral("none.mdb"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.mdb"))));
}

// Runs the tests with a core application object and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestCsvImport)
#include "tst_csvimport.moc"
