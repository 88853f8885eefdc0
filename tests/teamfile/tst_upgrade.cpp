// Upgrading a team database: the steps run on a real file in a temporary folder, with
// steps made for the test handed in, so that the whole road (the copy, every step, the
// new stamp, all or nothing) is walked although the program has no step of its own yet.
#include "Programs.h"
#include "TeamFiles.h"

#include "data/DataError.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "data/TeamDatabase.h"
#include "teamfile/TeamUpgrade.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tnv;
using namespace tnv::data;
using namespace tnv::test;

namespace {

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

// Every value of the table as the file stores it: its type and its bytes, row by row.
QStringList storedValues(const QString& path, const QString& table, const QStringList& fields)
{
    const Database db = Database::open(path, Database::Mode::ReadOnly);
    QStringList columns;
    for (const QString& f : fields)
        columns << QStringLiteral("typeof(%1) || ' ' || hex(%1)").arg(quoteIdentifier(f));
    Statement st = db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                  .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(table)));
    QStringList out;
    while (st.step()) {
        QStringList row{QString::number(st.integer(0))};
        for (int c = 1; c < st.columnCount(); ++c)
            row << st.text(c).value_or(QString());
        out << row.join(u'|');
    }
    return out;
}

QStringList storedFile(const QString& path)
{
    return storedValues(path, QStringLiteral("FIXTURES"), fixturesLayout().fields) +
           storedValues(path, QStringLiteral("PHONES"), phonesLayout().fields);
}

UpgradeStep sqlStep(int to, const QString& what, const QString& sql)
{
    return {to, what, [sql](Database& db) { db.exec(sql.toUtf8().constData()); }};
}

// Test steps: version 2 adds a field to the diary, 3 an index on the phone list.
const UpgradeSteps TwoSteps = {sqlStep(2, QStringLiteral("The diary gets an ATTENDANCE field."),
                                       QStringLiteral("ALTER TABLE FIXTURES ADD COLUMN ATTENDANCE TEXT")),
                               sqlStep(3, QStringLiteral("The phone list is kept in order of names."),
                                       QStringLiteral("CREATE INDEX PHONES_BY_NAME ON PHONES (NAME)"))};

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

using Run = TextRun;

Run tnvdb(const QStringList& args)
{
    return asText(runProgram(QStringLiteral(TNVDB_PATH), args));
}

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestUpgrade::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = makeTeamDb(m_dir->path(), Fixtures, Phones);
}

