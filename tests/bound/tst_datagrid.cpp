/*
 * Drives a DataGrid bound to a DataControl through simulated keys and mouse, then compares three
 * views of the same data: what the grid's model shows, where the record source stands, and what
 * the phones file holds when read back. The host struct builds a temporary file, window, grid and
 * source for a test. Most checks follow an edit from the floating editor into the held row, and
 * from there into the file once the row is left or saved. Others cover the blank row after the
 * last record, deletion, column widths, tool tips, marker signals, how few rows are read, and a
 * locked file.
 */
#include "TeamFiles.h"
#include "TestSupport.h"

#include "bound/DataGrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace tnv;
using namespace tnv::data;
using namespace tnv::bound;
using tnv::test::Phone;

namespace {

// Each row is name, number, contact, in the column order of the select in GridHost. No value
// occurs twice, so a cell read from the wrong row or column shows up in a comparison.
const QList<Phone> ThreePhones = {{QStringLiteral("Alan"), QStringLiteral("111"), QStringLiteral("Home")},
                                  {QStringLiteral("Beth"), QStringLiteral("222"), QStringLiteral("Work")},
                                  {QStringLiteral("Carl"), QStringLiteral("333"), QStringLiteral("Club")}};

// A grid over a record source on PHONES, with a button after it in the tab order.
struct GridHost
{
    // A large count other than 0 makes the file from that count and leaves rows unused, which is
    // why callers that want a long list pass an empty one.
    explicit GridHost(const QList<Phone>& rows, int largeCount = 0,
                      std::chrono::milliseconds busyTimeout = Database::DefaultBusyTimeout)
    {
        path = largeCount ? test::makeLargePhonesFile(dir.filePath(QStringLiteral("TEAM_DB.mdb")), largeCount)
                          : test::makePhonesFile(dir.path(), rows);
        // The layout, the widgets and the source take the window as parent, so the window deletes
        // them and the raw pointers below own nothing.
        auto* layout = new QVBoxLayout(&window);
        grid = new DataGrid(&window);
        next = new QPushButton(QStringLiteral("Next"), &window);
        source = new DataControl(&window);
        layout->addWidget(grid);
        layout->addWidget(next);
        layout->addWidget(source);
        source->setDatabaseName(path);
        source->setRecordSource(QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]"));
        // The timeout is set before Refresh opens the file, so that a test can shorten the wait on
        // a lock from the very first read.
        source->setBusyTimeout(busyTimeout);
        grid->setDataSource(source);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget names a widget only while one of the application's windows is
        // active, and the editor and Tab checks rely on it. A window that stays inactive gives
        // only a warning here, so that warning is the first thing to look for when those checks
        // fail.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the test window did not become active");
        // The grid is attached to the source before this call, so the rows that Refresh opens
        // reach a grid that is already listening. No test using this host has to load anything
        // itself.
        source->Refresh();
        grid->setFocus();
    }

    Recordset* rs() const { return source->recordset(); }
    QString cell(int row, int column) const { return grid->model()->index(row, column).data().toString(); }
    QModelIndex current() const { return grid->currentIndex(); }

    // A click on a row's record selector.
    void clickSelector(int row)
    {
        // The position of a section in the viewport takes scrolling into account, and half its
        // size is added to hit the middle of the row, clear of the dividers. The row must be
        // scrolled into view, or the click lands on no selector.
        QHeaderView* selectors = grid->verticalHeader();
        QTest::mouseClick(selectors->viewport(), Qt::LeftButton, {},
                          QPoint(selectors->width() / 2,
                                 selectors->sectionViewportPosition(row) + selectors->sectionSize(row) / 2));
    }

    // Opens the floating editor on the current cell, types, and commits with Enter.
    void typeIntoCurrentCell(const QString& text)
    {
        QTest::keyClick(grid, Qt::Key_F2);
        // The editor is found through the keyboard focus, since the view creates it on demand.
        // QVERIFY returns from this helper only: on failure the test is marked failed, but the
        // calling function runs on.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // Selecting the old text makes the new text replace it: 222 with 999 typed over it becomes
        // 999, whatever the editor selected when it opened.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(); // the editor commits on a queued call
    }

