#include "TeamFiles.h"

#include "data/Recordset.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tnv;
using namespace tnv::data;

namespace {

// The child: saves as the windows do, for ever, and says "a N" after each new row and
// "u N" after each change of the first row has been committed. Its changes of the first
// row are "ROUND:N", so that no round's value can pass for another's.
int runChild(const char* path, const char* round)
{
    Database db = Database::open(QString::fromLocal8Bit(path));
    Recordset rs(db, QStringLiteral("FIXTURES"));
    for (int n = 1;; ++n) {
        rs.AddNew();
        rs.setValue(QStringLiteral("DATE"), QString::number(n));
        rs.setValue(QStringLiteral("COMMENTS"), QString(200, u'x'));
        rs.Update();
        std::printf("a %d\n", n);
        std::fflush(stdout);
        rs.MoveFirst();
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("%1:%2").arg(QLatin1String(round)).arg(n));
        rs.Update();
        std::printf("u %d\n", n);
        std::fflush(stdout);
    }
}

// The child: makes one save as the windows do, in a process whose files may not grow past
// a limit (ulimit -f), says what became of it, and then saves a small change, as a user
// who shortens the text and saves again would.
int runLimitedSave(const char* path, const char* what)
{
    const QString kind = QString::fromLatin1(what);
    const QString longText(1 << 20, u'x');
    try {
        if (kind == QLatin1String("new database")) {
            data::createTeamDatabase(QString::fromLocal8Bit(path));
        } else {
            Database db = Database::open(QString::fromLocal8Bit(path));
            Recordset rs(db, QStringLiteral("FIXTURES"));
            if (kind == QLatin1String("new fixture")) {
                rs.AddNew();
                rs.setValue(QStringLiteral("DATE"), QStringLiteral("01/05/2027"));
            }
            rs.setValue(QStringLiteral("COMMENTS"), longText);
            rs.Update();
        }
        std::printf("saved\n");
    } catch (const DataError& e) {
        std::printf("refused %d: %s\n", e.number(), e.text().toUtf8().constData());
    }
    std::fflush(stdout);
    if (kind != QLatin1String("new database")) {
        Database db = Database::open(QString::fromLocal8Bit(path));
        Recordset rs(db, QStringLiteral("FIXTURES"));
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("SAVED AFTER"));
        rs.Update();
    }
    std::printf("carried on\n");
    return 0;
}

// The child: stops dead in the middle of a save that has already begun to write the file
// itself, leaving its journal behind, as a program does that is killed or loses power.
int runUnfinishedSave(const char* path)
{
    Database db = Database::open(QString::fromLocal8Bit(path));
    // A cache of one page makes the engine write changed pages to the file before the commit.
    db.exec("PRAGMA cache_size = 1");
    db.exec("BEGIN IMMEDIATE");
    db.exec("UPDATE FIXTURES SET TEAM = 'HALF SAVED', COMMENTS = printf('%.3000c', 'y')");
    ::_exit(0);
}

struct Outcome
{
    bool opened = false;
    int number = 0;
    QString text;
    QStringList teams; // what the file holds, when it opened
};

// Opens the file and reads every fixture's TEAM, in a child process that first gives up
// root (file permissions do not bind root) when asOrdinaryUser is set.
Outcome openInChild(const QString& path, Database::Mode mode, bool asOrdinaryUser)
{
    const QByteArray answer = test::answerFromChild(
        [&]() -> QByteArray {
            try {
                Database db = Database::open(path, mode, std::chrono::milliseconds(0));
                Statement st = db.prepare(QStringLiteral("SELECT TEAM FROM FIXTURES ORDER BY rowid"));
                QByteArray teams = "0\n";
                while (st.step())
                    teams += st.text(0).value_or(QString()).toUtf8() + '\t';
                return teams;
            } catch (const DataError& e) {
                return QByteArray::number(e.number()) + '\n' + e.text().toUtf8();
            }
        },
        asOrdinaryUser);
    const qsizetype cut = answer.indexOf('\n');
    Outcome o;
    o.number = answer.left(cut).toInt();
    o.opened = cut > 0 && o.number == 0;
    if (o.opened)
        o.teams = QString::fromUtf8(answer.mid(cut + 1)).split(u'\t', Qt::SkipEmptyParts);
    else
        o.text = QString::fromUtf8(answer.mid(cut + 1));
    return o;
}

bool chmodPath(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void killedMidSaveLosesNothingAcknowledged();
    void saveBeyondTheFileSizeLimitIsRefused_data();
    void saveBeyondTheFileSizeLimitIsRefused();
    void unfinishedSaveIsUndoneOnOpen_data();
    void unfinishedSaveIsUndoneOnOpen();
};

