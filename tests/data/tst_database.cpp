// The team database file as life treats it: names that lead to a pipe, a folder or a
// loop of links; a file deleted or replaced while open; a journal that cannot be made;
// another program's lock; bytes that are not UTF-8.
#include "TeamFiles.h"

#include "data/Criteria.h"
#include "data/Database.h"
#include "data/PathCheck.h"
#include "data/Recordset.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tnv;
using namespace tnv::data;
using tnv::test::Row;

namespace {

// The seven values stand in the table's order: DATE, TEAM, VENUE, FOR, AGAINST, SCORER, COMMENTS.
// Tests reach into a row by these positions, such as 1 for TEAM and 6 for COMMENTS.
Row fixture(const char* date, const char* team)
{
    return {FieldValue(QString::fromUtf8(date)),
            FieldValue(QString::fromUtf8(team)),
            FieldValue(),
            FieldValue(),
            FieldValue(),
            FieldValue(),
            FieldValue()};
}

// The order matters: ROVERS is the row a new Recordset stands on, and
// findFirstDecodesEachValueAlone overwrites these rows by row id 1, 2 and 3.
const QList<Row> threeFixtures = {fixture("01/08/1998", "ROVERS"), fixture("08/08/1998", "CITY"),
                                  fixture("15/08/1998", "UNITED")};

// What the action says when it fails: its error's number and text, or "" when it succeeds.
struct Outcome
{
    // Zero stands for success, and tests compare with it directly.
    int number = 0;
    QString text;
};

// Catches DataError alone; another exception passes through and fails the test. A QVERIFY inside
// the action would leave just the action, so checks belong after the call.
Outcome attempt(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DataError& e) {
        return {e.number(), e.text()};
    }
    return {};
}

// Runs the action as an ordinary user: file permissions do not bind root, so as root it
// runs in a child process that has given up root first. The child touches no window.
Outcome asOrdinaryUser(const std::function<Outcome()>& action)
{
    // Without root the permissions already bind this process, so no child is needed.
    if (::geteuid() != 0)
        return action();
    // A child process has its own memory, so the Outcome can come back only as bytes. Other
    // variables that the action sets there keep their old values here.
    const QByteArray answer = test::answerFromChild(
        [&]() -> QByteArray {
            const Outcome o = action();
            return QByteArray::number(o.number) + '\n' + o.text.toUtf8();
        },
        true);
    // The cut is at the first newline, so a message may hold newlines of its own: "7\nab\ncd"
    // gives the number 7 and the text "ab\ncd".
    const qsizetype cut = answer.indexOf('\n');
    return {answer.left(cut).toInt(), QString::fromUtf8(answer.mid(cut + 1))};
}

// A path of depth folders of width characters each under folder, made as far as the
// system allows; the name of a file at its end.
QString deepPath(const QString& folder, int depth, int width, bool make)
{
    QString path = folder;
    for (int i = 0; i < depth; ++i) {
        // The folders are named aaa…, bbb… and so on, starting again at a after 26. Three folders
        // of 200 add 3 × 201 = 603 characters, and the file name with its slash adds 12 more.
        path += u'/' + QString(width, QChar(u'a' + i % 26));
        // mkdir makes one level at a time, which suffices because the loop has just made the
        // parent. An empty result tells the caller that the system refused.
        if (make && !QDir().mkdir(path))
            return {};
    }
    return path + QStringLiteral("/TEAM_DB.mdb");
}

// Writes one value's bytes as they are, whether UTF-8 or not.
void writeRawDate(const QString& path, qint64 rowid, const QByteArray& bytes)
{
    // A connection of its own, which waits for no lock.
    Database db = Database::open(path, Database::Mode::ReadWrite, std::chrono::milliseconds(0));
    // The bytes are bound as a blob because a QString could not carry invalid UTF-8. In SQLite the
    // CAST makes a blob into text without altering its bytes, so the field ends up as text with
    // exactly these bytes.
    Statement st = db.prepare(QStringLiteral("UPDATE FIXTURES SET DATE = CAST(?1 AS TEXT) WHERE rowid = ?2"));
    st.bindBlob(1, bytes);
    st.bind(2, rowid);
    // An UPDATE yields no row, so step returns false once it is done. A failed check leaves this
    // helper, not the test that called it.
    QVERIFY(!st.step());
}

} // namespace

// Qt Test calls init and cleanup around each data row, not once per test function, so a row starts
// in an empty folder and cannot see files left by the one before.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerKindTellsFilesApart_data();
    void headerKindTellsFilesApart();

    void openRefusesWhatIsNotAFile_data();
    void openRefusesWhatIsNotAFile();
    void messagesNameTheRealFault_data();
    void messagesNameTheRealFault();
    void busyFileWaitsOnceThenFailsAtOnce();
    void findFirstDecodesEachValueAlone_data();
    void findFirstDecodesEachValueAlone();
    void checkAndOpenAgree_data();
    void checkAndOpenAgree();
    void numberFieldsKeepWhatIsTyped_data();
    void numberFieldsKeepWhatIsTyped();
    void busyWatcherIsToldOfEachWait_data();
    void busyWatcherIsToldOfEachWait();
    void fieldsAreMadeByTheirKind_data();
    void fieldsAreMadeByTheirKind();
    void messagesNameWhatARowIs_data();
    void messagesNameWhatARowIs();
    void deletedTextLeavesNoTrace_data();
    void deletedTextLeavesNoTrace();
    void boundBytesArriveAsTheyAre_data();
    void boundBytesArriveAsTheyAre();

private:
    // Held by pointer so that init can make a new folder for the next row; destroying the object
    // removes the folder with what is in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The file under test. Tests that use another name assign it here, because the messages are
    // checked against this path.
    QString m_path;
};

// Sets the path but makes no file; each test puts there what it needs.
void TestDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("TEAM_DB.mdb"));
}

// The databases are local to the test functions and so are closed by now. Removing the folder
// needs write permission on it, which is why tests that take that away give it back.
void TestDatabase::cleanup()
{
    m_dir.reset();
}

// The kind is a word that the test turns into something on disk. A name that leads to the wrong
// sort of thing gives NotAFile; one that leads to nothing gives FileNotFound.
void TestDatabase::openRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says");
    QTest::newRow("named pipe") << "fifo" << DataErr::NotAFile
                                << "is a named pipe (FIFO), not a team database file";
    QTest::newRow("link to a named pipe") << "link to fifo" << DataErr::NotAFile << "is a named pipe (FIFO)";
    QTest::newRow("character device") << "device" << DataErr::NotAFile << "is a character device";
    QTest::newRow("folder") << "folder" << DataErr::NotAFile << "is a folder, not a team database file";
    QTest::newRow("links in a loop") << "loop" << DataErr::NotAFile
                                     << "symbolic link that leads round in a loop";
    // The link itself exists but its target does not, so this counts as a missing file, and the
    // message has to mention the link.
    QTest::newRow("link to nothing") << "dangling" << DataErr::FileNotFound << "is a link to";
    QTest::newRow("missing") << "missing" << DataErr::FileNotFound << "could not be found";
}

