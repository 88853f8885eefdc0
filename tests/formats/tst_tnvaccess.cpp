// The reading and conversion code of tnvdb, function by function: day counts, numbers,
// CSV fields, the reading child's message, and the step from rows read to team tables.
#include "TestSupport.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"
#include "formats/AccessFile.h"
#include "formats/Csv.h"
#include "formats/SourceData.h"
#include "formats/ValueText.h"
#include "teamfile/TeamFile.h"
#include "teamfile/TeamImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <limits>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace tnv;
using namespace tnv::formats;
using namespace tnv::teamfile;
using tnv::FieldValue;

// Lets a QTest column hold std::optional<QString>: addColumn and QFETCH pass each value through
// QVariant, which needs the type known to the meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A field with no value at all, kept apart from v(""), which is a text of length zero. Several
// tests below depend on the two never being merged.
const FieldValue Null = std::nullopt;

FieldValue v(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TableData table(const QString& name, const QStringList& fields, const QList<Row>& rows)
{
    return TableData{name, fields, rows};
}

QString accessFile(const QString& name)
{
    return QStringLiteral(TNV_ACCESS_TESTDATA "/") + name;
}

QByteArray fileBytes(const QString& path)
{
    // A file that cannot be opened gives an empty array, not an error, so callers must check the
    // size before they index into the bytes.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every table of a file, so that the whole of it is read.
const QStringList AllTables = {QStringLiteral("DateTest"),  QStringLiteral("Order Details"),
                               QStringLiteral("Orders"),    QStringLiteral("Products"),
                               QStringLiteral("Shippers"),  QStringLiteral("Categories"),
                               QStringLiteral("Customers"), QStringLiteral("Employees"),
                               QStringLiteral("Suppliers"), QString::fromUtf8("Ums\xc3\xa4tze")};

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

// A machine too busy to give a new process its turn, made certain: while set, every child
// this process forks stops itself before it runs a single line of its own.
std::atomic<bool> childrenWaitForTheirTurn{false};

void waitForTurn()
{
    // Runs in the new child, as the child handler given to pthread_atfork in
    // soundFilesReadOnABusyMachine. The stopped child stays where it is until a SIGCONT arrives.
    // The flag is tested first because the handler cannot be taken back and also runs for later
    // forks.
    if (childrenWaitForTheirTurn.load())
        ::raise(SIGSTOP);
}

// The children of this process, from every one of its threads.
QList<pid_t> childProcesses()
{
    QList<pid_t> pids;
    // Linux lists children by the thread that forked them, so looking at one thread alone could
    // miss a child forked from another.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        // A thread can end between the listing of the directory and this open. Its entry is then
        // passed over.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        // The kernel puts a space after each number, so "812 813 " splits into two numbers and an
        // empty piece. Without the check, that piece would become pid 0, and kill(0, ...) signals
        // the whole process group, this test included.
        for (const QByteArray& pid : list.readAll().split(' '))
            if (!pid.trimmed().isEmpty())
                pids << pid_t(pid.trimmed().toInt());
    }
    return pids;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot whose name ends in _data is
// not a test: it fills the rows with which the slot of the same name without the suffix is run,
// once per row.
class TestTnvAccess : public QObject
{
    Q_OBJECT

private slots:
    void dayCountText_data();
    void dayCountText();
    void numberText_data();
    void numberText();
    void csvField_data();
    void csvField();
    void csvRecordEndsWithCrlf();
    void resultMessageRoundTrip();
    void resultMessageIncompleteIsRejected();
    void planImportMatchesNamesInAnyCase();
    void planImportMissingAndExtraFields();
    void planImportOtherTablesOnly();
    void planImportLimits_data();
    void planImportLimits();
    void writeImportStoresThePlan();
    void soundFilesReadWellWithinTheLimits_data();
    void soundFilesReadWellWithinTheLimits();
    void flippedBitsStopAtTheLimits_data();
    void flippedBitsStopAtTheLimits();
    void memoryBoundStopsAGrowingReader();
    void soundFilesReadOnABusyMachine_data();
    void soundFilesReadOnABusyMachine();
};

// The whole part of the number counts days from 30/12/1899 and the fraction is the time of day,
// rounded to the second. A time of exactly midnight is left out of the text. Days outside the
// years 100 to 9999, and values that are no finite number, give no text at all.
void TestTnvAccess::dayCountText_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<std::optional<QString>>("text");

    const auto t = [](const char* s) { return std::optional<QString>(QString::fromLatin1(s)); };
    const double second = 1.0 / 86400;
    QTest::newRow("day zero") << 0.0 << t("30/12/1899");
    QTest::newRow("day one") << 1.0 << t("31/12/1899");
    QTest::newRow("day before zero") << -1.0 << t("29/12/1899");
    QTest::newRow("noon of day zero") << 0.5 << t("30/12/1899 12:00:00");
    // The sign belongs to the day only: -1.25 is day -1, which is 29/12/1899, and then a quarter
    // of a day forward, 06:00. Plain subtraction would give 18:00 on 28/12/1899.
    QTest::newRow("negative fraction counts forward") << -1.25 << t("29/12/1899 06:00:00");
    // The whole part is 0 and the fraction still counts forward, so -0.5 and 0.5 stand for the
    // same moment.
    QTest::newRow("minus a half is noon of day zero") << -0.5 << t("30/12/1899 12:00:00");
    // 1 January 1900 is day 2, so day 60 is the 59th day of that year, 28 February. A calendar
    // that took 1900 for a leap year would be one day out from here on.
    QTest::newRow("1900 was no leap year: 28 Feb") << 60.0 << t("28/02/1900");
    QTest::newRow("1900 was no leap year: 1 Mar") << 61.0 << t("01/03/1900");
    QTest::newRow("2000 was a leap year") << 36585.0 << t("29/02/2000");
    QTest::newRow("opening night") << 45882.0 + 19.75 / 24 << t("13/08/2025 19:45:00");
    // 1/86400 has no exact binary form, so the sum falls slightly beside the whole second. Cutting
    // off instead of rounding could lose that second.
    QTest::newRow("one second past midnight") << 45882.0 + second << t("13/08/2025 00:00:01");
    QTest::newRow("last second of a day") << 45882.0 + 86399 * second << t("13/08/2025 23:59:59");
    // The fraction is about 0.009 seconds short of midnight. Rounding carries into the day as
    // well, giving the 14th without a time, not the 13th with 24:00:00.
    QTest::newRow("rounds up to the next midnight") << 45882.9999999 << t("14/08/2025");
    // Day -1 with a time that rounds up to 24 hours moves on to day 0, 30/12/1899. Carrying away
    // from zero would give 28/12/1899.
    QTest::newRow("negative rounds up forward") << -1.9999999 << t("30/12/1899");
    QTest::newRow("first of 1800") << -36522.0 << t("01/01/1800");
    QTest::newRow("pre-1000 year, four digits") << -463126.0 << t("01/01/0632");
    QTest::newRow("first day Jet knows") << -657434.0 << t("01/01/0100");
    QTest::newRow("year 9999") << 2958101.0 << t("01/01/9999");
    QTest::newRow("last second Jet knows") << 2958465.0 + 86399 * second << t("31/12/9999 23:59:59");
    // One day past 31/12/9999, which is day 2958465; the row after it is one day before
    // 01/01/0100, day -657434. Together with the two accepted ends they fix the range exactly.
    QTest::newRow("after 9999") << 2958466.0 << std::optional<QString>();
    QTest::newRow("before the year 100") << -657435.0 << std::optional<QString>();
    // Every ordered comparison with NaN is false, so a check that only asks whether the value is
    // too small or too large would let it through.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << std::optional<QString>();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << std::optional<QString>();
}

void TestTnvAccess::dayCountText()
{
    QFETCH(double, days);
    QFETCH(std::optional<QString>, text);
    // The namespace is spelled out because inside this class the plain name finds the test slot,
    // which hides the function under test.
    QCOMPARE(formats::dayCountText(days), text);
}

// The conversions run here, while the rows are built: the column "text" already holds the result,
// and numberText only compares it. This lets functions with different argument types share one
// table.
void TestTnvAccess::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto s = [](const char* t) { return QString::fromLatin1(t); };
    QTest::newRow("integer") << integerText(-32768) << s("-32768");
    QTest::newRow("double zero") << doubleText(0.0) << s("0");
    QTest::newRow("double whole") << doubleText(100000.0) << s("100000");
    QTest::newRow("double shortest") << doubleText(0.1) << s("0.1");
    QTest::newRow("double negative") << doubleText(-2.25) << s("-2.25");
    // The exponent has a sign and at least two digits, so 1.5e-7 ends in E-07, not E-7.
    QTest::newRow("double large") << doubleText(1.5e20) << s("1.5E+20");
    QTest::newRow("double small") << doubleText(1.5e-7) << s("1.5E-07");
    // Singles need a conversion of their own: 0.15f widened to double is about 0.150000006, and
    // the shortest text for that double would show the extra digits. The shortest text that gives
    // the same float back is 0.15.
    QTest::newRow("single shortest") << singleText(0.15f) << s("0.15");
    QTest::newRow("single third") << singleText(1.0f / 3) << s("0.33333334");
    // Money is a whole number of ten-thousandths: 180000 / 10000 is 18, and 98000 gives 9.8. Zeros
    // at the end of the fraction are dropped, and the point with them when nothing is left.
    QTest::newRow("money whole") << moneyText(180000) << s("18");
    QTest::newRow("money one place") << moneyText(98000) << s("9.8");
    QTest::newRow("money two places") << moneyText(127500) << s("12.75");
    // Zeros after the point must be filled in: the remainder 1 stands for 0001, not for .1.
    QTest::newRow("money smallest") << moneyText(1) << s("0.0001");
    QTest::newRow("money negative") << moneyText(-5) << s("-0.0005");
    // The smallest qint64 has no positive counterpart, so turning the sign round before splitting
    // off the four decimals would overflow.
    QTest::newRow("money most negative")
        << moneyText(std::numeric_limits<qint64>::min()) << s("-922337203685477.5808");
    QTest::newRow("yes") << booleanText(true) << s("True");
    QTest::newRow("no") << booleanText(false) << s("False");
}

