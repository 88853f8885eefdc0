/*
 * Opens the phone list window on a file in a temporary folder, works it with simulated clicks and
 * keys, and compares what the window shows with what the file holds. PhonesWindow owns the folder,
 * the window and the catcher of its messages, and readPhones gives the file's side without going
 * through the window's connection. Where a test needs the message boxes themselves, ShownBoxes
 * takes the hooks away for a while and answers each box as it appears. The mouse pointer is state
 * shared by the whole program, so init() resets it before each run and many tests end by checking
 * that it is back to the default.
 */
#include "TeamFiles.h"
#include "TestSupport.h"

#include "bound/DataGrid.h"
#include "data/Database.h"
#include "data/RecordSource.h"
#include "data/TeamDatabase.h"
#include "forms/Screen.h"
#include "phones/frmNumbers.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace tnv;
using namespace tnv::phones;
using tnv::test::Phone;

namespace {

// In the grid these are rows 0 to 2 and row 3 is the blank row for a new entry. The counter in the
// caption starts at 1, so Beth is grid row 1 and "Record: 2". Expected values throughout the tests
// rely on this order.
const QList<Phone> ThreePhones = {{QStringLiteral("Alan"), QStringLiteral("111"), QStringLiteral("Home")},
                                  {QStringLiteral("Beth"), QStringLiteral("222"), QStringLiteral("Work")},
                                  {QStringLiteral("Carl"), QStringLiteral("333"), QStringLiteral("Club")}};

QList<Phone> onePhone()
{
    return {ThreePhones[0]};
}

// The phone list window open on a file of its own, as the clock's menu opens it.
struct PhonesWindow
{
    // The lambda holds rows by reference, which is sound because the constructor it is passed to
    // calls it before returning.
    explicit PhonesWindow(const QList<Phone>& rows)
        : PhonesWindow(std::function<QString(const QString&)>(
              [&](const QString& folder) { return test::makePhonesFile(folder, rows); }))
    {
    }
    // makeFile gets the temporary folder and returns the path the window is to use. It may leave
    // no file at that path, or a broken one, to test the opening errors. With show false the
    // window stays hidden until the test calls open(), which leaves time to check its state or
    // change the file first.
    explicit PhonesWindow(const std::function<QString(const QString&)>& makeFile, bool show = true)
    {
        path = makeFile(dir.path());
        form = new frmNumbers(path);
        if (show)
            open();
    }
    ~PhonesWindow()
    {
        // The window may already have closed and been deleted by the test, in which case form is
        // null. Otherwise it is unloaded and deleted here, before the members go, so the temporary
        // folder and its file still exist while the window lets go of them.
        if (form) {
            form->Unload();
            delete form.data();
        }
    }

    void open()
    {
        form->Show();
        // A window that doesn't become active gives a warning and no failure. Tests that send keys
        // to the focus widget are then likely to fail further on, and the warning in the log
        // explains why.
        if (!QTest::qWaitForWindowActive(form))
            qWarning("the phone list did not become active");
    }

    data::Recordset* rs() const { return form->datPrimaryRS->recordset(); }
    bound::DataGrid* grid() const { return form->grdDataGrid; }
    QString caption() const { return form->datPrimaryRS->Caption(); }
    QString cell(int row, int column) const { return grid()->model()->index(row, column).data().toString(); }
    // This is -1 when the grid has no current cell.
    int gridRow() const { return grid()->currentIndex().row(); }
    void gridTo(int row, int column = 0) { grid()->setCurrentIndex(grid()->model()->index(row, column)); }
    void click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents(); // Add's queued Down, the editor's queued commit
    }

    // Opens the floating editor on the grid's current cell, types, and commits with Enter.
    void type(const QString& text)
    {
        // The text reaches the grid's row but not the file; saving takes Update, leaving the row
        // or closing. QVERIFY in a helper returns from the helper alone, so if no editor opens the
        // failure is recorded and the calling test still goes on.
        QTest::keyClick(grid(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // With the old text selected, the typed text replaces it and isn't added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Delivers the editor's queued commit, so that the cell holds the text when type()
        // returns.
        QCoreApplication::sendPostedEvents();
    }
    void typeRow(const Phone& p)
    {
        // Typing starts at the grid's current cell, so the caller must have the row's first column
        // current. Each Right key is sent after the editor has closed and moves the grid one
        // column on.
        type(p[0]);
        QTest::keyClick(grid(), Qt::Key_Right);
        type(p[1]);
        QTest::keyClick(grid(), Qt::Key_Right);
        type(p[2]);
    }

    bool closed()
    {
        // Deletes asked for with deleteLater() are carried out here, not left for a later event
        // loop. The window can therefore be gone after this call, and form may be used again only
        // if it returned false.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
    }

    test::MessageCatcher messages; // first, so it outlives the window
    QTemporaryDir dir;
    QString path;
    // Turns null by itself when the window is deleted, which is what closed() and the destructor
    // test.
    QPointer<frmNumbers> form;
};

// The boxes the program really shows, each answered once it is up: a message with OK,
// the closing question with "Go back".
struct ShownBoxes
{
    // Installing an empty hook returns the one that was there, and both are kept for the
    // destructor to put back. The watcher goes in last, when texts has already been constructed,
    // since it writes to texts from the moment a box appears.
    ShownBoxes()
        : previousHook(setMsgBoxHook({})), previousAsk(setAskHook({})),
          previousWatcher(setMsgBoxWatcher([this](QMessageBox& box) {
              texts << box.text();
              // One button is pressed per box: the one that goes back, or the sole button of a
              // plain message. The return matters because the click may end the box. A box with
              // several buttons and none of them "Go back" is recorded but not answered.
              for (QAbstractButton* b : box.buttons())
                  if (b->text() == GoBackCaption || box.buttons().size() == 1) {
                      b->click();
                      return;
                  }
          }))
    {
    }
    ~ShownBoxes()
    {
        setMsgBoxWatcher(std::move(previousWatcher));
        setAskHook(std::move(previousAsk));
        setMsgBoxHook(std::move(previousHook));
    }
    // The watcher keeps a pointer to this object, so a copy would leave it writing to the wrong
    // one, and the hooks would be put back twice.
    ShownBoxes(const ShownBoxes&) = delete;
    ShownBoxes& operator=(const ShownBoxes&) = delete;

    QStringList texts;
    MsgBoxHook previousHook;
    AskHook previousAsk;
    MsgBoxWatcher previousWatcher;
};

// The user's next look at the screen: the grid paints the rows (a read that fails is
// told after the paint) and the program's queued work runs.
void lookAt(QWidget* grid)
{
    // repaint() paints at once, where update() would only queue it. A scroll area draws its
    // contents on the viewport, a separate widget, so that is repainted too. Posted events follow
    // the paint, because a failed read queues its message while painting.
    grid->repaint();
    if (auto* view = qobject_cast<QAbstractScrollArea*>(grid))
        view->viewport()->repaint();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// QtTest fills a table from each slot ending in _data and then runs the slot of the same name once
// per row, fetching columns by name. A slot without a table runs once. Each run makes its own
// window and file, so the order of the tests doesn't matter.
class TestFrmNumbers : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each table row as well, so an hourglass left up by a failed test can't spoil the
    // next.
    void init() { Screen::setMousePointer(Screen::Default); }

    void layoutAsDesigned();
    void buttons_data();
    void buttons();
    void everyControlWhole();
    void columnsFitTheirContents();
    void accessKeys_data();
    void accessKeys();
    void counter_data();
    void counter();
    void gridHeightRule_data();
    void gridHeightRule();
    void resizeSetsGridHeight_data();
    void resizeSetsGridHeight();
    void validatePointer_data();
    void validatePointer();
    void deleteRow_data();
    void deleteRow();
    void withoutCurrentRowNothingIsWritten_data();
    void withoutCurrentRowNothingIsWritten();
    void updateStaysOnItsRow();
    void addLandsOnBlankRow_data();
    void addLandsOnBlankRow();
    void typedEntryIsSaved_data();
    void typedEntryIsSaved();
    void refusedValueStaysInGrid_data();
    void refusedValueStaysInGrid();
    void openErrorIsOneMessage_data();
    void openErrorIsOneMessage();
    void closingAlwaysCloses_data();
    void closingAlwaysCloses();
    void closingPutsThePointerBack_data();
    void closingPutsThePointerBack();
    void closingWithRefusedEditAsks_data();
    void closingWithRefusedEditAsks();
    void closingAfterPuttingTheEditRightSaves();
    void storedPathIsTheBuildSetting();
    void addAfterTypingOnTheBlankRowKeepsTheEntry();
    void untouchedEntryKeepsItsBytes();
    void anotherProgramsChangeIsNotOverwritten_data();
    void anotherProgramsChangeIsNotOverwritten();
    void deletingWhatAnotherProgramChanged_data();
    void deletingWhatAnotherProgramChanged();
    void everyRefusalIsSaid_data();
    void everyRefusalIsSaid();
    void fileChangedUnderTheWindowIsNamed_data();
    void fileChangedUnderTheWindowIsNamed();
    void eachRefusalIsSaidOnce_data();
    void eachRefusalIsSaidOnce();
    void deletingWhatAnotherProgramDeleted_data();
    void deletingWhatAnotherProgramDeleted();
};

void TestFrmNumbers::layoutAsDesigned()
{
    // Left hidden at first: the caption is a single blank before the window opens and becomes the
    // record counter afterwards, so the designed caption can be checked only now.
    PhonesWindow w(std::function<QString(const QString&)>(
                       [](const QString& f) { return test::makePhonesFile(f, ThreePhones); }),
                   false);
    QCOMPARE(w.form->objectName(), QStringLiteral("frmNumbers"));
    QCOMPARE(w.form->windowTitle(), QStringLiteral("PHONES"));
    QCOMPARE(w.form->size(), QSize(368, 283)); // 5520 x 4245 twips
    QCOMPARE(w.caption(), QStringLiteral(" "));
    QCOMPARE(w.form->datPrimaryRS->DatabaseName(), w.path);
    QCOMPARE(w.form->datPrimaryRS->RecordSource(),
             QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]"));
    // The window's query names the phone table's fields, in the table's order.
    const auto source = data::parseRecordSource(w.form->datPrimaryRS->RecordSource());
    QVERIFY(source);
    QCOMPARE(source->table, data::phonesLayout().name);
    QCOMPARE(source->fields, data::phonesLayout().fields);
    w.open();

    // From the bottom up, the record bar takes 260 to 282 and the button strip 240 to 259. The
    // grid takes 0 to 237, which leaves a band two pixels high above the strip, 30 twips at 15
    // twips a pixel.
    QCOMPARE(w.form->datPrimaryRS->geometry(), QRect(0, 260, 368, 23));
    QCOMPARE(w.form->picButtons->geometry(), QRect(0, 240, 368, 20));
    QCOMPARE(w.form->grdDataGrid->geometry(), QRect(0, 0, 368, 238));
    QCOMPARE(QApplication::focusWidget(), w.grid());

    // Red behind the 30-twip band under the grid and in the strip between the buttons.
    const QImage shot = w.form->grab().toImage();
    // Row 239 lies in the band between the grid, which ends at 237, and the strip, which starts at
    // 240. In the strip, x 90 falls between the Add button, which ends at 84, and the Delete
    // button, which starts at 96.
    QCOMPARE(shot.pixelColor(10, 239), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(90, 250), QColor(Qt::red));

    // Tab order: the grid, then the four buttons.
    QStringList order;
    // Each Tab goes to whichever widget has the focus at that moment, starting from the grid. The
    // first Tab must therefore leave the grid and not move to its next cell.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, QStringList({QStringLiteral("cmdAdd"), QStringLiteral("cmdDelete"),
                                 QStringLiteral("cmdUpdate"), QStringLiteral("cmdClose")}));
}