// The record source's open, as both windows use it: what the name leads to is refused
// before anything opens it (opening a FIFO for reading waits for a writer for good).
void TestDatabase::openRefusesWhatIsNotAFile()
{
    QFETCH(QString, kind);
    QFETCH(int, number);
    QFETCH(QString, says);
    // The system calls below take bytes, so the names are encoded as the file system expects them.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray other = QFile::encodeName(m_dir->filePath(QStringLiteral("other")));
    // The kind "missing" has no branch: nothing is made, and the open meets an empty folder.
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(other.constData(), 0644), 0);
        QCOMPARE(::symlink(other.constData(), path.constData()), 0);
    } else if (kind == QLatin1String("device")) {
        // A link to a device that is already there serves, since making a device node would need
        // root.
        QCOMPARE(::symlink("/dev/null", path.constData()), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(m_path));
    } else if (kind == QLatin1String("loop")) {
        // symlink does not ask whether its target exists, so the two links can be made one after
        // the other, each pointing at the other.
        QCOMPARE(::symlink(other.constData(), path.constData()), 0);
        QCOMPARE(::symlink(path.constData(), other.constData()), 0);
    } else if (kind == QLatin1String("dangling")) {
        QCOMPARE(::symlink(other.constData(), path.constData()), 0);
    }
    // The record source's open: the file, then the table.
    bool opened = false;
    // The flag is set after both constructors, so it stays false if either the file or the table
    // is refused.
    const Outcome o = attempt([&] {
        Database db = Database::open(m_path, Database::Mode::ReadWrite);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        opened = true;
    });
    QCOMPARE(o.number, number);
    QVERIFY2(o.text.contains(says), qPrintable(o.text));
    // Through a link as well, the message has to give the name the user opened.
    QVERIFY2(o.text.contains(QLatin1String("TEAM_DB.mdb")), qPrintable(o.text));
    QVERIFY(!opened);
}

void TestDatabase::messagesNameTheRealFault_data()
{
    // Each word selects a branch of the test. A word without a branch would leave the outcome
    // empty, and the check for the expected words would then fail.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("number");
    // The message must contain every fragment in the list: the fault and, in several rows, the way
    // out of it.
    QTest::addColumn<QStringList>("says");
    QTest::newRow("deleted while open")
        << "deleted" << DataErr::FileReplaced << QStringList{QStringLiteral("deleted, moved or replaced")};
    QTest::newRow("replaced while open")
        << "replaced" << DataErr::FileReplaced << QStringList{QStringLiteral("deleted, moved or replaced")};
    // The engine needs a file of this name beside the database for its rollback journal, so a
    // folder in its place blocks it.
    QTest::newRow("journal is a folder, at the open")
        << "journal folder at open" << DataErr::DiskError
        << QStringList{QStringLiteral("TEAM_DB.mdb-journal is a folder"), QStringLiteral("Move or rename")};
    QTest::newRow("journal is a folder, at a save")
        << "journal folder at save" << DataErr::DiskError
        << QStringList{QStringLiteral("TEAM_DB.mdb-journal is a folder"), QStringLiteral("Move or rename")};
    QTest::newRow("read-only folder")
        << "read-only folder" << DataErr::ReadOnly
        << QStringList{QStringLiteral("is read-only"), QStringLiteral("journal")};
    QTest::newRow("journal left that may not be written")
        << "locked journal" << DataErr::ReadOnly
        << QStringList{QStringLiteral("TEAM_DB.mdb-journal may not be written")};
    QTest::newRow("read-only file") << "read-only file" << DataErr::ReadOnly
                                    << QStringList{QStringLiteral("the file is read-only")};
    QTest::newRow("folder made read-only while open")
        << "read-only folder while open" << DataErr::ReadOnly
        << QStringList{QStringLiteral("its folder"), QStringLiteral("is read-only")};
    // This lock is not a permission: chmod cannot make or undo it, and the message has to tell the
    // two apart.
    QTest::newRow("file locked against changes while open")
        << "locked file while open" << DataErr::ReadOnly
        << QStringList{QStringLiteral("the file is read-only"), QStringLiteral("locked against all changes")};
    QTest::newRow("folder locked against changes while open")
        << "locked folder while open" << DataErr::ReadOnly
        << QStringList{QStringLiteral("its folder"), QStringLiteral("is read-only"),
                       QStringLiteral("locked against all changes")};
    QTest::newRow("field renamed by another program, at a save")
        << "renamed field at save" << DataErr::FieldNotFound
        << QStringList{QStringLiteral("no longer has the field TEAM"), QStringLiteral("renamed or removed"),
                       QStringLiteral("Nothing was saved")};
    QTest::newRow("field renamed by another program, at a read")
        << "renamed field at read" << DataErr::FieldNotFound
        << QStringList{QStringLiteral("no longer has the field TEAM"), QStringLiteral("renamed or removed")};
    // The 300 bytes are 296 letters and the four characters of ".mdb", as the test builds it.
    QTest::newRow("a name longer than the system allows")
        << "long name" << DataErr::FileNotFound
        << QStringList{QStringLiteral("is 300 bytes long"),
                       QStringLiteral("at most 255 bytes for a file or folder name")};
    QTest::newRow("a name longer than the system allows, made under a temporary name")
        << "long name made" << DataErr::FileNotFound
        << QStringList{QStringLiteral("cannot be made"), QStringLiteral("is 300 bytes long")};
    QTest::newRow("a path longer than the system allows")
        << "long path" << DataErr::FileNotFound
        << QStringList{QStringLiteral("bytes long, and this system allows at most 4095 bytes")};
    QTest::newRow("a path longer than the engine takes")
        << "path too long for the engine" << DataErr::FileNotFound
        << QStringList{QStringLiteral("the database engine takes paths of at most 512 bytes"),
                       QStringLiteral("shorter path")};
}