void TestTnvAccess::numberText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// A comma, a quote, a carriage return or a line feed makes the field quoted; spaces and letters
// outside ASCII do not.
void TestTnvAccess::csvField_data()
{
    QTest::addColumn<FieldValue>("value");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("plain") << v("ASHBY ROVERS") << QByteArray("ASHBY ROVERS");
    QTest::newRow("null is empty") << Null << QByteArray();
    // The quotes are the only thing that tells an empty text from a null in the CSV, so they must
    // be written although nothing in the field calls for them.
    QTest::newRow("empty text is quoted") << v("") << QByteArray("\"\"");
    QTest::newRow("comma") << v("Graham, coach") << QByteArray("\"Graham, coach\"");
    // Each quote inside is doubled and one pair goes round the whole, so the field ends in three
    // quotes: two for the inner one and one that closes.
    QTest::newRow("quote doubled") << v("said \"handball\"") << QByteArray("\"said \"\"handball\"\"\"");
    QTest::newRow("line feed") << v("Okafor 23\nBrennan 67") << QByteArray("\"Okafor 23\nBrennan 67\"");
    QTest::newRow("carriage return") << v("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("crlf") << v("a\r\nb") << QByteArray("\"a\r\nb\"");
    QTest::newRow("spaces kept unquoted") << v(" H ") << QByteArray(" H ");
    // The 2 is written as \x32 because a hex escape takes in every hex digit that follows: "\xa32"
    // would be read as one escape too large for a char.
    QTest::newRow("utf-8") << v("Umsätze £2.50") << QByteArray("Ums\xc3\xa4tze \xc2\xa3\x32.50");
}

