// tnvdb refresh as a supporter runs it, against a local server started here: an unchanged
// feed is one conditional request that writes nothing, a changed one moves its match, a
// file feed is read again, and a feed gone from its server is named while the others
// are still read.
#include "LocalServer.h"
#include "Programs.h"
#include "data/Database.h"
#include "tnvdb/Network.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray calendar(const QByteArray& secondStart, int sequence)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Club//Fixtures//EN\r\n"
           "BEGIN:VEVENT\r\nUID:1@club\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20250906\r\n"
           "SUMMARY:Thornbury Newtown Villa v Dunmore Celtic\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:2@club\r\nDTSTAMP:20250701T120000Z\r\nSEQUENCE:" +
           QByteArray::number(sequence) + "\r\nDTSTART;VALUE=DATE:" + secondStart +
           "\r\nSUMMARY:Ashby Rovers v Thornbury Newtown Villa\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}
const QByteArray July = calendar("20250913", 0);
const QByteArray Moved = calendar("20250914", 1); // the second match a day later, for television
const QByteArray Cup =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Cup//Fixtures//EN\r\n"
    "BEGIN:VEVENT\r\nUID:r1@cup\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20251004\r\n"
    "SUMMARY:Thornbury Newtown Villa v Kelsall Athletic\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run
{
    int status = -1;
    QString out, err;
};

struct FeedRow
{
    QString source, etag, lastModified;
};

QList<FeedRow> feeds(const QString& db)
{
    const tnv::data::Database d = tnv::data::Database::open(db, tnv::data::Database::Mode::ReadOnly);
    tnv::data::Statement s =
        d.prepare(QStringLiteral("SELECT SOURCE, ETAG, LAST_MODIFIED FROM TNV_FEEDS ORDER BY FEED"));
    QList<FeedRow> out;
    while (s.step())
        out << FeedRow{s.text(0).value_or(QString()), s.text(1).value_or(QString()),
                       s.text(2).value_or(QString())};
    return out;
}

} // namespace