// Each failure names its own cause and the file the user knows, never "read-only" for a
// file that has gone, nor a bare "disk I/O error".
void TestDatabase::messagesNameTheRealFault()
{
    QFETCH(QString, fault);
    QFETCH(int, number);
    QFETCH(QStringList, says);
    // A good file comes first, so the one thing wrong is what the chosen branch does to it.
    m_path = test::makeTeamDb(m_dir->path(), threeFixtures);
    const QString journal = m_path + QStringLiteral("-journal");
    // Opens, reads and saves from the start, so it can run whole in a child process or under
    // another user. The failure may come at any of the steps, and attempt reports whichever comes
    // first.
    const auto save = [this] {
        return attempt([&] {
            Database db = Database::open(m_path);
            Recordset rs(db, QStringLiteral("FIXTURES"));
            rs.setValue(QStringLiteral("TEAM"), QStringLiteral("CHANGED"));
            rs.Update();
        });
    };
    Outcome o;
    // These three faults strike after the file has been opened and read, so the database and the
    // record set are made before the damage is done.
    if (fault == QLatin1String("deleted") || fault == QLatin1String("replaced") ||
        fault == QLatin1String("journal folder at save")) {
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        // A successful read first shows that the connection worked, and so that the later failure
        // comes from the change.
        QCOMPARE(rs.Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("ROVERS")));
        if (fault == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(m_path));
        } else if (fault == QLatin1String("replaced")) {
            // The copy is made inside the test's folder, so both names are on one file system and
            // rename can move it across.
            QTemporaryDir elsewhere(m_dir->filePath(QStringLiteral("copy-XXXXXX")));
            const QString copy = test::makeTeamDb(elsewhere.path(), threeFixtures);
            // The system's rename replaces a file that is there, while QFile::rename would refuse
            // to. The open connection goes on holding the old file, whose name now leads to
            // another.
            QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_path).constData()), 0);
        } else {
            QVERIFY(QDir().mkdir(journal));
        }
        // Stands outside attempt because a new value is expected to be accepted; the failure
        // belongs to Update, where the file is needed.
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("CHANGED"));
        o = attempt([&] { rs.Update(); });
    } else if (fault == QLatin1String("journal folder at open")) {
        QVERIFY(QDir().mkdir(journal));
        o = attempt([&] { Database::open(m_path); });
    } else if (fault == QLatin1String("read-only folder")) {
        // The ordinary user may not be the file's owner, so read and write are granted to others
        // as well. That leaves the folder as the one obstacle.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther);
        // Without write permission on the folder the engine cannot create its journal, although
        // the database file itself may be written.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555) == 0);
        o = asOrdinaryUser(save);
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
        // The folder is what must be changed, so it has to be named as well as the file.
        QVERIFY2(o.text.contains(QDir::toNativeSeparators(m_dir->path())), qPrintable(o.text));
    } else if (fault == QLatin1String("locked journal")) {
        // An empty journal left by a program of another user, in a folder anyone may write.
        QFile empty(journal);
        // Opening for writing creates the journal, and closing it at once leaves it empty.
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The journal may be read but not written, while the database and the folder are opened to
        // everybody in the next lines, so the journal alone can be blamed.
        QVERIFY(::chmod(QFile::encodeName(journal).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        o = asOrdinaryUser(save);
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    } else if (fault == QLatin1String("read-only file")) {
        // The object lives to the end of this branch, so the save runs while it is in force. File
        // permissions do not hold back root, and the open would otherwise succeed.
        test::OrdinaryUser user(m_dir->path());
        QVERIFY(user.ok());
        QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0444) == 0);
        o = save();
    } else if (fault == QLatin1String("read-only folder while open")) {
        // An open Recordset cannot be handed to a child process, so here the user is changed for
        // this process instead of calling asOrdinaryUser.
        test::OrdinaryUser user(m_dir->path());
        QVERIFY(user.ok());
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        QCOMPARE(rs.Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("ROVERS")));
        // The permission goes after the open and the first read, so the failure can show no
        // earlier than the save.
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555) == 0);
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("CHANGED"));
        o = attempt([&] { rs.Update(); });
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    } else if (fault == QLatin1String("locked file while open") ||
               fault == QLatin1String("locked folder while open")) {
        const QString locked = fault == QLatin1String("locked file while open") ? m_path : m_dir->path();
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        QCOMPARE(rs.Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("ROVERS")));
        // Locking can be impossible here, and then the fault cannot be staged; the row is skipped,
        // not failed.
        if (!test::setLocked(locked, true))
            QSKIP("this process or its file system cannot lock a file against changes (that needs root)");
        // Unlocks on every way out, since a locked file or folder could not be removed by cleanup.
        // Declared after db and rs, it runs before they are destroyed.
        const auto unlock = qScopeGuard([&] { test::setLocked(locked, false); });
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("CHANGED"));
        o = attempt([&] { rs.Update(); });
    } else if (fault == QLatin1String("renamed field at save")) {
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        QCOMPARE(rs.Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("ROVERS")));
        // The record set learned its fields when it was opened, so it still asks for TEAM after
        // the column has been renamed under it.
        test::execOnFile(m_path, QStringLiteral("ALTER TABLE FIXTURES RENAME COLUMN TEAM TO OPPONENT"));
        rs.setValue(QStringLiteral("TEAM"), QStringLiteral("CHANGED"));
        o = attempt([&] { rs.Update(); });
    } else if (fault == QLatin1String("renamed field at read")) {
        // Rows beyond the first block are read when they are first shown.
        QList<Row> rows;
        // Row 1400 has to lie outside the block that is read at the open, or its value would
        // already be in memory and the rename would go unnoticed.
        for (int i = 0; i < 1500; ++i)
            rows << fixture(qPrintable(QString::number(i)), "ROVERS");
        QVERIFY(QFile::remove(m_path));
        m_path = test::makeTeamDb(m_dir->path(), rows);
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        // Row 0 came with the first block, which shows that the field was readable before the
        // rename.
        QCOMPARE(rs.valueAt(0, 1), FieldValue(QStringLiteral("ROVERS")));
        test::execOnFile(m_path, QStringLiteral("ALTER TABLE FIXTURES RENAME COLUMN TEAM TO OPPONENT"));
        FieldValue read;
        o = attempt([&] { read = rs.valueAt(1400, 1); });
        // SQLite takes a double-quoted name that fits no column as a string, so a query for "TEAM"
        // could return the word TEAM for the row instead of failing. The value must not be that
        // word.
        QVERIFY2(read != FieldValue(QStringLiteral("TEAM")), "the field's name read as its value");
    } else if (fault == QLatin1String("long name")) {
        m_path = m_dir->filePath(QString(296, u'n') + QStringLiteral(".mdb"));
        o = attempt([&] { Database::open(m_path); });
    } else if (fault == QLatin1String("long name made")) {
        // Told by the name the user gave, never by the hidden one it is made under.
        m_path = m_dir->filePath(QString(296, u'n') + QStringLiteral(".mdb"));
        // The hidden name adds a leading dot and a suffix to the 300 bytes, so a message that
        // measured this one would give the wrong length.
        const QString hidden =
            m_dir->filePath(QStringLiteral(".") + QString(296, u'n') + QStringLiteral(".mdb.1.part"));
        o = attempt([&] { Database::create(hidden, m_path); });
        // Looks for the suffix and for a quoted name that begins with the dot; either would betray
        // the temporary name.
        QVERIFY2(!o.text.contains(QStringLiteral(".part")) && !o.text.contains(QStringLiteral("\".n")),
                 qPrintable(o.text));
    } else if (fault == QLatin1String("long path")) {
        // Twenty folders of 250 characters add 20 × 251 = 5020 bytes, beyond 4095, while each name
        // stays below 255, so the whole path is at fault. The folders are not made, because the
        // path could not be used.
        m_path = deepPath(m_dir->path(), 20, 250, false);
        o = attempt([&] { Database::open(m_path); });
    } else if (fault == QLatin1String("path too long for the engine")) {
        // The file is there, and the system takes its path.
        const QString deep = deepPath(m_dir->path(), 3, 200, true);
        QVERIFY(!deep.isEmpty());
        // The database made at the top is moved there, so a complaint about a missing file would
        // be wrong.
        QVERIFY(QFile::rename(m_path, deep));
        m_path = deep;
        o = attempt([&] { Database::open(m_path); });
    }
    // Shows the number and the text together, so a failed row tells which error came in place of
    // the expected one.
    QVERIFY2(o.number == number, qPrintable(QStringLiteral("%1: %2").arg(o.number).arg(o.text)));
    for (const QString& words : says)
        QVERIFY2(o.text.contains(words), qPrintable(o.text));
    // m_path is by now whichever path the branch used, so this holds for the long names and the
    // moved file too.
    QVERIFY2(o.text.contains(QDir::toNativeSeparators(m_path)), qPrintable(o.text));
    QVERIFY2(!o.text.contains(QLatin1String("disk I/O error")), qPrintable(o.text));
    // A message may speak of read-only just where that is the expected fault.
    if (number != DataErr::ReadOnly)
        QVERIFY2(!o.text.contains(QLatin1String("read-only")), qPrintable(o.text));
}