void TestTnvAccess::csvField()
{
    QFETCH(FieldValue, value);
    QFETCH(QByteArray, field);
    // Qualified because the test slot of the same name would be found first.
    QCOMPARE(formats::csvField(value), field);
}

void TestTnvAccess::csvRecordEndsWithCrlf()
{
    // The null shows as nothing between two commas, while the text holding a comma is quoted, so
    // the record still reads back as three fields.
    QCOMPARE(csvRecord(Row{v("13/08/2025"), Null, v("a,b")}), QByteArray("13/08/2025,,\"a,b\"\r\n"));
    QCOMPARE(csvRecord(QStringList{QStringLiteral("NAME"), QStringLiteral("NUMBER")}),
             QByteArray("NAME,NUMBER\r\n"));
}

void TestTnvAccess::resultMessageRoundTrip()
{
    SourceData data;
    data.tableNames = {QStringLiteral("Fixtures"), QStringLiteral("Umsätze")};
    data.notes = {QStringLiteral("Fixtures, field Crest: pictures are left out")};
    // The rows hold what a careless encoding would lose: a null, an empty text, and a line break
    // inside a value.
    data.tables << table(QStringLiteral("Fixtures"), {QStringLiteral("Date"), QStringLiteral("Team")},
                         {{v("13/08/2025"), Null}, {v(""), v("line\r\nbreak")}});
    const DecodedResult decoded = decodeResult(encodeResult(data));
    QVERIFY(decoded.wellFormed);
    QVERIFY(!decoded.failed);
    QCOMPARE(decoded.data.tableNames, data.tableNames);
    QCOMPARE(decoded.data.notes, data.notes);
    QCOMPARE(decoded.data.tables.size(), 1);
    QCOMPARE(decoded.data.tables[0].fields, data.tables[0].fields);
    QCOMPARE(decoded.data.tables[0].rows, data.tables[0].rows); // Null and "" stay apart

    // A failure travels through the same decoder. It is a well-formed message with failed set,
    // which keeps "the child reported an error" apart from "the child's message is broken".
    const DecodedResult failure = decodeResult(encodeFailure(QStringLiteral("its catalogue cannot be read")));
    QVERIFY(failure.wellFormed);
    QVERIFY(failure.failed);
    QCOMPARE(failure.failure, QStringLiteral("its catalogue cannot be read"));
}

