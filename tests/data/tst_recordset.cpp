/*
 * Runs the Recordset class and the data control that owns it against real SQLite files in a
 * temporary folder. A test fills a file, opens it through an EngineHost (a data control with text
 * boxes tied to fields), moves, edits or deletes, and then compares three things: the recordset's
 * position, the logged events and what the file now holds. The file is read back apart from the
 * recordset under test, so stale rows in memory cannot pass for saved ones. The later tests let a
 * second writer change the same file between this copy's read and its write. The fixture holds the
 * folder, path and host, and they are set up and closed around every test run.
 */
#include "EngineHost.h"
#include "TeamFiles.h"

#include "data/Database.h"
#include "data/TeamDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <malloc.h>
#include <unistd.h>

using namespace tnv;
using namespace tnv::data;
using namespace tnv::test;
using tnv::test::Row;

namespace {

// Every column of a row exactly as the file stores it: its type and its bytes.
QStringList storedBytes(const QString& path, const char* table, qint64 rowid)
{
    // Opened read-only, so looking at the bytes cannot change the file that is being compared.
    Database db = Database::open(path, Database::Mode::ReadOnly, std::chrono::milliseconds(0));
    // SQLite binds values but not table names, so the table is pasted into the text and the row id
    // alone is bound.
    Statement st = db.prepare(QStringLiteral("SELECT * FROM %1 WHERE rowid = ?1").arg(QLatin1String(table)));
    st.bind(1, rowid);
    QStringList out;
    // A row id that does not exist gives an empty list, which rowIdsAreNeverReused relies on to
    // show that an id is free.
    if (st.step()) {
        for (int c = 0; c < st.columnCount(); ++c) {
            // The type goes in beside the bytes because a number and the text of its digits can
            // have equal bytes. Without it, a save that turned the number 42 into the text '42'
            // could pass as unchanged.
            const int type = int(st.type(c));
            out << QStringLiteral("%1 %2 %3")
                       .arg(st.columnName(c))
                       .arg(type)
                       .arg(
                           QString::fromLatin1(st.bytes(c).value_or(QByteArrayView()).toByteArray().toHex()));
        }
    }
    return out;
}

// A team database as files were made before row ids were declared: no AUTOINCREMENT,
// no length checks, no types (so any value keeps its own).
QString makeOlderFile(const QString& folder, int rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    // The columns have no declared type, so SQLite converts nothing on insert and a number, a BLOB
    // or broken text stays as it was given. FOR is an SQL keyword, hence its quotes. The Database
    // temporary is destroyed at the end of this statement, before the inserts below go through
    // otherProgram.
    Database::create(path).exec(
        "CREATE TABLE FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS);"
        "CREATE TABLE PHONES (NAME, NUMBER, CONTACT)");
    // One arg(i) fills both %1 marks: i = 3 gives '03/08/1998' and 'TEAM 3'. The leading zero is
    // part of the text, so dates keep their form for up to nine rows. In a new table the row ids
    // run 1, 2, 3 in insert order, and callers address rows by them.
    for (int i = 1; i <= rows; ++i)
        otherProgram(path, QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE) VALUES ('0%1/08/1998', "
                                          "'TEAM %1', 'H')")
                               .arg(i)
                               .toUtf8());
    return path;
}

// What the copy does with the row on screen: "save" it, "move" on (which saves it
// first), or "delete" it.
void commitBy(EngineHost& f, const QString& commit)
{
    // A "move" writes something only if a box was changed beforehand, so callers set a box's text
    // first. Any word other than "save" or "move" deletes.
    if (commit == QLatin1String("save"))
        f.data->UpdateRecord();
    else if (commit == QLatin1String("move"))
        f.data->recordset()->MoveNext();
    else
        f.data->recordset()->Delete();
}

} // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once for each row of its
// matching _data slot. Tests that need an unusual file fill m_path and m_form themselves instead
// of calling open().
class TestRecordset : public QObject, public test::EngineHostFixture
{
    Q_OBJECT
private slots:
    // Called before each test run, data rows included, so no test sees a file that another one
    // wrote.
    void init();
    void cleanup();

    void positionsAtBothEnds();
    void emptyTable();
    void moveWithinEndsOnARow_data();
    void moveWithinEndsOnARow();
    void eventOrder_data();
    void eventOrder();
    void addUpdateAndBookmarks();
    void deleteThenMove();
    void deleteOnlyRow();
    void findFirst_data();
    void findFirst();
    void findFirstFailureLeavesRow();
    void namesInAnyCase();
    void selectOfNamedFields();
    void nullValues();
    void noCurrentRowRefusals_data();
    void noCurrentRowRefusals();
    void valueTooLongChangesNothing();
    void longTextSavedOverAndOverIsHeldOnce();
    void openFailures_data();
    void openFailures();
    void twoSourcesOnOneFile();
    void busyFileReported();
    void readOnlyFileReported();
    void walkReadsInBlocks();
    void fieldsFirstAskedMidBlock();
    void changeElsewhereSeenAfterFieldsFirstAskedMidBlock();

    void movesCountAfterSavingNewRow_data();
    void movesCountAfterSavingNewRow();
    void untouchedValuesKeepTheirBytes_data();
    void untouchedValuesKeepTheirBytes();
    void secondCopyChangedTheRow_data();
    void secondCopyChangedTheRow();
    void rowDeletedByAnotherCopy_data();
    void rowDeletedByAnotherCopy();
    void rowIdsAreNeverReused();
    void reusedRowIdOfAnOlderFileIsNoticed();
};

// If this check fails, Qt Test skips the test function, so tests may take the folder as given.
void TestRecordset::init()
{
    QVERIFY(makeFolder());
}

// Runs after failed tests as well. QCOMPARE and QVERIFY leave the test function at once when they
// fail, so closing cannot be left to the end of a test body.
void TestRecordset::cleanup()
{
    closeAll();
}

// Five rows have positions 0 to 4, with one place before them and one after. Both outer places
// report position -1, so Bof and Eof are what tells them apart. Stepping onto an outer place is
// allowed; a further step the same way throws.
void TestRecordset::positionsAtBothEnds()
{
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    QCOMPARE(rs->RecordCount(), 5);
    QCOMPARE(rs->AbsolutePosition(), 0);
    QVERIFY(!rs->Bof() && !rs->Eof());
    QCOMPARE(f.date->Text(), QStringLiteral("01/08/1998"));

    rs->MovePrevious();
    QVERIFY(rs->Bof() && !rs->Eof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    // Off the rows, the boxes are blank instead of keeping the text of the row just left.
    QCOMPARE(f.date->Text(), QString());
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MovePrevious());

    rs->MoveNext();
    QCOMPARE(rs->AbsolutePosition(), 0);
    rs->MoveLast();
    QCOMPARE(rs->AbsolutePosition(), 4);
    QCOMPARE(f.team->Text(), QStringLiteral("UNITED"));
    rs->MoveNext();
    QVERIFY(rs->Eof() && !rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    // Throws away the events of the moves so far, so that the emptiness check below speaks for the
    // refused move alone.
    takeEvents(f);
    try {
        rs->MoveNext();
        // QFAIL records the failure and returns from the function; it does not throw, so the
        // handler below never mistakes it for a refusal.
        QFAIL("moved past the end");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::NoCurrentRow);
    }
    QVERIFY2(f.events.isEmpty(), "a refused move raises no events");
    // The refused move must leave the place as it was: one step back from past the end is the last
    // row, position 4.
    rs->MovePrevious();
    QCOMPARE(rs->AbsolutePosition(), 4);
    rs->MoveFirst();
    QCOMPARE(rs->AbsolutePosition(), 0);
}