// Another program holds the file locked: the first read waits out the busy timeout once,
// and every read after it fails at once with the same error, until the next open.
void TestDatabase::busyFileWaitsOnceThenFailsAtOnce()
{
    // With 1500 rows, the ones asked for below at 600, 1400 and 1450 are still in the file and not
    // in memory when the lock is taken.
    QList<Row> rows;
    for (int i = 0; i < 1500; ++i)
        rows << fixture(qPrintable(QString::number(i)), "T");
    m_path = test::makeTeamDb(m_dir->path(), rows);
    // A short timeout keeps the one real wait brief.
    Database db = Database::open(m_path, Database::Mode::ReadWrite, std::chrono::milliseconds(50));
    Recordset rs(db, QStringLiteral("FIXTURES"));
    // Reads before the lock is taken, so the first block is in memory.
    QCOMPARE(rs.valueAt(0, 0), FieldValue(QStringLiteral("0")));

    // Another program holds the file locked.
    Database other = Database::open(m_path);
    // An exclusive transaction on a file with a rollback journal keeps readers out as well as
    // writers.
    other.exec("BEGIN EXCLUSIVE");
    QCOMPARE(db.busyWaits(), 0);
    // The order is part of the test: 1400 waits and fails, 600 and 1450 fail without a wait of
    // their own, and 20 comes last to show that rows in memory are still served after a failure.
    for (int row : {1400, 600, 1450, 20}) {
        const Outcome o = attempt([&] { rs.valueAt(row, 0); });
        if (row == 20) {
            QCOMPARE(o.number, 0); // already read with the first block: no need of the file
            continue;
        }
        QCOMPARE(o.number, DataErr::FileBusy);
        QVERIFY2(o.text.contains(QDir::toNativeSeparators(m_path)), qPrintable(o.text));
    }
    // Three reads failed but one wait was counted, so the later two gave up at once.
    QCOMPARE(db.busyWaits(), 1);
    QVERIFY(rs.readFailure());
    // The count reports the same error instead of a figure it cannot vouch for, and the next line
    // shows that it did not wait either.
    QCOMPARE(attempt([&] { rs.RecordCount(); }).number, DataErr::FileBusy);
    QCOMPARE(db.busyWaits(), 1);

    // The lock is gone, but rs keeps its failure; a new Recordset on the same connection starts
    // afresh.
    other.exec("ROLLBACK");
    // Opened anew, the rows read again.
    Recordset again(db, QStringLiteral("FIXTURES"));
    QVERIFY(!again.readFailure());
    QCOMPARE(again.valueAt(1400, 0), FieldValue(QStringLiteral("1400")));
    QCOMPARE(again.RecordCount(), 1500);
}

void TestDatabase::findFirstDecodesEachValueAlone_data()
{
    // The rows split characters across neighbouring values. A search that decoded the values as
    // one run of bytes, or carried decoder state from one to the next, would find text that no row
    // shows.
    QTest::addColumn<QList<QByteArray>>("dates"); // the DATE bytes of rows 1, 2, 3
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<int>("found"); // -1: no match
    // Row 1 ends in the first two bytes of "€" (E2 82 AC); row 2 starts with the third.
    const QList<QByteArray> split = {QByteArray("01/08/1998 \xE2\x82"),
                                     QByteArray("\xAC"
                                                "B"),
                                     QByteArray("15/08/1998")};
    // The last two bytes of row 1 and the first of row 2 would join into €, followed by B, but the
    // values are decoded apart.
    QTest::newRow("no row holds €B") << split << QString::fromUtf8("DATE = '€B'") << -1;
    QTest::newRow("€ found in no row") << split << QString::fromUtf8("DATE LIKE '*€*'") << -1;
    // A byte that cannot begin a character is shown as U+FFFD, so AC 42 reads as the replacement
    // sign and B. The index counts from 0, and 1 is the second row.
    QTest::newRow("row 2 as shown") << split << QString::fromUtf8("DATE = '\uFFFDB'") << 1;
    // The two bytes of the unfinished character become two replacement signs, one for each byte.
    QTest::newRow("row 1 as shown") << split << QString::fromUtf8("DATE = '01/08/1998 \uFFFD\uFFFD'") << 0;
    // C3 ends row 2 and A9 starts row 3; joined they would be é. On its own A9 becomes U+FFFD,
    // while the complete C3 A9 at the end of row 3 still reads as é.
    QTest::newRow("an invalid byte alone")
        << QList<QByteArray>{QByteArray("\xFF"), QByteArray("\xC3"), QByteArray("\xA9t\xC3\xA9")}
        << QString::fromUtf8("DATE = '\uFFFDt\u00E9'") << 2;
    // The bytes EF BB BF are U+FEFF. Were they dropped as a byte-order mark, row 2 would look the
    // same as row 3.
    QTest::newRow("a leading U+FEFF kept") << QList<QByteArray>{QByteArray("x"),
                                                                QByteArray("\xEF\xBB\xBF"
                                                                           "01/08"),
                                                                QByteArray("01/08")}
                                           << QString::fromUtf8("DATE = '\uFEFF01/08'") << 1;
}

// A find looks at each value as the list shows it: what Fields() shows is found, and
// nothing is found that no row shows.
void TestDatabase::findFirstDecodesEachValueAlone()
{
    QFETCH(QList<QByteArray>, dates);
    QFETCH(QString, criteria);
    QFETCH(int, found);
    m_path = test::makeTeamDb(m_dir->path(), threeFixtures);
    // Row ids start at 1 and the list at 0. The bytes are written before the record set is opened,
    // so it reads them fresh.
    for (int i = 0; i < dates.size(); ++i)
        writeRawDate(m_path, i + 1, dates[i]);
    Database db = Database::open(m_path);
    Recordset rs(db, QStringLiteral("FIXTURES"));
    // Gathers what the record set shows, to serve as the measure for the searches below.
    QStringList shown;
    for (int i = 0; i < dates.size(); ++i)
        shown << rs.valueAt(i, 0).value_or(QString());
    rs.FindFirst(criteria);
    QCOMPARE(rs.NoMatch(), found < 0);
    if (found >= 0) {
        QCOMPARE(rs.AbsolutePosition(), found);
        QCOMPARE(rs.Fields(QStringLiteral("DATE")), FieldValue(shown[found]));
    }
    // Every row is found by exactly the text it shows, the first of equal ones first.
    for (int i = 0; i < shown.size(); ++i) {
        rs.FindFirst(QStringLiteral("DATE = '%1'").arg(quoteLiteral(shown[i])));
        QVERIFY2(!rs.NoMatch(), qPrintable(shown[i]));
        // Equal texts lead to the first of them: the lone bytes FF and C3 are both shown as one
        // U+FFFD, so searching for either row's text stops at row 0.
        QCOMPARE(rs.AbsolutePosition(), int(shown.indexOf(shown[i])));
    }
}

namespace {
// Opens three named fields instead of the whole table; checkAndOpenAgree also looks for PHONES in
// it to choose the field it writes.
const QString PhonesQuery = QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]");
} // namespace