    // Members are destroyed in reverse order, so the window, and with it the source that has the
    // file open, goes before the directory that holds the file. Keep dir declared ahead of window.
    QTemporaryDir dir;
    QString path;
    QWidget window;
    DataGrid* grid;
    QPushButton* next;
    DataControl* source;
    // Constructed before the constructor's body runs, so it is already in place when the first
    // Refresh could raise a message. Tests check its list to prove that an action stayed silent,
    // or to count what was reported.
    test::MessageCatcher messages;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data, once per row. Tests that need a file make a fresh one for each run, so no test
// depends on the order or on what an earlier one saved.
class TestDataGrid : public QObject
{
    Q_OBJECT
private slots:
    void headingsRowsAndBlankRow();
    void firstScreenReadsOnlyVisibleRows();
    void arrowsDoNotWrap_data();
    void arrowsDoNotWrap();
    void gridAndSourceMoveTogether();
    void editsAreHeldUntilTheRowIsLeft();
    void barMoveTakesTheOpenEditorsText();
    void typingOnBlankRowAddsARow_data();
    void typingOnBlankRowAddsARow();
    void blankRowEditorLeftEmptyAddsNothing();
    void deleteKey_data();
    void deleteKey();
    void deleteKeyInACellEditsItsText_data();
    void deleteKeyInACellEditsItsText();
    void recordSelectorSelectsItsRow();
    void columnWidths_data();
    void columnWidths();
    void dividersCanBeDragged();
    void narrowCellShowsItsTextOnHover_data();
    void narrowCellShowsItsTextOnHover();
    void tabLeavesTheGrid_data();
    void tabLeavesTheGrid();
    void settings();
    void markersSignalOnlyTheRowsThatChange();
    void lockedFileIsReportedOnceAndShown();
};

// Three records give four model rows: the extra one is the blank row, whose cells hold null data,
// not empty text. An empty source still has that one row, and it is current while the source
// stands at Eof.
void TestDataGrid::headingsRowsAndBlankRow()
{
    GridHost host(ThreePhones);
    QAbstractItemModel* m = host.grid->model();
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NUMBER"));
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("CONTACT"));
    QCOMPARE(m->rowCount(), 4);
    QCOMPARE(host.cell(1, 0), QStringLiteral("Beth"));
    QCOMPARE(host.cell(2, 2), QStringLiteral("Club"));
    for (int c = 0; c < 3; ++c)
        QVERIFY(m->index(3, c).data().isNull());
    // The record selector: the current row, and the blank row below the last.
    QCOMPARE(m->headerData(0, Qt::Vertical).toString(), DataGridModel::CurrentMarker);
    // An ordinary row has an empty marker, so exactly one of the three kinds of row is checked by
    // each of these header comparisons.
    QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QString());
    QCOMPARE(m->headerData(3, Qt::Vertical).toString(), DataGridModel::AddRowMarker);
    QCOMPARE(host.current().row(), 0);

    GridHost empty({});
    QCOMPARE(empty.grid->model()->rowCount(), 1);
    QCOMPARE(empty.current().row(), 0);
    QVERIFY(empty.rs()->Eof());
}

// Shows that the row count is known without reading the rows: 20000 records report 20001 rows at
// once, while rowsRead grows only with what is painted.
void TestDataGrid::firstScreenReadsOnlyVisibleRows()
{
    QTemporaryDir dir;
    const QString path =
        test::makeLargePhonesFile(QDir(dir.path()).filePath(QStringLiteral("TEAM_DB.mdb")), 20000);
    QWidget window;
    auto* source = new DataControl(&window);
    auto* grid = new DataGrid(&window);
    // The grid gets a fixed geometry and no layout, so the number of visible rows follows from its
    // own size and not from neighbouring widgets.
    grid->setGeometry(0, 0, 400, 300);
    source->setDatabaseName(path);
    source->setRecordSource(QStringLiteral("PHONES"));
    grid->setDataSource(source);
    window.resize(400, 330);
    window.show();
    source->Refresh();
    // Grabbing paints the grid at once, which makes the visible cells ask for their data before
    // the count of rows read is checked.
    grid->grab();
    QCOMPARE(grid->model()->rowCount(), 20001);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("Name 1"));
    // Whole rows that fit, plus one for a row cut off at the bottom. A viewport 280 pixels high
    // with rows of 30 would give 9 + 1 = 10, and the check below would then allow 11 rows read.
    const int shown = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
    QVERIFY2(
        grid->gridModel()->rowsRead() <= shown + 1,
        qPrintable(
            QStringLiteral("read %1 rows for a screen of %2").arg(grid->gridModel()->rowsRead()).arg(shown)));

    grid->scrollToBottom();
    grid->grab();
    QCOMPARE(grid->model()->index(19999, 1).data().toString(), QStringLiteral("01234 020000"));
    // The count runs on from the first screen, so two screens are allowed for: with 10 rows shown
    // the limit is 22. Jumping to the end must not read the thousands of rows in between.
    QVERIFY(grid->gridModel()->rowsRead() <= 2 * shown + 2);
}