class tst_Refresh : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    LocalServer m_server;
    QString m_root;

    QString address(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/files/%2").arg(m_server.port()).arg(name);
    }
    Run tnvdb(const QStringList& args)
    {
        const tnv::test::ProgramRun p =
            tnv::test::runProgram(QStringLiteral(TNVDB_PATH), args,
                                  {{{QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home"))}},
                                   {},
                                   {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")}});
        return {p.exitCode, p.outText(), p.errText()};
    }
    // The server's answers to the files asked for since the last call: "PATH STATUS CONDITIONAL".
    QStringList newAnswers()
    {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/answers").arg(m_server.port()))));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QStringList all =
            QString::fromUtf8(reply->readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        reply->deleteLater();
        const QStringList fresh = all.mid(m_answersSeen);
        m_answersSeen = int(all.size());
        return fresh;
    }
    int m_answersSeen = 0;

    // A new diary filled from the served file name, the server's answers read past.
    // intoNew: imported into a new team database rather than --into an empty one.
    QString diaryFrom(const QString& name, const QByteArray& served, bool intoNew = false)
    {
        const QString db = m_dir.filePath(name + QStringLiteral(".mdb"));
        if (!writeFile(m_root + QLatin1Char('/') + name, served) ||
            (!intoNew && tnvdb({QStringLiteral("create"), db}).status != 0))
            return {};
        QStringList args = {QStringLiteral("import"), address(name), QStringLiteral("--team"),
                            QStringLiteral("Thornbury Newtown Villa")};
        args << (intoNew ? QStringList{db} : QStringList{QStringLiteral("--into"), db});
        const Run r = tnvdb(args);
        if (r.status != 0) {
            qWarning("%s", qPrintable(r.err));
            return {};
        }
        newAnswers();
        return db;
    }
    QString fixtures(const QString& db)
    {
        return tnvdb({QStringLiteral("export"), db, QStringLiteral("FIXTURES")}).out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("home"))));
        m_root = m_dir.filePath(QStringLiteral("served"));
        QVERIFY(QDir().mkpath(m_root));
        QVERIFY(m_server.startPrintingPort(
            QStringLiteral("python3"), {QStringLiteral(TNV_HTTP_SERVER), QStringLiteral("--root"), m_root}));
    }

    // A webcal:// address is remembered once as the https:// address it is read from.
    void webcalIsRememberedAsHttps()
    {
        QCOMPARE(tnv::tnvdb::feedAddress(QStringLiteral("webcal://club.example/fixtures.ics")),
                 QStringLiteral("https://club.example/fixtures.ics"));
        QCOMPARE(tnv::tnvdb::feedAddress(QStringLiteral("https://club.example/fixtures.ics")),
                 QStringLiteral("https://club.example/fixtures.ics"));
    }

    // import --into remembers the address and the answer's validators; a refresh of the
    // unchanged feed is one conditional request, answered 304, and the file is left byte
    // for byte as it was.
    void unchangedFeedIsOneConditionalRequest_data()
    {
        QTest::addColumn<bool>("intoNew");
        QTest::newRow("import --into") << false;
        QTest::newRow("import into a new file") << true;
    }
    void unchangedFeedIsOneConditionalRequest()
    {
        QFETCH(bool, intoNew);
        const QString name = QStringLiteral("unchanged-%1.ics").arg(intoNew ? "new" : "into");
        const QString db = diaryFrom(name, July, intoNew);
        QVERIFY(!db.isEmpty());
        const QList<FeedRow> remembered = feeds(db);
        QCOMPARE(remembered.size(), 1);
        QCOMPARE(remembered[0].source, address(name));
        QVERIFY(!remembered[0].etag.isEmpty());
        QVERIFY(!remembered[0].lastModified.isEmpty());
        const QByteArray before = readFile(db);
        const Run r = tnvdb({QStringLiteral("refresh"), db});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("unchanged")), qPrintable(r.out));
        QCOMPARE(newAnswers(), QStringList{QStringLiteral("/files/%1 304 conditional").arg(name)});
        QVERIFY(readFile(db) == before);
    }

    // A later copy moves the match (same UID, SEQUENCE 1, a day later): the row's date
    // moves, the new validators are kept, and the next refresh is a 304 again.
    void changedFeedMovesTheMatch()
    {
        const QString db = diaryFrom(QStringLiteral("moved.ics"), July);
        QVERIFY(!db.isEmpty());
        const QString oldTag = feeds(db).value(0).etag;
        QVERIFY(fixtures(db).contains(QStringLiteral("13/09/2025")));
        QVERIFY(writeFile(m_root + QStringLiteral("/moved.ics"), Moved));
        const Run r = tnvdb({QStringLiteral("refresh"), db});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("from 13/09/2025 to 14/09/2025")), qPrintable(r.out));
        QCOMPARE(newAnswers(), QStringList{QStringLiteral("/files/moved.ics 200 conditional")});
        const QString rows = fixtures(db);
        QVERIFY2(rows.contains(QStringLiteral("14/09/2025")) && !rows.contains(QStringLiteral("13/09/2025")),
                 qPrintable(rows));
        QCOMPARE(rows.count(QStringLiteral("ASHBY ROVERS"), Qt::CaseInsensitive), 1);
        const QString newTag = feeds(db).value(0).etag;
        QVERIFY(!newTag.isEmpty() && newTag != oldTag);
        const QByteArray after = readFile(db);
        const Run again = tnvdb({QStringLiteral("refresh"), db});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QCOMPARE(newAnswers(), QStringList{QStringLiteral("/files/moved.ics 304 conditional")});
        QVERIFY(readFile(db) == after);
    }

    // A feed imported from a file is read again from that file: unchanged, it writes
    // nothing; changed, its match moves.
    void fileFeed()
    {
        const QString feed = m_dir.filePath(QStringLiteral("saved.ics"));
        QVERIFY(writeFile(feed, July));
        const QString db = m_dir.filePath(QStringLiteral("file.mdb"));
        QCOMPARE(tnvdb({QStringLiteral("create"), db}).status, 0);
        const Run in = tnvdb({QStringLiteral("import"), feed, QStringLiteral("--team"),
                              QStringLiteral("Thornbury Newtown Villa"), QStringLiteral("--into"), db});
        QVERIFY2(in.status == 0, qPrintable(in.err));
        QCOMPARE(feeds(db).value(0).source, QFileInfo(feed).absoluteFilePath());
        const QByteArray before = readFile(db);
        const Run same = tnvdb({QStringLiteral("refresh"), db});
        QVERIFY2(same.status == 0, qPrintable(same.err));
        QVERIFY(readFile(db) == before);
        QVERIFY(writeFile(feed, Moved));
        const Run moved = tnvdb({QStringLiteral("refresh"), db});
        QVERIFY2(moved.status == 0, qPrintable(moved.err));
        QVERIFY2(moved.out.contains(QStringLiteral("from 13/09/2025 to 14/09/2025")), qPrintable(moved.out));
        QVERIFY(fixtures(db).contains(QStringLiteral("14/09/2025")));
    }

    // A feed gone from its server (404) is named with its address and what to do; the
    // other feed of the same diary is still read, and refresh exits with status 1.
    void goneFeedIsNamedWhileTheOthersRefresh()
    {
        const QString db = diaryFrom(QStringLiteral("staying.ics"), July);
        QVERIFY(!db.isEmpty());
        QVERIFY(writeFile(m_root + QStringLiteral("/going.ics"), Cup));
        const Run second =
            tnvdb({QStringLiteral("import"), address(QStringLiteral("going.ics")), QStringLiteral("--team"),
                   QStringLiteral("Thornbury Newtown Villa"), QStringLiteral("--into"), db});
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QCOMPARE(feeds(db).size(), 2);
        newAnswers();
        QVERIFY(QFile::remove(m_root + QStringLiteral("/going.ics")));
        QVERIFY(writeFile(m_root + QStringLiteral("/staying.ics"), Moved));
        const Run r = tnvdb({QStringLiteral("refresh"), db});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(address(QStringLiteral("going.ics"))) &&
                     r.err.contains(QStringLiteral("not found")) &&
                     r.err.contains(QStringLiteral("import the new address with --into")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("staying.ics")), qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("from 13/09/2025 to 14/09/2025")), qPrintable(r.out));
        QVERIFY(fixtures(db).contains(QStringLiteral("14/09/2025")));
    }

    void cleanupTestCase() { m_server.stop(); }
};

QTEST_GUILESS_MAIN(tst_Refresh)
#include "tst_refresh.moc"