void TestTnvAccess::resultMessageIncompleteIsRejected()
{
    SourceData data;
    data.tableNames = {QStringLiteral("PHONES")};
    data.tables << table(QStringLiteral("PHONES"), {QStringLiteral("NAME")}, {{v("Club secretary")}, {Null}});
    // The message is cut to nothing, to three bytes, to half, and to one byte short of whole. The
    // last is the hardest to notice, since almost everything decodes before the end is missed.
    const QByteArray whole = encodeResult(data);
    // A child that died while writing leaves a message cut short anywhere.
    for (qsizetype length : {qsizetype(0), qsizetype(3), whole.size() / 2, whole.size() - 1})
        QVERIFY2(!decodeResult(whole.left(length)).wellFormed, qPrintable(QString::number(length)));
    // Bytes left over are refused as well: a message must be used up exactly to count as well
    // formed.
    QVERIFY(!decodeResult(whole + "x").wellFormed);
}

void TestTnvAccess::planImportMatchesNamesInAnyCase()
{
    // The source is out of order on purpose: phones comes before Fixtures, the Fixtures fields run
    // backwards, and the case of the names is mixed.
    SourceData source;
    source.tableNames = {QStringLiteral("phones"), QStringLiteral("Fixtures")};
    source.tables << table(QStringLiteral("phones"),
                           {QStringLiteral("contact"), QStringLiteral("Name"), QStringLiteral("NUMBER")},
                           {{v("Maureen Hale"), v("Club secretary"), v("01632 960 418")}});
    source.tables << table(
        QStringLiteral("Fixtures"),
        {QStringLiteral("Comments"), QStringLiteral("Scorer"), QStringLiteral("Against"),
         QStringLiteral("For"), QStringLiteral("Venue"), QStringLiteral("team"), QStringLiteral("date")},
        {{v("Cold."), v("Okafor 23"), v("1"), v("2"), v("H"), v("ASHBY ROVERS"), v("13/08/2025")},
         {Null, Null, Null, Null, Null, Null, Null}});

    const ImportPlan plan = planImport(source);
    QVERIFY(plan.hasSomethingToImport());
    QCOMPARE(plan.tables.size(), 2);
    // The plan follows the order of the team tables, not that of the source. target is the team
    // table's own name, while source keeps the spelling found in the file.
    QCOMPARE(plan.tables[0].target, QStringLiteral("FIXTURES"));
    QCOMPARE(plan.tables[0].source, QStringLiteral("Fixtures"));
    // Values are moved to the target's field order: DATE, TEAM, VENUE, FOR, AGAINST, SCORER,
    // COMMENTS. A row of nothing but nulls is kept, not dropped as blank.
    QCOMPARE(plan.tables[0].rows, (QList<Row>{{v("13/08/2025"), v("ASHBY ROVERS"), v("H"), v("2"), v("1"),
                                               v("Okafor 23"), v("Cold.")},
                                              {Null, Null, Null, Null, Null, Null, Null}}));
    QCOMPARE(plan.tables[1].target, QStringLiteral("PHONES"));
    QCOMPARE(plan.tables[1].rows, (QList<Row>{{v("Club secretary"), v("01632 960 418"), v("Maureen Hale")}}));
    for (const TeamTableRows& t : plan.tables) {
        QVERIFY(t.missing.isEmpty());
        QVERIFY(t.extra.isEmpty());
    }
    QVERIFY(plan.otherTables.isEmpty());
    QVERIFY(plan.tooLong.isEmpty());
}

