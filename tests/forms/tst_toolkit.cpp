/*
 * Drives key sending, a text box and the mouse pointer against live Qt widgets, and compares what
 * they report with what Qt holds. The text box tests change text by many routes, some going
 * straight to the editor or its document, and expect the wrap mode, text and changed state to
 * follow. Sent keys are queued and a shown value may wait, so tests run the event loop or touch
 * the box before looking at the editor. Data rows name a route in "how" and the test bodies branch
 * on that same string, so the two must be kept in step.
 */
#include "TestSupport.h"
#include "WrapWatch.h"

#include "core/AppError.h"
#include "core/Int16.h"
#include "forms/Screen.h"
#include "forms/SendKeys.h"
#include "forms/TextBox.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <limits>
#include <optional>

using namespace tnv;

class TestToolkit : public QObject
{
    Q_OBJECT
private slots:
    void sendKeysPostsToTheFocusedControl();
    void sendKeysRefusesUnknownNames();
    void longRunsWrapAnywhere_data();
    void longRunsWrapAnywhere();
    void longRunIsNeverLaidOutWordByWord_data();
    void longRunIsNeverLaidOutWordByWord();
    void changedMeansDifferentFromShown_data();
    void changedMeansDifferentFromShown();
    void textFollowsEveryChange_data();
    void textFollowsEveryChange();
    void hourglassIsOneLayerOverWhateverWasThere();
};

namespace {
// Notes the key presses that reach the object it is installed on, in order of arrival. It only
// listens: key releases and other events pass unrecorded.
struct KeyRecorder : QObject
{
    QList<int> presses;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            presses << static_cast<QKeyEvent*>(e)->key();
        // False lets the event go on to the line edit. Returning true would swallow the key, and
        // the later check that the box holds "a" would fail.
        return false;
    }
};
} // namespace

void TestToolkit::sendKeysPostsToTheFocusedControl()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The second box takes the focus, so keys sent to the window's first control by mistake would
    // show up in onFirst.
    second->setFocus();
    QCOMPARE(QApplication::focusWidget(), second);

    KeyRecorder onFirst, onSecond;
    first->installEventFilter(&onFirst);
    second->installEventFilter(&onSecond);
    // A name in braces stands for one key and a bare character for itself, so this string makes
    // two presses: Down, then A.
    SendKeys(QStringLiteral("{down}a"));
    // Queued, not delivered while the caller still runs.
    QVERIFY(onSecond.presses.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(onSecond.presses, (QList<int>{Qt::Key_Down, Qt::Key_A}));
    QVERIFY(onFirst.presses.isEmpty());
    // Down leaves a single-line edit's text alone, so only the letter arrives.
    QCOMPARE(second->text(), QStringLiteral("a"));
}

void TestToolkit::sendKeysRefusesUnknownNames()
{
    QVERIFY_THROWS_EXCEPTION(AppError, SendKeys(QStringLiteral("{sideways}")));
    // A brace that is opened but not closed is refused too, even though the name in it is one
    // SendKeys knows.
    QVERIFY_THROWS_EXCEPTION(AppError, SendKeys(QStringLiteral("{down")));
}

void TestToolkit::longRunsWrapAnywhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("how"); // shown by the record source, set by code, or pasted
    QTest::addColumn<bool>("anywhere");
    // The phrase has 31 characters, so this text has 6200, more than the run of 5000. Its longest
    // word has 7, which shows that the length of a run decides the wrap and the length of the text
    // does not.
    const QString words = QStringLiteral("a long comment about the match ").repeated(200);
    const QString run(5000, u'x');
    for (const char* how : {"shown", "set", "pasted"}) {
        QTest::addRow("words, %s", how) << words << QString::fromLatin1(how) << false;
        QTest::addRow("a run of 5000, %s", how) << run << QString::fromLatin1(how) << true;
        QTest::addRow("a run inside words, %s", how)
            << words + run + words << QString::fromLatin1(how) << true;
    }
    // This row and the next pin the limit from both sides: a run of exactly LongestWord characters
    // still wraps as a word, and one character more switches the box to wrapping anywhere.
    QTest::newRow("a run of 256 is still a word") << QString(TextBox::LongestWord, u'x') << "shown" << false;
    QTest::newRow("a run of 257 is not") << QString(TextBox::LongestWord + 1, u'x') << "shown" << true;
    // There are 401 characters here but no run above 200. If the line break did not end a run, the
    // two halves would count together and pass the limit.
    QTest::newRow("a line break ends a run")
        << QString(200, u'x') + u'\n' + QString(200, u'x') << "shown" << false;
}