// With no rows, both end flags are true at once, and there is no outer place to step onto, so even
// the first move is refused.
void TestRecordset::emptyTable()
{
    EngineHost& f = open({});
    Recordset* rs = f.data->recordset();
    QVERIFY(rs->Eof() && rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(rs->RecordCount(), 0);
    for (auto move : {&Recordset::MoveFirst, &Recordset::MoveNext, &Recordset::MovePrevious}) {
        try {
            (rs->*move)();
            QFAIL("moved in an empty table");
        } catch (const DataError& e) {
            QCOMPARE(e.number(), DataErr::NoCurrentRow);
        }
    }
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MoveLast());
    // This needs open() to hand over the host with no events pending. The event of opening itself
    // must already be gone, or the check would fail before any move was tried.
    QVERIFY(f.events.isEmpty());

    // Reopening an empty table still reports the position.
    f.data->Refresh();
    QCOMPARE(takeEvents(f), QStringList{QStringLiteral("R")});
}

// Action values are carried as plain ints, so they also serve as the digit in the expected event
// text.
void TestRecordset::moveWithinEndsOnARow_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("events");
    const int first = int(Action::First), previous = int(Action::Previous), next = int(Action::Next),
              last = int(Action::Last);
    // For example ev(next) gives "V3" then "R": the check before the move with the action's
    // number, then the report of the new position.
    const auto ev = [](int action) {
        return QStringList{QStringLiteral("V%1").arg(action), QStringLiteral("R")};
    };
    // Both directions from before the first row end on row 0. The event still carries the action
    // that was asked for, not the one that would describe the result.
    QTest::newRow("before the first row, next") << "bof" << next << 0 << ev(next);
    QTest::newRow("before the first row, previous") << "bof" << previous << 0 << ev(previous);
    QTest::newRow("past the end, next") << "eof" << next << 4 << ev(next);
    QTest::newRow("past the end, previous") << "eof" << previous << 4 << ev(previous);
    // The row does not change here, yet both events are expected, so handlers run even when the
    // move ends where it began.
    QTest::newRow("on the last row, next") << "last" << next << 4 << ev(next);
    QTest::newRow("on the first row, previous") << "first" << previous << 0 << ev(previous);
    QTest::newRow("on the first row, last") << "first" << last << 4 << ev(last);
    QTest::newRow("past the end, first") << "eof" << first << 0 << ev(first);
    // Five rows less the deleted last one leaves positions 0 to 3. The row that would have come
    // next does not exist, so the move settles on 3.
    QTest::newRow("last row deleted, next") << "deleted" << next << 3 << ev(next);
    // With nothing to land on, the call returns quietly: no exception, no events, position -1.
    // MoveNext on the same table throws.
    QTest::newRow("no rows, next") << "empty" << next << -1 << QStringList{};
    QTest::newRow("no rows, last") << "empty" << last << -1 << QStringList{};
}

// The move that stays within the rows: never past either end, never refused.
void TestRecordset::moveWithinEndsOnARow()
{
    QFETCH(QString, start);
    QFETCH(int, action);
    QFETCH(int, position);
    EngineHost& f = open(start == QLatin1String("empty") ? QList<Row>{} : fiveFixtures);
    Recordset* rs = f.data->recordset();
    // Delete leaves no current row, which is a starting place that goTo's named places do not
    // cover here.
    if (start == QLatin1String("deleted")) {
        rs->MoveLast();
        rs->Delete();
    } else if (start != QLatin1String("empty")) {
        goTo(rs, start);
    }
    // Setting up the start raised events of its own; they must not mix with those of the move
    // under test.
    takeEvents(f);
    rs->MoveWithin(Action(action));
    QCOMPARE(rs->AbsolutePosition(), position);
    QTEST(takeEvents(f), "events");
    // The position >= 0 part matters for the empty table: position is -1 and count - 1 is also -1,
    // so the comparison alone would call it the last row.
    QCOMPARE(rs->isOnLastRow(), position == rs->RecordCount() - 1 && position >= 0);
}

// An expected event reads V, the action's number, and "s" when a changed box is to be saved with
// it; R reports a new position. Update, delete and a failed find have no R, because none of them
// arrives on another row.
void TestRecordset::eventOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("events");
    const auto list = [](const char* s) { return QString::fromLatin1(s).split(u' ', Qt::SkipEmptyParts); };
    QTest::newRow("open") << "refresh" << list("R");
    QTest::newRow("first") << "first" << list("V1 R");
    QTest::newRow("previous") << "previous" << list("V2 R");
    QTest::newRow("next") << "next" << list("V3 R");
    QTest::newRow("last") << "last" << list("V4 R");
    QTest::newRow("add") << "add" << list("V5 R");
    QTest::newRow("update") << "update" << list("V6");
    QTest::newRow("delete") << "delete" << list("V7");
    QTest::newRow("find, found") << "find" << list("V8 R");
    QTest::newRow("find, not found") << "findnone" << list("V8");
    // The bookmark taken is that of the current row, so going to it lands on the same row, and the
    // position is reported all the same.
    QTest::newRow("bookmark") << "bookmark" << list("V9 R");
    // One V event covers both the save and the move; the "s" on it is the sign of the save. No
    // separate V6 is expected for the update.
    QTest::newRow("edited, then next") << "editnext" << list("V3s R");
}

void TestRecordset::eventOrder()
{
    QFETCH(QString, operation);
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    rs->MoveNext(); // start on the second row so every move really moves
    takeEvents(f);
    // An operation missing from this chain would raise nothing and so fail against its list, since
    // no data row expects an empty one.
    if (operation == QLatin1String("refresh"))
        f.data->Refresh();
    else if (operation == QLatin1String("first"))
        rs->MoveFirst();
    else if (operation == QLatin1String("previous"))
        rs->MovePrevious();
    else if (operation == QLatin1String("next"))
        rs->MoveNext();
    else if (operation == QLatin1String("last"))
        rs->MoveLast();
    else if (operation == QLatin1String("add"))
        rs->AddNew();
    else if (operation == QLatin1String("update"))
        f.data->UpdateRecord();
    else if (operation == QLatin1String("delete"))
        rs->Delete();
    else if (operation == QLatin1String("find"))
        rs->FindFirst(QStringLiteral("date like '*29/08*'"));
    else if (operation == QLatin1String("findnone"))
        rs->FindFirst(QStringLiteral("date like '*1999*'"));
    else if (operation == QLatin1String("bookmark"))
        rs->setBookmark(rs->getBookmark());
    else if (operation == QLatin1String("editnext")) {
        f.team->type(QStringLiteral("!"));
        rs->MoveNext();
    }
    QTEST(takeEvents(f), "events");
}

