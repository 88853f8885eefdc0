// Upgrading a team database: the steps run on a real file in a temporary folder, with
// steps made for the test handed in (the whole road: the copy, every step, the new stamp,
// all or nothing), and the program's own step to version 2, also under tnvdb upgrade
// killed at random moments.
#include "Programs.h"
#include "TeamFiles.h"

#include "data/DataError.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "data/TeamDatabase.h"
#include "teamfile/TeamUpgrade.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace tnv;
using namespace tnv::data;
using namespace tnv::test;

namespace {

// Text only: a Null is written as FieldValue(), while v("") is an empty text. The two are
// different values, and the third row of Fixtures holds both side by side.
FieldValue v(const char* s)
{
    return QString::fromUtf8(s);
}

// A season with what a file must keep exactly: a Null, lines, a long comment, a mark
// that turns text right to left, and a goal count that is a number, not text.
const QList<Row> Fixtures = {
    {v("01/08/1998"), v("ROVERS"), v("H"), v("2"), v("1"), v("Okafor 17\r\nBrennan 80"), FieldValue()},
    {FieldValue(), v("NO DATE"), FieldValue(), FieldValue(), FieldValue(), FieldValue(),
     FieldValue(QString(100000, u'x'))},
    {v("15/08/1998"), v("\u200F\u05D4\u05E4\u05D5\u05E2\u05DC"), v("A"), v("0"), v("0"), FieldValue(),
     v("")}};
const QList<Row> Phones = {{v("Taxi"), v("+44 1632 960418"), v("Dave")}};

// Reads SQLite's user_version, the number in the file header that serves as the layout version. It
// is 0 in a file where nobody ever set it. The file is opened read-only, so asking for the stamp
// cannot disturb the byte comparisons made around it.
int stampOf(const QString& path)
{
    const Database db = Database::open(path, Database::Mode::ReadOnly);
    Statement st = db.prepare(QStringLiteral("PRAGMA user_version"));
    st.step();
    return int(st.integer(0));
}

void stamp(const QString& path, int version)
{
    execOnFile(path, QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// The file as version 1 made it: the team tables alone.
void makeVersion1(const QString& path)
{
    // The triggers are dropped by name because those on FIXTURES and PHONES would outlive the TNV_
    // tables and then fail on the next change. The index on TNV_ORIGINS needs no line of its own:
    // it goes with its table. VACUUM cannot run inside a transaction, so these statements must not
    // be wrapped in one.
    execOnFile(path, QStringLiteral("DROP TRIGGER TNV_FIXTURES_REVISED; DROP TRIGGER TNV_FIXTURES_DELETED; "
                                    "DROP TRIGGER TNV_PHONES_DELETED; DROP TABLE TNV_ORIGINS; DROP TABLE "
                                    "TNV_FEEDS; DROP TABLE TNV_REVISIONS; DROP TABLE TNV_SETTINGS; "
                                    "PRAGMA user_version = 1; VACUUM"));
}

// Lists tables, indexes and triggers as "type name", for example "table FIXTURES", leaving out
// SQLite's internal objects. The list is sorted, so two files with the same objects give equal
// lists whatever order the objects were made in.
QStringList tablesOf(const QString& path)
{
    const Database db = Database::open(path, Database::Mode::ReadOnly);
    Statement st = db.prepare(QStringLiteral(
        "SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE 'sqlite%' ORDER BY 1"));
    QStringList out;
    while (st.step())
        out << st.text(0).value_or(QString());
    return out;
}

// Every value of the table as the file stores it: its type and its bytes, row by row.
QStringList storedValues(const QString& path, const QString& table, const QStringList& fields)
{
    const Database db = Database::open(path, Database::Mode::ReadOnly);
    QStringList columns;
    // hex() alone would hide differences: the number 2 and the text '2' both give 32, and a Null
    // gives the same empty string as an empty text. With typeof() in front they read "integer 32",
    // "text 32", "null " and "text ". The names are quoted because a field such as FOR is an SQL
    // keyword.
    for (const QString& f : fields)
        columns << QStringLiteral("typeof(%1) || ' ' || hex(%1)").arg(quoteIdentifier(f));
    // The row id is part of the output, so a step that rebuilt a table and renumbered its rows
    // would show up as a difference even with all values intact.
    Statement st = db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                  .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(table)));
    QStringList out;
    while (st.step()) {
        QStringList row{QString::number(st.integer(0))};
        // Column 0 is the row id, already in the list, so the values start at 1.
        for (int c = 1; c < st.columnCount(); ++c)
            row << st.text(c).value_or(QString());
        out << row.join(u'|');
    }
    return out;
}

// The fields are named from the layouts and not read from the file. A column that a step adds,
// such as ATTENDANCE, is therefore left out, and the result before an upgrade can be compared
// directly with the result after it.
QStringList storedFile(const QString& path)
{
    return storedValues(path, QStringLiteral("FIXTURES"), fixturesLayout().fields) +
           storedValues(path, QStringLiteral("PHONES"), phonesLayout().fields);
}

// The step keeps its own copy of the SQL, because it runs long after this function has returned. A
// failing statement has to come out of exec as an exception for the upgrade to notice it.
UpgradeStep sqlStep(int to, const QString& what, const QString& sql)
{
    return {to, what, [sql](Database& db) { db.exec(sql.toUtf8().constData()); }};
}

// Test steps: version 2 adds a field to the diary, 3 an index on the phone list.
const UpgradeSteps TwoSteps = {sqlStep(2, QStringLiteral("The diary gets an ATTENDANCE field."),
                                       QStringLiteral("ALTER TABLE FIXTURES ADD COLUMN ATTENDANCE TEXT")),
                               sqlStep(3, QStringLiteral("The phone list is kept in order of names."),
                                       QStringLiteral("CREATE INDEX PHONES_BY_NAME ON PHONES (NAME)"))};

// Hidden files are listed too, so an unfinished copy or another leftover with a dot in front
// cannot go unnoticed. In name order TEAM_DB-version-1.mdb comes before TEAM_DB.mdb, since '-'
// sorts before '.'; the expected lists below rely on that.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

using Run = TextRun;

// Runs the real program as a process of its own, at the path fixed when the test is built, and
// gives its exit code and both outputs as text. Tests that go through here cover the command line
// as well as the functions behind it.
Run tnvdb(const QStringList& args)
{
    return asText(runProgram(QStringLiteral(TNVDB_PATH), args));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row and reads the row with QFETCH. The tests share
// nothing but the file that init makes anew.
class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this by its name before each test and each data row, so a row may stamp, break
    // or upgrade the file without spoiling the next one.
    void init();

    void filesAreStamped();
    void upgradesAnOlderFile_data();
    void upgradesAnOlderFile();
    void failedStepLeavesTheFileAsItWas_data();
    void failedStepLeavesTheFileAsItWas();
    void currentFileIsLeftUntouched_data();
    void currentFileIsLeftUntouched();
    void newerFileIsRefused();
    void checkAndOpenNameTheVersion_data();
    void checkAndOpenNameTheVersion();
    void backupNeverReplacesAFile();
    void theCommand_data();
    void theCommand();
    void realStepKeepsEveryValueAndCountsChanges();
    void killedUpgradeLeavesFileAndCopyWhole();
    void notATeamDatabaseIsNotUpgraded_data();
    void notATeamDatabaseIsNotUpgraded();

private:
    // Owns the folder: putting a new one here deletes the previous folder with the files in it.
    // Databases opened inside it should be closed by then, which the tests see to with short
    // scopes and temporaries.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The team database in m_dir, named TEAM_DB.mdb. After init it is a version 1 file holding
    // Fixtures and Phones.
    QString m_path;
};

void TestUpgrade::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // makeTeamDb writes a file of the current version, so it has to be taken back to version 1
    // before there is anything to upgrade.
    m_path = makeTeamDb(m_dir->path(), Fixtures, Phones);
    makeVersion1(m_path);
}