void TestTnvAccess::planImportMissingAndExtraFields()
{
    SourceData source;
    source.tableNames = {QStringLiteral("FIXTURES"), QStringLiteral("Players"), QStringLiteral("Seasons")};
    source.tables << table(QStringLiteral("FIXTURES"),
                           {QStringLiteral("DATE"), QStringLiteral("TEAM"), QStringLiteral("Attendance"),
                            QStringLiteral("FOR"), QStringLiteral("AGAINST")},
                           {{v("23/08/2025"), v("KELSALL ATHLETIC"), v("312"), v("4"), v("2")}});
    source.notes = {QStringLiteral("FIXTURES, field Photo: pictures are left out")};

    const ImportPlan plan = planImport(source);
    QCOMPARE(plan.tables.size(), 1);
    const TeamTableRows& fixtures = plan.tables[0];
    // Fields the source lacks are filled with nulls in their own places, so every row keeps the
    // full seven values. The 312 of Attendance, which has no target field, must not slip into
    // another column.
    QCOMPARE(fixtures.rows,
             (QList<Row>{{v("23/08/2025"), v("KELSALL ATHLETIC"), Null, v("4"), v("2"), Null, Null}}));
    QCOMPARE(fixtures.missing,
             (QStringList{QStringLiteral("VENUE"), QStringLiteral("SCORER"), QStringLiteral("COMMENTS")}));
    QCOMPARE(fixtures.extra, QStringList{QStringLiteral("Attendance")});
    // These two names come from tableNames alone: no rows were given for them, and they are still
    // reported.
    QCOMPARE(plan.otherTables, (QStringList{QStringLiteral("Players"), QStringLiteral("Seasons")}));

    // The lines are joined so that the checks look for the facts wherever they stand in the
    // report, without fixing its full wording.
    const QString report = importReport(plan).join(QLatin1Char('\n'));
    QVERIFY2(report.contains(QStringLiteral("FIXTURES: 1 row.")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("VENUE, SCORER, COMMENTS")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Attendance")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Players, Seasons")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("pictures are left out")), qPrintable(report));
}

void TestTnvAccess::planImportOtherTablesOnly()
{
    SourceData source;
    // FIXTURES_OLD must not be taken for FIXTURES: the case of a name may differ, but the whole of
    // it has to match.
    source.tableNames = {QStringLiteral("DateTest"), QStringLiteral("FIXTURES_OLD")};
    const ImportPlan plan = planImport(source);
    QVERIFY(!plan.hasSomethingToImport());
    QCOMPARE(plan.otherTables, source.tableNames);
}

void TestTnvAccess::planImportLimits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");

    const QString star = QString::fromUcs4(U"\U0001F31F"); // two UTF-16 units, one character
    QTest::newRow("TEAM at the limit") << "TEAM" << QString(255, QLatin1Char('x')) << false;
    QTest::newRow("TEAM one over") << "TEAM" << QString(256, QLatin1Char('x')) << true;
    QTest::newRow("DATE one over") << "DATE" << QString(256, QLatin1Char('1')) << true;
    // 255 stars are 255 characters but 510 UTF-16 units, so a limit checked with QString::size()
    // would wrongly refuse this row.
    QTest::newRow("characters, not UTF-16 units") << "VENUE" << star.repeated(255) << false;
    QTest::newRow("SCORER is long text") << "SCORER" << QString(5000, QLatin1Char('s')) << false;
    QTest::newRow("COMMENTS is long text") << "COMMENTS" << QString(70000, QLatin1Char('c')) << false;
}

