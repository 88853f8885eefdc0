#include "HostForm.h"
#include "TeamFiles.h"
#include "TestSupport.h"

#include "bound/DataControl.h"
#include "forms/Form.h"
#include "forms/TextBox.h"

#include "forms/Screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace tnv;
using namespace tnv::data;
using namespace tnv::bound;
using namespace tnv::test;
using tnv::test::Row;

// The record source bar: its buttons from every position, the boxes it binds, its Error
// event and what it does when its window closes.
class TestDataControl : public QObject, public test::HostFormFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void unloadRaisesClose();

    void boundBoxesWriteBeforeMove();
    void savedRowStaysOnScreen_data();
    void savedRowStaysOnScreen();
    void walkKeepsEventsAndEdits();
    void pendingEditsWrittenAtUnload();
    void refusedEditAtUnloadKeepsWindow();
    void errorEventOnLoad();
    void barButtonsStayAtEnds();
    void barFromEveryPosition_data();
    void barFromEveryPosition();
    void closingAfterAnotherProgramsChange_data();
    void closingAfterAnotherProgramsChange();
    void closingQuestionSpeaksOfWhatIsSeen_data();
    void closingQuestionSpeaksOfWhatIsSeen();
    void numberChangedAsTypedIsToldSo_data();
    void numberChangedAsTypedIsToldSo();
    void waitForLockKeepsPainting_data();
    void waitForLockKeepsPainting();
};

void TestDataControl::init()
{
    QVERIFY(makeFolder());
}

void TestDataControl::cleanup()
{
    closeAll();
}

void TestDataControl::boundBoxesWriteBeforeMove()
{
    HostForm& f = open();
    QTest::keyClicks(f.team->editor(), QStringLiteral(" fc"));
    QVERIFY(f.team->DataChanged());
    QVERIFY(!f.date->DataChanged());
    f.data->recordset()->MoveNext();
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));
    QVERIFY(!f.team->DataChanged());
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("ROVERS fc"))); // as typed, no capitals
    QCOMPARE(rows[0][0], FieldValue(QStringLiteral("01/08/1998")));

    // Nothing changed: nothing is written, the file stays byte for byte the same.
    const QByteArray before = test::fileBytes(m_path);
    f.data->recordset()->MoveNext();
    QCOMPARE(test::fileBytes(m_path), before);
}

void TestDataControl::savedRowStaysOnScreen_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("other"); // another program's change before the save
    QTest::newRow("a comment") << "comments" << QStringLiteral("A fine away win.\nIn the rain.")
                               << QByteArray();
    QTest::newRow("a team") << "team" << QStringLiteral("ROVERS FC") << QByteArray();
    QTest::newRow("a comment UTF-8 cannot carry as typed")
        << "comments" << QStringLiteral("half a pair ") + QChar(0xD800) + QStringLiteral(" of surrogates")
        << QByteArray();
    QTest::newRow("a team, over another program's comment")
        << "team" << QStringLiteral("ROVERS FC")
        << QByteArray("UPDATE FIXTURES SET COMMENTS = 'theirs' WHERE rowid = 1");
}