void TestDatabase::checkAndOpenAgree_data()
{
    // The SQL drops a table and makes it again in another shape, so the other table stays as it
    // was created.
    QTest::addColumn<QString>("schema");  // SQL run on a file tnvdb create made; empty: as made
    QTest::addColumn<QString>("source");  // what the window opens
    QTest::addColumn<QString>("refusal"); // what both say; empty: usable
    const QString fixtures = QStringLiteral("fixtures");
    const QString dropPhones = QStringLiteral("DROP TABLE PHONES; ");
    const QString dropFixtures = QStringLiteral("DROP TABLE FIXTURES; ");

    QTest::newRow("as tnvdb create makes it: phones") << QString() << PhonesQuery << QString();
    QTest::newRow("as tnvdb create makes it: fixtures") << QString() << fixtures << QString();
    // A column without a type gets no conversion in SQLite, so 0044 stays text.
    QTest::newRow("an older file, fields without types")
        << dropPhones + "CREATE TABLE PHONES (NAME, NUMBER, CONTACT)" << PhonesQuery << QString();
    // SQLite goes by parts of the type name: CHAR or CLOB anywhere in it makes a text column, and
    // the length in brackets is not enforced.
    QTest::newRow("text types by other names")
        << dropPhones + "CREATE TABLE PHONES (NAME VARCHAR(50), NUMBER NCHAR(20), CONTACT CLOB)"
        << PhonesQuery << QString();
    QTest::newRow("a BLOB field") << dropPhones + "CREATE TABLE PHONES (NAME TEXT, NUMBER BLOB, CONTACT)"
                                  << PhonesQuery << QString();
    // The bare table name opens AGE too. A numeric field outside the program's own does not make
    // the file unusable.
    QTest::newRow("a field of the user's own, declared a number")
        << dropPhones + "CREATE TABLE PHONES (NAME TEXT, NUMBER TEXT, CONTACT TEXT, AGE INTEGER)"
        << QStringLiteral("PHONES") << QString();
    // The two goal fields may be numeric, unlike the other fields; numberFieldsKeepWhatIsTyped
    // covers what is then accepted.
    QTest::newRow("goals declared as numbers")
        << dropFixtures + "CREATE TABLE FIXTURES (DATE TEXT, TEAM TEXT, VENUE TEXT, \"FOR\" INTEGER, AGAINST "
                          "REAL, SCORER TEXT, COMMENTS TEXT)"
        << fixtures << QString();

    // Shapes the program cannot read and save by row id.
    QTest::newRow("phones: a text field called rowid")
        << dropPhones + "CREATE TABLE PHONES (rowid TEXT, NAME TEXT, NUMBER TEXT, CONTACT TEXT)"
        << PhonesQuery << "rowid";
    // Only the exact type INTEGER makes a primary key stand for the row id. INT makes an ordinary
    // column, which then takes the name ROWID away from the real one.
    QTest::newRow("phones: a key called ROWID that is not the row id")
        << dropPhones + "CREATE TABLE PHONES (ROWID INT PRIMARY KEY, NAME TEXT, NUMBER TEXT, CONTACT TEXT)"
        << PhonesQuery << "hides the row id";
    QTest::newRow("phones: WITHOUT ROWID")
        << dropPhones + "CREATE TABLE PHONES (NAME TEXT PRIMARY KEY, NUMBER TEXT, CONTACT TEXT) WITHOUT ROWID"
        << PhonesQuery << "WITHOUT ROWID";
    // A view has no row ids of its own to save by, although it reads like a table with the right
    // fields.
    QTest::newRow("phones: a view") << dropPhones +
                                           "CREATE TABLE P2 (NAME TEXT, NUMBER TEXT, CONTACT TEXT); "
                                           "CREATE VIEW PHONES AS SELECT NAME, NUMBER, CONTACT FROM P2"
                                    << PhonesQuery << "a view";
    QTest::newRow("fixtures: WITHOUT ROWID")
        << dropFixtures + "CREATE TABLE FIXTURES (DATE TEXT PRIMARY KEY, TEAM, VENUE, \"FOR\", AGAINST, "
                          "SCORER, COMMENTS) WITHOUT ROWID"
        << fixtures << "WITHOUT ROWID";
    QTest::newRow("fixtures: a view")
        << dropFixtures + "CREATE TABLE F2 (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS); "
                          "CREATE VIEW FIXTURES AS SELECT * FROM F2"
        << fixtures << "a view";
    // A generated column can be read but not assigned, so an entry could not be saved to it.
    QTest::newRow("phones: a field the file works out")
        << dropPhones + "CREATE TABLE PHONES (NAME TEXT, NUMBER TEXT, CONTACT TEXT GENERATED ALWAYS AS "
                        "(NAME || '!') VIRTUAL)"
        << PhonesQuery << "The CONTACT field of the PHONES table is worked out by the file itself";

    // Text fields that turn "0044" into 44.
    for (const char* type : {"INTEGER", "INT", "REAL", "DOUBLE", "NUMERIC", "DECIMAL(10,2)", "STRING"})
        QTest::addRow("phones: NUMBER declared %s", type)
            << dropPhones +
                   QStringLiteral("CREATE TABLE PHONES (NAME TEXT, NUMBER %1, CONTACT TEXT)").arg(type)
            << PhonesQuery << QStringLiteral("NUMBER field of the PHONES table is declared %1").arg(type);
    // DATE is not a type SQLite knows, and a name it does not know gives a numeric column, as
    // STRING does above. Text that looks like a number would be rewritten there.
    QTest::newRow("fixtures: DATE declared DATE")
        << dropFixtures + "CREATE TABLE FIXTURES (DATE DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS)"
        << fixtures << "DATE field of the FIXTURES table is declared DATE";
    // The same INTEGER that is allowed for goals is refused for a team, since a name typed as
    // digits has to keep its zeros.
    QTest::newRow("fixtures: TEAM declared INTEGER")
        << dropFixtures +
               "CREATE TABLE FIXTURES (DATE, TEAM INTEGER, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS)"
        << fixtures << "TEAM field";
}