void TestTnvAccess::planImportLimits()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, refused);

    // The long value comes in the second row, after one that fits.
    const bool team = field == QLatin1String("TEAM");
    SourceData source;
    source.tableNames = {QStringLiteral("Fixtures")};
    source.tables << (team ? table(QStringLiteral("Fixtures"), {field}, {{v("COTTON VALE")}, {value}})
                           : table(QStringLiteral("Fixtures"), {QStringLiteral("TEAM"), field},
                                   {{v("COTTON VALE"), Null}, {v("RAVENSMOOR"), value}}));

    const ImportPlan plan = planImport(source);
    if (!refused) {
        QVERIFY2(plan.tooLong.isEmpty(), qPrintable(plan.tooLong.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(plan.tooLong.size(), 1);
    const QString& line = plan.tooLong.first();
    // The line must lead the user to the value in their own file: the table as the source spells
    // it, the row counted from 1, the field, and the length found. Each refused value is 256
    // characters long.
    QVERIFY2(line.contains(QStringLiteral("Fixtures row 2")), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("field %1").arg(field)), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("256 characters")), qPrintable(line));
}

void TestTnvAccess::writeImportStoresThePlan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SourceData source;
    source.tableNames = {QStringLiteral("Phones")};
    // CONTACT is absent and the two fields are swapped, so the stored rows also show that the
    // plan's order and its nulls reach the file. Quotes, a comma and a line break have to survive
    // unchanged.
    source.tables << table(
        QStringLiteral("Phones"), {QStringLiteral("number"), QStringLiteral("name")},
        {{v("01632 960 305"), v("Ground")}, {Null, v("")}, {v("07700, \"ext\" 2\r\n"), Null}});
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    writeImport(planImport(source), path);

    QVERIFY(data::checkTeamDatabase(path).isEmpty());
    QCOMPARE(readTeamTable(path, QStringLiteral("PHONES")).rows,
             (QList<Row>{{v("Ground"), v("01632 960 305"), Null},
                         {v(""), Null, Null},
                         {Null, v("07700, \"ext\" 2\r\n"), Null}}));
    // The source had no fixtures, yet the table can be read from the new file and is empty.
    QVERIFY(readTeamTable(path, QStringLiteral("FIXTURES")).rows.isEmpty());
    // Nothing but the new file is left in the folder: no temporary, no journal.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("TEAM_DB.mdb")});
}

// Both files are asked for the same ten names in AllTables. A name that a file does not have is
// passed over, so the row gives the number of tables expected back.
void TestTnvAccess::soundFilesReadWellWithinTheLimits_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("tables");
    QTest::newRow("Jet 4") << "DateTestDatabase.mdb" << 1;
    QTest::newRow("Jet 3") << "nwind.mdb" << 9;
}

// The bounds leave a sound file plenty of room: a quarter of them is more than it needs.
void TestTnvAccess::soundFilesReadWellWithinTheLimits()
{
    QFETCH(QString, file);
    QFETCH(int, tables);
    const QString path = accessFile(file);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    ReadCost cost;
    const SourceData source = readAccessFile(path, AllTables, &cost);
    QCOMPARE(source.tables.size(), tables);
    // The limits grow out of the file's size, so they are worked out for each file and not fixed
    // here.
    const ReadLimits limits = readLimits(QFileInfo(path).size());
    // Printed on every run, so that a slow rise in cost can be seen long before it fails a check.
    qInfo("%s (%.1f MB): read in %lld ms holding at most %.1f MB; limits %lld ms, %.0f MB", qPrintable(file),
          megabytes(QFileInfo(path).size()), qlonglong(cost.time.count()), megabytes(cost.peakMemoryBytes),
          qlonglong(limits.time.count()), megabytes(limits.memoryBytes));
    // A peak of 0 would mean that nothing was measured, and the comparison with a quarter of the
    // limit would then pass without proving anything.
    QVERIFY(cost.peakMemoryBytes > 0);
    QVERIFY(cost.peakMemoryBytes < limits.memoryBytes / 4);
    // 512 shifted left by 20 is 512 MB in bytes. Whatever the file's size asks for, the bounds for
    // these files may not go above this and six seconds.
    QVERIFY(limits.memoryBytes <= qint64(512) << 20);
    QVERIFY(limits.time <= std::chrono::seconds(6));
}