void TestCrashSafety::killedMidSaveLosesNothingAcknowledged()
{
    QTemporaryDir dir;
    const QString path = test::makeTeamDb(dir.path(), {{QStringLiteral("first"), QStringLiteral("0")}});
    int previousRows = 0;
    int totalAcknowledged = 0;
    QString teamBefore = QStringLiteral("0");  // the first row's TEAM before this round
    QRandomGenerator random(test::testSeed()); // when each child is killed
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), path, QString::number(round)});
        QVERIFY(child.waitForStarted());
        // Wait for the first acknowledgement so every round really is killed mid-work.
        QVERIFY(child.waitForReadyRead(10000));
        QThread::msleep(random.bounded(5, 120));
        child.kill(); // SIGKILL: no clean-up, no atexit, no flush of anything unsaved
        QVERIFY(child.waitForFinished(10000));
        // Row numbers restart at 1 in each child; tell the rounds apart by offset.
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        int roundRows = 0;
        int acknowledgedTeam = 0; // this round's; 0 when none was acknowledged
        for (const QByteArray& line : lines) {
            if (line.startsWith("a "))
                roundRows = line.mid(2).toInt();
            else if (line.startsWith("u "))
                acknowledgedTeam = line.mid(2).toInt();
        }

        {
            std::optional<Database> db;
            QVERIFY_THROWS_NO_EXCEPTION(
                db.emplace(Database::open(path, Database::Mode::ReadWrite, std::chrono::milliseconds(0))));
            Statement st = db->prepare(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(st.step());
            QCOMPARE(st.bytes(0).value_or(QByteArrayView()), QByteArrayView("ok"));
        } // the close also rolls back a journal left by the killed child
        const QList<test::Row> rows = test::readTable(path, QStringLiteral("FIXTURES"));

        // This round's rows follow the earlier rounds' and are exactly 1..k, where k is
        // the last acknowledged row or the one after it (committed, not yet acknowledged).
        const QList<test::Row> mine = rows.mid(1 + previousRows);
        QVERIFY2(mine.size() == roundRows || mine.size() == roundRows + 1,
                 qPrintable(QStringLiteral("round %1: %2 rows saved, %3 acknowledged")
                                .arg(round)
                                .arg(mine.size())
                                .arg(roundRows)));
        for (int n = 0; n < mine.size(); ++n)
            QCOMPARE(mine[n][0], data::FieldValue(QString::number(n + 1)));
        previousRows += int(mine.size());
        // The first row's change that was acknowledged last is there, or the one after it
        // if the kill came between the commit and the acknowledgement. With none of this
        // round's acknowledged, it still holds the value from before the round, or this
        // round's first.
        const QString team = rows[0][1].value_or(QString());
        const auto ofRound = [&](int n) { return QStringLiteral("%1:%2").arg(round).arg(n); };
        const QStringList allowed =
            acknowledgedTeam == 0 ? QStringList{teamBefore, ofRound(1)}
                                  : QStringList{ofRound(acknowledgedTeam), ofRound(acknowledgedTeam + 1)};
        QVERIFY2(allowed.contains(team), qPrintable(QStringLiteral("round %1: team %2, expected one of %3")
                                                        .arg(round)
                                                        .arg(team, allowed.join(QStringLiteral(", ")))));
        teamBefore = team;
        totalAcknowledged += roundRows;
        // No torn or half-written rows.
        for (const test::Row& r : rows.mid(1))
            QCOMPARE(r[6]->size(), 200);
    }
    QVERIFY(totalAcknowledged > rounds);
}

void TestCrashSafety::saveBeyondTheFileSizeLimitIsRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a new fixture with a long comment") << "new fixture";
    QTest::newRow("a long comment typed into a fixture") << "changed fixture";
    QTest::newRow("a new team database") << "new database";
}

// Past the process's file-size limit the system sends SIGXFSZ, which by default ends the
// program with every edit on screen lost. A save that would grow the file past it is
// refused like one on a full disk, and the program carries on.
void TestCrashSafety::saveBeyondTheFileSizeLimitIsRefused()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString team =
        test::makeTeamDb(dir.path(), {{QStringLiteral("01/08/2025"), QStringLiteral("ROVERS")},
                                      {QStringLiteral("08/08/2025"), QStringLiteral("UNITED")}});
    const bool newDatabase = what == QLatin1String("new database");
    const QString path = newDatabase ? dir.filePath(QStringLiteral("NEW.mdb")) : team;
    const QByteArray before = test::fileBytes(team);
    // Room for the file as it is, not for a megabyte more (nor for a new file's first page).
    const rlim_t limit = newDatabase ? 2048 : rlim_t(before.size()) + 32 * 1024;
    QProcess child;
    child.setChildProcessModifier([limit] {
        // The signal as a program starts with it (this test's own opens have set it aside).
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--limited"), path, what});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("killed; said: ") + out));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("refused %1: ").arg(DataErr::DiskError)), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("Nothing was saved")), qPrintable(out));
    QVERIFY2(out.contains(QDir::toNativeSeparators(path)), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("carried on")), qPrintable(out));
    if (newDatabase) {
        // The new file was not made.
        QVERIFY(!QFile::exists(path) || QFileInfo(path).size() == 0);
        return;
    }
    // The refused save left nothing in the file; the small one after it was saved.
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    Database db = Database::open(path, Database::Mode::ReadOnly, std::chrono::milliseconds(0));
    Statement check = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    QVERIFY(check.step());
    QCOMPARE(check.text(0), FieldValue(QStringLiteral("ok")));
    const QList<test::Row> rows = test::readTable(path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("SAVED AFTER")));
    QCOMPARE(rows[0][6], FieldValue());
    QCOMPARE(rows[1][1], FieldValue(QStringLiteral("UNITED")));
}