// Laid out word by word, a long run without a blank takes time that grows with the
// square of its length (minutes for a megabyte); wrapped anywhere, it is quick.
void TestToolkit::longRunsWrapAnywhere()
{
    QFETCH(QString, text);
    QFETCH(QString, how);
    QFETCH(bool, anywhere);
    QWidget window;
    TextBox box(&window, TextBox::Lines::Multi);
    box.resize(230, 95);
    // The window has to be on screen, so that the text is really laid out and drawn and the watch
    // has something to see.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box.showValue(QStringLiteral("the comment of the fixture before"));
    auto* edit = qobject_cast<QPlainTextEdit*>(box.editor());
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The watch starts while the box still wraps at words, so it also covers the moment the long
    // text comes in. A box that took the text first and changed its wrap afterwards would be
    // counted.
    tnv::test::WrapWatch watch(edit);
    if (how == QLatin1String("shown")) {
        box.showValue(text);
        // A shown value can wait until the box is drawn. Running the event loop gives it that
        // chance before the editor is inspected.
        QCoreApplication::processEvents();
    } else if (how == QLatin1String("set")) {
        box.setText(text);
    } else {
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        // Selecting everything makes the paste replace the earlier comment, so the box ends with
        // exactly the text of the row.
        edit->selectAll();
        edit->paste();
    }
    QCOMPARE(box.Text(), text);
    QCOMPARE(edit->wordWrapMode(),
             anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(watch.longRunsWordByWord, 0);

    // With the run gone, words wrap at their boundaries again.
    box.setText(QStringLiteral("short words"));
    // The switch has to work both ways, or one long run would leave the box breaking words in the
    // middle for every later value.
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(watch.longRunsWordByWord, 0);
}

void TestToolkit::longRunIsNeverLaidOutWordByWord_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("anywhere"); // the wrap the box ends with
    // Each starts from a box showing words with a long run among them, and ends with the
    // run gone, kept, or back.
    QTest::newRow("set to words") << "set" << false;
    QTest::newRow("shown words, taken in when drawn") << "flushed" << false;
    QTest::newRow("shown words, taken in when read") << "read" << false;
    QTest::newRow("words pasted after the run") << "pasted" << true;
    QTest::newRow("words pasted over the whole run") << "pasted over" << false;
    QTest::newRow("words dropped after the run") << "dropped" << true;
    QTest::newRow("the run deleted, then undone") << "undone" << true;
    QTest::newRow("the editor told to wrap at words") << "told" << true;
    QTest::newRow("words set, then the run given to the editor itself") << "direct" << true;
}

