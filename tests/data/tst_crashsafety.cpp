#include "TeamFiles.h"

#include "data/Recordset.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstring>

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

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void killedMidSaveLosesNothingAcknowledged();
};

void TestCrashSafety::killedMidSaveLosesNothingAcknowledged()
{
    QTemporaryDir dir;
    const QString path = test::makeTeamDb(dir.path(), {{QStringLiteral("first"), QStringLiteral("0")}});
    int previousRows = 0;
    int totalAcknowledged = 0;
    QString teamBefore = QStringLiteral("0"); // the first row's TEAM before this round
    auto* rng = QRandomGenerator::global();
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), path, QString::number(round)});
        QVERIFY(child.waitForStarted());
        // Wait for the first acknowledgement so every round really is killed mid-work.
        QVERIFY(child.waitForReadyRead(10000));
        QThread::msleep(rng->bounded(5, 120));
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

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestCrashSafety tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_crashsafety.moc"