void TestTnvAccess::flippedBitsStopAtTheLimits_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("bit");
    // Found by flipping bits of the real files at random: each makes libmdb go round a
    // loop that keeps allocating, and only the bounds end it.
    QTest::newRow("nwind 1523386.2") << "nwind.mdb" << qint64(1523386) << 2;
    QTest::newRow("nwind 1523387.0") << "nwind.mdb" << qint64(1523387) << 0;
    QTest::newRow("nwind 1523388.1") << "nwind.mdb" << qint64(1523388) << 1;
    QTest::newRow("nwind 1523389.6") << "nwind.mdb" << qint64(1523389) << 6;
}

// A damaged file is refused within the bounds for its size, blamed on the file.
void TestTnvAccess::flippedBitsStopAtTheLimits()
{
    QFETCH(QString, file);
    QFETCH(qint64, offset);
    QFETCH(int, bit);
    QByteArray bytes = fileBytes(accessFile(file));
    // Also stops the test when the file could not be read, since fileBytes then returns no bytes
    // and any offset is out of range.
    QVERIFY(offset < bytes.size());
    // Exclusive or with a single set bit turns over just that bit: bit 2 gives the mask 4. The
    // result is an int, hence the cast back to char.
    bytes[offset] = char(bytes[offset] ^ (1 << bit));
    QTemporaryDir dir;
    const QString path = test::writeFile(dir.path(), file, bytes);
    const ReadLimits limits = readLimits(bytes.size());
    ReadCost cost;
    try {
        readAccessFile(path, AllTables, &cost);
        // libmdb's loop here depends on what its fresh memory holds: under
        // AddressSanitizer's allocator it reads the file to the end instead.
#if !defined(__SANITIZE_ADDRESS__)
        QFAIL("a damaged file was read");
#endif
    } catch (const AppError& e) {
        QVERIFY2(e.text().contains(QLatin1String("damaged")), qPrintable(e.text()));
        // The path is that of the damaged copy in the temporary folder, so the message names the
        // file that was really read.
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
    }
    // Measured in processor time, which does not grow when other programs hold the reader up. cost
    // is filled in although the read ended in an exception.
    QVERIFY(cost.cpuTime <= limits.time + std::chrono::seconds(1));
    // The child is stopped at its bounds: a poll's worth of growth over at most.
    QVERIFY2(cost.peakMemoryBytes <= limits.memoryBytes + (qint64(32) << 20),
             qPrintable(QStringLiteral("%1 MB").arg(megabytes(cost.peakMemoryBytes))));
}

// The bound on memory is what the child really holds, so that it also works where the
// address space cannot be limited (under AddressSanitizer).
void TestTnvAccess::memoryBoundStopsAGrowingReader()
{
    // Room for what reading the sound file takes, and 48 MB more.
    ReadCost sound;
    readAccessFile(accessFile(QStringLiteral("nwind.mdb")), AllTables, &sound);
    // The peak is cut to whole megabytes, 48 are added, and the sum is turned back into bytes: a
    // peak of 10.7 MB gives a bound of 58 MB. A whole number is needed because the message checked
    // below names the bound in megabytes.
    const qint64 bound = ((sound.peakMemoryBytes >> 20) + 48) << 20;
    QByteArray bytes = fileBytes(accessFile(QStringLiteral("nwind.mdb")));
    QVERIFY(!bytes.isEmpty());
    // The mask 4 is bit 2, so this is the same damage as in the row "nwind 1523386.2" above.
    bytes[1523386] = char(bytes[1523386] ^ 4);
    QTemporaryDir dir;
    const QString path = test::writeFile(dir.path(), QStringLiteral("nwind.mdb"), bytes);
    // Thirty seconds is meant to be out of reach, so that memory is the bound that ends the read.
    // The check on cost.time below confirms it.
    const ReadLimits limits{bound, std::chrono::seconds(30)};
    ReadCost cost;
    try {
        readAccessFile(path, AllTables, &cost, &limits);
        QFAIL("a damaged file was read");
    } catch (const AppError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("more than %1 MB of memory").arg(bound >> 20)),
                 qPrintable(e.text()));
    }
    QVERIFY(cost.time < limits.time);
    QVERIFY2(cost.peakMemoryBytes <= limits.memoryBytes + (qint64(32) << 20),
             qPrintable(QStringLiteral("%1 MB").arg(megabytes(cost.peakMemoryBytes))));
}