void TestUpgrade::filesAreStamped()
{
    // The file the program makes, by its own function and by each tnvdb that writes one.
    QCOMPARE(stampOf(makeTeamDb(m_dir->path(), {}, {}, QStringLiteral("new.mdb"))), knownSchemaVersion());
    // The number is spelled out once here. Other tests also count on 2 as the program's version,
    // among them theCommand and the killed upgrade, so a further step in the program means going
    // through those as well.
    QCOMPARE(knownSchemaVersion(), 2);
    const QString made = m_dir->filePath(QStringLiteral("made.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), made}).exitCode, 0);
    QCOMPARE(stampOf(made), knownSchemaVersion());
    const QString csv = m_dir->filePath(QStringLiteral("phones.csv"));
    // The phone list is exported first to get a CSV file that import accepts, without writing its
    // format down here.
    const Run exported = tnvdb({QStringLiteral("export"), m_path, QStringLiteral("PHONES")});
    QCOMPARE(exported.exitCode, 0);
    QFile out(csv);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(exported.out.toUtf8());
    out.close();
    const QString imported = m_dir->filePath(QStringLiteral("imported.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("import"), csv, imported}).exitCode, 0);
    QCOMPARE(stampOf(imported), knownSchemaVersion());
    // A copy keeps the version of what it copies.
    stamp(m_path, 5);
    const QString copy = m_dir->filePath(QStringLiteral("copy.mdb"));
    // Version 5 is beyond the 2 this program knows. A backup still has to go through and carry the
    // 5 over, because it copies the file and does not judge its layout.
    QCOMPARE(tnvdb({QStringLiteral("backup"), m_path, copy}).exitCode, 0);
    QCOMPARE(stampOf(copy), 5);
}

void TestUpgrade::upgradesAnOlderFile_data()
{
    QTest::addColumn<int>("stamped");
    // The version the upgrade reports, which is not always the stamp: a file stamped 0 counts as
    // version 1, so both kinds start from 1 and go through the same steps.
    QTest::addColumn<int>("from");
    QTest::addColumn<QStringList>("done");
    const QString field = TwoSteps[0].what;
    const QString index = TwoSteps[1].what;
    QTest::newRow("made before the stamp") << 0 << 1 << QStringList{field, index};
    QTest::newRow("version 1") << 1 << 1 << QStringList{field, index};
    QTest::newRow("version 2: the last step only") << 2 << 2 << QStringList{index};
}

void TestUpgrade::upgradesAnOlderFile()
{
    QFETCH(int, stamped);
    QFETCH(int, from);
    QFETCH(QStringList, done);
    // The stamp alone is not enough for this row. Only the step to version 3 will run, so the
    // ATTENDANCE field expected further down must already be there. The scope closes the database
    // before stamp opens the file again.
    if (stamped == 2) {
        Database db = Database::open(m_path);
        TwoSteps[0].apply(db);
    }
    stamp(m_path, stamped);
    // Taken after the preparation above, so it describes the file exactly as the upgrade finds it.
    const QStringList before = storedFile(m_path);
    const QList<Row> fixturesBefore = readTable(m_path, QStringLiteral("FIXTURES"));

    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path, TwoSteps);
    QCOMPARE(upgrade.result.from, from);
    QCOMPARE(upgrade.result.to, 3);
    QCOMPARE(upgrade.result.done, done);
    QCOMPARE(stampOf(m_path), 3);
    // Every value is kept, byte for byte, under the same row id.
    QCOMPARE(storedFile(m_path), before);
    // The added field is looked for by name because storedFile does not show it.
    QVERIFY(Database::open(m_path).fields(QStringLiteral("FIXTURES")).contains(QStringLiteral("ATTENDANCE")));
    QVERIFY(checkTeamDatabase(m_path, TwoSteps).isEmpty());

    // The copy is the file as it was, stamp and all, beside it.
    const QString copy = m_dir->filePath(QStringLiteral("TEAM_DB-version-%1.mdb").arg(from));
    // The name carries the version the upgrade started from, not the raw stamp. For a file stamped
    // 0 the copy is TEAM_DB-version-1.mdb, while the stamp inside it stays 0.
    QCOMPARE(upgrade.backup, copy);
    QCOMPARE(stampOf(copy), stamped);
    QCOMPARE(storedFile(copy), before);
    QCOMPARE(readTable(copy, QStringLiteral("FIXTURES")), fixturesBefore);
    const QStringList report = teamfile::upgradeReport(m_path, upgrade);
    QCOMPARE(report.first(), QStringLiteral("Copied %1 to %2 first, as it was.").arg(m_path, copy));
    QCOMPARE(report.last(),
             QStringLiteral("Upgraded %1 from version %2 to version 3.").arg(m_path).arg(from));
    // One line for the copy, one for each step done and one for the result: two steps give four
    // lines, the last step alone gives three.
    QCOMPARE(report.size(), done.size() + 2);
}

void TestUpgrade::failedStepLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("the second step's SQL") << "sql";
    QTest::newRow("the second step throws") << "throw";
    QTest::newRow("the copy cannot be made") << "backup";
}

void TestUpgrade::failedStepLeavesTheFileAsItWas()
{
    QFETCH(QString, failing);
    const QByteArray bytes = fileBytes(m_path);
    // The first step is a good one, so in the two rows where a step fails there is already a new
    // field in the open transaction that has to be undone.
    UpgradeSteps steps{TwoSteps[0]};
    if (failing == QLatin1String("sql"))
        steps.push_back(
            sqlStep(3, QStringLiteral("Fails."), QStringLiteral("CREATE INDEX X ON NO_SUCH_TABLE (A)")));
    else
        steps.push_back({3, QStringLiteral("Fails."), [](Database&) {
                             throw DataError(DataErr::NotADatabase, QStringLiteral("step failed"));
                         }});
    // upgradeTeamDatabase leaves the copying to its caller and takes it as a function. Here that
    // function either throws or does nothing, so no copy is made in any row and the folder must
    // end up with the one file.
    const auto backup = [&](int) {
        if (failing == QLatin1String("backup"))
            throw DataError(DataErr::NotADatabase, QStringLiteral("no room for the copy"));
    };
    QVERIFY_THROWS_EXCEPTION(DataError, upgradeTeamDatabase(m_path, backup, steps));
    // Not one byte changed: no new field, no stamp.
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(stampOf(m_path), 1);
    QVERIFY(
        !Database::open(m_path).fields(QStringLiteral("FIXTURES")).contains(QStringLiteral("ATTENDANCE")));
    // No journal may stay behind either; one left beside the file would be listed here.
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
}

void TestUpgrade::currentFileIsLeftUntouched_data()
{
    QTest::addColumn<int>("stamped");
    // How many of TwoSteps the upgrade is given. Version 1 needs no step, so n steps make n + 1
    // the newest version: 1 for none, 3 for both.
    QTest::addColumn<int>("stepCount");
    QTest::newRow("made before the stamp, no steps") << 0 << 0;
    QTest::newRow("version 1, no steps") << 1 << 0;
    QTest::newRow("version 3 of three") << 3 << 2;
}

void TestUpgrade::currentFileIsLeftUntouched()
{
    QFETCH(int, stamped);
    QFETCH(int, stepCount);
    // The version 3 row is only stamped; neither step has run on the file. The stamp decides which
    // steps are due, so there is nothing left to do.
    stamp(m_path, stamped);
    const QByteArray bytes = fileBytes(m_path);
    const UpgradeSteps steps(TwoSteps.begin(), TwoSteps.begin() + stepCount);
    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path, steps);
    QCOMPARE(upgrade.result.from, upgrade.result.to);
    QVERIFY(upgrade.result.done.isEmpty());
    QVERIFY(upgrade.backup.isEmpty());
    // A file stamped 0 keeps its 0. It counts as version 1, but being up to date is no reason to
    // write the 1 into it.
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
    QCOMPARE(teamfile::upgradeReport(m_path, upgrade),
             QStringList{QStringLiteral("%1 is up to date already (version %2): nothing was changed.")
                             .arg(m_path)
                             .arg(stepCount + 1)});
}

void TestUpgrade::newerFileIsRefused()
{
    // Two steps lead to version 3, so 4 is the first number that counts as newer.
    stamp(m_path, 4);
    const QByteArray bytes = fileBytes(m_path);
    try {
        teamfile::upgradeTeamFile(m_path, TwoSteps);
        // Reached only if nothing was thrown. It ends the test as failed, so the checks after the
        // try block run only for a refused file.
        QFAIL("a newer file was upgraded");
    } catch (const DataError& e) {
        QVERIFY2(e.text().contains(QLatin1String("made by a newer tnvClock")), qPrintable(e.text()));
    }
    QCOMPARE(fileBytes(m_path), bytes);
    // The refusal comes before the copy: a file that will not be upgraded gets no backup beside
    // it.
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
}

// Two judges look at the same stamp. checkTeamDatabase goes by the steps handed in, while a
// Recordset goes by the program's own version 2, so a row can be fine for one and a problem for
// the other.
void TestUpgrade::checkAndOpenNameTheVersion_data()
{
    QTest::addColumn<int>("stamped");
    QTest::addColumn<int>("stepCount");
    QTest::addColumn<QString>("problem");     // empty: usable
    QTest::addColumn<QString>("openProblem"); // what the program's own open says
    const QString older = QStringLiteral("made by an older tnvdb; run tnvdb upgrade FILE");
    const QString newer = QStringLiteral("made by a newer tnvClock");
    // The program's step to version 2 adds only tables of its own: version 1 stays usable.
    QTest::newRow("before the stamp, no steps") << 0 << 0 << QString() << QString();
    QTest::newRow("version 1, no steps") << 1 << 0 << QString() << QString();
    // With no steps the newest version is 1, so check calls 2 newer, yet it is the program's own
    // version and opens without complaint. The last row is the reverse: 3 is current for two steps
    // and too new for the program.
    QTest::newRow("version 2, no steps") << 2 << 0 << newer << QString();
    // A negative stamp belongs to no version at all, so both judges refuse it with the same words.
    QTest::newRow("negative, no steps")
        << -1 << 0 << QStringLiteral("carries the layout version -1, which no tnvClock ever writes")
        << QStringLiteral("carries the layout version -1, which no tnvClock ever writes");
    QTest::newRow("before the stamp, two steps later") << 0 << 2 << older << QString();
    QTest::newRow("version 2 of three") << 2 << 2 << older << QString();
    QTest::newRow("version 3 of three") << 3 << 2 << QString() << newer;
}

void TestUpgrade::checkAndOpenNameTheVersion()
{
    QFETCH(int, stamped);
    QFETCH(int, stepCount);
    QFETCH(QString, problem);
    QFETCH(QString, openProblem);
    stamp(m_path, stamped);
    const UpgradeSteps steps(TwoSteps.begin(), TwoSteps.begin() + stepCount);
    const QStringList problems = checkTeamDatabase(m_path, steps);
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    } else {
        // The version alone is named: the tables of another version are not judged.
        QCOMPARE(problems.size(), 1);
        // The replacement changes the string in place, so it works on a copy of the expected text.
        // FILE becomes the real path, as the message names the file to upgrade.
        QVERIFY2(problems.first().contains(QString(problem).replace(QLatin1String("FILE"), m_path)),
                 qPrintable(problems.first()));
    }
    // The program's own open judges by the program's version.
    {
        // Opening the database succeeds whatever the stamp says. The version is judged when a
        // Recordset is made on it, which is why only that part sits in the try block below.
        Database db = Database::open(m_path);
        if (openProblem.isEmpty()) {
            // A Recordset takes either a table name, here in lower case, or a select statement.
            // Both ways in must accept a usable file and, in the branch below, both must refuse
            // the others.
            QCOMPARE(Recordset(db, QStringLiteral("fixtures")).RecordCount(), Fixtures.size());
            QCOMPARE(
                Recordset(db, QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]")).RecordCount(),
                Phones.size());
        } else {
            for (const char* source : {"FIXTURES", "select [NAME],[NUMBER],[CONTACT] from [PHONES]"}) {
                try {
                    Recordset rs(db, QString::fromLatin1(source));
                    QFAIL("a newer file was opened");
                } catch (const DataError& e) {
                    QVERIFY2(e.text().contains(openProblem), qPrintable(e.text()));
                }
            }
        }
    }
}