// After a save from the boxes, each shows what the row now holds: what was typed, as the
// file stores it, without the row being read for it; another program's change met by
// the save is shown in the boxes nobody typed in, beside what was typed.
void TestDataControl::savedRowStaysOnScreen()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QByteArray, other);
    HostForm& f = open();
    f.Show();
    TextBox* typedBox = box == QLatin1String("team") ? f.team : f.comments;
    TextBox* otherBox = typedBox == f.team ? f.comments : f.team;
    QCoreApplication::processEvents(); // every box shows the row, as drawn
    QVERIFY(!otherBox->isValuePending());
    if (typedBox == f.team) { // typed over, the caret left at the end
        QTest::keyClick(f.team->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f.team->editor(), typed);
        QVERIFY(qobject_cast<QLineEdit*>(f.team->editor())->cursorPosition() > 0);
    } else {
        typedBox->setText(typed);
    }
    QCOMPARE(typedBox->Text(), typed);
    if (!other.isEmpty())
        otherProgram(m_path, other);

    int refused = 0;
    try {
        f.data->UpdateRecord();
    } catch (const DataError& e) {
        refused = e.number();
    }
    const Row row = test::readTable(m_path, QStringLiteral("FIXTURES"))[0];
    const int field = typedBox == f.team ? 1 : 6;
    if (!other.isEmpty()) {
        QCOMPARE(refused, int(DataErr::RowChanged));
        QCOMPARE(typedBox->Text(), typed);
        QVERIFY(typedBox->DataChanged());
        QCOMPARE(otherBox->Text(), QStringLiteral("theirs"));
        QCOMPARE(row[field], FieldValue(QStringLiteral("ROVERS")));
        return;
    }
    QCOMPARE(refused, 0);
    const QString stored = row[field].value_or(QString());
    QVERIFY(!typedBox->DataChanged());
    QVERIFY(!typedBox->textDiffersFromShown());
    QCOMPARE(typedBox->Text(), stored);
    QCOMPARE(f.data->currentText(typedBox->DataField), stored);
    if (typed.isValidUtf16()) {
        QCOMPARE(stored, typed);
        QVERIFY(!typedBox->isValuePending()); // kept as it was, not read again
    } else {
        QVERIFY(stored != typed);
    }
    if (typedBox == f.team) // the view back at the start, as a shown row leaves it
        QCOMPARE(qobject_cast<QLineEdit*>(f.team->editor())->cursorPosition(), 0);

    // What was saved is what the next save holds the file to.
    otherProgram(m_path, QByteArray("UPDATE FIXTURES SET ") + (field == 1 ? "TEAM" : "COMMENTS") +
                             " = 'theirs' WHERE rowid = 1");
    f.date->setText(QStringLiteral("02/08/1998"));
    refused = 0;
    try {
        f.data->UpdateRecord();
    } catch (const DataError& e) {
        refused = e.number();
    }
    QCOMPARE(refused, int(DataErr::RowChanged));
    QCOMPARE(typedBox->Text(), QStringLiteral("theirs"));
    QCOMPARE(f.date->Text(), QStringLiteral("02/08/1998"));
}

// A walk of the window's own: every move raises its events, what was typed before it or
// by a handler inside it is saved as at any move, and the boxes end on the row it left.
void TestDataControl::walkKeepsEventsAndEdits()
{
    HostForm& f = open();
    f.Show();
    QTest::keyClicks(f.team->editor(), QStringLiteral(" fc"));
    int moves = 0;
    QObject::connect(f.data, &DataControl::Validate, &f, [&](int&, int&) {
        if (++moves == 2)
            f.comments->setText(QStringLiteral("typed by a handler"));
    });
    {
        const DataControl::Walk walk(f.data);
        Recordset* rs = f.data->recordset();
        for (int i = 0; i < 3; ++i)
            rs->MoveNext();
    }
    // The handler's text came after its own Validate had asked, and went with the row
    // it was typed on, as at any move.
    QCOMPARE(takeEvents(f), QStringList({"V3s", "R", "V3", "R", "V3", "R"}));
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("ROVERS fc")));
    for (const Row& row : rows)
        QCOMPARE(row[6], FieldValue());
    QCOMPARE(f.team->Text(), QStringLiteral("NO DATE"));
    QCOMPARE(f.date->Text(), QString());
    QCOMPARE(f.comments->Text(), QString());
    QVERIFY(!f.team->DataChanged() && !f.comments->DataChanged());
    QCOMPARE(qobject_cast<QLineEdit*>(f.team->editor())->text(), QStringLiteral("NO DATE"));

    // After the walk, each move shows its row again at once.
    f.data->recordset()->MoveNext();
    QCOMPARE(qobject_cast<QLineEdit*>(f.team->editor())->text(), QStringLiteral("UNITED"));
}