// tnvdb check and the windows' open judge a file the same way: what one calls usable the
// other opens, and what is refused is refused by both, for the same reason.
void TestDatabase::checkAndOpenAgree()
{
    QFETCH(QString, schema);
    QFETCH(QString, source);
    QFETCH(QString, refusal);
    // The returned database is dropped at once, so the file is closed before the schema is
    // changed.
    createTeamDatabase(m_path);
    if (!schema.isEmpty())
        test::execOnFile(m_path, schema);

    // Runs before the record set adds a row, so the check judges the file as the schema left it.
    const QStringList problems = checkTeamDatabase(m_path);
    QString opened;
    try {
        Database db = Database::open(m_path);
        Recordset rs(db, source);
        // Usable means usable: a row added and changed reads back as typed.
        rs.AddNew();
        // Both fields are ones whose text must be kept exactly, and each belongs to the table
        // being opened.
        const QString field = source.contains(QLatin1String("PHONES"), Qt::CaseInsensitive)
                                  ? QStringLiteral("NUMBER")
                                  : QStringLiteral("TEAM");
        // Adding and changing are separate ways to the file. "0044 1" is no number and would
        // survive a numeric column; "0044" would not, so the second save is the telling one.
        rs.setValue(field, FieldValue(QStringLiteral("0044 1")));
        rs.Update();
        // No move is needed in between, because the added row is the current one after Update.
        rs.setValue(field, FieldValue(QStringLiteral("0044")));
        rs.Update();
        QCOMPARE(rs.Fields(field), FieldValue(QStringLiteral("0044")));
        // Reads through a second connection, so the value comes from the file and not from what rs
        // remembers.
        Database other = Database::open(m_path, Database::Mode::ReadOnly);
        Statement st = other.prepare(QStringLiteral("SELECT typeof(%1), %1 FROM %2")
                                         .arg(quoteIdentifier(field), quoteIdentifier(rs.table())));
        QVERIFY(st.step());
        QCOMPARE(st.text(1), FieldValue(QStringLiteral("0044")));
        // The tables start empty, so a single row proves that the second Update changed the row
        // and did not add another.
        QVERIFY(!st.step());
        opened = QStringLiteral("opened");
    } catch (const DataError& e) {
        opened = e.text();
        // A refusal must name the file, whatever its reason.
        QVERIFY2(e.text().contains(QLatin1String("TEAM_DB.mdb")), qPrintable(e.text()));
    }
    if (refusal.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QCOMPARE(opened, QStringLiteral("opened"));
    } else {
        // The true reason comes first.
        QVERIFY2(problems.value(0).contains(refusal), qPrintable(problems.join(u'\n')));
        QVERIFY2(opened.contains(refusal), qPrintable(opened));
    }
}

void TestDatabase::numberFieldsKeepWhatIsTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("adding");    // a new row, or the one already there
    QTest::addColumn<QString>("stored"); // what the file would hold; empty: saved as typed
    // Each case runs for a new and for a saved row, because the two are written by different
    // statements.
    for (const bool adding : {false, true}) {
        const char* how = adding ? "new row" : "saved row";
        QTest::addRow("%s: a goal count", how) << "FOR"
                                               << "2" << adding << QString();
        QTest::addRow("%s: double figures", how) << "FOR"
                                                 << "10" << adding << QString();
        // A letter is no number, so SQLite keeps it as text even in an INTEGER column.
        QTest::addRow("%s: a letter", how) << "FOR"
                                           << "P" << adding << QString();
        // An empty text is not a number either and comes back empty, not as 0.
        QTest::addRow("%s: blank", how) << "AGAINST"
                                        << "" << adding << QString();
        // The column turns "02" into the number 2, which reads back without its zero, so the save
        // has to be refused.
        QTest::addRow("%s: a leading zero", how) << "FOR"
                                                 << "02" << adding << "2";
        QTest::addRow("%s: a blank before", how) << "FOR"
                                                 << " 2" << adding << "2";
        QTest::addRow("%s: a plus sign", how) << "FOR"
                                              << "+3" << adding << "3";
        // A REAL column reads back a whole number with a decimal part, so the same digits that FOR
        // accepts are refused here.
        QTest::addRow("%s: a whole number into REAL", how) << "AGAINST"
                                                           << "1" << adding << "1.0";
        QTest::addRow("%s: trailing zero", how) << "AGAINST"
                                                << "1.50" << adding << "1.5";
        // 1e2 is a valid way to write a hundred, and the INTEGER column would hold 100 in its
        // place.
        QTest::addRow("%s: an exponent", how) << "FOR"
                                              << "1e2" << adding << "100";
    }
}

// Goals may be declared as numbers: what reads back as typed is saved, anything the field
// would change is refused with nothing written, and the message says what would be stored.
void TestDatabase::numberFieldsKeepWhatIsTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, adding);
    QFETCH(QString, stored);
    createTeamDatabase(m_path);
    // Replaces the table by one with numeric goals and a single row, which is the row changed when
    // nothing is added.
    test::execOnFile(m_path,
                     QStringLiteral("DROP TABLE FIXTURES; CREATE TABLE FIXTURES (DATE TEXT, TEAM TEXT, "
                                    "VENUE TEXT, \"FOR\" INTEGER, AGAINST REAL, SCORER TEXT, COMMENTS "
                                    "TEXT); INSERT INTO FIXTURES (DATE, TEAM) VALUES ('01/08/1998', "
                                    "'ROVERS')"));
    // The check has to accept numeric goals, or the refusals below would concern a file that could
    // not be opened anyway.
    QVERIFY(checkTeamDatabase(m_path).isEmpty());
    const QList<Row> before = test::readTable(m_path, QStringLiteral("FIXTURES"));

    Database db = Database::open(m_path);
    Recordset rs(db, QStringLiteral("fixtures"));
    if (adding)
        rs.AddNew();
    // A second, harmless change goes along, so a refusal can be seen to hold back the whole row
    // and not just the goal field.
    rs.setValue(QStringLiteral("TEAM"), FieldValue(QStringLiteral("UNITED")));
    rs.setValue(field, FieldValue(typed));
    QString refused;
    try {
        rs.Update();
    } catch (const DataError& e) {
        refused = e.text();
    }
    // Reads the table anew from the file, whether the save went through or not.
    const QList<Row> after = test::readTable(m_path, QStringLiteral("FIXTURES"));
    if (stored.isEmpty()) {
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        QCOMPARE(after.size(), before.size() + (adding ? 1 : 0));
        // The last row serves both cases: it is the added row, or the one row there is.
        const Row& row = after.last();
        QCOMPARE(row[1], FieldValue(QStringLiteral("UNITED")));
        // The layout gives the field's place in the row, since FOR and AGAINST stand at different
        // positions.
        QCOMPARE(row[fixturesLayout().fields.indexOf(field)], FieldValue(typed));
    } else {
        // The message has to show both texts, for example “02” and 2, so that the user sees what
        // the field would make of the entry.
        QVERIFY2(refused.contains(QStringLiteral("\u201c%1\u201d would be saved as %2").arg(typed, stored)),
                 qPrintable(refused));
        QVERIFY2(refused.contains(QLatin1String("Nothing was saved")), qPrintable(refused));
        QVERIFY2(refused.contains(field), qPrintable(refused));
        QCOMPARE(after, before); // nothing written, not even the other field
    }
}

// Each kind of work runs twice: with a lock that goes away during the wait, which must succeed,
// and with one that stays, which must end in FileBusy.
void TestDatabase::busyWatcherIsToldOfEachWait_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("released"); // the other program lets go during the wait
    for (const bool released : {true, false}) {
        const char* how = released ? "let go" : "kept";
        QTest::addRow("a write, lock %s", how) << "write" << released;
        QTest::addRow("a read, lock %s", how) << "read" << released;
        QTest::addRow("an open, lock %s", how) << "open" << released;
    }
}