void TestUpgrade::backupNeverReplacesAFile()
{
    // Takes the very name the copy of a version 1 file would get. The upgrade must then move on to
    // the next free name, with -2 before the ending, and still go through.
    const QString taken = m_dir->filePath(QStringLiteral("TEAM_DB-version-1.mdb"));
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("someone's own file");
    f.close();
    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path, TwoSteps);
    QCOMPARE(upgrade.backup, m_dir->filePath(QStringLiteral("TEAM_DB-version-1-2.mdb")));
    QCOMPARE(fileBytes(taken), QByteArray("someone's own file"));
    QCOMPARE(stampOf(upgrade.backup), 1);
    QCOMPARE(stampOf(m_path), 3);
}

void TestUpgrade::theCommand_data()
{
    QTest::addColumn<int>("stamped");
    QTest::addColumn<QStringList>("args"); // FILE stands for the team database
    // 0 when the file is upgraded or already current, 1 when the file is missing or refused, 2
    // when the command is given the wrong arguments.
    QTest::addColumn<int>("exitCode");
    // The start of what is printed, on the standard output for exit code 0 and on the error output
    // otherwise. FILE and COPY are replaced by the real paths before comparing.
    QTest::addColumn<QString>("says");
    const QStringList file{QStringLiteral("FILE")};
    QTest::newRow("current") << 2 << file << 0
                             << "FILE is up to date already (version 2): nothing was changed.";
    QTest::newRow("version 1") << 1 << file << 0 << "Copied FILE to COPY first, as it was.";
    QTest::newRow("before the stamp") << 0 << file << 0 << "Copied FILE to COPY first, as it was.";
    QTest::newRow("newer") << 3 << file << 1 << "tnvdb: The file FILE was made by a newer tnvClock";
    QTest::newRow("negative")
        << -1 << file << 1
        << "tnvdb: The file FILE carries the layout version -1, which no tnvClock ever writes";
    QTest::newRow("no file name") << 1 << QStringList{} << 2 << "tnvdb: upgrade takes one file name";
    QTest::newRow("two") << 1 << QStringList{QStringLiteral("FILE"), QStringLiteral("FILE")} << 2
                         << "tnvdb: upgrade takes one file name";
    QTest::newRow("missing") << 1 << QStringList{QStringLiteral("FILE.missing")} << 1
                             << "tnvdb: The team database file FILE.missing could not be found.";
}