void TestDataControl::pendingEditsWrittenAtUnload()
{
    HostForm& f = open();
    f.Show();
    QTest::keyClicks(f.date->editor(), QStringLiteral(" (friendly)"));
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][0],
             FieldValue(QStringLiteral("01/08/1998 (friendly)")));
}

void TestDataControl::refusedEditAtUnloadKeepsWindow()
{
    test::MessageCatcher messages;
    HostForm& f = open();
    f.Show();
    f.team->setText(QString(300, u'Z'));
    // Asked, the user goes back to the text.
    QVERIFY(!f.Unload());
    QVERIFY(f.isVisible());
    QCOMPARE(messages.messages.size(), 0);
    QCOMPARE(messages.questions.size(), 1);
    QVERIFY(messages.questions[0].contains(QLatin1String("TEAM")));
    QCOMPARE(f.team->Text(), QString(300, u'Z'));
    f.team->setText(QStringLiteral("ROVERS RESERVES"));
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][1],
             FieldValue(QStringLiteral("ROVERS RESERVES")));
}

void TestDataControl::errorEventOnLoad()
{
    // The record source opens itself once the window has loaded; a failure then goes to
    // its Error event, and to the bar's own box only if the handler leaves Response set.
    for (int response : {0, 1}) {
        test::MessageCatcher messages;
        HostForm f;
        f.errorResponse = response;
        f.data->setDatabaseName(m_dir->filePath(QStringLiteral("nowhere.mdb")));
        f.data->setRecordSource(QStringLiteral("FIXTURES"));
        f.Show();
        QCOMPARE(f.events, QStringList{QStringLiteral("E%1").arg(DataErr::FileNotFound)});
        QCOMPARE(messages.messages.size(), response);
        QVERIFY(f.isVisible());
        f.events.clear();
        f.data->nextButton()->click(); // a click on the bar with nothing open is an error event too
        QCOMPARE(f.events, QStringList{QStringLiteral("E%1").arg(DataErr::NotOpen)});
    }
}

void TestDataControl::barButtonsStayAtEnds()
{
    HostForm& f = open();
    f.Show();
    f.data->lastButton()->click();
    QCOMPARE(f.data->recordset()->AbsolutePosition(), 4);
    takeEvents(f);
    f.data->nextButton()->click();
    QCOMPARE(f.data->recordset()->AbsolutePosition(), 4);
    QVERIFY(f.events.isEmpty());
    f.data->previousButton()->click();
    QCOMPARE(f.team->Text(), QStringLiteral("NO DATE"));
    f.data->firstButton()->click();
    f.data->previousButton()->click();
    QCOMPARE(f.data->recordset()->AbsolutePosition(), 0);
}

void TestDataControl::barFromEveryPosition_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("position"); // -1: nothing current, and nothing happened
    QTest::addColumn<int>("count");
    struct Case
    {
        const char* start;
        int first, previous, next, last, count;
    };
    // Five rows, positions 0..4. A new row typed and saved is the sixth, position 5.
    const Case cases[] = {
        {"bof", 0, 0, 0, 4, 5},
        {"first", 0, 0, 1, 4, 5},
        {"middle", 0, 1, 3, 4, 5}, // row 2
        {"last", 0, 3, 4, 4, 5},
        {"eof", 0, 4, 4, 4, 5},
        {"middle row deleted", 0, 1, 2, 3, 4}, // its follower took position 2
        {"last row deleted", 0, 3, 3, 3, 4},
        {"new row typed, from the last", 0, 3, 5, 5, 6},
        {"new row typed, past the end", 0, 5, 5, 5, 6},
        {"new row untouched, from the middle", 0, 1, 3, 4, 5},
        {"empty table", -1, -1, -1, -1, 0},
        {"empty table, new row typed", 0, 0, 0, 0, 1},
        {"empty table, new row untouched", -1, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        const int expected[] = {c.first, c.previous, c.next, c.last};
        const char* buttons[] = {"first", "previous", "next", "last"};
        for (int b = 0; b < 4; ++b)
            QTest::addRow("%s, %s", c.start, buttons[b])
                << QString::fromLatin1(c.start) << QString::fromLatin1(buttons[b]) << expected[b] << c.count;
    }
}