// Follows one new row from AddNew to the file, and checks that a bookmark taken earlier still
// finds its row after the table has grown and after the row itself has been changed.
void TestRecordset::addUpdateAndBookmarks()
{
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    // The comma runs the move first and then takes the bookmark, so this names the second row,
    // position 1.
    const Bookmark second = (rs->MoveNext(), rs->getBookmark());

    rs->AddNew();
    QVERIFY(rs->isAdding());
    // While a row is being added it has no place among the rows, so the position is -1 until the
    // update gives it one.
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(f.date->Text(), QString());
    f.date->type(QStringLiteral("05/09/1998"));
    f.team->type(QStringLiteral("new town"));
    f.data->UpdateRecord();
    QVERIFY(!rs->isAdding());
    QCOMPARE(rs->RecordCount(), 6);
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.last()[0], FieldValue(QStringLiteral("05/09/1998")));
    QCOMPARE(rows.last()[1], FieldValue(QStringLiteral("new town")));
    QCOMPARE(rows.last()[2], FieldValue()); // an empty box is Null, not ""
    // The saved row is current and is the one LastModified names.
    QCOMPARE(rs->AbsolutePosition(), 5);
    QCOMPARE(rs->LastModified(), rs->getBookmark());

    rs->setBookmark(second);
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));

    // A change of an existing row moves LastModified to it.
    f.team->setText(QStringLiteral("O'BRIEN ATH."));
    f.data->UpdateRecord();
    // Equal to the bookmark taken before the text changed: a bookmark stands for the row, not for
    // its contents.
    QCOMPARE(rs->LastModified(), second);
    rs->MoveFirst();
    rs->setBookmark(rs->LastModified());
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATH."));
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[1][1],
             FieldValue(QStringLiteral("O'BRIEN ATH.")));

    // A number that belongs to no row is refused instead of moving to some nearby row.
    QVERIFY_THROWS_EXCEPTION(DataError, rs->setBookmark(123456));
}

// A deleted row leaves a gap that the next move steps out of. Deleting position 1 of 0 to 4 shifts
// the rest down, so MoveNext lands on the old position 2, which is now 1, and skips nothing.
void TestRecordset::deleteThenMove()
{
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    rs->MoveNext(); // O'BRIEN ATHLETIC
    rs->Delete();
    QCOMPARE(rs->AbsolutePosition(), -1);
    QVERIFY_THROWS_EXCEPTION(DataError, rs->Fields(QStringLiteral("TEAM")));
    rs->MoveNext();
    QCOMPARE(rs->Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("Town*Stars")));
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")).size(), 4);

    // The same gap at the end: no row follows the deleted last one, so MoveNext goes past the end,
    // and MoveLast then finds the row that used to be last but one.
    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    QVERIFY(rs->Eof());
    rs->MoveLast();
    QCOMPARE(rs->Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("NO DATE")));
    QCOMPARE(rs->RecordCount(), 3);

    // Another program's delete shows at the next reopen.
    otherProgram(m_path, "DELETE FROM FIXTURES WHERE TEAM = 'ROVERS'");
    f.data->Refresh();
    // The recordset is asked for again after the refresh instead of using rs, so the check does
    // not depend on the earlier pointer still being good.
    QCOMPARE(f.data->recordset()->RecordCount(), 2);
    QCOMPARE(f.team->Text(), QStringLiteral("Town*Stars"));
}

void TestRecordset::deleteOnlyRow()
{
    // The next move after deleting the only row goes past the end and says so.
    EngineHost& f = open({fixture("01/01/1999", "ONLY")});
    Recordset* rs = f.data->recordset();
    rs->Delete();
    QCOMPARE(takeEvents(f), QStringList{QStringLiteral("V7")});
    // One move out of the gap is allowed and raises its events even though it finds no row. Only
    // then does the recordset count as past the end, and the next move throws.
    rs->MoveNext();
    QVERIFY(rs->Eof() && rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(takeEvents(f), (QStringList{QStringLiteral("V3"), QStringLiteral("R")}));
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MoveNext());
    QVERIFY(test::readTable(m_path, QStringLiteral("FIXTURES")).isEmpty());
}

// In these patterns * stands for any run of characters, ? for one character, # for one digit and [
// ] for a set. Upper and lower case match each other, for "like" and for "=".
void TestRecordset::findFirst_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<int>("position"); // -1: no match

    QTest::newRow("date contains") << "date like '*15/08*'" << 2;
    QTest::newRow("first match wins") << "date like '*/08/1998*'" << 0;
    // A quote inside the quoted pattern is written twice; a single one would end the pattern after
    // O.
    QTest::newRow("quote doubled") << "TEAM like '*O''BRIEN*'" << 1;
    QTest::newRow("case differs") << "team like '*united*'" << 4;
    QTest::newRow("question mark") << "date like '2?/08/1998'" << 4;
    QTest::newRow("digits") << "date like '##/08/1998'" << 0;
    QTest::newRow("set") << "date like '[2]*'" << 4;
    // Inside brackets the star loses its special meaning, so this finds the team whose name really
    // holds a star, Town*Stars at position 2.
    QTest::newRow("literal star") << "TEAM like '*[*]*'" << 2;
    QTest::newRow("Null never matches") << "date like '*'" << 0;
    QTest::newRow("no match") << "date like '*1999*'" << -1;
    QTest::newRow("equals") << "TEAM = 'rovers'" << 0;
}

void TestRecordset::findFirst()
{
    QFETCH(QString, criteria);
    QFETCH(int, position);
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    // Starting on the last row shows that the search begins at the top and not at the current row.
    // A failed search must leave position 4 alone; where 4 is also the expected match, NoMatch
    // tells the two cases apart.
    rs->MoveLast();
    rs->FindFirst(criteria);
    QCOMPARE(rs->NoMatch(), position < 0);
    QCOMPARE(rs->AbsolutePosition(), position < 0 ? 4 : position);
}

void TestRecordset::findFirstFailureLeavesRow()
{
    EngineHost& f = open();
    Recordset* rs = f.data->recordset();
    rs->MoveNext();
    rs->FindFirst(QStringLiteral("date like '*nothing*'"));
    QVERIFY(rs->NoMatch());
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));

    // An unclosed quote, an unknown field and an unsupported comparison. Each throws before any
    // event, unlike a well-formed search that finds nothing, which does raise V8.
    for (const char* bad : {"date like '*x", "nofield like '*x*'", "date between 1 and 2"}) {
        takeEvents(f);
        QVERIFY_THROWS_EXCEPTION(DataError, rs->FindFirst(QString::fromLatin1(bad)));
        QVERIFY2(f.events.isEmpty(), bad);
        QCOMPARE(rs->AbsolutePosition(), 1);
    }
}

void TestRecordset::namesInAnyCase()
{
    EngineHost& f = open(fiveFixtures, QStringLiteral("fixtures"));
    Recordset* rs = f.data->recordset();
    // Opened as "fixtures" but reported in the file's own spelling, so code that compares table
    // names sees one form.
    QCOMPARE(rs->table(), QStringLiteral("FIXTURES"));
    for (const char* name : {"Date", "DATE", "date", "dAtE"})
        QCOMPARE(rs->Fields(QString::fromLatin1(name)), FieldValue(QStringLiteral("01/08/1998")));
    try {
        rs->Fields(QStringLiteral("KICKOFF"));
        QFAIL("read a field that is not there");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::FieldNotFound);
        // The message must hold the name as the caller wrote it, so that a misspelt field can be
        // found from the error.
        QVERIFY(e.text().contains(QLatin1String("KICKOFF")));
    }
}