void TestCrashSafety::unfinishedSaveIsUndoneOnOpen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("says"); // empty: the open undoes the save and reads on
    const int readOnly = int(Database::Mode::ReadOnly);
    const int readWrite = int(Database::Mode::ReadWrite);
    const QStringList undone;
    const QString unfinished = QStringLiteral("holds a save that was never finished");
    QTest::newRow("read-only open, writable folder") << readOnly << "writable" << undone;
    QTest::newRow("read-write open, writable folder") << readWrite << "writable" << undone;
    // The engine undoes the save, and then cannot remove the journal: told as done.
    const QStringList undoneThenLeft{
        QStringLiteral("held a save that was never finished"),
        QStringLiteral("has now been undone, so the file is as it was last saved"),
        QStringLiteral("could not be removed afterwards: its folder")};
    QTest::newRow("read-only open, folder that may not be written")
        << readOnly << "folder read-only" << undoneThenLeft;
    QTest::newRow("read-write open, folder that may not be written")
        << readWrite << "folder read-only" << undoneThenLeft;
    QTest::newRow("read-only open, file that may not be written")
        << readOnly << "file read-only"
        << QStringList{unfinished, QStringLiteral("the file itself"), QStringLiteral("Nothing was changed")};
    QTest::newRow("read-write open, file that may not be written")
        << readWrite << "file read-only"
        << QStringList{unfinished, QStringLiteral("the file itself"), QStringLiteral("Nothing was changed")};
}

// A program stopped in the middle of a save leaves the file half written and its journal
// beside it. Every open puts the file back as it was before that save, as the engine does
// for a reader that may write, and reads on; where it may not write, it says so.
void TestCrashSafety::unfinishedSaveIsUndoneOnOpen()
{
    QFETCH(int, mode);
    QFETCH(QString, setup);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    QList<test::Row> fixtures;
    QStringList teams;
    for (int n = 1; n <= 40; ++n) {
        teams << QStringLiteral("TEAM %1").arg(n);
        fixtures << test::Row{QStringLiteral("%1/09/2025").arg(n % 28 + 1),
                              teams.last(),
                              QStringLiteral("H"),
                              QStringLiteral("1"),
                              QStringLiteral("0"),
                              std::nullopt,
                              QString(500, u'c')};
    }
    const QString path = test::makeTeamDb(dir.path(), fixtures);
    const QString journal = path + QStringLiteral("-journal");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--unfinished"), path});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY(QFileInfo(journal).size() > 0);

    const bool refused = !says.isEmpty();
    if (setup == QLatin1String("folder read-only")) {
        QVERIFY(chmodPath(path, 0666) && chmodPath(journal, 0666) && chmodPath(dir.path(), 0755));
    } else if (setup == QLatin1String("file read-only")) {
        QVERIFY(chmodPath(path, 0644) && chmodPath(journal, 0666) && chmodPath(dir.path(), 0777));
    }
    const Outcome o = openInChild(path, Database::Mode(mode), refused);
    QVERIFY(chmodPath(dir.path(), 0700) && chmodPath(path, 0600));
    if (!refused) {
        QVERIFY2(o.opened, qPrintable(o.text));
        QCOMPARE(o.teams, teams);
        QVERIFY(!QFile::exists(journal));
        return;
    }
    QVERIFY2(!o.opened, qPrintable(o.teams.join(u',')));
    QVERIFY2(o.number == DataErr::ReadOnly, qPrintable(QStringLiteral("%1: %2").arg(o.number).arg(o.text)));
    for (const QString& words : says)
        QVERIFY2(o.text.contains(words), qPrintable(o.text));
    QVERIFY2(o.text.contains(QDir::toNativeSeparators(path)), qPrintable(o.text));
    // Once the file and its folder may be written, the next open puts it right.
    const Outcome after = openInChild(path, Database::Mode(mode), false);
    QVERIFY2(after.opened, qPrintable(after.text));
    QCOMPARE(after.teams, teams);
    QVERIFY(!QFile::exists(journal));
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--limited") == 0)
        return runLimitedSave(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--unfinished") == 0)
        return runUnfinishedSave(argv[2]);
    QCoreApplication app(argc, argv);
    TestCrashSafety tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_crashsafety.moc"
