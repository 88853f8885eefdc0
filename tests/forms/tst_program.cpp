// Where the program keeps its records, and what it tells of them.
#include "TestSupport.h"

#include "forms/Program.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tnv;

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void recordsFolderThatLetsOthersIn_data();
    void recordsFolderThatLetsOthersIn();
};

void TestProgram::recordsFolderThatLetsOthersIn_data()
{
    QTest::addColumn<int>("folderMode");   // 0: no folder
    QTest::addColumn<int>("fileMode");     // 0: no file
    QTest::addColumn<QStringList>("says"); // empty: nothing to say
    QTest::newRow("the user's alone") << 0700 << 0600 << QStringList{};
    QTest::newRow("the user's alone, no file yet") << 0700 << 0 << QStringList{};
    QTest::newRow("no folder yet") << 0 << 0 << QStringList{};
    QTest::newRow("a folder of 0755, the file 0600")
        << 0755 << 0600
        << QStringList{QStringLiteral("lets other users of this computer in (its mode is 0755)"),
                       QStringLiteral("chmod 700 \"FOLDER\".")};
    // Mode 0711 lets others pass through the folder but not list it, and that already counts as
    // letting them in.
    QTest::newRow("a folder of 0711") << 0711 << 0600 << QStringList{QStringLiteral("(its mode is 0711)")};
    QTest::newRow("a folder of 0755, the file 0644")
        << 0755 << 0644
        << QStringList{QStringLiteral("and read your team database FILE (its mode is 0644)"),
                       QStringLiteral("chmod 700 \"FOLDER\" and chmod 600 \"FILE\".")};
}

// An existing folder keeps the mode it has: the program says so, and how to close it.
void TestProgram::recordsFolderThatLetsOthersIn()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("tnvclock"));
    const QString file = folder + QStringLiteral("/TEAM_DB.mdb");
    if (folderMode != 0) {
        QVERIFY(QDir().mkdir(folder));
        if (fileMode != 0) {
            tnv::test::writeFile(folder, QStringLiteral("TEAM_DB.mdb"), "SQLite format 3");
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
        }
        // The mode is set by a call of its own because the one mkdir gives depends on the
        // process's umask. It comes after the file is written, so the file is created under the
        // folder's first mode.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    }
    const QString note = Program::recordsFolderExposure(folder, file);
    // Returning here also skips the stat below, which would fail in the row that has no folder.
    if (says.isEmpty()) {
        QVERIFY2(note.isEmpty(), qPrintable(note));
        return;
    }
    // Each entry is taken by value because replace() edits the string in place.
    for (QString words : says) {
        words.replace(QStringLiteral("FOLDER"), folder).replace(QStringLiteral("FILE"), file);
        QVERIFY2(note.contains(words), qPrintable(note));
    }
    // Said, not done: the folder is as it was.
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits: a folder's 040755 becomes
    // 0755, which compares equal to the row's mode.
    QCOMPARE(int(st.st_mode & 07777), folderMode);
}

TNV_TEST_MAIN(TestProgram)
#include "tst_program.moc"