// Uses Recordset directly, without a data control, to check which select texts are accepted as a
// source and which are refused.
void TestRecordset::selectOfNamedFields()
{
    m_path = test::makeTeamDb(
        m_dir->path(), {},
        {{QStringLiteral("Ann"), QStringLiteral("0161 496 0000"), QStringLiteral("Ticket office")},
         {QStringLiteral("Bob"), FieldValue(), QStringLiteral("Coach")}});
    Database db = Database::open(m_path);
    Recordset rs(db, QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]"));
    QCOMPARE(rs.fieldNames(),
             (QStringList{QStringLiteral("NAME"), QStringLiteral("NUMBER"), QStringLiteral("CONTACT")}));
    // valueAt takes the row first, then the column counted in the order of the select: row 1,
    // column 0 is Bob's name.
    QCOMPARE(rs.valueAt(1, 0), FieldValue(QStringLiteral("Bob")));
    QCOMPARE(rs.valueAt(1, 1), FieldValue());

    Recordset lower(db, QStringLiteral("SELECT contact, name FROM phones;"));
    // The order follows the select while the spelling follows the file, and the closing semicolon
    // is accepted.
    QCOMPARE(lower.fieldNames(), (QStringList{QStringLiteral("CONTACT"), QStringLiteral("NAME")}));
    QCOMPARE(lower.Fields(QStringLiteral("name")), FieldValue(QStringLiteral("Ann")));

    // A source may name a table or list fields from one. A condition, a second statement or an
    // empty field list is refused as a whole, with a number that keeps a malformed source apart
    // from a missing table or field.
    const struct
    {
        const char* source;
        int number;
    } refused[] = {{"select [NAME],[MOBILE] from [PHONES]", DataErr::FieldNotFound},
                   {"select [NAME] from [CONTACTS]", DataErr::TableNotFound},
                   {"NUMBERS", DataErr::TableNotFound},
                   {"select NAME from PHONES where 1=1", DataErr::BadRecordSource},
                   {"select NAME from PHONES; drop table PHONES", DataErr::BadRecordSource},
                   {"select from PHONES", DataErr::BadRecordSource}};
    for (const auto& r : refused) {
        try {
            Recordset bad(db, QString::fromLatin1(r.source));
            QFAIL(r.source);
        } catch (const DataError& e) {
            QCOMPARE(e.number(), r.number);
        }
    }
    // Both rows are still there, so the "drop table" behind the semicolon was never run.
    QCOMPARE(test::readTable(m_path, QStringLiteral("PHONES")).size(), 2);
}

void TestRecordset::nullValues()
{
    // FieldValue() is an optional with nothing in it and stands for Null. FieldValue(QString())
    // does hold a value, an empty text, and the two must still differ after a trip through the
    // file.
    EngineHost& f = open({{FieldValue(), FieldValue(QString()), FieldValue(), FieldValue(), FieldValue(),
                           FieldValue(), FieldValue()}});
    Recordset* rs = f.data->recordset();
    QCOMPARE(rs->Fields(QStringLiteral("DATE")), FieldValue());
    QVERIFY(rs->Fields(QStringLiteral("TEAM")).has_value()); // "" is a value, not Null
    QCOMPARE(*rs->Fields(QStringLiteral("TEAM")), QString());
}

void TestRecordset::noCurrentRowRefusals_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("empty table") << "empty";
    QTest::newRow("just deleted") << "deleted";
    QTest::newRow("past the end") << "eof";
}

// Three ways to have no current row, all expected to refuse saving, deleting and bookmarking with
// the same number.
void TestRecordset::noCurrentRowRefusals()
{
    QFETCH(QString, where);
    EngineHost& f = open(where == QLatin1String("empty") ? QList<Row>{} : fiveFixtures);
    Recordset* rs = f.data->recordset();
    if (where == QLatin1String("deleted"))
        rs->Delete();
    else if (where == QLatin1String("eof"))
        while (!rs->Eof())
            rs->MoveNext();
    // Taken after the setup, because the "deleted" case has itself just written to the file.
    const QByteArray before = test::fileBytes(m_path);
    f.date->setText(QStringLiteral("typed"));
    takeEvents(f);
    // Kept as callables so that one loop applies the same check to each. They all run in one test,
    // so a refusal must also leave things fit for the next attempt.
    const std::function<void()> refusals[] = {[&] { f.data->UpdateRecord(); }, [&] { rs->Delete(); },
                                              [&] { rs->getBookmark(); }, [&] { rs->Update(); }};
    for (const auto& attempt : refusals) {
        try {
            attempt();
            QFAIL("no current row, yet it went ahead");
        } catch (const DataError& e) {
            QCOMPARE(e.number(), DataErr::NoCurrentRow);
        }
    }
    QVERIFY(f.events.isEmpty());
    QCOMPARE(test::fileBytes(m_path), before);
    // Text typed with no row to hold it stays in the box, so a refusal does not cost the user what
    // was typed.
    QCOMPARE(f.date->Text(), QStringLiteral("typed"));
}

void TestRecordset::valueTooLongChangesNothing()
{
    EngineHost& f = open();
    const QByteArray before = test::fileBytes(m_path);
    // One character over the limit of 255 that the message names; further down, exactly 255 must
    // be accepted.
    const QString longTeam(256, u'X');
    f.team->setText(longTeam);
    try {
        f.data->UpdateRecord();
        QFAIL("a 256-character opponent was saved");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::ValueTooLong);
        QCOMPARE(e.field(), QStringLiteral("TEAM"));
        QVERIFY(e.text().contains(QLatin1String("255")));
    }
    // The whole file is compared, so a save that was partly written would show as well.
    QCOMPARE(test::fileBytes(m_path), before);
    QCOMPARE(f.team->Text(), longTeam);
    // Moving on tries the save again and is refused the same way, staying put.
    QVERIFY_THROWS_EXCEPTION(DataError, f.data->recordset()->MoveNext());
    QCOMPARE(f.data->recordset()->AbsolutePosition(), 0);
    QCOMPARE(f.team->Text(), longTeam);
    // 255 characters fit, and long text fields take more.
    f.team->setText(QString(255, u'Y'));
    f.data->UpdateRecord();
    auto* rs = f.data->recordset();
    // Set on the recordset itself, past the boxes. COMMENTS takes 5000 characters, so the limit
    // belongs to the field and not to saving in general.
    rs->setValue(QStringLiteral("COMMENTS"), QString(5000, u'c'));
    rs->Update();
    const Row saved = test::readTable(m_path, QStringLiteral("FIXTURES"))[0];
    QCOMPARE(saved[1]->size(), 255);
    QCOMPARE(saved[6]->size(), 5000);
}

// A long comment saved again and again, longer and shorter by turns, is held once in
// the rows read: each save used to add the whole text to what was held.
void TestRecordset::longTextSavedOverAndOverIsHeldOnce()
{
    EngineHost& f = open(fiveFixtures);
    Recordset* rs = f.data->recordset();
    rs->MoveNext(); // a row between others, so that a misplaced value would show
    // Sums what glibc's allocator has handed out: uordblks for ordinary blocks and hblkhd for
    // those mapped separately. Texts of this size may be in either, so one figure alone could miss
    // the growth.
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd); // large blocks are mapped on their own
    };
    const QString comments = QStringLiteral("COMMENTS");
    qint64 start = 0;
    for (int i = 0; i < 100; ++i) {
        // Even rounds give 200,000 characters and odd ones 250,000, and the letter changes every
        // round. A value left over from the round before therefore differs in length and content.
        const QString text = QString(200'000 + (i % 2) * 50'000, QChar(u'a' + i % 26));
        rs->setValue(comments, text);
        rs->Update();
        QCOMPARE(*rs->Fields(comments), text);
        if (i == 10)
            start = heap();
    }
    // 90 more saves of 200 to 250 KB of UTF-8: 20 MB had they piled up.
    QVERIFY2(heap() - start < 2'000'000, qPrintable(QStringLiteral("grew by %1 bytes").arg(heap() - start)));
    // Every other row reads as the file holds it, and the saved row too.
    const QList<Row> file = test::readTable(m_path, QStringLiteral("FIXTURES"));
    // The saved row lies between others, so reading from the top shows whether its changing length
    // pushed a neighbour's value out of place. The last MoveNext steps past the end, which is
    // allowed once.
    rs->MoveFirst();
    for (const Row& row : file) {
        QCOMPARE(rs->Fields(QStringLiteral("TEAM")), row[1]);
        QCOMPARE(rs->Fields(comments), row[6]);
        rs->MoveNext();
    }
}