void TestUpgrade::theCommand()
{
    QFETCH(int, stamped);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // A file stamped 2 or 3 first goes through the real upgrade, so that it has the tables of
    // version 2. The copy this leaves is removed again, because the folder is later expected to
    // hold the team database alone.
    if (stamped >= 2)
        QVERIFY(QFile::remove(teamfile::upgradeTeamFile(m_path).backup));
    stamp(m_path, stamped);
    const QByteArray bytes = fileBytes(m_path);
    const QStringList before = storedFile(m_path);
    // FILE is replaced inside an argument too, so FILE.missing becomes the path of the team
    // database with .missing at the end, where no file exists.
    for (QString& a : args)
        a.replace(QLatin1String("FILE"), m_path);
    const Run run = tnvdb(QStringList{QStringLiteral("upgrade")} + args);
    QCOMPARE(run.exitCode, exitCode);
    const QString copy = m_dir->filePath(QStringLiteral("TEAM_DB-version-1.mdb"));
    says.replace(QLatin1String("FILE"), m_path).replace(QLatin1String("COPY"), copy);
    QVERIFY2((exitCode == 0 ? run.out : run.err).startsWith(says), qPrintable(run.out + run.err));
    // The exit code is needed beside the stamp: the rows with wrong arguments, a missing file or
    // the stamp -1 are also below 2, but there nothing may have changed.
    if (stamped < 2 && exitCode == 0) {
        // The real step: the rows as they were, the copy beside, the new tables.
        QCOMPARE(stampOf(m_path), 2);
        QCOMPARE(storedFile(m_path), before);
        QCOMPARE(filesIn(m_dir->path()),
                 (QStringList{QStringLiteral("TEAM_DB-version-1.mdb"), QStringLiteral("TEAM_DB.mdb")}));
        QCOMPARE(stampOf(copy), stamped);
        QCOMPARE(storedFile(copy), before);
        QVERIFY(tablesOf(m_path).contains(QStringLiteral("table TNV_ORIGINS")));
    } else {
        QCOMPARE(fileBytes(m_path), bytes);
        QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
    }
    // Check tells the same.
    const Run check = tnvdb({QStringLiteral("check"), m_path});
    // Version 1 passes the check as it is, so the rows where the upgrade never started still give
    // 0. Only a stamp from a newer program or a negative one gives 1.
    QCOMPARE(check.exitCode, stamped == 3 || stamped == -1 ? 1 : 0);
}