// Rows run from 0 to 3, where 3 is the blank row, and columns from 0 to 2. The first four cases
// push against an edge and expect to stay put; the last two show that the same keys do move inside
// the grid and onto the blank row.
void TestDataGrid::arrowsDoNotWrap_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("toColumn");
    QTest::newRow("right at the row's end") << 0 << 2 << int(Qt::Key_Right) << 0 << 2;
    QTest::newRow("left at the row's start") << 1 << 0 << int(Qt::Key_Left) << 1 << 0;
    QTest::newRow("up on the first row") << 0 << 1 << int(Qt::Key_Up) << 0 << 1;
    QTest::newRow("down on the blank row") << 3 << 1 << int(Qt::Key_Down) << 3 << 1;
    QTest::newRow("right within a row") << 1 << 0 << int(Qt::Key_Right) << 1 << 1;
    QTest::newRow("down onto the blank row") << 2 << 2 << int(Qt::Key_Down) << 3 << 2;
}

void TestDataGrid::arrowsDoNotWrap()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(int, toRow);
    QFETCH(int, toColumn);
    GridHost host(ThreePhones);
    host.grid->setCurrentIndex(host.grid->model()->index(row, column));
    QTest::keyClick(host.grid, Qt::Key(key));
    QCOMPARE(host.current().row(), toRow);
    QCOMPARE(host.current().column(), toColumn);
    QVERIFY(host.messages.messages.isEmpty());
}

// Moves are started from both sides. Each must raise Validate once and then Reposition once; an
// echo from the side that follows would add entries to the list and fail the comparison.
void TestDataGrid::gridAndSourceMoveTogether()
{
    GridHost host(ThreePhones);
    QStringList events;
    QObject::connect(host.source, &DataControl::Validate,
                     [&](int& action, int&) { events << QStringLiteral("Validate %1").arg(action); });
    QObject::connect(host.source, &DataControl::Reposition, [&] { events << QStringLiteral("Reposition"); });

    // A move begun in the grid reaches Validate with action 9, while the MoveFirst call further
    // down arrives with action 1, so a handler can tell the two apart.
    host.grid->setCurrentIndex(host.grid->model()->index(2, 1));
    QCOMPARE(host.rs()->AbsolutePosition(), 2);
    QCOMPARE(events, QStringList({QStringLiteral("Validate 9"), QStringLiteral("Reposition")}));
    QCOMPARE(host.grid->model()->headerData(2, Qt::Vertical).toString(), DataGridModel::CurrentMarker);

    events.clear();
    host.rs()->MoveFirst();
    QCOMPARE(host.current().row(), 0);
    // The source knows rows but not columns: when it moves, the grid changes row and keeps the
    // column the user was in.
    QCOMPARE(host.current().column(), 1);
    QCOMPARE(events, QStringList({QStringLiteral("Validate 1"), QStringLiteral("Reposition")}));

    // The blank row stands past the last row: the source has no current row there.
    host.grid->setCurrentIndex(host.grid->model()->index(3, 0));
    QVERIFY(host.rs()->Eof());
    QCOMPARE(host.rs()->AbsolutePosition(), -1);
}

// An edit lives in three stages: committing the editor changes what the grid shows and sets the
// editing marker, the file keeps the old value, and only the move to another row writes it.
void TestDataGrid::editsAreHeldUntilTheRowIsLeft()
{
    GridHost host(ThreePhones);
    host.grid->setCurrentIndex(host.grid->model()->index(1, 1));
    host.typeIntoCurrentCell(QStringLiteral("999"));
    QCOMPARE(host.cell(1, 1), QStringLiteral("999"));
    QCOMPARE(host.grid->model()->headerData(1, Qt::Vertical).toString(), DataGridModel::EditingMarker);
    QCOMPARE(test::readPhones(host.path)[1][1], QStringLiteral("222"));

    // Starts at -1 so that a Validate that does not fire fails the check as well. The handler is
    // connected after the typing, so the value it records comes from leaving the row, where 1 says
    // there are changes to save.
    int saveFlag = -1;
    QObject::connect(host.source, &DataControl::Validate, [&](int&, int& save) { saveFlag = save; });
    QTest::keyClick(host.grid, Qt::Key_Down);
    QCOMPARE(saveFlag, 1);
    QCOMPARE(host.rs()->AbsolutePosition(), 2);
    QCOMPARE(test::readPhones(host.path)[1],
             Phone({QStringLiteral("Beth"), QStringLiteral("999"), QStringLiteral("Work")}));
    QCOMPARE(host.cell(1, 1), QStringLiteral("999"));
    QCOMPARE(host.grid->model()->headerData(1, Qt::Vertical).toString(), QString());
}