void TestFrmNumbers::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("left"); // pixels: twips / 15
    QTest::addColumn<int>("width");
    // The columns are in the strip's own coordinates. Close starts at 284 and is 84 wide, one less
    // than the others, so it ends exactly at the window's width of 368.
    QTest::newRow("cmdAdd") << QStringLiteral("cmdAdd") << QStringLiteral("&Add") << 0 << 85;
    QTest::newRow("cmdDelete") << QStringLiteral("cmdDelete") << QStringLiteral("&Delete") << 96 << 85;
    QTest::newRow("cmdUpdate") << QStringLiteral("cmdUpdate") << QStringLiteral("&Update") << 188 << 85;
    // Laid out a pixel past the strip's right edge: kept whole inside it.
    QTest::newRow("cmdClose") << QStringLiteral("cmdClose") << QStringLiteral("&Close") << 284 << 84;
}

void TestFrmNumbers::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, left);
    QFETCH(int, width);
    PhonesWindow w(ThreePhones);
    auto* button = w.form->picButtons->findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->geometry(), QRect(left, 0, width, 20));
}

// No control is cut by the edge of what holds it, the window's or the strip's.
void TestFrmNumbers::everyControlWhole()
{
    PhonesWindow w(ThreePhones);
    // findChildren goes down through all levels, so the inner widgets of the grid and the bar are
    // checked too. Hidden widgets are passed over, and so are windows of their own, whose geometry
    // is in screen coordinates. For the rest, geometry() is relative to the parent and can be
    // compared with the parent's rect().
    for (QWidget* control : w.form->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->isWindow() || !control->parentWidget())
            continue;
        QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
                 qPrintable(
                     QStringLiteral("%1 (%2) at %3,%4 %5x%6 in %7x%8")
                         .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()))
                         .arg(control->x())
                         .arg(control->y())
                         .arg(control->width())
                         .arg(control->height())
                         .arg(control->parentWidget()->width())
                         .arg(control->parentWidget()->height())));
    }
}

// The columns are as wide as their contents want, within the grid: a short number column
// gives its room to the names and contacts.
void TestFrmNumbers::columnsFitTheirContents()
{
    // The first row has a long name and a very long contact but a short number, so equal column
    // widths would cut the name. The second row is short, which shows that the widest entry
    // decides.
    PhonesWindow w({{QStringLiteral("Ground (clubhouse bar)"), QStringLiteral("01632 960 305"),
                     QStringLiteral("Dave Priestley (Tuesdays and Thursdays after six)")},
                    {QStringLiteral("Taxi"), QStringLiteral("999"), QStringLiteral("Valley Cars")}});
    QHeaderView* header = w.grid()->horizontalHeader();
    const QFontMetrics metrics(w.grid()->font());
    const int room = w.grid()->viewport()->width();
    // The name and the number are shown whole, the contact takes the rest of the grid.
    for (int column : {0, 1}) {
        const QString text = w.cell(0, column);
        QVERIFY2(header->sectionSize(column) >= metrics.horizontalAdvance(text) + 4,
                 qPrintable(QStringLiteral("%1 in %2 pixels").arg(text).arg(header->sectionSize(column))));
        // An empty tooltip means that the grid regards the text as fully visible. The contact,
        // which doesn't fit, is the opposite case below: its tooltip gives the whole text.
        QVERIFY(w.grid()->cellToolTip(w.grid()->model()->index(0, column)).isEmpty());
    }
    QVERIFY(header->sectionSize(1) < header->sectionSize(0));
    // The three widths add up to exactly the viewport, so there is neither a gap on the right nor
    // a need to scroll sideways.
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), room);
    QCOMPARE(w.grid()->cellToolTip(w.grid()->model()->index(0, 2)), w.cell(0, 2));
}

void TestFrmNumbers::accessKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("Alt+A") << int(Qt::Key_A) << QStringLiteral("cmdAdd");
    QTest::newRow("Alt+D") << int(Qt::Key_D) << QStringLiteral("cmdDelete");
    QTest::newRow("Alt+U") << int(Qt::Key_U) << QStringLiteral("cmdUpdate");
    QTest::newRow("Alt+C") << int(Qt::Key_C) << QStringLiteral("cmdClose");
}

void TestFrmNumbers::accessKeys()
{
    QFETCH(int, key);
    QFETCH(QString, button);
    PhonesWindow w(ThreePhones);
    // The spy counts the button's click and nothing else. What the click then does to the rows or
    // the window is left to the other tests.
    QSignalSpy clicked(w.form->findChild<QPushButton*>(button), &QPushButton::clicked);
    QTest::keyClick(w.form, Qt::Key(key), Qt::AltModifier);
    QTRY_COMPARE(clicked.size(), 1); // an access key presses the button visibly, then clicks
}