// Whatever puts text into the box or takes it out, the box is never laid out word by
// word while it holds a long run: each such layout of a megabyte takes minutes.
void TestToolkit::longRunIsNeverLaidOutWordByWord()
{
    QFETCH(QString, how);
    QFETCH(bool, anywhere);
    // The run is far above LongestWord, while the 620 characters of words below have no word
    // longer than 7. Which of the two is in the box therefore settles the wrap it should have.
    const QString run(20000, u'x');
    const QString withRun = QStringLiteral("Before the match ") + run + QStringLiteral(" and after.");
    const QString words = QStringLiteral("a long comment about the match ").repeated(20);

    QWidget window;
    TextBox box(&window, TextBox::Lines::Multi);
    box.resize(230, 95);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* edit = qobject_cast<QPlainTextEdit*>(box.editor());
    tnv::test::WrapWatch watch(edit);
    box.showValue(words); // as the fixture before this one
    QCoreApplication::processEvents();
    box.showValue(withRun);
    QCoreApplication::processEvents();
    // Each route below starts from this state, with the run in the box and the wrap already set to
    // anywhere. The danger is in leaving it: going back to word wrap before the run is out of the
    // document would lay the run out word by word.
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAnywhere);

    // This default holds for the routes that end with the run in place and set nothing else:
    // undone, told and direct.
    QString expected = withRun;
    if (how == QLatin1String("set")) {
        box.setText(words);
        expected = words;
    } else if (how == QLatin1String("flushed") || how == QLatin1String("read")) {
        // The value is only handed over here. The two routes differ in what makes the box take it
        // in: the event loop for "flushed", the call to editor() for "read".
        box.showValue(words);
        if (how == QLatin1String("flushed"))
            QCoreApplication::processEvents();
        else
            box.editor();
        expected = words;
    } else if (how == QLatin1String("pasted") || how == QLatin1String("pasted over")) {
        QGuiApplication::clipboard()->setText(words);
        edit->setFocus();
        if (how == QLatin1String("pasted over")) {
            edit->selectAll();
            expected = words;
        } else {
            // Pasting at the end keeps the run, so the wrap must stay at anywhere although the
            // pasted text itself has only short words.
            edit->moveCursor(QTextCursor::End);
            expected = withRun + words;
        }
        edit->paste();
    } else if (how == QLatin1String("dropped")) {
        // The drag events keep only a pointer to this data, so it must outlive all three of them.
        QMimeData mime;
        mime.setText(words);
        // Two pixels in from the corner, the point is still inside the viewport that receives the
        // events.
        const QPoint at = edit->viewport()->rect().bottomRight() - QPoint(2, 2);
        // The events are sent by hand in the order a real drag brings them: enter, move, drop.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        expected.clear(); // somewhere in the run, where the pointer was
    } else if (how == QLatin1String("undone")) {
        edit->setFocus();
        // Real key presses take the editor's own delete and undo path. Undo brings the run back
        // without any call to the box, which must then wrap anywhere again.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(box.Text(), QString());
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box.Text(), withRun);
    } else if (how == QLatin1String("told")) {
        // The box must overrule this request while it holds the run. The final check still expects
        // the wrap to be anywhere.
        edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else if (how == QLatin1String("direct")) {
        box.setText(words);
        // The wrap must be back at words before the run arrives. Otherwise the next line would
        // find it at anywhere already, and the row would prove nothing.
        QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit->setPlainText(withRun);
    }
    QCoreApplication::processEvents();

    if (how == QLatin1String("dropped")) {
        // The landing place is unknown, so the text is checked by size, 20028 + 620 = 20648
        // characters, and by finding the dropped words in one piece. Together these show that
        // nothing was lost or replaced.
        QCOMPARE(box.Text().size(), withRun.size() + words.size());
        QVERIFY(box.Text().contains(words));
    } else {
        QCOMPARE(box.Text(), expected);
    }
    // Without this, the zero below could mean just that the watch saw no layout at all.
    QVERIFY(watch.layouts > 0);
    QCOMPARE(watch.longRunsWordByWord, 0);
    QCOMPARE(edit->wordWrapMode(),
             anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The layout reads its wrap mode from the document's option, so the editor's own setting alone
    // would not show how the text is wrapped.
    QCOMPARE(edit->document()->defaultTextOption().wrapMode(), edit->wordWrapMode());
}

void TestToolkit::changedMeansDifferentFromShown_data()
{
    QTest::addColumn<bool>("multi");
    QTest::newRow("single line") << false;
    QTest::newRow("multi-line") << true;
}

void TestToolkit::changedMeansDifferentFromShown()
{
    QFETCH(bool, multi);
    TextBox box(nullptr, multi ? TextBox::Lines::Multi : TextBox::Lines::Single);
    box.showValue(QStringLiteral("TOWN"));
    QVERIFY(!box.DataChanged());
    box.setText(QStringLiteral("TOWN")); // set to what it holds: no change
    QVERIFY(!box.DataChanged());
    // The cursor is moved to the end first. With it at the start, as a shown value leaves it in
    // the single-line box, typing would give STOWN.
    QTest::keyClick(box.editor(), Qt::Key_End);
    QTest::keyClicks(box.editor(), QStringLiteral("S"));
    QCOMPARE(box.Text(), QStringLiteral("TOWNS"));
    QVERIFY(box.DataChanged());
    QTest::keyClick(box.editor(), Qt::Key_Backspace); // put back as it was
    // Changed is judged by comparing texts. A flag set by the first key press would still be up
    // here.
    QVERIFY(!box.DataChanged());
    // The comparison heeds case, so town differs from TOWN.
    box.setText(QStringLiteral("town"));
    QVERIFY(box.DataChanged());
    box.showValue(QStringLiteral("CITY"));
    QVERIFY(!box.DataChanged());
    QCOMPARE(box.Text(), QStringLiteral("CITY"));
    if (!multi) // the view shows the start of the value
        QCOMPARE(qobject_cast<QLineEdit*>(box.editor())->cursorPosition(), 0);

    // Saved as it stands, the text is what the box shows now: the old value is a change.
    QTest::keyClick(box.editor(), Qt::Key_End);
    QTest::keyClicks(box.editor(), QStringLiteral("S"));
    // CITYS now takes the place of CITY as the value that later edits are compared with.
    box.keepAsShown();
    QVERIFY(!box.DataChanged());
    QVERIFY(!box.textDiffersFromShown());
    QCOMPARE(box.Text(), QStringLiteral("CITYS"));
    if (!multi) // as a fresh show leaves it
        QCOMPARE(qobject_cast<QLineEdit*>(box.editor())->cursorPosition(), 0);
    QTest::keyClick(box.editor(), Qt::Key_End);
    // Taking off the S gives CITY, the value shown earlier, and that now counts as a change.
    // Typing the S again returns to the kept text and clears it.
    QTest::keyClick(box.editor(), Qt::Key_Backspace);
    QVERIFY(box.DataChanged());
    QVERIFY(box.textDiffersFromShown());
    QTest::keyClicks(box.editor(), QStringLiteral("S"));
    QVERIFY(!box.DataChanged());

    // A value still waiting to be shown stays waiting, and is what the box shows.
    box.showValue([] { return QStringLiteral("COUNTY"); });
    // Keeping must not fetch the waiting value. That is why the pending state is checked first,
    // before Text() asks for the value itself.
    box.keepAsShown();
    QVERIFY(box.isValuePending());
    QCOMPARE(box.Text(), QStringLiteral("COUNTY"));
    QVERIFY(!box.DataChanged());
}

void TestToolkit::textFollowsEveryChange_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed") << "typed"
                           << "SHOWN TEXT!";
    QTest::newRow("set by the box") << "set"
                                    << "set";
    QTest::newRow("set on the editor") << "editor set"
                                       << "editor";
    QTest::newRow("set on the document") << "document set"
                                         << "document";
    QTest::newRow("inserted by the editor") << "inserted"
                                            << "SHOWN TEXT and more";
    QTest::newRow("inserted by a cursor on the document") << "cursor"
                                                          << "> SHOWN TEXT";
    // This route and "shown anew" are the two that must end unchanged: here the text returns to
    // the shown value, there the new text becomes the shown value.
    QTest::newRow("typed, then undone") << "undone"
                                        << "SHOWN TEXT";
    QTest::newRow("typed, undone, redone") << "redone"
                                           << "SHOWN TEXT!";
    QTest::newRow("cleared by the editor") << "cleared"
                                           << "";
    QTest::newRow("shown anew") << "shown"
                                << "another";
}