// Covers a move that comes from outside the grid while an editor is open. Its text must be
// committed to the row being left before the source moves, or it would be lost or land in the next
// row.
void TestDataGrid::barMoveTakesTheOpenEditorsText()
{
    GridHost host(ThreePhones);
    host.grid->setCurrentIndex(host.grid->model()->index(0, 2));
    QTest::keyClick(host.grid, Qt::Key_F2);
    // The text is not selected by hand here. Expecting Away and not HomeAway relies on the editor
    // opening with its text selected.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Away"));
    // The bar's buttons take no focus, so the editor is still open when the source moves.
    QTest::mouseClick(host.source->nextButton(), Qt::LeftButton);
    QCOMPARE(host.rs()->AbsolutePosition(), 1);
    QCOMPARE(host.current().row(), 1);
    QCOMPARE(test::readPhones(host.path)[0][2], QStringLiteral("Away"));
    QCOMPARE(host.cell(0, 2), QStringLiteral("Away"));
    // The row moved to must be unchanged, which shows that the text was taken before the move and
    // not after it.
    QCOMPARE(test::readPhones(host.path)[1], ThreePhones[1]);
}

// Up is tried only with existing rows: in an empty list the new row is the first, so there is no
// row above to go to.
void TestDataGrid::typingOnBlankRowAddsARow_data()
{
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<int>("leaveKey");
    QTest::newRow("empty list, Down saves") << QList<Phone>() << int(Qt::Key_Down);
    QTest::newRow("rows, Up leaves the new row") << ThreePhones << int(Qt::Key_Up);
    QTest::newRow("rows, Down saves") << ThreePhones << int(Qt::Key_Down);
}

// With three rows the blank row is 3. After saving there are five model rows, the new record at 3
// and a fresh blank row at 4; Down ends on 4 and Up on 2.
void TestDataGrid::typingOnBlankRowAddsARow()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(int, leaveKey);
    GridHost host(rows);
    const int blank = int(rows.size());
    host.grid->setCurrentIndex(host.grid->model()->index(blank, 0));
    host.typeIntoCurrentCell(QStringLiteral("Dora"));
    // Text in the blank row puts the recordset into adding mode, and moving to another column of
    // that row must not end it. The file therefore still has its old number of rows after the
    // second cell is typed.
    QVERIFY(host.rs()->isAdding());
    QTest::keyClick(host.grid, Qt::Key_Right);
    host.typeIntoCurrentCell(QStringLiteral("444"));
    QCOMPARE(host.current().row(), blank);
    QCOMPARE(test::readPhones(host.path).size(), rows.size());

    QTest::keyClick(host.grid, Qt::Key(leaveKey));
    QList<Phone> expected = rows;
    // Nothing was typed into the third column, so the new record holds a null there. The text
    // compared with is how the file reader shows a null, which keeps it distinct from an empty
    // string.
    expected << Phone{QStringLiteral("Dora"), QStringLiteral("444"), QStringLiteral("<null>")};
    QCOMPARE(test::readPhones(host.path), expected);
    QCOMPARE(host.grid->model()->rowCount(), blank + 2);
    QCOMPARE(host.cell(blank, 0), QStringLiteral("Dora"));
    QVERIFY(host.grid->model()->index(blank + 1, 0).data().isNull());
    QVERIFY(host.messages.messages.isEmpty());
    if (leaveKey == Qt::Key_Down) // saved, and on to the next blank row
        QCOMPARE(host.current().row(), blank + 1);
    else
        QCOMPARE(host.current().row(), blank - 1);
}

// Opening the editor on the blank row starts an addition before any key is typed. Escape has to
// cancel it, since otherwise leaving the row afterwards would save an empty record.
void TestDataGrid::blankRowEditorLeftEmptyAddsNothing()
{
    GridHost host(ThreePhones);
    host.grid->setCurrentIndex(host.grid->model()->index(3, 0));
    QTest::keyClick(host.grid, Qt::Key_F2);
    QVERIFY(host.rs()->isAdding());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!host.rs()->isAdding());
    QTest::keyClick(host.grid, Qt::Key_Up);
    QCOMPARE(test::readPhones(host.path), ThreePhones);
    QCOMPARE(host.grid->model()->rowCount(), 4);
}