void TestDataControl::barFromEveryPosition()
{
    QFETCH(QString, start);
    QFETCH(QString, button);
    QFETCH(int, position);
    QFETCH(int, count);
    test::MessageCatcher messages;
    HostForm& f = open(start.startsWith(QLatin1String("empty")) ? QList<Row>{} : fiveFixtures);
    f.Show();
    Recordset* rs = f.data->recordset();
    if (start == QLatin1String("middle row deleted")) {
        rs->MoveNext();
        rs->MoveNext();
        rs->Delete();
    } else if (start == QLatin1String("last row deleted")) {
        rs->MoveLast();
        rs->Delete();
    } else if (start.startsWith(QLatin1String("new row")) || start.contains(QLatin1String("new row"))) {
        goTo(rs, start.contains(QLatin1String("from the last"))  ? QStringLiteral("last")
                 : start.contains(QLatin1String("past the end")) ? QStringLiteral("eof")
                 : start.contains(QLatin1String("middle"))       ? QStringLiteral("middle")
                                                                 : QStringLiteral("eof"));
        if (start.contains(QLatin1String("middle")))
            rs->MoveNext(); // row 2
        rs->AddNew();
        if (start.contains(QLatin1String("typed")))
            QTest::keyClicks(f.team->editor(), QStringLiteral("NEW TOWN"));
    } else {
        goTo(rs, start);
        if (start == QLatin1String("middle"))
            rs->MoveNext(); // row 2
    }
    takeEvents(f);
    QToolButton* b = button == QLatin1String("first")      ? f.data->firstButton()
                     : button == QLatin1String("previous") ? f.data->previousButton()
                     : button == QLatin1String("next")     ? f.data->nextButton()
                                                           : f.data->lastButton();
    b->click();
    QVERIFY2(messages.messages.isEmpty(), qPrintable(messages.messages.join(u'\n')));
    const QStringList events = takeEvents(f);
    QVERIFY2(std::none_of(events.begin(), events.end(), [](const QString& e) { return e.startsWith(u'E'); }),
             qPrintable(events.join(u' ')));
    QCOMPARE(rs->AbsolutePosition(), position);
    QCOMPARE(rs->RecordCount(), count);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")).size(), count);
    if (position >= 0)
        QCOMPARE(f.team->Text(),
                 test::readTable(m_path, QStringLiteral("FIXTURES"))[position][1].value_or(QString()));
}

void TestDataControl::closingAfterAnotherProgramsChange_data()
{
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QString>("says");
    QTest::newRow("changed") << QByteArray("UPDATE FIXTURES SET COMMENTS = 'theirs' WHERE rowid = 1")
                             << "Another program has changed this fixture";
    QTest::newRow("deleted") << QByteArray("DELETE FROM FIXTURES WHERE rowid = 1") << "has been deleted";
}

void TestDataControl::closingAfterAnotherProgramsChange()
{
    QFETCH(QByteArray, other);
    QFETCH(QString, says);
    test::MessageCatcher messages;
    HostForm& f = open();
    f.Show();
    QCOMPARE(f.comments->Text(), QString());
    f.team->setText(QStringLiteral("ROVERS RESERVES"));
    otherProgram(m_path, other);
    const QList<Row> theirs = test::readTable(m_path, QStringLiteral("FIXTURES"));
    // The first close asks, and going back keeps what was typed.
    QVERIFY(!f.Unload());
    QVERIFY(f.isVisible());
    QCOMPARE(messages.questions.size(), 1);
    QVERIFY2(messages.questions[0].contains(says), qPrintable(messages.questions[0]));
    QCOMPARE(f.team->Text(), QStringLiteral("ROVERS RESERVES"));
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")), theirs);
    const bool changed = says.startsWith(QLatin1String("Another"));
    if (changed)
        QCOMPARE(f.comments->Text(), QStringLiteral("theirs"));
    // The second, after the user has been told, closes: a changed row takes the typing
    // beside the other change; a deleted one lets it go.
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(messages.questions.size(), 1);
    QCOMPARE(messages.messages, QStringList{});
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    if (changed) {
        QCOMPARE(rows[0][1], FieldValue(QStringLiteral("ROVERS RESERVES")));
        QCOMPARE(rows[0][6], FieldValue(QStringLiteral("theirs")));
    } else {
        QCOMPARE(rows, theirs);
    }
}