// However a multi-line box's text changes, what it reports is what its editor holds, and
// a change is what differs from the value shown, after each of several changes in turn.
void TestToolkit::textFollowsEveryChange()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    const QString shown = QStringLiteral("SHOWN TEXT");
    TextBox box(nullptr, TextBox::Lines::Multi);
    box.showValue(shown);
    auto* edit = qobject_cast<QPlainTextEdit*>(box.editor());
    QCOMPARE(box.Text(), shown); // read before the change, as a save asks
    QVERIFY(!box.textDiffersFromShown());
    // The second round catches anything the first left behind, such as a remembered text or a
    // changed state that a fresh show fails to reset.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The value shown again, then the same change once more.
            box.showValue(shown);
            box.editor(); // taken in, as anything that touches the box does
            QCOMPARE(box.Text(), shown);
            QVERIFY(!box.DataChanged());
        }
        // Typed and inserted text goes in at the editor's cursor, so it has to stand at the end to
        // give "SHOWN TEXT!" and not "!SHOWN TEXT".
        edit->moveCursor(QTextCursor::End);
        if (how == QLatin1String("typed") || how == QLatin1String("undone") ||
            how == QLatin1String("redone")) {
            QTest::keyClicks(edit, QStringLiteral("!"));
            // Reading the text between the typing and the undo matters: a box that remembered this
            // answer would still give it after the undo.
            QCOMPARE(box.Text(), shown + u'!');
            if (how != QLatin1String("typed"))
                edit->undo();
            if (how == QLatin1String("redone"))
                edit->redo();
        } else if (how == QLatin1String("set")) {
            box.setText(expected);
        } else if (how == QLatin1String("editor set")) {
            edit->setPlainText(expected);
        } else if (how == QLatin1String("document set")) {
            // This goes round both the box and the editor's own methods, so only the document's
            // own signals can tell of the change.
            edit->document()->setPlainText(expected);
        } else if (how == QLatin1String("inserted")) {
            edit->insertPlainText(QStringLiteral(" and more"));
        } else if (how == QLatin1String("cursor")) {
            // A new cursor made from the document stands at position 0, whatever the editor's
            // cursor does, so this text goes in front.
            QTextCursor(edit->document()).insertText(QStringLiteral("> "));
        } else if (how == QLatin1String("cleared")) {
            edit->clear();
        } else if (how == QLatin1String("shown")) {
            box.showValue(expected);
        }
        // Asking the box for its editor again makes it take in a value still waiting from
        // showValue. The pointer held in edit would not do that.
        QCOMPARE(qobject_cast<QPlainTextEdit*>(box.editor())->toPlainText(), expected);
        QCOMPARE(box.Text(), expected);
        // For "undone", expected equals shown and the result is false. For "redone" they differ by
        // the "!", so it is true.
        QCOMPARE(box.textDiffersFromShown(), how != QLatin1String("shown") && expected != shown);
        QCOMPARE(box.DataChanged(), how != QLatin1String("shown") && expected != shown);
    }
}