// After deleting row 1 of 0 to 2, the old row 2 slides into place and position 1 is current again.
// After deleting row 2 nothing follows, so the current row falls back to 1.
void TestDataGrid::deleteKey_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("namesLeft");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("middle row: its follower is current")
        << 1 << QStringList{QStringLiteral("Alan"), QStringLiteral("Carl")} << 1;
    QTest::newRow("last row: the new last row is current")
        << 2 << QStringList{QStringLiteral("Alan"), QStringLiteral("Beth")} << 1;
    QTest::newRow("blank row: nothing")
        << 3 << QStringList{QStringLiteral("Alan"), QStringLiteral("Beth"), QStringLiteral("Carl")} << 3;
}

void TestDataGrid::deleteKey()
{
    QFETCH(int, row);
    QFETCH(QStringList, namesLeft);
    QFETCH(int, currentAfter);
    GridHost host(ThreePhones);
    // The row selected whole by its record selector.
    host.grid->setCurrentIndex(host.grid->model()->index(row, 0));
    host.clickSelector(row);
    QTest::keyClick(host.grid, Qt::Key_Delete);
    QStringList names;
    for (const Phone& p : test::readPhones(host.path))
        names << p[0];
    QCOMPARE(names, namesLeft);
    // The blank row stays below whatever is left: two names give three model rows, and the
    // blank-row case keeps its four.
    QCOMPARE(host.grid->model()->rowCount(), namesLeft.size() + 1);
    QCOMPARE(host.current().row(), currentAfter);
    // On the blank row there is no record to compare, as the current row 3 equals the number of
    // names left.
    if (currentAfter < namesLeft.size()) {
        QCOMPARE(host.rs()->AbsolutePosition(), currentAfter);
        QCOMPARE(host.cell(currentAfter, 0), namesLeft[currentAfter]);
    }
    QVERIFY(host.messages.messages.isEmpty());
    // The blank-row case deleted nothing, so the check of a second Delete applies only to the
    // other two.
    if (namesLeft.size() == ThreePhones.size())
        return;
    // The row that takes the deleted one's place is not selected whole: a second Delete
    // deletes nothing more.
    QVERIFY(!host.grid->isCurrentRowSelected());
    QTest::keyClick(host.grid, Qt::Key_Delete);
    QCOMPARE(test::readPhones(host.path).size(), namesLeft.size());
}

void TestDataGrid::deleteKeyInACellEditsItsText_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("first row") << 0 << 0;
    QTest::newRow("middle row, last column") << 1 << 2;
    QTest::newRow("last row") << 2 << 1;
}