void TestRecordset::openFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty name: no file at all
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says");
    // QByteArray() is null while QByteArray("") on the next row is empty but not null. That
    // difference is how the test tells "no file" from "a file of no bytes".
    QTest::newRow("missing") << QByteArray() << DataErr::FileNotFound << "could not be found";
    QTest::newRow("empty file") << QByteArray("") << DataErr::NotADatabase << "empty";
    QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << DataErr::NotADatabase << "not a database";
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. Counted out: 4 bytes, 15 for the words and 2 more make 21, then zeros fill it up
    // to 4096.
    QTest::newRow("Access file")
        << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21).leftJustified(4096, '\0')
        << DataErr::AccessFile << "tnvdb import";
    // The content here is a marker, not file data: the test makes a real database that has some
    // other table.
    QTest::newRow("SQLite without the table") << QByteArray("sqlite") << DataErr::TableNotFound << "FIXTURES";
}

void TestRecordset::openFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QString, says);
    const QString path = m_dir->filePath(QStringLiteral("TEAM_DB.mdb"));
    if (content == "sqlite") {
        Database db = Database::create(path);
        db.exec("CREATE TABLE OTHER (X TEXT)");
    } else if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
    }
    // Built by hand because opening is what must fail. The error has to come from Refresh, not
    // from naming the file or the source.
    EngineHost f;
    f.data->setDatabaseName(path);
    f.data->setRecordSource(QStringLiteral("fixtures"));
    try {
        f.data->Refresh();
        QFAIL("opened");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), number);
        QVERIFY2(e.text().contains(says), qPrintable(e.text()));
        // Whatever went wrong, the message names the file, so the user can tell which one was
        // meant.
        QVERIFY2(e.text().contains(QLatin1String("TEAM_DB.mdb")), qPrintable(e.text()));
    }
    QVERIFY(!f.data->isOpen());
    // After a failed open, asking for the recordset throws; callers are not handed an unusable
    // one.
    QVERIFY_THROWS_EXCEPTION(DataError, f.data->recordset());
    // SQLite's usual open creates a missing file, so the absence is checked again afterwards. A
    // stray empty file would turn the next error from "not found" into "empty".
    if (content.isNull())
        QVERIFY2(!QFile::exists(path), "a missing file must stay missing");
}

void TestRecordset::twoSourcesOnOneFile()
{
    EngineHost& a = open();
    EngineHost b;
    b.data->setDatabaseName(m_path);
    b.data->setRecordSource(QStringLiteral("FIXTURES"));
    b.data->Refresh();
    a.team->setText(QStringLiteral("saved by A"));
    a.data->UpdateRecord();
    // B still shows row 0 as it was before A's save. Nothing was typed there, so moving off it
    // must write nothing; otherwise A's text would not be found below.
    b.data->recordset()->MoveLast();
    b.team->setText(QStringLiteral("saved by B"));
    b.data->UpdateRecord();
    b.data->recordset()->AddNew();
    b.date->setText(QStringLiteral("12/09/1998"));
    b.data->UpdateRecord();
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("saved by A")));
    QCOMPARE(rows[4][1], FieldValue(QStringLiteral("saved by B")));
    // A's keyset does not know B's new row until it is reopened, but A still reads its own rows.
    QCOMPARE(a.data->recordset()->RecordCount(), 5);
    a.data->Refresh();
    QCOMPARE(a.data->recordset()->RecordCount(), 6);
}

void TestRecordset::busyFileReported()
{
    EngineHost& f = open();
    // A short wait keeps the test quick. It is set before the refresh, so the file is reopened
    // with it in force.
    f.data->setBusyTimeout(std::chrono::milliseconds(50));
    f.data->Refresh();
    // Another program holds the file locked.
    Database other = Database::open(m_path);
    // SQLite takes the write lock at once for an exclusive transaction instead of waiting for the
    // first write, so the save below is sure to meet it.
    other.exec("BEGIN EXCLUSIVE");
    f.team->setText(QStringLiteral("waits, then gives up"));
    try {
        f.data->UpdateRecord();
        QFAIL("saved into a locked file");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::FileBusy);
        QVERIFY(e.text().contains(QLatin1String("TEAM_DB.mdb")));
    }
    other.exec("ROLLBACK");
    QCOMPARE(f.team->Text(), QStringLiteral("waits, then gives up"));
    // The same text saves once the lock is gone, without being typed again: a failed save must not
    // mark the box as already saved.
    f.data->UpdateRecord();
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][1],
             FieldValue(QStringLiteral("waits, then gives up")));
}

void TestRecordset::readOnlyFileReported()
{
    EngineHost& f = open();
    // File permissions do not bind root.
    test::OrdinaryUser user(QFileInfo(m_path).absolutePath());
    // If the change of user did not work, the permission set next might not stop the write, and
    // the test would prove nothing.
    QVERIFY(user.ok());
    QFile::setPermissions(m_path, QFileDevice::ReadOwner);
    // Opening and reading a read-only file succeeds; it is the save that has to report it.
    f.data->Refresh();
    f.team->setText(QStringLiteral("nope"));
    try {
        f.data->UpdateRecord();
        QFAIL("wrote into a read-only file");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::ReadOnly);
        QVERIFY2(e.text().contains(QLatin1String("the file is read-only")) &&
                     e.text().contains(QDir::toNativeSeparators(m_path)),
                 qPrintable(e.text()));
    }
    QCOMPARE(f.team->Text(), QStringLiteral("nope"));
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestRecordset::walkReadsInBlocks()
{
    // A walk over many rows sees every row once, in table order, across block edges.
    QList<Row> rows;
    // Each row's date is its own number, so a row skipped, repeated or out of order shows at the
    // exact place where it happens.
    for (int i = 0; i < 1300; ++i)
        rows << fixture(qPrintable(QStringLiteral("%1").arg(i)), "T");
    EngineHost& f = open(rows);
    Recordset* rs = f.data->recordset();
    int n = 0;
    while (!rs->Eof()) {
        QCOMPARE(rs->Fields(QStringLiteral("DATE")), FieldValue(QString::number(n)));
        ++n;
        rs->MoveNext();
    }
    QCOMPARE(n, 1300);
    // The walk has ended past the last row, so these reads also show that valueAt needs no current
    // row and can go backwards without moving.
    QCOMPARE(rs->valueAt(1299, 0), FieldValue(QStringLiteral("1299")));
    QCOMPARE(rs->valueAt(511, 0), FieldValue(QStringLiteral("511")));
    QCOMPARE(rs->valueAt(512, 0), FieldValue(QStringLiteral("512")));
}