void TestFrmNumbers::counter_data()
{
    // The move column is a small script of words separated by blanks. "next" presses the bar's
    // next button, and "grid" with a number makes that row current, counted from 0. So "grid 2"
    // ends at "Record: 3", and "grid 3" is the blank row below three entries, where the counter
    // shows 0.
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("caption");
    QTest::newRow("open on the first row") << ThreePhones << QString() << QStringLiteral("Record: 1");
    QTest::newRow("bar's next button twice")
        << ThreePhones << QStringLiteral("next next") << QStringLiteral("Record: 3");
    QTest::newRow("third row in the grid")
        << ThreePhones << QStringLiteral("grid 2") << QStringLiteral("Record: 3");
    QTest::newRow("blank row: no current row")
        << ThreePhones << QStringLiteral("grid 3") << QStringLiteral("Record: 0");
    QTest::newRow("empty list") << QList<Phone>() << QString() << QStringLiteral("Record: 0");
}

void TestFrmNumbers::counter()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(QString, move);
    QFETCH(QString, caption);
    PhonesWindow w(rows);
    const QStringList steps = move.split(u' ', Qt::SkipEmptyParts);
    // "grid" takes the following word as its row, and the extra ++i steps over that word so that
    // it isn't read as a step of its own.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i] == QLatin1String("next"))
            QTest::mouseClick(w.form->datPrimaryRS->nextButton(), Qt::LeftButton);
        else if (steps[i] == QLatin1String("grid"))
            w.gridTo(steps[++i].toInt());
    }
    QCOMPARE(w.caption(), caption);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
}

void TestFrmNumbers::gridHeightRule_data()
{
    QTest::addColumn<float>("scaleHeight");
    QTest::addColumn<float>("expected"); // -1: keep the height
    // The height that remains is the window's height less the bar (345), the strip (300) and the
    // band (30), together 675. So 4245 leaves 3570 and 5000 leaves 4325. At 675 the result is 0,
    // which is still a height to set, while 674 would be negative and gives no height at all.
    QTest::newRow("as designed") << 4245.0f << 3570.0f;
    QTest::newRow("taller") << 5000.0f << 4325.0f;
    QTest::newRow("just the bars and band") << 675.0f << 0.0f;
    QTest::newRow("lower than the bars") << 674.0f << -1.0f;
    QTest::newRow("minimised") << 0.0f << -1.0f;
}

void TestFrmNumbers::gridHeightRule()
{
    QFETCH(float, scaleHeight);
    QFETCH(float, expected);
    const std::optional<float> height = phoneGridHeight(scaleHeight, 345.0f, 300.0f);
    // A missing height can't be stored in a float column, so the table uses -1 for it. In the
    // other branch value_or turns an unexpected missing height into -1, which fails the comparison
    // and doesn't read an empty optional.
    if (expected < 0)
        QVERIFY(!height);
    else
        QCOMPARE(height.value_or(-1.0f), expected);
}

void TestFrmNumbers::resizeSetsGridHeight_data()
{
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("gridHeight");
    // The same rule in pixels, at 15 twips each. 283 pixels are 4245 twips, which leaves 3570, or
    // 238 pixels; 300 pixels are 4500, which leaves 3825, or 255. 40 pixels are 600 twips, less
    // than the 675 needed, so the grid keeps the 238 it had.
    QTest::newRow("4245 twips") << 283 << 238;
    QTest::newRow("4500 twips") << 300 << 255;
    QTest::newRow("600 twips: height kept") << 40 << 238;
}

void TestFrmNumbers::resizeSetsGridHeight()
{
    QFETCH(int, clientHeight);
    QFETCH(int, gridHeight);
    PhonesWindow w(ThreePhones);
    // The width changes in each case, including the one that keeps the height: a window too low
    // for the grid must still stretch the grid, the strip and the bar sideways.
    w.form->resize(500, clientHeight);
    QCOMPARE(w.grid()->height(), gridHeight);
    QCOMPARE(w.grid()->width(), 500);
    QCOMPARE(w.form->picButtons->width(), 500);
    QCOMPARE(w.form->datPrimaryRS->width(), 500);
    QVERIFY(w.messages.messages.isEmpty());
}

void TestFrmNumbers::validatePointer_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("pointer");
    // The hourglass goes up for each action except 10, the closing one, which takes it down.
    // Numbers outside 1 to 10 are treated like ordinary actions, and 0 and 42 stand for both sides
    // of the range.
    for (int a = 1; a <= 9; ++a)
        QTest::addRow("action %d", a) << a << int(Screen::Hourglass);
    QTest::newRow("close") << 10 << int(Screen::Default);
    QTest::newRow("unknown 0") << 0 << int(Screen::Hourglass);
    QTest::newRow("unknown 42") << 42 << int(Screen::Hourglass);
}

void TestFrmNumbers::validatePointer()
{
    QFETCH(int, action);
    QFETCH(int, pointer);
    PhonesWindow w(ThreePhones);
    // Starts from the opposite pointer, so that a handler that does nothing fails the test.
    Screen::setMousePointer(pointer == int(Screen::Default) ? Screen::Hourglass : Screen::Default);
    // Validate hands both values over by reference and a handler could change them, so the test
    // passes variables of its own and compares the action afterwards.
    int a = action;
    int save = 0;
    emit w.form->datPrimaryRS->Validate(a, save);
    QCOMPARE(int(Screen::MousePointer()), pointer);
    QCOMPARE(a, action); // never cancels
    Screen::setMousePointer(Screen::Default);
}

void TestFrmNumbers::deleteRow_data()
{
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("namesLeft");
    QTest::addColumn<QString>("caption");
    // Without Beth, Carl moves up from row 2 to row 1, so the counter still shows 2. Deleting Carl
    // has no follower to show, so Beth at row 1 becomes current and the counter also shows 2.
    QTest::newRow("middle: the follower is current")
        << ThreePhones << 1 << QStringList{QStringLiteral("Alan"), QStringLiteral("Carl")}
        << QStringLiteral("Record: 2");
    QTest::newRow("last: the new last row is current")
        << ThreePhones << 2 << QStringList{QStringLiteral("Alan"), QStringLiteral("Beth")}
        << QStringLiteral("Record: 2");
    QTest::newRow("first") << ThreePhones << 0 << QStringList{QStringLiteral("Beth"), QStringLiteral("Carl")}
                           << QStringLiteral("Record: 1");
    QTest::newRow("the only row") << onePhone() << 0 << QStringList() << QStringLiteral("Record: 0");
}

void TestFrmNumbers::deleteRow()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(int, row);
    QFETCH(QStringList, namesLeft);
    QFETCH(QString, caption);
    PhonesWindow w(rows);
    w.gridTo(row);
    w.click(w.form->cmdDelete);
    QStringList names;
    // The names are read from the file, which shows that the delete has been saved and not just
    // removed from the grid.
    for (const Phone& p : test::readPhones(w.path))
        names << p[0];
    QCOMPARE(names, namesLeft);
    QVERIFY2(w.messages.messages.isEmpty(), qPrintable(w.messages.messages.join(u'\n')));
    QCOMPARE(w.caption(), caption);
    // With no entries left there is no current record to compare. Otherwise AbsolutePosition,
    // which counts from 0, must match the grid's row, and that row must show the name the file has
    // at the same place.
    if (!namesLeft.isEmpty()) {
        const int current = w.rs()->AbsolutePosition();
        QCOMPARE(w.gridRow(), current);
        QCOMPARE(w.cell(current, 0), namesLeft[current]);
    }
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QVERIFY(w.messages.messages.isEmpty());
}

void TestFrmNumbers::withoutCurrentRowNothingIsWritten_data()
{
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("button");
    // Four ways of having no current record, each with both buttons, make eight rows. The state
    // column holds words which the test turns into steps; "open" needs none, because an empty list
    // has no current record from the start.
    for (const char* button : {"cmdDelete", "cmdUpdate"}) {
        const QString b = QLatin1String(button);
        QTest::addRow("empty list, %s", button) << QList<Phone>() << QStringLiteral("open") << b;
        QTest::addRow("only row just deleted, %s", button) << onePhone() << QStringLiteral("deleted") << b;
        QTest::addRow("blank row current, %s", button) << ThreePhones << QStringLiteral("blank") << b;
        QTest::addRow("blank row's editor left empty, %s", button)
            << ThreePhones << QStringLiteral("empty editor") << b;
    }
}