void TestDataControl::closingQuestionSpeaksOfWhatIsSeen_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("advice");    // what the question says going back can do
    QTest::addColumn<QString>("notAdvice"); // and what it must not promise
    QTest::newRow("too long") << QStringLiteral("too long") << QStringLiteral("Go back to put it right")
                              << QStringLiteral("Nothing in this window");
    QTest::newRow("busy file") << QStringLiteral("busy") << QStringLiteral("try again in a moment")
                               << QStringLiteral("put it right");
    QTest::newRow("the file refuses every change")
        << QStringLiteral("refused") << QStringLiteral("Nothing in this window can put that right")
        << QStringLiteral("Go back to put it right");
}

// The closing question names the box as its label shows it, and says only what going
// back can do about the cause.
void TestDataControl::closingQuestionSpeaksOfWhatIsSeen()
{
    QFETCH(QString, refusal);
    QFETCH(QString, advice);
    QFETCH(QString, notAdvice);
    test::MessageCatcher messages;
    HostForm& f = open();
    auto* label = new QLabel(QStringLiteral("Opp&onent"), &f);
    f.team->setLabel(label);
    f.data->setBusyTimeout(std::chrono::milliseconds(50));
    f.data->Refresh();
    f.Show();
    std::optional<Database> other;
    if (refusal == QLatin1String("refused"))
        test::execOnFile(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON FIXTURES BEGIN "
                                                "SELECT RAISE(ABORT, 'this file takes no changes'); END"));
    f.team->setText(refusal == QLatin1String("too long") ? QString(300, u'Z')
                                                         : QStringLiteral("ROVERS RESERVES XI"));
    if (refusal == QLatin1String("busy")) {
        other = Database::open(m_path);
        other->exec("BEGIN EXCLUSIVE");
    }
    QVERIFY(!f.Unload());
    if (other)
        other->exec("ROLLBACK");
    QCOMPARE(messages.questions.size(), 1);
    const QString question = messages.questions[0];
    QVERIFY2(question.contains(QStringLiteral("the \u201COpponent\u201D box")), qPrintable(question));
    QVERIFY2(!QString(question).remove(QStringLiteral("TEAM_DB")).contains(QLatin1String("TEAM")),
             qPrintable(question)); // the field's name, beside the file's
    QVERIFY2(question.contains(advice), qPrintable(question));
    QVERIFY2(!question.contains(notAdvice), qPrintable(question));
    messages.answers << true;
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestDataControl::numberChangedAsTypedIsToldSo_data()
{
    QTest::addColumn<bool>("closing"); // refused as the window closes, else by a save
    QTest::newRow("save") << false;
    QTest::newRow("closing") << true;
}