void TestUpgrade::realStepKeepsEveryValueAndCountsChanges()
{
    const QStringList before = storedFile(m_path);
    const QStringList version1 = tablesOf(m_path);
    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path);
    QCOMPARE(upgrade.result.from, 1);
    QCOMPARE(upgrade.result.to, 2);
    QCOMPARE(upgrade.result.done.size(), 1);
    QCOMPARE(storedFile(m_path), before);
    QCOMPARE(storedFile(upgrade.backup), before);
    QCOMPARE(tablesOf(upgrade.backup), version1);
    QCOMPARE(fileBytes(m_dir->filePath(QStringLiteral("TEAM_DB-version-1.mdb"))), fileBytes(upgrade.backup));
    // Built from what the file had before, so the comparison shows two things: the step adds
    // exactly these objects, and it drops none of the old ones. It is sorted afterwards to match
    // the order tablesOf gives.
    QStringList expected = version1;
    expected << QStringLiteral("index TNV_ORIGINS_BY_ROW") << QStringLiteral("table TNV_FEEDS")
             << QStringLiteral("table TNV_ORIGINS") << QStringLiteral("table TNV_REVISIONS")
             << QStringLiteral("table TNV_SETTINGS") << QStringLiteral("trigger TNV_FIXTURES_DELETED")
             << QStringLiteral("trigger TNV_FIXTURES_REVISED")
             << QStringLiteral("trigger TNV_PHONES_DELETED");
    expected.sort();
    QCOMPARE(tablesOf(m_path), expected);
    QVERIFY(checkTeamDatabase(m_path).isEmpty());

    // A row that was never changed has no entry in TNV_REVISIONS, and that reads as 0. Each call
    // opens the file anew and so sees what the last execOnFile committed.
    const auto revision = [&](qint64 row) {
        const Database db = Database::open(m_path, Database::Mode::ReadOnly);
        Statement st = db.prepare(QStringLiteral("SELECT REVISION FROM TNV_REVISIONS WHERE TABLE_NAME = "
                                                 "'FIXTURES' AND ROW_ID = ?1"));
        st.bind(1, row);
        return st.step() ? st.integer(0) : 0;
    };
    // Only an UPDATE that changes a value counts, whichever field and program.
    execOnFile(m_path, QStringLiteral("UPDATE FIXTURES SET TEAM = TEAM, COMMENTS = COMMENTS"));
    // The UPDATE before this touched each row but wrote back the values already there, so no
    // revision may be counted.
    QCOMPARE(revision(1), 0);
    execOnFile(m_path, QStringLiteral("UPDATE FIXTURES SET \"FOR\" = '3' WHERE rowid = 1"));
    QCOMPARE(revision(1), 1);
    execOnFile(m_path, QStringLiteral("UPDATE FIXTURES SET COMMENTS = 'x' WHERE rowid = 1"));
    execOnFile(m_path, QStringLiteral("UPDATE FIXTURES SET COMMENTS = NULL WHERE rowid = 1"));
    // One change to the goals and two to the comments make 3. The last one sets a Null, and in SQL
    // a plain comparison with Null is neither true nor false, so the trigger has to compare in a
    // way that sees a change to or from Null.
    QCOMPARE(revision(1), 3);
    // Row 3 was not named in the updates by row id, so its count must not move along with that of
    // row 1.
    QCOMPARE(revision(3), 0);
    // A deleted row that an import made is remembered as deleted.
    execOnFile(m_path,
               QStringLiteral("INSERT INTO TNV_FEEDS (FEED, SOURCE, KIND) VALUES (1, 'f.ics', 'ics'); "
                              "INSERT INTO TNV_ORIGINS (FEED, TABLE_NAME, ROW_ID, KEY) VALUES (1, "
                              "'FIXTURES', 1, 'a@b'); DELETE FROM FIXTURES WHERE rowid = 1"));
    {
        const Database db = Database::open(m_path, Database::Mode::ReadOnly);
        Statement st = db.prepare(QStringLiteral("SELECT DELETED FROM TNV_ORIGINS WHERE KEY = 'a@b'"));
        // The origin entry must outlive its row and carry the mark. If it were deleted together
        // with the row, this step would find nothing.
        QVERIFY(st.step());
        QCOMPARE(st.integer(0), 1);
    }
    // The count had reached 3 and is gone with the row, so a row that is later given the same id
    // does not inherit it.
    QCOMPARE(revision(1), 0);
    // Each file its own random part for the UIDs it exports.
    const QString other = makeTeamDb(m_dir->path(), {}, {}, QStringLiteral("other.mdb"));
    // A missing setting becomes an empty text, which then fails the length check instead of
    // passing as a value.
    const auto random = [](const QString& path) {
        return setting(Database::open(path, Database::Mode::ReadOnly), QLatin1String(UidRandomSetting))
            .value_or(QString());
    };
    QCOMPARE(random(m_path).size(), 16);
    QCOMPARE(random(other).size(), 16);
    QVERIFY(random(m_path) != random(other));
}