void TestFrmNumbers::withoutCurrentRowNothingIsWritten()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(QString, state);
    QFETCH(QString, button);
    PhonesWindow w(rows);
    if (state == QLatin1String("deleted")) {
        w.click(w.form->cmdDelete);
    } else if (state == QLatin1String("blank")) {
        // The blank row comes right after the last entry, so its index equals the number of
        // entries, here 3.
        w.gridTo(int(rows.size()));
    } else if (state == QLatin1String("empty editor")) {
        w.gridTo(int(rows.size()));
        QTest::keyClick(w.grid(), Qt::Key_F2); // editor open, nothing typed; Alt keeps it open
    }
    // Read after the preparation, because in the "deleted" state the first click has already
    // removed the only entry. The comparison further down then covers the tested button alone.
    const QList<Phone> before = test::readPhones(w.path);
    const int alt = button == QLatin1String("cmdDelete") ? Qt::Key_D : Qt::Key_U;
    auto* pressed = w.form->findChild<QPushButton*>(button);
    if (state == QLatin1String("empty editor")) {
        QSignalSpy clicked(pressed, &QPushButton::clicked);
        // The key goes to the open editor, as it would when a user presses it while typing. A
        // mouse click could move the focus and close the editor first, and that would test a
        // different state.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(alt), Qt::AltModifier);
        QTRY_COMPARE(clicked.size(), 1);
    } else {
        w.click(pressed);
    }
    QCOMPARE(test::readPhones(w.path), before);
    QVERIFY2(w.messages.messages.isEmpty(), qPrintable(w.messages.messages.join(u'\n')));
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QVERIFY(w.form && w.form->isVisible());
    // The grid has one row more than the file, the blank one, so a leftover or doubled blank row
    // would show up here.
    QCOMPARE(w.grid()->model()->rowCount(), before.size() + 1);
}

void TestFrmNumbers::updateStaysOnItsRow()
{
    PhonesWindow w(ThreePhones);
    w.gridTo(1, 1);
    w.type(QStringLiteral("999"));
    // Enter in the editor has changed the grid only. The file still holds the old number until
    // Update is clicked.
    QCOMPARE(test::readPhones(w.path)[1][1], QStringLiteral("222"));
    w.click(w.form->cmdUpdate);
    QCOMPARE(test::readPhones(w.path)[1],
             Phone({QStringLiteral("Beth"), QStringLiteral("999"), QStringLiteral("Work")}));
    QCOMPARE(w.rs()->AbsolutePosition(), 1);
    QCOMPARE(w.gridRow(), 1);
    QCOMPARE(w.caption(), QStringLiteral("Record: 2"));
    QCOMPARE(w.cell(1, 1), QStringLiteral("999"));
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QVERIFY(w.messages.messages.isEmpty());
}

void TestFrmNumbers::addLandsOnBlankRow_data()
{
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<int>("startRow");
    // In the empty list row 0 is itself the blank row, so Add has to stay where it is and still
    // give the grid the focus.
    QTest::newRow("rows, from the first") << ThreePhones << 0;
    QTest::newRow("rows, from the blank row") << ThreePhones << 3;
    QTest::newRow("empty list") << QList<Phone>() << 0;
}

void TestFrmNumbers::addLandsOnBlankRow()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(int, startRow);
    PhonesWindow w(rows);
    w.gridTo(startRow);
    QStringList captions;
    // The captions are collected as the record changes, because the last row's number shows only
    // in passing. With three entries "Record: 3" must appear among them before the caption settles
    // at "Record: 0".
    QObject::connect(w.form->datPrimaryRS, &bound::DataControl::Reposition, [&] { captions << w.caption(); });
    w.click(w.form->cmdAdd);
    QCOMPARE(QApplication::focusWidget(), w.grid());
    QCOMPARE(w.gridRow(), int(rows.size()));
    QVERIFY(w.grid()->gridModel()->isAddRow(w.gridRow()));
    if (!rows.isEmpty()) // MoveLast showed the last row's number on the way
        QVERIFY(captions.contains(QStringLiteral("Record: %1").arg(rows.size())));
    QCOMPARE(w.caption(), QStringLiteral("Record: 0"));
    // Add by itself writes nothing. A new entry reaches the file only when something typed into it
    // is saved.
    QCOMPARE(test::readPhones(w.path), rows);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QVERIFY(w.messages.messages.isEmpty());
}

void TestFrmNumbers::typedEntryIsSaved_data()
{
    QTest::addColumn<QList<Phone>>("rows");
    QTest::addColumn<QString>("commit");
    // Three ways of saving that a user may take without thinking of them as the same thing: asking
    // for it, moving to another row, and closing the window.
    for (const char* commit : {"Update button", "Up key", "close box"}) {
        if (QByteArray(commit) != "Up key") // an empty list has no row above its blank row
            QTest::addRow("empty list, %s", commit) << QList<Phone>() << QString::fromLatin1(commit);
        QTest::addRow("rows, %s", commit) << ThreePhones << QString::fromLatin1(commit);
    }
}

void TestFrmNumbers::typedEntryIsSaved()
{
    QFETCH(QList<Phone>, rows);
    QFETCH(QString, commit);
    PhonesWindow w(rows);
    const Phone entry{QStringLiteral("Dora"), QStringLiteral("0161 444"), QStringLiteral("Treasurer")};
    w.click(w.form->cmdAdd);
    QCOMPARE(w.gridRow(), int(rows.size()));
    w.typeRow(entry);
    if (commit == QLatin1String("Update button")) {
        w.click(w.form->cmdUpdate);
        // The saved entry stays current and is now a real record. After three entries it is grid
        // row 3 and "Record: 4"; in an empty list it is row 0 and "Record: 1".
        QCOMPARE(w.caption(), QStringLiteral("Record: %1").arg(rows.size() + 1));
        QCOMPARE(w.gridRow(), int(rows.size()));
    } else if (commit == QLatin1String("Up key")) {
        QTest::keyClick(w.grid(), Qt::Key_Up);
    } else {
        // Closing must save the pending entry without a question. An unexpected one would leave
        // the window open, and the next check would fail.
        w.form->close();
        QVERIFY(w.closed());
    }
    QList<Phone> expected = rows;
    expected << entry;
    QCOMPARE(test::readPhones(w.path), expected);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QVERIFY2(w.messages.messages.isEmpty(), qPrintable(w.messages.messages.join(u'\n')));
}

void TestFrmNumbers::refusedValueStaysInGrid_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("commit");
    // Row 1 changes an existing entry and row 3 is the blank row, so both an update and an insert
    // are refused. Each is tried by asking for the save and by leaving the row.
    QTest::newRow("existing row, Update") << 1 << QStringLiteral("Update button");
    QTest::newRow("existing row, leaving it") << 1 << QStringLiteral("Up key");
    QTest::newRow("new row, Update") << 3 << QStringLiteral("Update button");
    QTest::newRow("new row, leaving it") << 3 << QStringLiteral("Up key");
}

void TestFrmNumbers::refusedValueStaysInGrid()
{
    QFETCH(int, row);
    QFETCH(QString, commit);
    PhonesWindow w(ThreePhones);
    // 300 characters are more than the NAME field takes. The grid accepts them while typing, so
    // the refusal comes with the save.
    const QString tooLong(300, u'x');
    w.gridTo(row);
    w.type(tooLong);
    if (commit == QLatin1String("Update button"))
        w.click(w.form->cmdUpdate);
    else {
        QTest::keyClick(w.grid(), Qt::Key_Up);
        QCoreApplication::processEvents(); // the grid goes back to the refused row
    }
    QCOMPARE(w.messages.messages.size(), 1);
    const QString message = w.messages.messages[0];
    QVERIFY2(message.contains(QStringLiteral("NAME")) && message.contains(QStringLiteral("too long")),
             qPrintable(message));
    if (commit != QLatin1String("Update button")) // the record source's own refusal reaches its Error handler
        QVERIFY(message.startsWith(QStringLiteral("Data error event hit err:")));
    // The file is unchanged while the grid still shows the refused text on the same row, so the
    // user can correct it and needn't type it again.
    QCOMPARE(test::readPhones(w.path), ThreePhones);
    QCOMPARE(w.gridRow(), row);
    QCOMPARE(w.cell(row, 0), tooLong);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));

    // Corrected in place, it saves.
    w.gridTo(row, 0);
    w.type(QStringLiteral("Short"));
    w.click(w.form->cmdUpdate);
    // value() gives an empty result for a missing row, so a new entry that was not saved fails the
    // comparison and doesn't index past the end of the list.
    QCOMPARE(test::readPhones(w.path).value(row).value(0), QStringLiteral("Short"));
    // Still the one message from the refusal, so the corrected save went through silently.
    QCOMPARE(w.messages.messages.size(), 1);
}

void TestFrmNumbers::openErrorIsOneMessage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");
    QTest::newRow("file missing") << QStringLiteral("missing") << QStringLiteral("could not be found");
    QTest::newRow("no PHONES table") << QStringLiteral("no table") << QStringLiteral("PHONES");
    QTest::newRow("not a database") << QStringLiteral("garbage") << QStringLiteral("not a team database");
}

