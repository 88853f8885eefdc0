// What one save costs the disk: every write and sync of the file and its journal is
// counted by a file layer put between SQLite and the disk, so a save that writes a page
// more often than erasing and writing need, or syncs more often than one transaction
// needs, fails here however fast the machine is.
#include "TeamFiles.h"

#include "data/Recordset.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

using namespace tnv;
using namespace tnv::data;

namespace {

// What the files were asked to do since the last reset.
struct Counts
{
    int journalsOpened = 0; // one for each write transaction
    int dbWrites = 0;
    qint64 dbBytes = 0;
    int journalWrites = 0;
    qint64 journalBytes = 0;
    int syncs = 0;
};
Counts counts;

// A file of the counting layer: its own header, then the real file of the layer below.
struct CountingFile
{
    sqlite3_file base;
    bool journal;
    bool db;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* counting(sqlite3_file* f)
{
    return reinterpret_cast<CountingFile*>(f);
}

sqlite3_vfs* lower = nullptr;

int xClose(sqlite3_file* f)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    CountingFile* c = counting(f);
    if (c->db) {
        ++counts.dbWrites;
        counts.dbBytes += amount;
    } else if (c->journal) {
        ++counts.journalWrites;
        counts.journalBytes += amount;
    }
    return c->real()->pMethods->xWrite(c->real(), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xTruncate(real, size);
}
int xSync(sqlite3_file* f, int flags)
{
    ++counts.syncs;
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xSync(real, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xFileSize(real, size);
}
int xLock(sqlite3_file* f, int level)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xLock(real, level);
}
int xUnlock(sqlite3_file* f, int level)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xUnlock(real, level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xCheckReservedLock(real, out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xFileControl(real, op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xSectorSize(real);
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    sqlite3_file* real = counting(f)->real();
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory and no memory map, which a rollback journal needs neither of.
const sqlite3_io_methods countingMethods = {1,
                                            xClose,
                                            xRead,
                                            xWrite,
                                            xTruncate,
                                            xSync,
                                            xFileSize,
                                            xLock,
                                            xUnlock,
                                            xCheckReservedLock,
                                            xFileControl,
                                            xSectorSize,
                                            xDeviceCharacteristics,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    CountingFile* c = counting(f);
    std::memset(c, 0, sizeof(CountingFile));
    c->db = flags & SQLITE_OPEN_MAIN_DB;
    c->journal = flags & SQLITE_OPEN_MAIN_JOURNAL;
    if (c->journal)
        ++counts.journalsOpened;
    const int rc = lower->xOpen(lower, name, c->real(), flags, outFlags);
    // The layer below leaves pMethods null when its open failed: then ours is null too,
    // and SQLite closes nothing.
    if (c->real()->pMethods)
        f->pMethods = &countingMethods;
    return rc;
}

sqlite3_vfs countingVfs;

void installCountingVfs()
{
    lower = sqlite3_vfs_find(nullptr);
    countingVfs = *lower;
    countingVfs.zName = "counting";
    countingVfs.szOsFile = int(sizeof(CountingFile)) + lower->szOsFile;
    countingVfs.xOpen = xOpen;
    countingVfs.pNext = nullptr;
    sqlite3_vfs_register(&countingVfs, 1);
}

constexpr int PageSize = 4096;
constexpr int CommentLength = 1000000;

test::Fixture fixture(const QString& comment)
{
    return {QStringLiteral("13/12/1998"),
            QStringLiteral("ROVERS"),
            QStringLiteral("A"),
            QStringLiteral("2"),
            QStringLiteral("1"),
            QStringLiteral("SMITH"),
            comment};
}

} // namespace

class TestSaveWrites : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneSaveIsOneTransactionWritingWhatChanged_data();
    void oneSaveIsOneTransactionWritingWhatChanged();
};

void TestSaveWrites::initTestCase()
{
    installCountingVfs();
}

void TestSaveWrites::oneSaveIsOneTransactionWritingWhatChanged_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // "+" adds a letter to what the field holds
    // The file pages the save may write, beyond the pages the new row's bytes fill.
    QTest::addColumn<int>("valuePages");
    // The pages of the old value that the save frees: each is erased (copied into the
    // journal, then overwritten with zeros), so that deleted text does not stay in the file.
    QTest::addColumn<int>("freedPages");

    const int commentPages = (CommentLength + PageSize - 1) / PageSize;
    QTest::newRow("a letter added to a 1 MB comment") << "COMMENTS"
                                                      << "+" << commentPages << commentPages;
    QTest::newRow("the 1 MB comment cut to a sentence") << "COMMENTS"
                                                        << "A fine away win." << 0 << commentPages;
    // A row whose length changes is written again whole, comment and all.
    QTest::newRow("a letter added to the scorers of a fixture with a 1 MB comment")
        << "SCORER"
        << "+" << commentPages << commentPages;
    // The same length: the file writes the row where it stands, and only the page that
    // changed; the rest of the megabyte is left as it is.
    QTest::newRow("the goals of a fixture with a 1 MB comment") << "FOR"
                                                                << "3" << 0 << 0;
}

void TestSaveWrites::oneSaveIsOneTransactionWritingWhatChanged()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, valuePages);
    QFETCH(int, freedPages);

    QTemporaryDir dir;
    const QString megabyte(CommentLength, u'x');
    const QString path = test::makeFixturesFile(
        dir.path(), {fixture(QStringLiteral("A fine away win in the rain.")), fixture(megabyte)});
    Database db = Database::open(path);
    Recordset rs(db, QStringLiteral("FIXTURES"));
    rs.MoveLast();
    // Every field shown, as the window shows them, so that the save checks them all.
    for (const QString& f : rs.fieldNames())
        rs.Fields(f);
    const QString typed = value == QLatin1String("+") ? rs.Fields(field).value_or(QString()) + u'a' : value;

    counts = {};
    rs.setValue(field, typed);
    rs.Update();
    const Counts save = counts;

    QCOMPARE(test::readFixtures(path).at(1).at(int(rs.fieldIndex(field))), FieldValue(typed));
    // One transaction: one journal, synced before the file is written (its pages, then
    // its header) and the file once after.
    QCOMPARE(save.journalsOpened, 1);
    QVERIFY2(save.syncs <= 3, qPrintable(QStringLiteral("%1 syncs").arg(save.syncs)));
    // The journal keeps the few pages of the table's tree that change, the page of the row's
    // revision count and the pages erased (each with its number and checksum, after the
    // journal's header), each once.
    const qint64 fewPages = 4 * PageSize;
    QVERIFY2(save.journalBytes <= 512 + (freedPages + 5) * (PageSize + 8),
             qPrintable(QStringLiteral("%1 bytes of journal").arg(save.journalBytes)));
    // The file gets the new value's pages once, the erased pages' zeros once, and a few
    // pages of the tree.
    QVERIFY2(
        save.dbBytes <= qint64(valuePages + freedPages) * PageSize + fewPages,
        qPrintable(QStringLiteral("%1 bytes written in %2 writes").arg(save.dbBytes).arg(save.dbWrites)));
}

QTEST_GUILESS_MAIN(TestSaveWrites)
#include "tst_savewrites.moc"