void TestUpgrade::killedUpgradeLeavesFileAndCopyWhole()
{
    // A file large enough that the copy and the step take a while to kill inside.
    QList<Row> rows;
    // Some 800 characters in each of 4000 rows make over 3 MB of comments. The filling letter runs
    // from a to z and starts over: row 25 gets z, row 26 gets a again.
    for (int i = 0; i < 4000; ++i)
        rows << Row{v("01/08/1998"), FieldValue(QStringLiteral("TEAM %1").arg(i)),  v("H"), v("1"), v("0"),
                    FieldValue(),    FieldValue(QString(800, QChar(u'a' + i % 26)))};
    QTemporaryDir source;
    // The master file lives in a folder of its own. Each round works on a copy of it, so what a
    // killed run leaves behind does not reach the next round.
    const QString pristine = makeTeamDb(source.path(), rows, Phones);
    makeVersion1(pristine);
    const QStringList before = storedFile(pristine);
    const QStringList version1 = tablesOf(pristine);

    const auto runIn = [&](const QString& folder) {
        const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
        QFile::copy(pristine, path);
        return path;
    };
    QElapsedTimer timer;
    {
        QTemporaryDir whole;
        const QString path = runIn(whole.path());
        // Started after the file is in place, so the time covers the program's run, its start
        // included, and not the copying of the test file.
        timer.start();
        QCOMPARE(tnvdb({QStringLiteral("upgrade"), path}).exitCode, 0);
    }
    // In microseconds. The lower limit of 1000 keeps the range for the random delay well above
    // zero, however quick the run was.
    const qint64 wholeRun = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);

    // A fixed seed repeats the delays, but not the exact moment of each kill, which still depends
    // on how fast the machine runs the program.
    const quint32 seed = qEnvironmentVariableIsSet("TNV_SEED")
                             ? quint32(qEnvironmentVariableIntValue("TNV_SEED"))
                             : QRandomGenerator::system()->generate();
    qInfo("seed %u (TNV_SEED=%u repeats this run); a whole upgrade took %lld us", seed, seed, wholeRun);
    QRandomGenerator random(seed);
    int killedBefore = 0, killedAfter = 0;
    for (int round = 0; round < 16; ++round) {
        QTemporaryDir dir;
        const QString path = runIn(dir.path());
        const QString copy = dir.filePath(QStringLiteral("TEAM_DB-version-1.mdb"));
        // The range goes a quarter beyond a whole run: if that took 40000 us, the delay is
        // anything below 50000. Kills can so fall before, during and after the upgrade.
        const qint64 delay = qint64(random.bounded(quint32(wholeRun * 5 / 4)));
        QProcess process;
        process.start(QStringLiteral(TNVDB_PATH), {QStringLiteral("upgrade"), path});
        QVERIFY(process.waitForStarted());
        QThread::usleep(quint64(delay));
        // Ends the process at once, with no chance for it to roll back or tidy up, much as a crash
        // would.
        process.kill();
        // The sleep handles no process events, so even a program that had finished by itself is
        // only noticed here, and the wait still succeeds.
        QVERIFY(process.waitForFinished());
        // Opened for writing, as the next program would: a hot journal rolls back first.
        {
            Database db = Database::open(path);
            // SQLite answers with the single row "ok" for a sound file and with a list of problems
            // otherwise, so the first row is enough.
            Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(st.step());
            QCOMPARE(st.text(0).value_or(QString()), QStringLiteral("ok"));
        }
        // This opens the file read-only, and a read-only connection cannot roll back a hot
        // journal. The opening for writing above therefore has to come first.
        const int version = stampOf(path);
        QVERIFY2(version == 1 || version == 2, qPrintable(QString::number(version)));
        QCOMPARE(storedFile(path), before);
        if (version == 1) {
            ++killedBefore;
            // The stamp and the tables must agree: a file still at version 1 may hold none of the
            // new tables, as both are committed together or not at all.
            QCOMPARE(tablesOf(path), version1);
        } else {
            ++killedAfter;
            QVERIFY(tablesOf(path).contains(QStringLiteral("table TNV_ORIGINS")));
            // The copy has to be finished before the upgrade is committed, so a version 2 file
            // without one means the order was broken.
            QVERIFY2(QFileInfo::exists(copy), "upgraded without its copy");
        }
        // The copy is there whole or not at all (an unfinished one is hidden, and goes).
        if (QFileInfo::exists(copy)) {
            QCOMPARE(stampOf(copy), 1);
            QCOMPARE(tablesOf(copy), version1);
            QCOMPARE(storedFile(copy), before);
        }
        // Besides the file and its copy, a killed run may leave a hidden unfinished copy or a
        // journal. Any other name is a leftover nobody would know how to treat.
        for (const QString& name : filesIn(dir.path()))
            QVERIFY2(name == QLatin1String("TEAM_DB.mdb") || name == QLatin1String("TEAM_DB-version-1.mdb") ||
                         name.startsWith(u'.') || name == QLatin1String("TEAM_DB.mdb-journal"),
                     qPrintable(name));
        // And the upgrade can be run again to its end.
        const Run again = tnvdb({QStringLiteral("upgrade"), path});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(stampOf(path), 2);
        QCOMPARE(storedFile(path), before);
    }
    // The two counts are only reported. Where the kills fall depends on the machine, so requiring
    // some of each would make the test fail at random.
    qInfo("killed before the upgrade was committed: %d; after: %d", killedBefore, killedAfter);
}