void TestFrmNumbers::openErrorIsOneMessage()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    // The path is returned in each case. For "missing" no file is made at it, for "no table" a
    // proper file loses its PHONES table, and for "garbage" the file holds 4096 letters that are
    // no database.
    PhonesWindow w(std::function<QString(const QString&)>([&](const QString& folder) {
        const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
        if (kind == QLatin1String("no table"))
            test::execOnFile(test::makePhonesFile(folder), QStringLiteral("DROP TABLE PHONES"));
        else if (kind == QLatin1String("garbage"))
            test::writeFile(folder, QStringLiteral("TEAM_DB.mdb"), QByteArray(4096, 'z'));
        return path;
    }));
    // Opening fails in several places at once for the window, since neither the fields nor the
    // rows can be read, but the user must be told just once.
    QCOMPARE(w.messages.messages.size(), 1);
    const QString message = w.messages.messages[0];
    QVERIFY(message.startsWith(QStringLiteral("Data error event hit err:")));
    QVERIFY2(message.contains(QDir::toNativeSeparators(w.path)), qPrintable(message));
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY(w.form->isVisible());
    // Without an open record source the grid has no rows, not even the blank one, so nothing can
    // be typed that could never be saved.
    QCOMPARE(w.grid()->model()->rowCount(), 0);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));

    // The window stays usable: a button explains, Close closes.
    w.click(w.form->cmdDelete);
    QCOMPARE(w.messages.messages.size(), 2);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    w.click(w.form->cmdClose);
    QVERIFY(w.closed());
}

void TestFrmNumbers::closingAlwaysCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("pendingEdit");
    QTest::addColumn<bool>("hourglassBefore");
    for (const char* how : {"Close button", "close box"}) {
        // For each way of closing there is a plain case, one with the hourglass already up and one
        // with an unsaved edit. The edit is a valid one, so it must be saved without a question.
        QTest::addRow("%s", how) << QString::fromLatin1(how) << false << false;
        QTest::addRow("%s with the hourglass up", how) << QString::fromLatin1(how) << false << true;
        QTest::addRow("%s with an edit pending", how) << QString::fromLatin1(how) << true << false;
    }
}

void TestFrmNumbers::closingAlwaysCloses()
{
    QFETCH(QString, how);
    QFETCH(bool, pendingEdit);
    QFETCH(bool, hourglassBefore);
    PhonesWindow w(ThreePhones);
    if (pendingEdit) {
        // Changes Carl's contact from "Club" to "Pub" without saving it. When the file is read at
        // the end, it shows whether closing saved the edit; without an edit it must still say
        // "Club".
        w.gridTo(2, 2);
        w.type(QStringLiteral("Pub"));
    }
    if (hourglassBefore)
        Screen::setMousePointer(Screen::Hourglass);
    if (how == QLatin1String("Close button"))
        w.click(w.form->cmdClose);
    else
        w.form->close();
    QVERIFY(w.closed());
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QCOMPARE(test::readPhones(w.path).value(2).value(2),
             pendingEdit ? QStringLiteral("Pub") : QStringLiteral("Club"));
    QVERIFY(w.messages.messages.isEmpty());
}

void TestFrmNumbers::closingPutsThePointerBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("fileOpen");
    for (const char* how : {"Close button", "close box"}) {
        QTest::addRow("%s", how) << QString::fromLatin1(how) << true;
        // Without an open record source no closing validation runs, so only the window's
        // own steps can take the hourglass down.
        QTest::addRow("%s, file missing", how) << QString::fromLatin1(how) << false;
    }
}

void TestFrmNumbers::closingPutsThePointerBack()
{
    QFETCH(QString, how);
    QFETCH(bool, fileOpen);
    // For the missing file this only returns the path, so the window opens with a closed record
    // source and one error message, both checked next.
    PhonesWindow w(std::function<QString(const QString&)>([&](const QString& folder) {
        return fileOpen ? test::makePhonesFile(folder, ThreePhones)
                        : QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    }));
    QCOMPARE(w.form->datPrimaryRS->isOpen(), fileOpen);
    QCOMPARE(w.messages.messages.size(), fileOpen ? 0 : 1);
    // The pointer as the window begins to unload, before any of its unload steps.
    struct AtClose : QObject
    {
        // Starts at -1, which is no pointer, so a window that never received its close event fails
        // the comparison below.
        int pointer = -1;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close)
                pointer = int(Screen::MousePointer());
            // False lets the event go on to the window. The filter only takes note of the pointer,
            // before the window's own handling can change it.
            return false;
        }
    } atClose;
    w.form->installEventFilter(&atClose);
    Screen::setMousePointer(Screen::Hourglass);
    if (how == QLatin1String("Close button")) {
        w.click(w.form->cmdClose);
        // The button puts the pointer back first, then unloads.
        QCOMPARE(atClose.pointer, int(Screen::Default));
    } else {
        w.form->close();
        QCOMPARE(atClose.pointer, int(Screen::Hourglass));
    }
    QVERIFY(w.closed());
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    // Screen's own value could be right while a cursor set on the application remained, so Qt is
    // asked as well.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestFrmNumbers::closingWithRefusedEditAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("named"); // what the question must name
    // The ways of closing are crossed with one refusal that comes from the field's length. The
    // other refusals come from the file, and each is tried with a single way of closing.
    for (const char* how : {"Close button", "Alt+C", "close box"})
        QTest::addRow("%s, too long", how)
            << QString::fromLatin1(how) << QStringLiteral("too long") << QStringLiteral("NUMBER");
    QTest::newRow("close box, refused by the file")
        << QStringLiteral("close box") << QStringLiteral("refused") << QStringLiteral("TEAM_DB.mdb");
    QTest::newRow("Close button, read-only file")
        << QStringLiteral("Close button") << QStringLiteral("read-only")
        << QStringLiteral("the file is read-only");
    QTest::newRow("close box, file locked while open")
        << QStringLiteral("close box") << QStringLiteral("locked") << QStringLiteral("the file is read-only");
    QTest::newRow("Alt+C, busy file")
        << QStringLiteral("Alt+C") << QStringLiteral("busy") << QStringLiteral("busy");
}

// Closing with an edit that cannot be saved says what failed and asks: going back keeps
// the text, as often as the user tries; closing without saving closes and writes nothing.
void TestFrmNumbers::closingWithRefusedEditAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, refusal);
    QFETCH(QString, named);
    // Not opened yet, because the read-only case has to change the file's permissions first. The
    // other refusals are arranged after opening, when the window already has the file.
    PhonesWindow w([](const QString& folder) { return test::makePhonesFile(folder, ThreePhones); }, false);
    // File permissions do not bind root: the window opens a read-only file as an ordinary
    // user. (A file made read-only after it was opened still takes the writes of the
    // window that opened it for writing; one locked against all changes does not.)
    std::optional<test::OrdinaryUser> user;
    if (refusal == QLatin1String("read-only")) {
        user.emplace(w.dir.path());
        QVERIFY(user->ok());
        QFile::setPermissions(w.path, QFileDevice::ReadOwner);
    }
    w.open();
    // 256 characters are too long for NUMBER. In the other cases the number is a good one, so what
    // stops the save can only be the file.
    const QString typed =
        refusal == QLatin1String("too long") ? QString(256, u'n') : QStringLiteral("0113 496 0000");
    std::optional<data::Database> other; // another program, holding the file locked
    // The trigger aborts any update of PHONES with its own text. SELECT and INSERT still work, so
    // the window goes on showing its rows.
    if (refusal == QLatin1String("refused"))
        test::execOnFile(w.path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON PHONES BEGIN "
                                                "SELECT RAISE(ABORT, 'this file takes no changes'); END"));
    w.gridTo(0, 1);
    w.type(typed);
    if (refusal == QLatin1String("locked") && !test::setLocked(w.path, true))
        QSKIP("this process or its file system cannot lock a file against changes (that needs root)");
    // A failed check returns from the test at once, and the guard still unlocks the file. It is
    // declared after w and so runs before w removes the temporary folder.
    const auto unlock = qScopeGuard([&] {
        if (refusal == QLatin1String("locked"))
            test::setLocked(w.path, false);
    });
    if (refusal == QLatin1String("busy")) {
        other = data::Database::open(w.path);
        // An exclusive transaction keeps other connections from writing until the ROLLBACK near
        // the end. It starts after the typing, so the window could still read its rows normally.
        other->exec("BEGIN EXCLUSIVE");
    }
    const auto closeIt = [&] {
        if (how == QLatin1String("Close button"))
            w.click(w.form->cmdClose);
        else if (how == QLatin1String("Alt+C"))
            QTest::keyClick(w.form, Qt::Key_C, Qt::AltModifier);
        else
            w.form->close();
        QCoreApplication::processEvents();
    };

    // Two tries, each of which must bring exactly one more question. The second shows that going
    // back has lost neither the typed text nor the window's readiness to ask again. No answer has
    // been queued for the catcher yet, and the window stays open.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        closeIt();
        // An access key presses its button visibly first, then clicks.
        QTRY_COMPARE(w.messages.questions.size(), attempt);
        QVERIFY(!w.closed());
        QVERIFY(w.form->isVisible());
        const QString question = w.messages.questions.last();
        // The question has to name both the field that wasn't saved and the cause, so that the
        // user can decide whether going back is of any use.
        QVERIFY2(question.contains(QStringLiteral("NUMBER")) && question.contains(named),
                 qPrintable(question));
        QVERIFY2(!question.contains(QStringLiteral("typed")), qPrintable(question));
        QCOMPARE(w.cell(0, 1), typed);
        QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    }
    w.messages.answers << true; // close without saving
    closeIt();
    QTRY_VERIFY(w.closed());
    // Two questions answered by going back and one by closing. No plain message may come on top of
    // them, because the question itself already says what failed.
    QCOMPARE(w.messages.questions.size(), 3);
    QCOMPARE(w.messages.messages, QStringList{});
    // The other connection's transaction is ended before the file is read again, since its lock
    // can keep readPhones out.
    if (other)
        other->exec("ROLLBACK");
    if (refusal == QLatin1String("locked"))
        QVERIFY(test::setLocked(w.path, false));
    QFile::setPermissions(w.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(test::readPhones(w.path), ThreePhones);
}