// Delete has two meanings, decided by whether the row is selected whole: there it removes the
// record, but on a single current cell it only clears the text in an editor. This follows the
// second meaning through cancel, edit and save.
void TestDataGrid::deleteKeyInACellEditsItsText()
{
    QFETCH(int, row);
    QFETCH(int, column);
    GridHost host(ThreePhones);
    const QString before = host.cell(row, column);
    host.grid->setCurrentIndex(host.grid->model()->index(row, column));
    // On a cell that is merely current, Delete opens its editor and takes the text away,
    // as typing over it would; the entry stays.
    QTest::keyClick(host.grid, Qt::Key_Delete);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    QCOMPARE(test::readPhones(host.path), ThreePhones);
    QCOMPARE(host.grid->model()->rowCount(), 4);
    // Escape gives the text back.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(host.cell(row, column), before);
    // In the editor, Delete takes the character after the caret, as in any editor.
    QTest::keyClick(host.grid, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setCursorPosition(1);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    // The caret stands after the first character, so Delete removes the second one: Alan becomes
    // Aan, Work becomes Wrk and 333 becomes 33.
    const QString edited = before.left(1) + before.mid(2);
    QCOMPARE(host.cell(row, column), edited);
    QCOMPARE(test::readPhones(host.path), ThreePhones);
    // Leaving the row saves the edit into that entry alone.
    QTest::keyClick(host.grid, row == 0 ? Qt::Key_Down : Qt::Key_Up);
    QList<Phone> expected = ThreePhones;
    expected[row][column] = edited;
    QCOMPARE(test::readPhones(host.path), expected);
    QVERIFY(host.messages.messages.isEmpty());
}

void TestDataGrid::recordSelectorSelectsItsRow()
{
    GridHost host(ThreePhones);
    // The focus is put elsewhere first; otherwise the later check that the grid has the keyboard
    // would pass without the click having done anything.
    host.next->setFocus();
    host.clickSelector(2);
    // The row is current, in the grid and in the record source, selected whole, and the
    // grid has the keyboard for the Delete that may follow.
    QCOMPARE(host.current().row(), 2);
    QCOMPARE(host.rs()->AbsolutePosition(), 2);
    QVERIFY(host.grid->isCurrentRowSelected());
    // One selected index for each of the three columns, so the selection is this row and no other.
    QCOMPARE(host.grid->selectionModel()->selectedIndexes().size(), 3);
    QCOMPARE(QApplication::focusWidget(), host.grid);
    // A move by arrow goes back to a single cell.
    QTest::keyClick(host.grid, Qt::Key_Up);
    QCOMPARE(host.current().row(), 1);
    QVERIFY(!host.grid->isCurrentRowSelected());
    // With a single cell current again, Delete opens the editor and removes no record. Escape
    // closes it, and the file must still hold its three rows.
    QTest::keyClick(host.grid, Qt::Key_Delete);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(test::readPhones(host.path), ThreePhones);
}

// When the wanted widths exceed the room, the widest columns are cut to a common width. Wanted
// 150, 90 and 200 in 350 leaves 260 for the two wide ones, so 130 each; with 351 the odd pixel
// goes to the first. A least width wins over the common one: in 350, the third column keeps 200
// and the 50 is untouched, which leaves 100 for the first.
void TestDataGrid::columnWidths_data()
{
    QTest::addColumn<QList<int>>("wanted");
    QTest::addColumn<QList<int>>("least");
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("all fit: as wanted")
        << QList<int>{100, 80, 120} << QList<int>{40, 60, 60} << 360 << QList<int>{100, 80, 120};
    QTest::newRow("the widest made narrower alike")
        << QList<int>{150, 90, 200} << QList<int>{40, 60, 60} << 350 << QList<int>{130, 90, 130};
    QTest::newRow("an odd pixel to the first cut")
        << QList<int>{150, 90, 200} << QList<int>{40, 60, 60} << 351 << QList<int>{131, 90, 130};
    QTest::newRow("never narrower than the heading")
        << QList<int>{300, 50, 300} << QList<int>{40, 50, 200} << 350 << QList<int>{100, 50, 200};
    // The least widths add up to 400 in a room of 300. They are still honoured, so the result may
    // be wider than the room.
    QTest::newRow("the headings alone too wide: they scroll")
        << QList<int>{300, 300} << QList<int>{200, 200} << 300 << QList<int>{200, 200};
    QTest::newRow("no columns") << QList<int>{} << QList<int>{} << 300 << QList<int>{};
}

// Calls the width calculation directly with plain numbers, so the results depend on no font, style
// or window size.
void TestDataGrid::columnWidths()
{
    QFETCH(QList<int>, wanted);
    QFETCH(QList<int>, least);
    QFETCH(int, room);
    QFETCH(QList<int>, widths);
    QCOMPARE(bound::fittedColumnWidths(wanted, least, room), widths);
}

void TestDataGrid::dividersCanBeDragged()
{
    GridHost host(ThreePhones);
    QHeaderView* header = host.grid->horizontalHeader();
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    // As the grid opens, the columns are as wide as their contents, the last taking the rest.
    const int name = header->sectionSize(0);
    const int number = header->sectionSize(1);
    QVERIFY(name >= header->sectionSizeHint(0));
    QVERIFY(number >= header->sectionSizeHint(1));
    QCOMPARE(name + number + header->sectionSize(2), host.grid->viewport()->width());

    // The user drags the divider after NAME 80 pixels to the right.
    const int divider = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider, y));
    // The drag goes in two steps, as a real one does, and the final width must reflect the whole
    // distance from the press: 40 and then 80 pixels, not their sum.
    QTest::mouseMove(header->viewport(), QPoint(divider + 40, y));
    QTest::mouseMove(header->viewport(), QPoint(divider + 80, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 80, y));
    QCOMPARE(header->sectionSize(0), name + 80);
    QCOMPARE(header->sectionSize(1), number);

    // The user's widths stay when the grid is made wider and when its rows are read again.
    host.window.resize(600, 300);
    QCoreApplication::processEvents();
    QCOMPARE(header->sectionSize(0), name + 80);
    host.source->Refresh();
    QCOMPARE(header->sectionSize(0), name + 80);
    QCOMPARE(header->sectionSize(1), number);
}

void TestDataGrid::narrowCellShowsItsTextOnHover_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("tip");
    QTest::newRow("fits: no tip") << QStringLiteral("Club") << false;
    QTest::newRow("cut short") << QStringLiteral(
                                      "Ask for Jo at the ticket office, not before ten on a weekday")
                               << true;
    // A line break asks for a tip even though the text is short, because a wide column alone does
    // not count as showing it.
    QTest::newRow("more than one line") << QStringLiteral("Pub\r\nafter six") << true;
    QTest::newRow("markup shown as typed")
        << QStringLiteral("<b>Jo</b> & sons, 14 Long Road, Leeds LS1 4AB; ring twice, then wait by the gate")
        << true;
}