void TestTnvAccess::soundFilesReadOnABusyMachine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("times"); // how many times its bound the reading child waits for its turn
    QTest::newRow("Jet 4, twice its bound") << "DateTestDatabase.mdb" << 1 << 2;
    QTest::newRow("Jet 3, twice its bound") << "nwind.mdb" << 9 << 2;
    QTest::newRow("Jet 3, three times its bound") << "nwind.mdb" << 9 << 3;
}

// The bound is on what the reading child does, not on the clock: a sound file whose
// reader waits long for its turn is read as well as on an idle machine.
void TestTnvAccess::soundFilesReadOnABusyMachine()
{
    QFETCH(QString, file);
    QFETCH(int, tables);
    QFETCH(int, times);
    // The handler stays for the life of the process, so the static registers it once for all the
    // rows. It runs for children made with fork(), which is how the delay gets into the reader
    // without a change to the reading code.
    static const bool registered = ::pthread_atfork(nullptr, nullptr, waitForTurn) == 0;
    QVERIFY(registered);
    const QString path = accessFile(file);
    // The program's own bound for the file (larger in a build with the sanitizers, which
    // make the reader slower).
    const ReadLimits limits = readLimits(QFileInfo(path).size());
    // With a limit of 3000 ms and times 2, the child is held for 6000 ms.
    const int waitMs = int(times * limits.time.count());
    // Lets the child have its turn once waitMs have passed since it was first seen, so that
    // however late it was made, it waits that long.
    std::atomic<bool> resumed{false};
    // readAccessFile keeps this thread busy until the child is done, so a second thread has to
    // wake the child.
    std::thread machine([&] {
        std::optional<std::chrono::steady_clock::time_point> seen;
        while (!resumed.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const QList<pid_t> children = childProcesses();
            // There is no child before the fork, nor once the reader has ended and been collected.
            if (children.isEmpty())
                continue;
            if (!seen)
                seen = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *seen < std::chrono::milliseconds(waitMs))
                continue;
            // Sent again on every pass until the read is over. A further SIGCONT does nothing to a
            // child that is already running.
            for (const pid_t pid : children)
                ::kill(pid, SIGCONT);
        }
    });
    // Set only round the one call, so that no other fork in this program gives a child that nobody
    // wakes.
    childrenWaitForTheirTurn = true;
    ReadCost cost;
    std::optional<SourceData> source;
    QString failure;
    try {
        source = readAccessFile(path, AllTables, &cost, &limits);
    } catch (const AppError& e) {
        // The error is kept and not reported here, because a failed check returns from the
        // function, and destroying a std::thread that has not been joined ends the program.
        failure = e.text();
    }
    childrenWaitForTheirTurn = false;
    // Must come before join(): the loop in the other thread ends only when it sees this flag.
    resumed = true;
    machine.join();
    QVERIFY2(source, qPrintable(failure));
    QCOMPARE(source->tables.size(), tables);
    // It did wait: the clock ran past the bound while the child used next to nothing.
    // (The parent's clock starts just after the child is made, a moment after it may be seen.)
    QVERIFY2(cost.time >= std::chrono::milliseconds(waitMs - 100),
             qPrintable(QStringLiteral("%1 ms").arg(cost.time.count())));
    // Both halves are needed: the clock passed the limit, and the processor time did not. A bound
    // kept by the clock would have refused this sound file.
    QVERIFY(cost.time > limits.time);
    QVERIFY(cost.cpuTime < limits.time);
}

// The class is declared in a .cpp file, so the code moc makes for Q_OBJECT has to be included
// here, after the declaration.
TNV_TEST_MAIN(TestTnvAccess)
#include "tst_tnvaccess.moc"