void TestFrmNumbers::closingAfterPuttingTheEditRightSaves()
{
    PhonesWindow w(ThreePhones);
    w.gridTo(0, 1);
    // One entry goes through both outcomes: the text that is too long brings the question and
    // keeps the window open, and the corrected number then closes it without a second question.
    w.type(QString(256, u'n'));
    w.form->close();
    QVERIFY(!w.closed());
    QCOMPARE(w.messages.questions.size(), 1);
    QCOMPARE(test::readPhones(w.path), ThreePhones);

    w.gridTo(0, 1);
    w.type(QStringLiteral("0113 496 0000"));
    w.click(w.form->cmdClose);
    QVERIFY(w.closed());
    QCOMPARE(w.messages.questions.size(), 1);
    QCOMPARE(test::readPhones(w.path)[0][1], QStringLiteral("0113 496 0000"));
}

void TestFrmNumbers::storedPathIsTheBuildSetting()
{
    const QString stored = frmNumbers::storedDatabaseName();
    QVERIFY(QDir::isAbsolutePath(stored));
    QVERIFY(stored.endsWith(QStringLiteral("TEAM_DB.mdb")));
    // Made without a path and not shown; the database name must already be the stored one.
    frmNumbers form;
    QCOMPARE(form.datPrimaryRS->DatabaseName(), stored);
}

void TestFrmNumbers::addAfterTypingOnTheBlankRowKeepsTheEntry()
{
    PhonesWindow w(ThreePhones);
    w.gridTo(3); // the blank row
    w.type(QStringLiteral("Zed Newman"));
    // Add saves the entry and opens a new blank row below it.
    w.click(w.form->cmdAdd);
    // The typed entry has become row 3, so the new blank row is 4. Had Add merely gone to the
    // blank row without saving first, the grid would still be at 3.
    QCOMPARE(w.gridRow(), 4);
    QVERIFY(w.grid()->gridModel()->isAddRow(w.gridRow()));
    QCOMPARE(w.cell(3, 0), QStringLiteral("Zed Newman"));
    w.type(QStringLiteral("Amy"));
    w.click(w.form->cmdUpdate);
    QList<Phone> expected = ThreePhones;
    // Only the names were typed. Fields that were never filled in are stored as null, not as empty
    // text, and readPhones shows them as "<null>".
    expected << Phone{QStringLiteral("Zed Newman"), QStringLiteral("<null>"), QStringLiteral("<null>")}
             << Phone{QStringLiteral("Amy"), QStringLiteral("<null>"), QStringLiteral("<null>")};
    QCOMPARE(test::readPhones(w.path), expected);
    QCOMPARE(w.caption(), QStringLiteral("Record: 5"));
    QVERIFY2(w.messages.messages.isEmpty(), qPrintable(w.messages.messages.join(u'\n')));
}

namespace {

// The first entry's columns as the file stores them: type and bytes.
QStringList storedPhone(const QString& path)
{
    // Opened for reading only and without waiting, so this look at the file can't change it and a
    // lock still held by the window shows up at once.
    data::Database db =
        data::Database::open(path, data::Database::Mode::ReadOnly, std::chrono::milliseconds(0));
    // readPhones would decode the text and lose bytes that aren't valid UTF-8, so type and bytes
    // are fetched as hex. In the result, 0 and 1 belong to NAME, 2 and 3 to NUMBER, 4 and 5 to
    // CONTACT. An empty table gives an empty list.
    data::Statement st =
        db.prepare(QStringLiteral("SELECT typeof(NAME), hex(NAME), typeof(NUMBER), hex(NUMBER), "
                                  "typeof(CONTACT), hex(CONTACT) FROM PHONES ORDER BY rowid LIMIT 1"));
    QStringList out;
    if (st.step())
        for (int c = 0; c < 6; ++c)
            out << QString::fromLatin1(st.bytes(c).value_or(QByteArrayView()).toByteArray());
    return out;
}

} // namespace

void TestFrmNumbers::untouchedEntryKeepsItsBytes()
{
    // A phone list made by an older program: no types, no length checks.
    PhonesWindow w(
        [](const QString& folder) {
            const QString path = test::makePhonesFile(folder, ThreePhones);
            // Each value is one that an editor could spoil by opening and closing. NAME contains a
            // line break, NUMBER has the byte FF between "01" and "23", which is never valid
            // UTF-8, and CONTACT has 40000 characters, more than the 32767 a QLineEdit takes by
            // default. sqlite3_exec runs the three statements one after another.
            test::execOnFile(path,
                             QStringLiteral("DROP TABLE PHONES; CREATE TABLE PHONES (NAME, NUMBER, CONTACT); "
                                            "INSERT INTO PHONES VALUES ('Ann' || char(13, 10) || 'Smith', "
                                            "CAST(X'3031FF3233' AS TEXT), printf('%.*c', 40000, 'x'))"));
            return path;
        },
        true);
    const QStringList before = storedPhone(w.path);
    // Each cell's editor opened and closed without typing, then Update.
    for (int column = 0; column < 3; ++column) {
        w.gridTo(0, column);
        QTest::keyClick(w.grid(), Qt::Key_F2);
        // Enter goes to the editor, which has the focus after F2. It closes with its text as it
        // was shown, and that must not count as a change even where the shown text differs from
        // the stored bytes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    w.click(w.form->cmdUpdate);
    QCOMPARE(storedPhone(w.path), before);
    // A change of one cell writes that cell only.
    w.gridTo(0, 1);
    w.type(QStringLiteral("0161"));
    w.click(w.form->cmdUpdate);
    const QStringList after = storedPhone(w.path);
    // "0161" in hex is 30 31 36 31. NAME in front of it and CONTACT after it must still have their
    // old type and bytes, so the save may not write the whole row back from what the grid shows.
    QCOMPARE(after[3], QStringLiteral("30313631"));
    QCOMPARE(after.mid(0, 2), before.mid(0, 2));
    QCOMPARE(after.mid(4), before.mid(4));
    QVERIFY2(w.messages.messages.isEmpty(), qPrintable(w.messages.messages.join(u'\n')));
}

void TestFrmNumbers::anotherProgramsChangeIsNotOverwritten_data()
{
    QTest::addColumn<QString>("other"); // what the other program does to Beth's entry
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("commit");
    // Each change by the other program is tried with both ways of saving, because a refusal can
    // reach the user by a different path: leaving the row goes through the record source's Error
    // handler.
    for (const char* commit : {"Update button", "Up key"}) {
        QTest::addRow("changes it, %s", commit)
            << "UPDATE PHONES SET NUMBER = '0161 999' WHERE NAME = 'Beth'"
            << "Another program has changed this entry" << QString::fromLatin1(commit);
        QTest::addRow("deletes it, %s", commit) << "DELETE FROM PHONES WHERE NAME = 'Beth'"
                                                << "has been deleted" << QString::fromLatin1(commit);
    }
}

void TestFrmNumbers::anotherProgramsChangeIsNotOverwritten()
{
    QFETCH(QString, other);
    QFETCH(QString, says);
    QFETCH(QString, commit);
    PhonesWindow w(ThreePhones);
    w.gridTo(1, 2);
    w.type(QStringLiteral("Office"));
    // Comes after the typing and before the save, so the window's idea of Beth's row is out of
    // date when it tries to write.
    test::execOnFile(w.path, other);
    // What the file holds after the other program is done. A refused save must leave exactly this
    // behind.
    const QList<Phone> theirs = test::readPhones(w.path);
    if (commit == QLatin1String("Update button")) {
        w.click(w.form->cmdUpdate);
    } else {
        QTest::keyClick(w.grid(), Qt::Key_Up);
        QCoreApplication::processEvents(); // the grid goes back to the refused row
        QCOMPARE(w.gridRow(), 1);
    }
    QCOMPARE(w.messages.messages.size(), 1);
    QVERIFY2(w.messages.messages[0].contains(says), qPrintable(w.messages.messages[0]));
    if (commit != QLatin1String("Update button")) // the record source's own refusal reaches its Error handler
        QVERIFY(w.messages.messages[0].startsWith(QStringLiteral("Data error event hit err:")));
    QVERIFY2(w.messages.messages[0].contains(QDir::toNativeSeparators(w.path)),
             qPrintable(w.messages.messages[0]));
    QCOMPARE(test::readPhones(w.path), theirs);
    QCOMPARE(w.cell(1, 2), QStringLiteral("Office")); // the typed text is still there
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    // A changed entry can still be saved, a deleted one can't. Once the window shows the other
    // program's number, a second Update is made against current data and succeeds. The result has
    // both changes, "0161 999" from the other program and "Office" from here, which shows that
    // only the edited field is written.
    if (other.startsWith(QLatin1String("UPDATE"))) {
        QCOMPARE(w.cell(1, 1), QStringLiteral("0161 999")); // the other change shows
        w.click(w.form->cmdUpdate);
        QCOMPARE(test::readPhones(w.path)[1],
                 Phone({QStringLiteral("Beth"), QStringLiteral("0161 999"), QStringLiteral("Office")}));
        QCOMPARE(w.messages.messages.size(), 1);
    }
}

void TestFrmNumbers::deletingWhatAnotherProgramChanged_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Delete button") << "Delete button";
    QTest::newRow("Delete key on the selected row") << "Delete key";
}