void TestUpgrade::filesAreStamped()
{
    // The file the program makes, by its own function and by each tnvdb that writes one.
    QCOMPARE(stampOf(m_path), knownSchemaVersion());
    const QString made = m_dir->filePath(QStringLiteral("made.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), made}).exitCode, 0);
    QCOMPARE(stampOf(made), knownSchemaVersion());
    const QString csv = m_dir->filePath(QStringLiteral("phones.csv"));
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
    QCOMPARE(tnvdb({QStringLiteral("backup"), m_path, copy}).exitCode, 0);
    QCOMPARE(stampOf(copy), 5);
}

void TestUpgrade::upgradesAnOlderFile_data()
{
    QTest::addColumn<int>("stamped");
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
    if (stamped == 2) {
        Database db = Database::open(m_path);
        TwoSteps[0].apply(db);
    }
    stamp(m_path, stamped);
    const QStringList before = storedFile(m_path);
    const QList<Row> fixturesBefore = readTable(m_path, QStringLiteral("FIXTURES"));

    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path, TwoSteps);
    QCOMPARE(upgrade.result.from, from);
    QCOMPARE(upgrade.result.to, 3);
    QCOMPARE(upgrade.result.done, done);
    QCOMPARE(stampOf(m_path), 3);
    // Every value is kept, byte for byte, under the same row id.
    QCOMPARE(storedFile(m_path), before);
    QVERIFY(Database::open(m_path).fields(QStringLiteral("FIXTURES")).contains(QStringLiteral("ATTENDANCE")));
    QVERIFY(checkTeamDatabase(m_path, TwoSteps).isEmpty());

    // The copy is the file as it was, stamp and all, beside it.
    const QString copy = m_dir->filePath(QStringLiteral("TEAM_DB-version-%1.mdb").arg(from));
    QCOMPARE(upgrade.backup, copy);
    QCOMPARE(stampOf(copy), stamped);
    QCOMPARE(storedFile(copy), before);
    QCOMPARE(readTable(copy, QStringLiteral("FIXTURES")), fixturesBefore);
    const QStringList report = teamfile::upgradeReport(m_path, upgrade);
    QCOMPARE(report.first(), QStringLiteral("Copied %1 to %2 first, as it was.").arg(m_path, copy));
    QCOMPARE(report.last(),
             QStringLiteral("Upgraded %1 from version %2 to version 3.").arg(m_path).arg(from));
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
    UpgradeSteps steps{TwoSteps[0]};
    if (failing == QLatin1String("sql"))
        steps.push_back(
            sqlStep(3, QStringLiteral("Fails."), QStringLiteral("CREATE INDEX X ON NO_SUCH_TABLE (A)")));
    else
        steps.push_back({3, QStringLiteral("Fails."), [](Database&) {
                             throw DataError(DataErr::NotADatabase, QStringLiteral("step failed"));
                         }});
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
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
}

void TestUpgrade::currentFileIsLeftUntouched_data()
{
    QTest::addColumn<int>("stamped");
    QTest::addColumn<int>("stepCount");
    QTest::newRow("made before the stamp, no steps") << 0 << 0;
    QTest::newRow("version 1, no steps") << 1 << 0;
    QTest::newRow("version 3 of three") << 3 << 2;
}

void TestUpgrade::currentFileIsLeftUntouched()
{
    QFETCH(int, stamped);
    QFETCH(int, stepCount);
    stamp(m_path, stamped);
    const QByteArray bytes = fileBytes(m_path);
    const UpgradeSteps steps(TwoSteps.begin(), TwoSteps.begin() + stepCount);
    const teamfile::TeamUpgrade upgrade = teamfile::upgradeTeamFile(m_path, steps);
    QCOMPARE(upgrade.result.from, upgrade.result.to);
    QVERIFY(upgrade.result.done.isEmpty());
    QVERIFY(upgrade.backup.isEmpty());
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
    QCOMPARE(teamfile::upgradeReport(m_path, upgrade),
             QStringList{QStringLiteral("%1 is up to date already (version %2): nothing was changed.")
                             .arg(m_path)
                             .arg(stepCount + 1)});
}

void TestUpgrade::newerFileIsRefused()
{
    stamp(m_path, 4);
    const QByteArray bytes = fileBytes(m_path);
    try {
        teamfile::upgradeTeamFile(m_path, TwoSteps);
        QFAIL("a newer file was upgraded");
    } catch (const DataError& e) {
        QVERIFY2(e.text().contains(QLatin1String("made by a newer tnvClock")), qPrintable(e.text()));
    }
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
}

void TestUpgrade::checkAndOpenNameTheVersion_data()
{
    QTest::addColumn<int>("stamped");
    QTest::addColumn<int>("stepCount");
    QTest::addColumn<QString>("problem"); // empty: usable
    const QString older = QStringLiteral("made by an older tnvdb; run tnvdb upgrade FILE");
    QTest::newRow("before the stamp, today") << 0 << 0 << QString();
    QTest::newRow("version 1, today") << 1 << 0 << QString();
    QTest::newRow("version 2, today") << 2 << 0 << "made by a newer tnvClock";
    QTest::newRow("negative, today") << -1 << 0 << "made by a newer tnvClock";
    QTest::newRow("before the stamp, two steps later") << 0 << 2 << older;
    QTest::newRow("version 2 of three") << 2 << 2 << older;
    QTest::newRow("version 3 of three") << 3 << 2 << QString();
}

void TestUpgrade::checkAndOpenNameTheVersion()
{
    QFETCH(int, stamped);
    QFETCH(int, stepCount);
    QFETCH(QString, problem);
    stamp(m_path, stamped);
    const UpgradeSteps steps(TwoSteps.begin(), TwoSteps.begin() + stepCount);
    const QStringList problems = checkTeamDatabase(m_path, steps);
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    } else {
        // The version alone is named: the tables of another version are not judged.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(QString(problem).replace(QLatin1String("FILE"), m_path)),
                 qPrintable(problems.first()));
    }
    // The program's own open judges by the program's version.
    if (stepCount == 0) {
        Database db = Database::open(m_path);
        if (problem.isEmpty()) {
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
                    QVERIFY2(e.text().contains(problem), qPrintable(e.text()));
                }
            }
        }
    }
}

void TestUpgrade::backupNeverReplacesAFile()
{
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
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QStringList file{QStringLiteral("FILE")};
    QTest::newRow("current") << 1 << file << 0
                             << "FILE is up to date already (version 1): nothing was changed.";
    QTest::newRow("before the stamp")
        << 0 << file << 0 << "FILE is up to date already (version 1): nothing was changed.";
    QTest::newRow("newer") << 2 << file << 1 << "tnvdb: The file FILE was made by a newer tnvClock";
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
    stamp(m_path, stamped);
    const QByteArray bytes = fileBytes(m_path);
    for (QString& a : args)
        a.replace(QLatin1String("FILE"), m_path);
    const Run run = tnvdb(QStringList{QStringLiteral("upgrade")} + args);
    QCOMPARE(run.exitCode, exitCode);
    says.replace(QLatin1String("FILE"), m_path);
    QVERIFY2((exitCode == 0 ? run.out : run.err).startsWith(says), qPrintable(run.out + run.err));
    QCOMPARE(fileBytes(m_path), bytes);
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("TEAM_DB.mdb")});
    // Check tells the same.
    const Run check = tnvdb({QStringLiteral("check"), m_path});
    QCOMPARE(check.exitCode, stamped == 2 ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