void TestUpgrade::notATeamDatabaseIsNotUpgraded_data()
{
    QTest::addColumn<QString>("sql"); // what makes the file no team database
    QTest::addColumn<int>("stamped");
    QTest::addColumn<QString>("says");
    QTest::newRow("an SQLite file of another program")
        << "DROP TABLE FIXTURES; DROP TABLE PHONES; CREATE TABLE NOTES (N)" << 1
        << "It has no FIXTURES table. It has no PHONES table.";
    // A database whose version was never set reads 0, just like a team file made before the stamp.
    // The number cannot tell them apart, so the tables must be looked at before anything is
    // upgraded.
    QTest::newRow("an SQLite file of another program, before the stamp")
        << "DROP TABLE FIXTURES; DROP TABLE PHONES; CREATE TABLE NOTES (N)" << 0
        << "It has no FIXTURES table.";
    QTest::newRow("no PHONES table") << "DROP TABLE PHONES" << 1 << "It has no PHONES table.";
    // Both tables are there in this row, so it takes a look at the single fields to find the
    // fault.
    QTest::newRow("a field missing") << "ALTER TABLE PHONES DROP COLUMN CONTACT" << 1
                                     << "The PHONES table has no CONTACT field.";
}

// A file that check calls no usable team database is not upgraded, nor called up to
// date: the command says why, as check does, and copies and changes nothing.
void TestUpgrade::notATeamDatabaseIsNotUpgraded()
{
    QFETCH(QString, sql);
    QFETCH(int, stamped);
    QFETCH(QString, says);
    execOnFile(m_path, sql);
    stamp(m_path, stamped);
    // Taken after the SQL and the stamp, so the comparison below covers only what the command
    // itself does to the file.
    const QByteArray bytes = fileBytes(m_path);
    const Run run = tnvdb({QStringLiteral("upgrade"), m_path});
    QCOMPARE(run.exitCode, 1);
    const QString lead =
        QStringLiteral("%1 is not a usable team database, so it was not upgraded").arg(m_path);
    QVERIFY2(run.err.contains(lead), qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // The reason belongs on the error output alone; a line here could be taken for a report of
    // work done.
    QVERIFY(run.out.isEmpty());
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
    QCOMPARE(tnvdb({QStringLiteral("check"), m_path}).exitCode, 1);
}

// Gives the tests an application object without a graphical interface, so they also run where
// there is no display.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