// A delete refused because another program changed the entry is worded the same however
// it was asked for: the change named where the window shows it.
void TestFrmNumbers::deletingWhatAnotherProgramChanged()
{
    QFETCH(QString, how);
    PhonesWindow w(ThreePhones);
    // The Delete key works on a selected record, the button on the current one, so each way needs
    // its own preparation before the other program steps in.
    if (how == QLatin1String("Delete key"))
        w.grid()->selectRecord(1);
    else
        w.gridTo(1);
    test::execOnFile(w.path, QStringLiteral("UPDATE PHONES SET CONTACT = 'Pub' WHERE NAME = 'Beth'"));
    const QList<Phone> theirs = test::readPhones(w.path);
    if (how == QLatin1String("Delete key"))
        QTest::keyClick(w.grid(), Qt::Key_Delete);
    else
        w.click(w.form->cmdDelete);
    QCOMPARE(w.messages.messages.size(), 1);
    const QString message = w.messages.messages[0];
    QVERIFY2(message.contains(QStringLiteral("Another program has changed this entry")), qPrintable(message));
    // The column is named in words the user can match with the grid. The bare "(CONTACT)" would
    // mean that one of the two ways uses a wording of its own.
    QVERIFY2(message.contains(QStringLiteral("(in the CONTACT column)")) &&
                 !message.contains(QStringLiteral("(CONTACT)")),
             qPrintable(message));
    // Beth is still there with the other program's "Pub": a delete asked for on the strength of
    // old data must not remove a newer entry.
    QCOMPARE(test::readPhones(w.path), theirs);
}

void TestFrmNumbers::everyRefusalIsSaid_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::newRow("too long") << "too long";
    QTest::newRow("busy file") << "busy";
}

// A screen reader presses a button through its action, with no key or click between:
// two presses of Update that are both refused are both said, each once.
void TestFrmNumbers::everyRefusalIsSaid()
{
    QFETCH(QString, refusal);
    PhonesWindow w(ThreePhones);
    // With the file locked, a save waits this long before it gives up, so a short wait keeps the
    // test quick. Refresh runs before anything has been typed, so there is no edit for it to
    // disturb.
    w.form->datPrimaryRS->setBusyTimeout(std::chrono::milliseconds(50));
    w.form->datPrimaryRS->Refresh();
    w.gridTo(1, 2);
    // In the busy case the text is acceptable and only the lock can stop it. The refusal word then
    // also serves as the text to look for in the messages.
    w.type(refusal == QLatin1String("too long") ? QString(300, u'c') : QStringLiteral("Office"));
    std::optional<data::Database> other;
    if (refusal == QLatin1String("busy")) {
        other = data::Database::open(w.path);
        other->exec("BEGIN EXCLUSIVE");
    }
    QAccessibleInterface* update = QAccessible::queryAccessibleInterface(w.form->cmdUpdate);
    QVERIFY(update && update->actionInterface());
    for (int press = 1; press <= 2; ++press) {
        update->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The count must equal the number of presses. A second press that stays silent, as if it
        // repeated the first message, would leave it at 1, and a message said twice would take it
        // past the expected number.
        QTRY_COMPARE(w.messages.messages.size(), press);
        QVERIFY2(w.messages.messages.last().contains(refusal), qPrintable(w.messages.messages.last()));
    }
    if (other)
        other->exec("ROLLBACK");
    // Checked again after the lock is gone, in case a late message has been added.
    QCOMPARE(w.messages.messages.size(), 2);
}

void TestFrmNumbers::fileChangedUnderTheWindowIsNamed_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file while the window has it open
    QTest::addColumn<QStringList>("says");
    QTest::newRow("another program renames a field")
        << "renamed field"
        << QStringList{QStringLiteral("no longer has the field NUMBER"),
                       QStringLiteral("renamed or removed")};
    QTest::newRow("the file is locked against changes")
        << "locked file" << QStringList{QStringLiteral("the file is read-only")};
    QTest::newRow("the folder is locked against changes")
        << "locked folder" << QStringList{QStringLiteral("its folder"), QStringLiteral("is read-only")};
}

// What happens to the file under an open window is said once, as it is, naming the file;
// the typed text stays.
void TestFrmNumbers::fileChangedUnderTheWindowIsNamed()
{
    QFETCH(QString, change);
    QFETCH(QStringList, says);
    PhonesWindow w(ThreePhones);
    w.gridTo(1, 2);
    w.type(QStringLiteral("Office"));
    // This is the object to lock in the two locking cases. The folder counts as much as the file,
    // because SQLite makes its journal beside the database and can't save if it may not create
    // files there.
    const QString locked = change == QLatin1String("locked file") ? w.path : w.dir.path();
    if (change == QLatin1String("renamed field")) {
        test::execOnFile(w.path, QStringLiteral("ALTER TABLE PHONES RENAME COLUMN NUMBER TO TEL"));
    } else if (!test::setLocked(locked, true)) {
        QSKIP("this process or its file system cannot lock a file against changes (that needs root)");
    }
    // Unlocks even if a check below fails and returns early. Otherwise the temporary folder could
    // not be removed.
    const auto unlock = qScopeGuard([&] {
        if (change != QLatin1String("renamed field"))
            test::setLocked(locked, false);
    });
    w.click(w.form->cmdUpdate);
    QCoreApplication::processEvents();
    QCOMPARE(w.messages.messages.size(), 1);
    const QString message = w.messages.messages[0];
    for (const QString& words : says)
        QVERIFY2(message.contains(words), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(w.path)), qPrintable(message));
    // These are the wordings that would mislead here. Nobody has changed the entry itself, and the
    // texts of SQLite or the system would say nothing useful about a renamed field or a locked
    // folder.
    QVERIFY2(!message.contains(QStringLiteral("changed this entry")) &&
                 !message.contains(QStringLiteral("disk I/O error")) &&
                 !message.contains(QStringLiteral("No such file")),
             qPrintable(message));
    QCOMPARE(w.cell(1, 2), QStringLiteral("Office"));
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
}