void TestRecordset::fieldsFirstAskedMidBlock()
{
    // Each field first asked for at a row well inside a block, and in another order at
    // each: every value comes back exactly, ASCII or not, across the edges of the reads.
    QList<Row> rows;
    // The values vary by row so that a shift between rows or columns shows. Row 12 has ÉTOILE 12,
    // a Null venue and 2 goals; row 13 has TEAM 13, H and 3. The letters outside ASCII take more
    // than one byte in UTF-8, so lengths in bytes and in characters differ.
    for (int i = 0; i < 700; ++i) {
        const QString n = QString::number(i);
        rows << Row{FieldValue(n),
                    FieldValue(i % 3 ? QStringLiteral("TEAM ") + n : QStringLiteral("ÉTOILE ") + n),
                    i % 4 ? FieldValue(QStringLiteral("H")) : FieldValue(),
                    FieldValue(QString::number(i % 10)),
                    FieldValue(),
                    FieldValue(),
                    FieldValue(QStringLiteral("מ comment ") + n)};
    }
    EngineHost& f = open(rows);
    Recordset* rs = f.data->recordset();
    const QStringList names = {QStringLiteral("DATE"), QStringLiteral("team"), QStringLiteral("Venue"),
                               QStringLiteral("FOR"), QStringLiteral("COMMENTS")};
    // Places of the five names within a Row. COMMENTS is 6 because columns 4 and 5 are not asked
    // for by name.
    const QList<int> columns = {0, 1, 2, 3, 6};
    // Row r asks for the first 1 + r / 5 names only, from the last asked backwards.
    for (int r = 0; r < 700; ++r) {
        // Rows 0 to 4 ask for DATE alone, row 5 adds team, and from row 20 on all five are asked
        // for. Going backwards, COMMENTS is the very first field read at row 20.
        const int asked = std::min<int>(names.size(), 1 + r / 5);
        for (int k = asked - 1; k >= 0; --k)
            QCOMPARE(rs->Fields(names[k]), rows[r][columns[k]]);
        rs->MoveNext();
    }
    QVERIFY(rs->Eof());
    // And from a view, without moving, far from the current block.
    QCOMPARE(rs->valueAt(17, 6), rows[17][6]);
    QCOMPARE(rs->valueAt(600, 1), rows[600][1]);
}

void TestRecordset::changeElsewhereSeenAfterFieldsFirstAskedMidBlock()
{
    // The boxes first read the row far inside a block; another program's change to it is
    // still caught when this copy saves.
    QList<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows << fixture(qPrintable(QStringLiteral("%1/08/1998").arg(i)),
                        qPrintable(QStringLiteral("T%1").arg(i)));
    m_path = makeTeamDb(m_dir->path(), rows);
    m_form = std::make_unique<EngineHost>();
    EngineHost& f = *m_form;
    f.data->setDatabaseName(m_path);
    f.data->setRecordSource(QStringLiteral("FIXTURES"));
    f.data->Refresh();
    // Goes straight to row 21, so the boxes read the row there without a walk through the rows
    // before it.
    f.data->recordset()->setAbsolutePosition(21);
    QCOMPARE(f.team->Text(), QStringLiteral("T21"));
    QCOMPARE(f.comments->Text(), QString());
    otherProgram(m_path, "UPDATE FIXTURES SET COMMENTS = 'theirs' WHERE TEAM = 'T21'");
    f.team->setText(QStringLiteral("MINE"));
    try {
        f.data->UpdateRecord();
        QFAIL("wrote over another program's change");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::RowChanged);
    }
    // The refused save has brought in the other program's comment, since that box was not edited
    // here. The row has now been seen as it stands, which is why the same save goes through next.
    QCOMPARE(f.comments->Text(), QStringLiteral("theirs"));
    f.data->UpdateRecord();
    const QList<Row> now = test::readTable(m_path, QStringLiteral("FIXTURES"));
    // The two changes end up side by side: only the typed field is written, so the other program's
    // comment is kept.
    QCOMPARE(now[21][1], FieldValue(QStringLiteral("MINE")));
    QCOMPARE(now[21][6], FieldValue(QStringLiteral("theirs")));
    QCOMPARE(now[20], rows[20]);
}

namespace {

// With three rows, a newly saved one takes position 3, which the expected positions below count
// on.
const QList<Row> threeFixtures = {fixture("01/08/1998", "ROVERS"), fixture("08/08/1998", "CITY"),
                                  fixture("15/08/1998", "UNITED")};

// Gives the number expected in the event text. Any name but the first three counts as "last".
int actionOf(const QString& name)
{
    return int(name == QLatin1String("first")      ? Action::First
               : name == QLatin1String("previous") ? Action::Previous
               : name == QLatin1String("next")     ? Action::Next
                                                   : Action::Last);
}

} // namespace

// A typed new row is saved before the move, and the move is then counted from where AddNew was
// started, with the new row in place at the end. If nothing was typed the row is dropped and the
// count stays at 3.
void TestRecordset::movesCountAfterSavingNewRow_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("start"); // where AddNew was started
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("position"); // -1: past the end
    QTest::addColumn<int>("count");
    // The saved row is the fourth, position 3.
    QTest::newRow("last row, typed, next: the saved row") << false << "last" << true << "next" << 3 << 4;
    QTest::newRow("first row, typed, last: the saved row") << false << "first" << true << "last" << 3 << 4;
    // Counted from the middle row, position 1, so next gives 2. Counting from the saved row at 3
    // would have gone past the end.
    QTest::newRow("middle, typed, next") << false << "middle" << true << "next" << 2 << 4;
    QTest::newRow("middle, typed, previous") << false << "middle" << true << "previous" << 0 << 4;
    QTest::newRow("middle, typed, first") << false << "middle" << true << "first" << 0 << 4;
    // Past the end still means after the last row once the table has grown, so previous finds the
    // saved row at 3, and next, on the row below, stays past the end.
    QTest::newRow("past the end, typed, previous") << false << "eof" << true << "previous" << 3 << 4;
    QTest::newRow("past the end, typed, next") << false << "eof" << true << "next" << -1 << 4;
    QTest::newRow("before the start, typed, next") << false << "bof" << true << "next" << 0 << 4;
    // With nothing saved there is no fourth row, so the same move that reached position 3 above
    // now goes past the end.
    QTest::newRow("last row, nothing typed, next") << false << "last" << false << "next" << -1 << 3;
    QTest::newRow("first row, nothing typed, last") << false << "first" << false << "last" << 2 << 3;
    QTest::newRow("empty table, typed, first") << true << "eof" << true << "first" << 0 << 1;
    QTest::newRow("empty table, typed, last") << true << "eof" << true << "last" << 0 << 1;
    QTest::newRow("empty table, typed, previous") << true << "eof" << true << "previous" << 0 << 1;
}

void TestRecordset::movesCountAfterSavingNewRow()
{
    QFETCH(bool, empty);
    QFETCH(QString, start);
    QFETCH(bool, typed);
    QFETCH(QString, move);
    QFETCH(int, position);
    QFETCH(int, count);
    EngineHost& f = open(empty ? QList<Row>{} : threeFixtures);
    Recordset* rs = f.data->recordset();
    goTo(rs, start);
    rs->AddNew();
    if (typed)
        f.team->type(QStringLiteral("NEW TOWN"));
    // AddNew and the typing are set up by now; what is left to compare is the move's own events,
    // with the "s" present just when something was typed.
    takeEvents(f);
    const int action = actionOf(move);
    if (move == QLatin1String("first"))
        rs->MoveFirst();
    else if (move == QLatin1String("previous"))
        rs->MovePrevious();
    else if (move == QLatin1String("next"))
        rs->MoveNext();
    else
        rs->MoveLast();
    QCOMPARE(takeEvents(f), (QStringList{QStringLiteral("V%1%2").arg(action).arg(typed ? "s" : ""), "R"}));
    QVERIFY(!rs->isAdding());
    QCOMPARE(rs->AbsolutePosition(), position);
    QCOMPARE(position < 0, rs->Eof());
    QCOMPARE(rs->RecordCount(), count);
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), count);
    if (typed)
        QCOMPARE(rows.last()[1], FieldValue(QStringLiteral("NEW TOWN")));
    // Past the end the box is blank, and a Null in the file is shown as blank too.
    QCOMPARE(f.team->Text(), position < 0 ? QString() : rows[position][1].value_or(QString()));
}