// Each wait for another program's lock is told to the watcher (started, waiting between
// sleeps, ended), and while the watcher runs the waiting connection takes no statement.
void TestDatabase::busyWatcherIsToldOfEachWait()
{
    QFETCH(QString, work);
    QFETCH(bool, released);
    createTeamDatabase(m_path);
    Database holder = Database::open(m_path);
    // Optional because the open itself is the work in one case; the connection is then made while
    // the lock is held.
    std::optional<Database> db;
    if (work != QLatin1String("open"))
        db = Database::open(m_path, Database::Mode::ReadWrite, std::chrono::milliseconds(300));
    // Comes after db is opened, so that the wait falls in the work below.
    holder.exec("BEGIN EXCLUSIVE");
    QStringList told;
    QString refusedMeanwhile;
    // The watcher is set for the class, not for one connection, which is how it also hears of a
    // wait inside Database::open. It uses this function's variables by reference, so it must not
    // outlive them.
    Database::setBusyWatcher([&](Database::BusyEvent event) {
        if (event != Database::BusyEvent::Waiting) {
            told << (event == Database::BusyEvent::Started ? QStringLiteral("started")
                                                           : QStringLiteral("ended"));
            return;
        }
        // Several sleeps may follow one another, and their number depends on timing, so a run of
        // waiting events is noted once. last() relies on a started event having come first.
        if (told.last() != QLatin1String("waiting"))
            told << QStringLiteral("waiting");
        // Tries the waiting connection once, from within its own wait. In the open case db is
        // still empty and there is nothing to try.
        if (db && refusedMeanwhile.isEmpty()) {
            try {
                db->prepare(QStringLiteral("SELECT 1"));
                refusedMeanwhile = QStringLiteral("not refused");
            } catch (const DataError& e) {
                refusedMeanwhile = QString::number(e.number());
            }
        }
        // Two entries mean that started and waiting have been told. Letting go here frees the lock
        // while the other connection is still in its wait, without a second thread.
        if (released && told.size() == 2)
            holder.exec("ROLLBACK");
    });
    // Declared after the variables the watcher uses, so it is removed before they are destroyed,
    // also when a check fails.
    const auto end = qScopeGuard([] { Database::setBusyWatcher({}); });
    int failure = 0;
    try {
        if (work == QLatin1String("write"))
            db->exec("BEGIN IMMEDIATE");
        else if (work == QLatin1String("read"))
            db->prepare(QStringLiteral("SELECT count(*) FROM FIXTURES")).step();
        else
            db = Database::open(m_path, Database::Mode::ReadWrite, std::chrono::milliseconds(300));
    } catch (const DataError& e) {
        failure = e.number();
    }
    // In the kept case the lock is released only now, after the wait has run out, so that the last
    // check can read.
    if (!released)
        holder.exec("ROLLBACK");
    // The exact list also proves that the work waited once: a second wait would add another
    // started.
    QCOMPARE(told,
             (QStringList{QStringLiteral("started"), QStringLiteral("waiting"), QStringLiteral("ended")}));
    QCOMPARE(failure, released ? 0 : DataErr::FileBusy);
    // The statement tried during the wait gets the same error as a locked file.
    if (work != QLatin1String("open"))
        QCOMPARE(refusedMeanwhile, QString::number(DataErr::FileBusy));
    // Once the wait is over the connection is as usable as ever.
    if (db)
        QVERIFY(db->prepare(QStringLiteral("SELECT count(*) FROM FIXTURES")).step());
}

void TestDatabase::fieldsAreMadeByTheirKind_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("limited");
    // The rows come from the table layouts, so a new field is tested without a change here. Every
    // kind but LongText is expected to have the length limit.
    for (const TableLayout* t : teamTables())
        for (const FieldLayout& f : t->columns)
            QTest::addRow("%s.%s", qPrintable(t->name), qPrintable(f.name))
                << t->name << f.name << (f.kind != FieldKind::LongText);
}

// The file tnvdb create makes follows each field's kind: every field keeps typed text as
// it is (0044 stays 0044), short ones hold at most ShortTextLimit characters.
void TestDatabase::fieldsAreMadeByTheirKind()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(bool, limited);
    // The table and field are looked up in lower case on purpose, to show that the layouts ignore
    // case. The position further down is found with the exact spelling.
    const TableLayout* layout = layoutOf(table.toLower());
    QVERIFY(layout);
    QCOMPARE(layout->isLongText(field.toLower()), !limited);
    Database db = createTeamDatabase(m_path);
    // Sets one field and leaves the rest to their defaults. A value that is too long makes step
    // throw, and the row is not added.
    const auto insert = [&](const QString& value) {
        Statement st = db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?1)")
                                      .arg(quoteIdentifier(table), quoteIdentifier(field)));
        st.bind(1, FieldValue(value));
        st.step();
    };
    insert(QStringLiteral("0044"));
    // The letter é takes two bytes in UTF-8, so a full field of them passes only if the limit
    // counts characters and not bytes.
    insert(QString(ShortTextLimit, u'\u00e9'));
    // One character past the limit has to fail for a short field and succeed for a long one.
    const Outcome longer = attempt([&] { insert(QString(ShortTextLimit + 1, u'x')); });
    QCOMPARE(longer.number != 0, limited);
    const QList<Row> rows = test::readTable(m_path, table);
    // The two texts within the limit are stored in either case; the third row exists only where
    // the length is free.
    QCOMPARE(rows.size(), limited ? 2 : 3);
    const qsizetype column = layout->fields.indexOf(field);
    QCOMPARE(rows[0][column], FieldValue(QStringLiteral("0044")));
    QCOMPARE(rows[1][column], FieldValue(QString(ShortTextLimit, u'\u00e9')));
}

void TestDatabase::boundBytesArriveAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fits"); // within the field's 255 characters
    QTest::newRow("empty, not Null") << QByteArray("") << true;
    QTest::newRow("plain") << QByteArray("ROVERS") << true;
    // The length is given because the constructor would otherwise stop at the NUL inside and test
    // just "RO".
    QTest::newRow("a NUL inside") << QByteArray("RO\0VERS", 7) << true;
    QTest::newRow("a NUL last") << QByteArray("ROVERS\0", 7) << true;
    // These are 510 bytes but 255 characters, just within the limit.
    QTest::newRow("255 characters of two bytes") << QByteArray("\xc3\xa9").repeated(255) << true;
    QTest::newRow("256 characters") << QByteArray(256, 'x') << false;
}

// Bytes bound from a QByteArray reach the file exactly, a NUL inside or not, and the CHECK
// of a short text's length still holds.
void TestDatabase::boundBytesArriveAsTheyAre()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fits);
    Database db = createTeamDatabase(m_path);
    Statement insert = db.prepare(QStringLiteral("INSERT INTO FIXTURES (TEAM) VALUES (?1)"));
    // The value goes in as bytes and not by way of a QString, so a NUL inside must not cut it
    // short.
    insert.bindUtf8(1, bytes);
    const Outcome outcome = attempt([&] { insert.step(); });
    QCOMPARE(outcome.number == 0, fits);
    // A refused row leaves nothing to read back.
    if (!fits)
        return;
    Statement read = db.prepare(QStringLiteral("SELECT TEAM, typeof(TEAM) FROM FIXTURES"));
    QVERIFY(read.step());
    // The bytes must be stored as text; a blob would have the same bytes but be another kind of
    // value.
    QCOMPARE(read.text(1), FieldValue(QStringLiteral("text")));
    const std::optional<QByteArrayView> stored = read.bytes(0);
    // Tells an empty text from none at all. The comparison below would not, because Qt treats a
    // null and an empty QByteArray as equal.
    QVERIFY(stored);
    QCOMPARE(stored->toByteArray(), bytes);
}

void TestDatabase::messagesNameWhatARowIs_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("noun");
    // The two sources are written in the two ways a record source can be, a table name and a
    // query, so the noun has to follow the table and not the wording.
    QTest::newRow("the diary") << "fixtures"
                               << "this fixture";
    QTest::newRow("the phone list") << "select [NAME],[NUMBER],[CONTACT] from [PHONES]"
                                    << "this entry";
}