void TestFrmNumbers::eachRefusalIsSaidOnce_data()
{
    QTest::addColumn<QString>("open");   // how the cell's editor is opened
    QTest::addColumn<QString>("commit"); // what saves it
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("says");
    const char* opens[] = {"double click", "F2", "typing"};
    const char* commits[] = {"Update button", "Alt+U", "Up key", "click on another row", "close box"};
    // Text that is too long is tried with each of the three ways to open the editor and the five
    // ways to save, which makes 15 rows. The busy and the changed file add five rows each, with
    // the double click only.
    for (const char* open : opens)
        for (const char* commit : commits)
            QTest::addRow("%s, %s, too long", open, commit)
                << QString::fromLatin1(open) << QString::fromLatin1(commit) << QStringLiteral("too long")
                << QStringLiteral("too long");
    for (const char* commit : commits) {
        QTest::addRow("double click, %s, busy file", commit)
            << QStringLiteral("double click") << QString::fromLatin1(commit) << QStringLiteral("busy")
            << QStringLiteral("busy");
        QTest::addRow("double click, %s, changed by another program", commit)
            << QStringLiteral("double click") << QString::fromLatin1(commit) << QStringLiteral("changed")
            << QStringLiteral("Another program has changed");
    }
}

// However a cell is edited and however its save is asked for, a refused save is said in
// one box, and what was typed stays.
void TestFrmNumbers::eachRefusalIsSaidOnce()
{
    QFETCH(QString, open);
    QFETCH(QString, commit);
    QFETCH(QString, refusal);
    QFETCH(QString, says);
    PhonesWindow w(ThreePhones);
    w.form->datPrimaryRS->setBusyTimeout(std::chrono::milliseconds(100));
    w.form->datPrimaryRS->Refresh();
    w.gridTo(1, 2);
    const QModelIndex cell = w.grid()->model()->index(1, 2);
    if (open == QLatin1String("double click")) {
        // A cell has no widget to click on, so the point is taken from its rectangle in the
        // viewport. The single click comes first, as it does in a real double click.
        const QPoint at = w.grid()->visualRect(cell).center();
        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
    } else if (open == QLatin1String("F2")) {
        QTest::keyClick(w.grid(), Qt::Key_F2);
    } else {
        // The letter that opens the editor may already stand in it, so the next steps select
        // everything before the real text is typed.
        QTest::keyClick(w.grid(), Qt::Key_X);
    }
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    const QString typed =
        refusal == QLatin1String("too long") ? QString(300, u'c') : QStringLiteral("Office");
    // Unlike type(), this doesn't press Enter. The editor is still open when the save is asked
    // for, so committing the cell and saving the row happen in one go, which is where a refusal
    // could be told twice.
    QTest::keyClicks(editor, typed);
    QCOMPARE(editor->text(), typed);

    std::optional<data::Database> other; // another program
    if (refusal == QLatin1String("busy")) {
        other = data::Database::open(w.path);
        other->exec("BEGIN EXCLUSIVE");
    } else if (refusal == QLatin1String("changed")) {
        test::execOnFile(w.path, QStringLiteral("UPDATE PHONES SET CONTACT = 'Pub' WHERE NAME = 'Beth'"));
    }

    // From here on real boxes appear and are answered. Being declared after w, this object is
    // destroyed first, so the former hooks are back in place when w unloads a window that still
    // has an unsaved edit.
    const ShownBoxes boxes;
    if (commit == QLatin1String("Update button")) {
        QTest::mouseClick(w.form->cmdUpdate, Qt::LeftButton);
    } else if (commit == QLatin1String("Alt+U")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    } else if (commit == QLatin1String("Up key")) {
        // Sent to the open editor, not to the grid, so it has to close the editor and leave the
        // row in one step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    } else if (commit == QLatin1String("click on another row")) {
        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {},
                          w.grid()->visualRect(w.grid()->model()->index(0, 0)).center());
    } else {
        w.form->close();
    }
    QTRY_VERIFY(!boxes.texts.isEmpty()); // a shortcut's click comes a moment after the key
    // Looks once while the lock is still held, when painting may try to read the file again, and
    // once more after it is released. A second box from either moment would be counted below.
    lookAt(w.grid());
    if (other)
        other->exec("ROLLBACK");
    lookAt(w.grid());
    // On a failure the texts of all the boxes are printed, which shows whether the same refusal
    // was repeated or a different one was added.
    QVERIFY2(boxes.texts.size() == 1, qPrintable(QStringLiteral("%1 boxes:\n").arg(boxes.texts.size()) +
                                                 boxes.texts.join(QStringLiteral("\n---\n"))));
    QVERIFY2(boxes.texts[0].contains(says), qPrintable(boxes.texts[0]));
    QVERIFY(w.form && w.form->isVisible());
    // The typed text must survive the refusal in each combination, including the close box, where
    // "Go back" was pressed.
    QCOMPARE(w.cell(1, 2), typed);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
}

void TestFrmNumbers::deletingWhatAnotherProgramDeleted_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("lookFirst"); // the window has noticed the other program's change
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("neighbour");
    for (const char* how : {"Delete button", "Alt+D", "Delete key on the selected row"})
        for (const bool lookFirst : {false, true}) {
            // Three ways of deleting, with and without the window having noticed, for a middle and
            // a last row, make 12 rows. Beth's neighbour is her follower Carl; Carl is last and
            // has no follower, so his is Beth before him.
            QTest::addRow("%s, middle row%s", how, lookFirst ? ", noticed first" : "")
                << QString::fromLatin1(how) << lookFirst << 1 << QStringLiteral("Carl");
            QTest::addRow("%s, last row%s", how, lookFirst ? ", noticed first" : "")
                << QString::fromLatin1(how) << lookFirst << 2 << QStringLiteral("Beth");
        }
}

// Deleting an entry that another program has already deleted says so, once, and shows
// its neighbour as a delete of it here would.
void TestFrmNumbers::deletingWhatAnotherProgramDeleted()
{
    QFETCH(QString, how);
    QFETCH(bool, lookFirst);
    QFETCH(int, row);
    QFETCH(QString, neighbour);
    PhonesWindow w(ThreePhones);
    const QString name = ThreePhones[row][0];
    if (how.startsWith(QLatin1String("Delete key")))
        w.grid()->selectRecord(row);
    else
        w.gridTo(row);
    test::execOnFile(w.path, QStringLiteral("DELETE FROM PHONES WHERE NAME = '%1'").arg(name));
    // Painting may make the window read the rows again and find the entry gone before the delete
    // is asked for. Without it the delete itself has to find that out, and both must end the same
    // way.
    if (lookFirst)
        lookAt(w.grid());
    const ShownBoxes boxes;
    if (how == QLatin1String("Delete button"))
        QTest::mouseClick(w.form->cmdDelete, Qt::LeftButton);
    else if (how == QLatin1String("Alt+D"))
        QTest::keyClick(w.form, Qt::Key_D, Qt::AltModifier);
    else
        QTest::keyClick(w.grid(), Qt::Key_Delete);
    QTRY_VERIFY(!boxes.texts.isEmpty());
    lookAt(w.grid());
    QVERIFY2(boxes.texts.size() == 1, qPrintable(QStringLiteral("%1 boxes:\n").arg(boxes.texts.size()) +
                                                 boxes.texts.join(QStringLiteral("\n---\n"))));
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("already")) &&
                 boxes.texts[0].contains(QStringLiteral("deleted")) && boxes.texts[0].contains(name),
             qPrintable(boxes.texts[0]));
    // Two entries are left, so the delete didn't fall on the neighbour in place of the entry that
    // was gone.
    QCOMPARE(test::readPhones(w.path).size(), 2);
    // In both cases the record ends at position 1: Carl after the loss of Beth, or Beth after the
    // loss of Carl. Grid row, cell text and the caption "Record: 2" must agree on it.
    const int current = w.rs()->AbsolutePosition();
    QCOMPARE(w.gridRow(), current);
    QCOMPARE(w.cell(current, 0), neighbour);
    QCOMPARE(w.caption(), QStringLiteral("Record: %1").arg(current + 1));
    QCOMPARE(w.grid()->model()->rowCount(), 3); // two entries and the blank row
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
}

// The class with Q_OBJECT is declared in this .cpp file, so its moc output has to be included
// here, after the class.
TNV_TEST_MAIN(TestFrmNumbers)
#include "tst_frmnumbers.moc"