// Goals that a field declared as a number would store as another value are refused for
// that reason, told by the box they were typed in, never as a text too long.
void TestDataControl::numberChangedAsTypedIsToldSo()
{
    QFETCH(bool, closing);
    test::MessageCatcher messages;
    HostForm& f = open();
    test::execOnFile(m_path,
                     QStringLiteral("CREATE TABLE F2 (DATE TEXT, TEAM TEXT, VENUE TEXT, \"FOR\" INTEGER, "
                                    "AGAINST REAL, SCORER TEXT, COMMENTS TEXT); INSERT INTO F2 SELECT DATE, "
                                    "TEAM, VENUE, \"FOR\", AGAINST, "
                                    "SCORER, COMMENTS "
                                    "FROM FIXTURES; DROP TABLE FIXTURES; ALTER TABLE F2 RENAME TO "
                                    "FIXTURES"));
    auto* goals = new TextBox(&f);
    goals->DataField = QStringLiteral("FOR");
    goals->setLabel(new QLabel(QStringLiteral("Goals &for"), &f));
    f.data->bind(goals);
    f.data->Refresh();
    f.Show();
    const QList<Row> before = test::readTable(m_path, QStringLiteral("FIXTURES"));
    goals->setText(QStringLiteral("0044"));
    QString told;
    int number = 0;
    if (closing) {
        QVERIFY(!f.Unload());
        QCOMPARE(messages.questions.size(), 1);
        told = messages.questions[0];
    } else {
        try {
            f.data->UpdateRecord();
        } catch (const DataError& e) {
            told = e.text();
            number = e.number();
        }
        QCOMPARE(number, DataErr::ValueNotAsTyped);
    }
    QVERIFY2(told.contains(QStringLiteral("\u201c0044\u201d would be saved as 44")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("the \u201CGoals for\u201D box")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("too long")), qPrintable(told));
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")), before);
    if (closing) {
        messages.answers << true;
        QVERIFY(f.Unload());
        m_form.release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {

// A window that counts how often it is painted, and runs a step of the test each time.
class PaintCounter : public QWidget
{
public:
    int paints = 0;
    std::function<void()> onPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
        if (onPaint)
            onPaint();
    }
};

} // namespace

void TestDataControl::waitForLockKeepsPainting_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("a save") << QStringLiteral("save");
    QTest::newRow("a move that saves") << QStringLiteral("move");
    QTest::newRow("opening the file again") << QStringLiteral("open");
}

// While another program holds the file, the bar waits for it as before, but the windows
// keep painting under the wait pointer, running nothing else (no timer fires meanwhile);
// once the other program lets go the work is done and the pointer is as it was.
void TestDataControl::waitForLockKeepsPainting()
{
    QFETCH(QString, work);
    HostForm& f = open();
    f.Show();
    PaintCounter other;
    other.resize(40, 40);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    const QString typed = QStringLiteral("ROVERS RESERVES");
    if (work != QLatin1String("open"))
        f.team->setText(typed);
    QCOMPARE(Screen::MousePointer(), Screen::Default);

    Database holder = Database::open(m_path);
    holder.exec("BEGIN EXCLUSIVE");
    // Painted again and again inside the wait; the third time lets go of the file.
    int paintsInWait = 0;
    bool hourglass = true, timerFired = false;
    other.onPaint = [&] {
        hourglass = hourglass && Screen::MousePointer() == Screen::Hourglass;
        if (++paintsInWait == 3)
            holder.exec("ROLLBACK");
    };
    QTimer::singleShot(0, &other, [&] { timerFired = true; });
    other.update();
    const auto started = std::chrono::steady_clock::now();
    if (work == QLatin1String("save"))
        f.data->UpdateRecord();
    else if (work == QLatin1String("move"))
        f.data->recordset()->MoveNext();
    else
        f.data->Refresh();
    const auto waited = std::chrono::steady_clock::now() - started;
    other.onPaint = nullptr;
    if (paintsInWait < 3)
        holder.exec("ROLLBACK");

    QVERIFY(paintsInWait >= 3);
    QVERIFY(hourglass);
    QVERIFY(!timerFired);
    QVERIFY(waited < Database::DefaultBusyTimeout); // the lock let go, the work went on
    QCOMPARE(Screen::MousePointer(), Screen::Default);
    if (work != QLatin1String("open"))
        QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][1], FieldValue(typed));
    QVERIFY(f.data->recordset());
    QTRY_VERIFY(timerFired); // and what waited runs after
}

// The bar raises Validate with Close as its window unloads, and nothing after it.
void TestDataControl::unloadRaisesClose()
{
    HostForm& f = open();
    f.Show();
    takeEvents(f);
    QVERIFY(f.Unload());
    QCOMPARE(takeEvents(f), QStringList{QStringLiteral("V10")});
    m_form.release(); // the window deletes itself once unloaded
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TNV_TEST_MAIN(TestDataControl)
#include "tst_datacontrol.moc"