void TestToolkit::hourglassIsOneLayerOverWhateverWasThere()
{
    // Gives the shape on top of Qt's stack of override cursors, or nothing when the stack is empty
    // and overrideCursor() returns null.
    const auto shape = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
    };
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    // Another part of the program's own pointer lies below.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    Screen::setMousePointer(Screen::Hourglass);
    // The second request must not add a layer. If it did, the single Default below would take off
    // just one, and a wait cursor would still cover the cross.
    Screen::setMousePointer(Screen::Hourglass);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Hourglass));
    QCOMPARE(shape(), std::optional(Qt::WaitCursor));
    Screen::setMousePointer(Screen::Default);
    QCOMPARE(int(Screen::MousePointer()), int(Screen::Default));
    QCOMPARE(shape(), std::optional(Qt::CrossCursor));
    // Asked for again when already down, nothing more is taken away.
    Screen::setMousePointer(Screen::Default);
    // A Default that took a layer off each time would have removed the cross here, which belongs
    // to someone else.
    QCOMPARE(shape(), std::optional(Qt::CrossCursor));
    // The test takes off the one layer it added itself. An empty stack afterwards shows that the
    // hourglass left nothing behind.
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(shape(), std::nullopt);
}

TNV_TEST_MAIN(TestToolkit)
#include "tst_toolkit.moc"