void TestDataGrid::narrowCellShowsItsTextOnHover()
{
    QFETCH(QString, contact);
    QFETCH(bool, tip);
    GridHost host({{QStringLiteral("Alan"), QStringLiteral("111"), contact}});
    const QModelIndex cell = host.grid->model()->index(0, 2);
    // The tip text is the stored value unchanged, line break and markup included. An empty string
    // means that no tip is wanted.
    QCOMPARE(host.grid->cellToolTip(cell), tip ? contact : QString());

    const QPoint at = host.grid->visualRect(cell).center();
    // The help event is sent straight to the viewport, so the test need not wait for the hover
    // delay or move the real pointer.
    QHelpEvent hover(QEvent::ToolTip, at, host.grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(host.grid->viewport(), &hover);
    if (tip) {
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        // The tip is read back as HTML and turned into plain text. Markup passed on unescaped
        // would lose its tags here, so equality shows that the user sees exactly what was typed.
        // Line ends are normalised because the document returns a single newline.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), QString(contact).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } else {
        QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
    }
    // Tool tips are shared by the whole application, so this one is hidden before the next data
    // row checks that none is visible.
    QToolTip::hideText();

    // Given room, a one-line text needs no tip: the other columns narrowed, the window widened.
    if (!contact.contains(QLatin1Char('\n'))) {
        host.grid->horizontalHeader()->resizeSection(0, 30);
        host.grid->horizontalHeader()->resizeSection(1, 30);
        host.window.resize(1000, 300);
        QCoreApplication::processEvents();
        QCOMPARE(host.grid->cellToolTip(cell), QString());
    }
}

void TestDataGrid::tabLeavesTheGrid_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("from a cell") << false;
    QTest::newRow("from the open editor") << true;
}

// Tab must move the focus to the next widget and leave the current cell where it was, both from
// the grid itself and from an open editor. In the second case the key goes to the editor, which
// has the focus.
void TestDataGrid::tabLeavesTheGrid()
{
    QFETCH(bool, editing);
    GridHost host(ThreePhones);
    host.grid->setCurrentIndex(host.grid->model()->index(0, 0));
    QWidget* target = host.grid;
    if (editing) {
        QTest::keyClick(host.grid, Qt::Key_F2);
        target = QApplication::focusWidget();
        QTest::keyClicks(target, QStringLiteral("x"));
    }
    QTest::keyClick(target, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), host.next);
    QCOMPARE(host.current(), host.grid->model()->index(0, 0));
    if (editing) // what was typed is kept for the row, not lost
        QCOMPARE(host.cell(0, 0), QStringLiteral("x"));
}