// Values that may not survive being read into text and written back. Each is an SQL expression, so
// control characters and raw bytes reach the file without passing through Qt's text handling.
void TestRecordset::untouchedValuesKeepTheirBytes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // SQL for the stored value
    QTest::newRow("CR LF") << "COMMENTS"
                           << "'line 1' || char(13, 10) || 'line 2'";
    QTest::newRow("lone CR") << "COMMENTS"
                             << "'line 1' || char(13) || 'line 2'";
    QTest::newRow("line separator") << "COMMENTS"
                                    << "'a' || char(8232) || 'b'";
    QTest::newRow("paragraph separator") << "COMMENTS"
                                         << "'a' || char(8233) || 'b'";
    QTest::newRow("no-break space") << "COMMENTS"
                                    << "'a' || char(160) || 'b'";
    QTest::newRow("BLOB") << "COMMENTS"
                          << "X'00FF10C3'";
    // The cast marks the bytes as text without checking them. FF never occurs in UTF-8, so
    // decoding has to replace it, and writing the result back would change the stored bytes.
    QTest::newRow("invalid UTF-8") << "TEAM"
                                   << "CAST(X'524FFF56455253' AS TEXT)";
    // Far over the 255 characters allowed for TEAM. A row that already holds such a value must
    // still be savable as long as that field is left alone.
    QTest::newRow("40,000 characters on one line") << "TEAM"
                                                   << "printf('%.*c', 40000, 'X')";
    QTest::newRow("leading byte order mark") << "DATE"
                                             << "char(65279) || '01/08/1998'";
    // The column has no type, so this stays a number; writing the box's text back would turn it
    // into the text '42'.
    QTest::newRow("a number") << "TEAM"
                              << "42";
}

void TestRecordset::untouchedValuesKeepTheirBytes()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // A file made before the length checks, so that any value can be in it.
    m_path = makeOlderFile(m_dir->path(), 3);
    // Stored before the host opens the file, so the odd value is what the recordset reads first
    // and not a change made behind its back.
    otherProgram(m_path,
                 QStringLiteral("UPDATE FIXTURES SET %1 = %2 WHERE rowid = 1").arg(field, value).toUtf8());
    const QStringList before = storedBytes(m_path, "FIXTURES", 1);
    m_form = std::make_unique<EngineHost>();
    EngineHost& f = *m_form;
    f.data->setDatabaseName(m_path);
    f.data->setRecordSource(QStringLiteral("FIXTURES"));
    f.data->Refresh();
    for (TypedField* box : {f.date, f.team, f.comments})
        box->Text(); // the row is shown

    // Saved with nothing typed.
    f.data->UpdateRecord();
    // The save must leave out fields nobody changed. Writing all boxes back would fail here for
    // any value that its box cannot show exactly.
    QCOMPARE(storedBytes(m_path, "FIXTURES", 1), before);

    // Every box set to its own text, as the fixtures window's capitals step does to a
    // value already in capitals: no change either.
    for (TypedField* box : {f.date, f.team, f.comments})
        box->setText(box->Text());
    f.data->UpdateRecord();
    QCOMPARE(storedBytes(m_path, "FIXTURES", 1), before);

    // Another field typed: only that one is written.
    TypedField* other = field == QLatin1String("COMMENTS") ? f.team : f.comments;
    // The typed field is never the one under test: for a value in COMMENTS the team is typed, and
    // for TEAM or DATE the comments are.
    other->setText(QStringLiteral("typed"));
    // Moving on saves row 1 first, so this also checks that the save made by a move writes no more
    // than an explicit one.
    f.data->recordset()->MoveNext();
    const QStringList after = storedBytes(m_path, "FIXTURES", 1);
    const int typedColumn = other == f.team ? 1 : 6;
    for (int c = 0; c < before.size(); ++c) {
        // The typed column is expected as type 3, SQLite's number for text, with "typed" in hex;
        // each other column must equal its earlier line exactly.
        if (c == typedColumn)
            QCOMPARE(after[c], QStringLiteral("%1 3 %2").arg(other->field.toUpper(), "7479706564"));
        else
            QCOMPARE(after[c], before[c]);
    }
}

void TestRecordset::secondCopyChangedTheRow_data()
{
    QTest::addColumn<QString>("other");  // "copy": a second record source; "sqlite": the shell
    QTest::addColumn<QString>("field");  // the field the other program changes
    QTest::addColumn<QString>("commit"); // how this copy writes: save, move or delete
    // Two writers, two fields and three ways to commit make twelve rows.
    for (const char* other : {"copy", "sqlite"})
        for (const char* field : {"COMMENTS", "TEAM"})
            for (const char* commit : {"save", "move", "delete"})
                QTest::addRow("%s changes %s, then %s here", other, field, commit)
                    << QString::fromLatin1(other) << QString::fromLatin1(field)
                    << QString::fromLatin1(commit);
}

// A writes on the strength of what it read earlier. If the row has changed since, the first try
// must be refused and the new values shown; a second try, made with those in view, goes through.
void TestRecordset::secondCopyChangedTheRow()
{
    QFETCH(QString, other);
    QFETCH(QString, field);
    QFETCH(QString, commit);
    EngineHost& a = open();
    // Checks the values that this copy has read before the other writer comes in, since the later
    // comparison depends on them being the old ones.
    QCOMPARE(a.team->Text(), QStringLiteral("ROVERS"));
    QCOMPARE(a.comments->Text(), QString());
    const QString theirs = QStringLiteral("changed elsewhere");
    EngineHost b;
    if (other == QLatin1String("copy")) {
        b.data->setDatabaseName(m_path);
        b.data->setRecordSource(QStringLiteral("FIXTURES"));
        b.data->Refresh();
        (field == QLatin1String("TEAM") ? b.team : b.comments)->setText(theirs);
        b.data->UpdateRecord();
    } else {
        otherProgram(
            m_path,
            QStringLiteral("UPDATE FIXTURES SET %1 = '%2' WHERE rowid = 1").arg(field, theirs).toUtf8());
    }
    // Taken after the other change and before this copy's attempt, so it is exactly what the
    // refused write must leave behind.
    const Row theirRow = test::readTable(m_path, QStringLiteral("FIXTURES"))[0];

    const QString mine = QStringLiteral("TYPED HERE");
    if (commit != QLatin1String("delete"))
        a.team->setText(mine);
    // Run twice below, unchanged: first to be refused, then to succeed.
    auto attempt = [&] { commitBy(a, commit); };
    try {
        attempt();
        QFAIL("wrote over another program's change");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::RowChanged);
        QVERIFY2(e.text().contains(QLatin1String("Another program has changed this fixture")),
                 qPrintable(e.text()));
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(m_path)), qPrintable(e.text()));
        QVERIFY2(e.text().contains(field), qPrintable(e.text()));
    }
    // Nothing written, still on the row, the typed text kept, the other change shown.
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")).value(0), theirRow);
    QCOMPARE(a.data->recordset()->AbsolutePosition(), 0);
    if (commit != QLatin1String("delete"))
        QCOMPARE(a.team->Text(), mine);
    // A box edited here keeps its own text, so the other program's TEAM can be seen only in the
    // delete case, where nothing was typed.
    if (field == QLatin1String("COMMENTS"))
        QCOMPARE(a.comments->Text(), theirs);
    else if (commit == QLatin1String("delete"))
        QCOMPARE(a.team->Text(), theirs);

    // Having seen it, the user can go ahead.
    attempt();
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    if (commit == QLatin1String("delete")) {
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0][1], FieldValue(QStringLiteral("O'BRIEN ATHLETIC")));
    } else {
        QCOMPARE(rows[0][1], FieldValue(mine));
        // The second save replaces TEAM, even if TEAM is what the other program changed, but
        // leaves COMMENTS alone: their comment stays, or Null if they never wrote one.
        QCOMPARE(rows[0][6], field == QLatin1String("COMMENTS") ? FieldValue(theirs) : FieldValue());
    }
}