// A row another program deleted is named as what the table's rows are.
void TestDatabase::messagesNameWhatARowIs()
{
    QFETCH(QString, source);
    QFETCH(QString, noun);
    // Puts one row in each table, so that whichever is opened has a current row to lose.
    m_path = test::makeTeamDb(
        m_dir->path(), {{FieldValue(QStringLiteral("01/08/1998")), FieldValue(QStringLiteral("ROVERS"))}},
        {{FieldValue(QStringLiteral("Taxi")), FieldValue(QStringLiteral("1"))}}, QStringLiteral("OTHER.mdb"));
    Database db = Database::open(m_path);
    Recordset rs(db, source);
    // Empties the table behind the record set, which goes on standing on a row that is no longer
    // there.
    test::execOnFile(m_path, QStringLiteral("DELETE FROM %1").arg(rs.table()));
    const Outcome o = attempt([&] { rs.Delete(); });
    QCOMPARE(o.number, DataErr::RowDeleted);
    QVERIFY2(o.text.contains(noun), qPrintable(o.text));
}

void TestDatabase::deletedTextLeavesNoTrace_data()
{
    // The flag says who deletes: the program's own Recordset, or a statement run with erasing
    // turned down.
    QTest::addColumn<bool>("deletedHere");
    QTest::newRow("deleted in the program") << true;
    QTest::newRow("deleted by a program that leaves freed pages") << false;
}

// A fixture's comment may be a private note: once the fixture is deleted, neither the file
// nor a backup of it holds the note's bytes. A file that another program left with freed
// pages still holding it is its own; a backup of it must not carry them on.
void TestDatabase::deletedTextLeavesNoTrace()
{
    QFETCH(bool, deletedHere);
    const QByteArray marker("Private note: the keys are under the third flowerpot. ");
    // 4000 copies of 54 bytes make about 216,000, more than any SQLite page holds, so the note
    // spills over many pages that the deletion then frees.
    const QString note = QString::fromLatin1(marker.repeated(4000));
    Row row = fixture("01/08/1998", "ROVERS");
    row[6] = FieldValue(note);
    // The second fixture has to survive both the deletion and the backup.
    m_path = test::makeTeamDb(m_dir->path(), {row, fixture("08/08/1998", "CITY")});
    QVERIFY(test::fileBytes(m_path).count(marker) > 1000); // some straddle two pages
    if (deletedHere) {
        // The block closes the database before the file's bytes are counted.
        Database db = Database::open(m_path);
        Recordset rs(db, QStringLiteral("FIXTURES"));
        rs.MoveFirst();
        rs.Delete();
    } else {
        // With FAST, SQLite overwrites deleted content only where that costs no extra writes, so
        // whole pages that are freed keep their old bytes.
        test::execOnFile(m_path, QStringLiteral("PRAGMA secure_delete = FAST; DELETE FROM FIXTURES WHERE "
                                                "TEAM = 'ROVERS'"));
        // Makes sure that there are remains to leave out; otherwise a clean copy would prove
        // nothing.
        QVERIFY2(test::fileBytes(m_path).count(marker) > 0, "the other program left nothing to find");
    }
    if (deletedHere)
        QCOMPARE(test::fileBytes(m_path).count(marker), 0);

    const QString copyPath = m_dir->filePath(QStringLiteral("COPY.mdb"));
    {
        // The block closes both databases before the copy is read as plain bytes.
        const Database source = Database::open(m_path, Database::Mode::ReadOnly);
        Database copy = Database::create(copyPath);
        const auto result =
            source.backupInto(copy, std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        QCOMPARE(int(result.end), int(Database::BackupEnd::Done));
    }
    // Holds for both rows: also when the source file still has the note in its freed pages, the
    // copy must not.
    QCOMPARE(test::fileBytes(copyPath).count(marker), 0);
    // An empty or broken copy would be free of the note too, so the remaining fixture is looked
    // for.
    const QList<Row> kept = test::readTable(copyPath, QStringLiteral("FIXTURES"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0][1], FieldValue(QStringLiteral("CITY")));
}

// The first bytes of a file tell the engine and the Access reader alike what it is.
void TestDatabase::headerKindTellsFilesApart_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("kind");
    // The length is given because the text begins with a NUL: 4 bytes, 15 letters and blanks, and
    // a closing NUL make 20. The byte the rows append after them, at offset 20, tells the versions
    // apart.
    const QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    const QByteArray ace("\x00\x01\x00\x00Standard ACE DB\x00", 20);
    QTest::newRow("empty") << QByteArray() << int(HeaderKind::Empty);
    QTest::newRow("sqlite") << QByteArray("SQLite format 3\0\x10\x00", 18) << int(HeaderKind::Sqlite);
    // The NUL is the sixteenth byte of SQLite's signature, so the fifteen characters without it
    // are not enough.
    QTest::newRow("sqlite's name without its NUL")
        << QByteArray("SQLite format 3") << int(HeaderKind::Unknown);
    QTest::newRow("jet 3") << jet + '\0' << int(HeaderKind::Jet3);
    QTest::newRow("jet 4") << jet + '\x01' << int(HeaderKind::Jet4);
    QTest::newRow("a later jet") << jet + '\x02' << int(HeaderKind::AccessLater);
    QTest::newRow("ace") << ace + '\x02' << int(HeaderKind::AccessLater);
    // Cutting to 19 bytes loses the closing NUL and the version byte: the name is still
    // recognisable, but not which kind it is.
    QTest::newRow("jet cut short") << jet.left(19) << int(HeaderKind::AccessLike);
    QTest::newRow("jet's name, other bytes before")
        << "XXXX" + jet.mid(4) + '\0' << int(HeaderKind::AccessLike);
    QTest::newRow("text") << QByteArray("DATE,TEAM,VENUE\r\n") << int(HeaderKind::Unknown);
    // The mark moves the signature three bytes on, and it counts only at the very start.
    QTest::newRow("a byte-order mark")
        << QByteArray("\xEF\xBB\xBFSQLite format 3\0", 19) << int(HeaderKind::Unknown);
    // Real Access files stand beside the headers built by hand. If one cannot be opened, the check
    // fails here, before its row is added.
    QFile nwind(QStringLiteral(TNV_ACCESS_TESTDATA "/nwind.mdb"));
    QVERIFY(nwind.open(QIODevice::ReadOnly));
    // Reads just the HeaderBytes from the start of the file, and these must suffice to name the
    // kind.
    QTest::newRow("nwind.mdb") << nwind.read(HeaderBytes) << int(HeaderKind::Jet3);
    QFile dates(QStringLiteral(TNV_ACCESS_TESTDATA "/DateTestDatabase.mdb"));
    QVERIFY(dates.open(QIODevice::ReadOnly));
    QTest::newRow("DateTestDatabase.mdb") << dates.read(HeaderBytes) << int(HeaderKind::Jet4);
}

void TestDatabase::headerKindTellsFilesApart()
{
    QFETCH(QByteArray, head);
    QFETCH(int, kind);
    // Both sides are plain numbers because the column holds an int, so a failure prints the two
    // values.
    QCOMPARE(int(headerKind(head)), kind);
}

// A QCoreApplication is enough, since the tests work on files and show no window.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