void TestDataGrid::settings()
{
    GridHost host(ThreePhones);
    // With this on, the view would use Tab to step between cells and the focus would stay in the
    // grid.
    QVERIFY(!host.grid->tabKeyNavigation());
    QCOMPARE(host.grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(host.grid->verticalHeader()->isVisible());
    QCOMPARE(host.grid->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(host.grid->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(host.grid->showGrid());
    QVERIFY(host.grid->styleSheet().contains(QStringLiteral("gridline-color: darkgray")));
    // The triggers are a set of flags, so only the one that lets typing open an editor is tested
    // and others may be set too.
    QVERIFY(host.grid->editTriggers() & QAbstractItemView::AnyKeyPressed);
    QCOMPARE(host.grid->font().pointSizeF(), 8.25);
}

// A move repaints the record selectors of the rows whose marker changes, and no more:
// a header change over every row had the header visit all of them, and any header
// change has the view lay out its rows again, on every move of a list of a million.
void TestDataGrid::markersSignalOnlyTheRowsThatChange()
{
    GridHost host({}, 20000);
    QAbstractItemModel* m = host.grid->model();
    // Both spies are created after the host has loaded and settled on its first row, so they
    // record only what the later keys cause.
    QSignalSpy headerChanges(m, &QAbstractItemModel::headerDataChanged);
    QSignalSpy spy(host.grid->gridModel(), &DataGridModel::markerChanged);
    // Returns the rows signalled since the last call, sorted and without repeats, and empties the
    // spy so that each step is judged alone. Repeats and order do not matter here; a row too many
    // or too few does.
    const auto rowsSignalled = [&] {
        QList<int> rows;
        for (const QList<QVariant>& call : std::as_const(spy))
            if (!rows.contains(call[0].toInt()))
                rows << call[0].toInt();
        spy.clear();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    QTest::keyClick(host.grid, Qt::Key_Down);
    QCOMPARE(host.rs()->AbsolutePosition(), 1);
    QCOMPARE(rowsSignalled(), (QList<int>{0, 1}));
    // Ctrl+End goes to the blank row after the last, past the end of the rows, by way
    // of the last row.
    QTest::keyClick(host.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(host.current().row(), 20000);
    QVERIFY(host.rs()->Eof());
    // Row 1 loses its marker, 19999 becomes current for a moment on the way, and 20000 ends as
    // current. The thousands of rows passed over must not appear.
    QCOMPARE(rowsSignalled(), (QList<int>{1, 19999, 20000}));
    QTest::keyClick(host.grid, Qt::Key_Up);
    QCOMPARE(host.rs()->AbsolutePosition(), 19999);
    QCOMPARE(rowsSignalled(), (QList<int>{19999, 20000}));
    QCOMPARE(m->headerData(19999, Qt::Vertical).toString(), DataGridModel::CurrentMarker);
    QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QString());
    // Typing marks the row as being edited; saving it marks it current again.
    host.typeIntoCurrentCell(QStringLiteral("Zed"));
    QCOMPARE(m->headerData(19999, Qt::Vertical).toString(), DataGridModel::EditingMarker);
    QCOMPARE(rowsSignalled(), (QList<int>{19999}));
    // Saves the edit without a move, so the same row goes from the editing marker back to the
    // current one and is the only row signalled.
    host.source->UpdateRecord();
    QCOMPARE(m->headerData(19999, Qt::Vertical).toString(), DataGridModel::CurrentMarker);
    QCOMPARE(rowsSignalled(), (QList<int>{19999}));
    QCOMPARE(m->headerData(20000, Qt::Vertical).toString(), DataGridModel::AddRowMarker);
    QCOMPARE(headerChanges.count(), 0);
}

// Another program locks the file while the list is open: the rows not yet read cannot
// be, and the user hears so once, after one wait, and sees it in the grid.
void TestDataGrid::lockedFileIsReportedOnceAndShown()
{
    // The short timeout keeps the waits on the lock brief. The grab that follows paints the first
    // screen, so those rows have been read before the file is locked.
    GridHost host({}, 5000, std::chrono::milliseconds(50));
    host.grid->grab();
    QCOMPARE(host.cell(0, 0), QStringLiteral("Name 1"));
    // Another program holds the file locked.
    Database other = Database::open(host.path);
    // The lock is held by a second connection until the ROLLBACK near the end, so every attempt to
    // read in between meets a busy file.
    other.exec("BEGIN EXCLUSIVE");

    QTest::keyClick(host.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(host.current().row(), 5000);
    for (int i = 0; i < 3; ++i) { // every visible cell asks, and asks again at each paint
        host.grid->grab();
        QCoreApplication::processEvents();
    }
    QCOMPARE(host.messages.messages.size(), 1);
    QVERIFY2(host.messages.messages[0].contains(QLatin1String("busy")),
             qPrintable(host.messages.messages[0]));
    QVERIFY(host.messages.messages[0].contains(QDir::toNativeSeparators(host.path)));
    // One wait over several paints shows that the failure is remembered. If each cell tried again,
    // every paint would stall for the timeout and could report again.
    QCOMPARE(host.rs()->database().busyWaits(), 1);
    QVERIFY(host.grid->gridModel()->readFailure().contains(QLatin1String("busy")));
    QCOMPARE(host.grid->model()->rowCount(), 5001);      // not an empty list
    QCOMPARE(host.cell(0, 0), QStringLiteral("Name 1")); // what was read still shows

    // Reopened while still locked (the user's next action): one wait, one message, and
    // the grid still says why.
    try {
        // Refresh reports a file it cannot open by throwing, and shows no message itself. The
        // handler passes the error to the source, which brings the message count from one to two.
        host.source->Refresh();
        QFAIL("opened a locked file");
    } catch (const DataError& e) {
        host.source->raiseError(e); // as the window's load does
    }
    QCOMPARE(host.messages.messages.size(), 2);
    QVERIFY(host.grid->gridModel()->readFailure().contains(QLatin1String("busy")));

    other.exec("ROLLBACK");
    // With the lock gone, a Refresh that succeeds must clear the remembered failure and read the
    // last rows: index 4999 is the 5000th record. The message count stays at two.
    host.source->Refresh();
    host.grid->grab();
    QVERIFY(host.grid->gridModel()->readFailure().isEmpty());
    QCOMPARE(host.cell(4999, 0), QStringLiteral("Name 5000"));
    QCOMPARE(host.messages.messages.size(), 2);
}

// The test class is declared in a source file and not in a header, so the generated meta-object
// code has to be included below it; without that, the Q_OBJECT class would not link.
TNV_TEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