void TestRecordset::rowDeletedByAnotherCopy_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("commit");
    for (const char* other : {"copy", "sqlite"})
        for (const char* commit : {"save", "move", "delete"})
            QTest::addRow("%s deletes it, then %s here", other, commit)
                << QString::fromLatin1(other) << QString::fromLatin1(commit);
}

// A row that is gone cannot be confirmed by trying again, unlike a changed one. Saving keeps
// failing, deleting drops the row from this copy as well, and moving on gives up the typed text.
void TestRecordset::rowDeletedByAnotherCopy()
{
    QFETCH(QString, other);
    QFETCH(QString, commit);
    EngineHost& a = open();
    Recordset* rs = a.data->recordset();
    rs->MoveNext(); // O'BRIEN ATHLETIC
    QCOMPARE(a.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));
    if (other == QLatin1String("copy")) {
        // This host lives in the inner block, so it is destroyed before the other copy makes its
        // attempt.
        EngineHost b;
        b.data->setDatabaseName(m_path);
        b.data->setRecordSource(QStringLiteral("FIXTURES"));
        b.data->Refresh();
        b.data->recordset()->MoveNext();
        b.data->recordset()->Delete();
    } else {
        // Rows were inserted in order into a new file, so id 2 is the row at position 1 that this
        // copy shows.
        otherProgram(m_path, "DELETE FROM FIXTURES WHERE rowid = 2");
    }
    const QList<Row> theirs = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(theirs.size(), 4);

    const QString mine = QStringLiteral("TYPED HERE");
    if (commit != QLatin1String("delete"))
        a.team->setText(mine);
    try {
        commitBy(a, commit);
        QFAIL("reported success for a row that is not there");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::RowDeleted);
        QVERIFY2(e.text().contains(QLatin1String("has been deleted")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(m_path)), qPrintable(e.text()));
    }
    // Compared with the whole table, so neither a changed neighbour nor the lost row coming back
    // as a new one would pass.
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")), theirs);
    if (commit == QLatin1String("delete")) {
        // Gone either way: this copy lets it go too.
        QCOMPARE(rs->AbsolutePosition(), -1);
        QCOMPARE(rs->RecordCount(), 4);
    } else {
        // The gone row keeps its place for now, so the typed text still has a row to belong to and
        // can be copied out.
        QCOMPARE(rs->AbsolutePosition(), 1);
        QCOMPARE(a.team->Text(), mine);
        // Saving again says the same; it never turns into a new row.
        QVERIFY_THROWS_EXCEPTION(DataError, a.data->UpdateRecord());
        QCOMPARE(a.team->Text(), mine);
    }
    // The next move goes on, from the gone row's place, and lets its edits go.
    rs->MoveNext();
    // Whichever way the attempt was made, the row after the gone one has moved down from position
    // 2 to 1, and the move is no longer held back by text that cannot be saved.
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(a.team->Text(), QStringLiteral("Town*Stars"));
    QCOMPARE(rs->RecordCount(), 4);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")), theirs);
}

void TestRecordset::rowIdsAreNeverReused()
{
    EngineHost& a = open();
    Recordset* rs = a.data->recordset();
    QCOMPARE(rs->fieldNames().size(), 7); // the row id is no field
    rs->MoveLast();                       // UNITED, the row with the highest id
    QCOMPARE(a.team->Text(), QStringLiteral("UNITED"));
    // The highest id is freed and a row is added at once. Plain SQLite ids would give 5 out again;
    // AUTOINCREMENT remembers the highest id ever used, so the new row gets another.
    otherProgram(m_path, "DELETE FROM FIXTURES WHERE TEAM = 'UNITED'; "
                         "INSERT INTO FIXTURES (DATE, TEAM) VALUES ('05/09/1998', 'THEIR NEW ONE')");
    QCOMPARE(storedBytes(m_path, "FIXTURES", 5), QStringList{}); // the freed id stays free
    a.team->setText(QStringLiteral("UNITED RESERVES"));
    try {
        a.data->UpdateRecord();
        QFAIL("saved into another program's new row");
    } catch (const DataError& e) {
        // Because the id was not given out again, the save finds no row at all and reports a
        // deletion, not a change.
        QCOMPARE(e.number(), DataErr::RowDeleted);
    }
    QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.last()[1], FieldValue(QStringLiteral("THEIR NEW ONE")));
    rs->MovePrevious();
    // Five rows were known here and one is gone. The other program's new row is not counted until
    // the refresh below, which brings the total to 5.
    QCOMPARE(rs->RecordCount(), 4); // this copy's rows, less the gone one
    a.data->Refresh();
    QCOMPARE(a.data->recordset()->RecordCount(), 5);
}

// Without AUTOINCREMENT an id does not prove that it is still the same row, so the stored values
// must be compared too. Here id 3 exists at each attempt but holds a different fixture.
void TestRecordset::reusedRowIdOfAnOlderFileIsNoticed()
{
    m_path = makeOlderFile(m_dir->path(), 3);
    m_form = std::make_unique<EngineHost>();
    EngineHost& a = *m_form;
    a.data->setDatabaseName(m_path);
    a.data->setRecordSource(QStringLiteral("FIXTURES"));
    a.data->Refresh();
    Recordset* rs = a.data->recordset();
    rs->MoveLast();
    QCOMPARE(a.team->Text(), QStringLiteral("TEAM 3"));
    // Such a file gives the freed id of its last row to the next new one.
    const QByteArray replace = "DELETE FROM FIXTURES WHERE rowid = 3; "
                               "INSERT INTO FIXTURES (DATE, TEAM) VALUES ('09/09/1999', 'THEIR NEW ONE')";
    otherProgram(m_path, replace);
    // storedBytes gives hex, so the text looked for is turned into hex as well. This confirms that
    // id 3 really was given out again, without which the rest would test nothing.
    QVERIFY(storedBytes(m_path, "FIXTURES", 3).join(u' ').contains(QByteArray("THEIR NEW ONE").toHex()));

    a.team->setText(QStringLiteral("MINE"));
    QVERIFY_THROWS_EXCEPTION(DataError, a.data->UpdateRecord());
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[2][1],
             FieldValue(QStringLiteral("THEIR NEW ONE")));
    QCOMPARE(a.date->Text(), QStringLiteral("09/09/1999")); // what the id now means is shown
    QCOMPARE(a.team->Text(), QStringLiteral("MINE"));

    // A delete is checked the same way.
    a.team->setText(QStringLiteral("THEIR NEW ONE"));
    // The box now holds the same text as the file, so there is no edit left over that could hide
    // what the delete below brings onto the screen.
    a.data->UpdateRecord(); // nothing changed
    otherProgram(m_path, "DELETE FROM FIXTURES WHERE rowid = 3; "
                         "INSERT INTO FIXTURES (DATE, TEAM) VALUES ('10/10/2000', 'ANOTHER')");
    try {
        rs->Delete();
        QFAIL("deleted another program's new row");
    } catch (const DataError& e) {
        // The id is present with other contents, so this is reported as a changed row; RowDeleted
        // is for an id that is no longer there.
        QCOMPARE(e.number(), DataErr::RowChanged);
    }
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")).size(), 3);
    // No box has an edit pending, so after the refusal the team box shows the row that now has the
    // id.
    QCOMPARE(a.team->Text(), QStringLiteral("ANOTHER"));
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_recordset.moc"
