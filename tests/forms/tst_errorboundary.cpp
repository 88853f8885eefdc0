/*
 * Checks that an error thrown inside an event handler goes no further than that handler: the user
 * sees one message and the program carries on. The first test calls runHandler directly with each
 * kind of exception. The second drives a real window by mouse clicks, showing and closing, with a
 * form and a listener that fail once on request, and then repeats the action to prove that the
 * window still works. In both, a MessageCatcher collects the messages, so it has to exist before
 * anything can fail. The last test opens the real message box and examines it from a timer.
 */
#include "TestSupport.h"

#include "core/AppError.h"
#include "forms/Form.h"
#include "forms/MsgBox.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace tnv;

class TestErrorBoundary : public QObject
{
    Q_OBJECT
private slots:
    void runHandlerReportsOnce_data();
    void runHandlerReportsOnce();
    void errorsStopAtTheirHandler_data();
    void errorsStopAtTheirHandler();
    void realMessageBoxHasTitleOkAndNoIcon();
};

void TestErrorBoundary::runHandlerReportsOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    // The number is the kind handed to step(). An AppError carries a sentence fit for the user, so
    // it is shown as it is, without its number 3024 and without the "Something went wrong" opening
    // given to other errors.
    QTest::newRow("program error: its own sentence")
        << 0 << QStringList{QStringLiteral("Could not find the file TEAM_DB.mdb.")};
    QTest::newRow("library exception: named")
        << 1 << QStringList{QStringLiteral("Something went wrong inside tnvClock: disk full")};
    QTest::newRow("anything else")
        << 2
        << QStringList{
               QStringLiteral("Something went wrong inside tnvClock, for a reason it could not name.")};
    // Kind 3 matches no branch of step(), so the handler runs to its end.
    QTest::newRow("no error: nothing shown") << 3 << QStringList();
}

namespace {
// A step of a handler that fails as told, or does its work.
void step(int kind)
{
    if (kind == 0)
        throw AppError(3024, QStringLiteral("Could not find the file TEAM_DB.mdb."));
    if (kind == 1)
        throw std::runtime_error("disk full");
    // An int is no std::exception and has no what(), so only a catch-all can stop it, and there is
    // no reason to show.
    if (kind == 2)
        throw 42;
}

// A window whose controls are asked before it unloads, as a record source is; the first
// question fails.
class AskingForm : public Form
{
public:
    AskingForm() : Form(QStringLiteral("frmAsking")) {}
    int runs = 0;
    void fail()
    {
        // The count goes up before the throw, so the second call finds 2 and passes. A test can
        // therefore read runs to see that the handler was entered again.
        if (++runs == 1)
            throw AppError(3021, QStringLiteral("There is no current record."));
    }
};

// Its only link to the form in this test is its QObject parent, which also owns it and deletes it
// with the window.
class FailingListener : public QObject, public FormListener
{
public:
    explicit FailingListener(QObject* parent) : QObject(parent) {}
    // How many requests to unload are still to fail. Each failure uses one up, so with 1 the first
    // close is refused and the next goes through.
    int failures = 1;
    int loads = 0;
    bool failLoad = false;
    void formLoaded() override
    {
        ++loads;
        if (failLoad)
            throw std::runtime_error("disk full");
    }
    bool formUnloading() override
    {
        if (failures > 0) {
            --failures;
            throw AppError(3043, QStringLiteral("The team database file could not be written."));
        }
        return true;
    }
};
} // namespace

void TestErrorBoundary::runHandlerReportsOnce()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    test::MessageCatcher catcher;
    int runs = 0;
    bool rest = false;
    // rest is set only if step() returns, which shows whether the handler was abandoned halfway.
    runHandler([kind, &runs, &rest] {
        ++runs;
        step(kind);
        rest = true;
    });
    // The handler runs once; a failing step abandons the rest of it, and only then.
    QCOMPARE(runs, 1);
    // A message is expected in exactly the cases where step() throws, so an empty list also means
    // that the handler finished.
    QCOMPARE(rest, expected.isEmpty());
    QCOMPARE(catcher.messages, expected);
    // The program goes on: the next handler runs normally.
    bool ran = false;
    runHandler([&] { ran = true; });
    QVERIFY(ran);
    QCOMPARE(catcher.messages, expected);
}

void TestErrorBoundary::errorsStopAtTheirHandler_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("message");
    const QString noRecord = QStringLiteral("There is no current record.");
    QTest::newRow("button, clicked") << "button" << noRecord;
    QTest::newRow("menu item, chosen") << "menu" << noRecord;
    QTest::newRow("any signal, connected as a handler") << "signal" << noRecord;
    QTest::newRow("close box, a control cannot save")
        << "close" << QStringLiteral("The team database file could not be written.");
    QTest::newRow("first show, a control cannot load")
        << "load" << QStringLiteral("Something went wrong inside tnvClock: disk full");
}

// Each kind of handler catches its error itself: the box titled "tnvClock" shows it once,
// nothing unwinds through the toolkit's event delivery, and the window still works.
void TestErrorBoundary::errorsStopAtTheirHandler()
{
    QFETCH(QString, handler);
    QFETCH(QString, message);
    auto* window = new AskingForm;
    // Becomes null if the window is deleted on the way. The cleanup below then deletes nothing,
    // and otherwise frees the window even when a check returns early.
    QPointer<Form> guard(window);
    auto* listener = new FailingListener(window);
    // Only the "close" row may fail while unloading; in the others the single close() at the end
    // has to succeed at once.
    listener->failures = handler == QLatin1String("close") ? 1 : 0;
    listener->failLoad = handler == QLatin1String("load");
    auto* button = new QPushButton(QStringLiteral("Go"), window);
    button->resize(80, 30);
    auto* bar = new QMenuBar(window);
    // Placed below the button, which is 30 high, so that a click meant for one cannot land on the
    // other.
    bar->move(0, 40);
    QAction* item = bar->addAction(QStringLiteral("F."));
    const auto cleanup = qScopeGuard([&] { delete guard.data(); });
    if (handler == QLatin1String("button"))
        connectClick(button, window, &AskingForm::fail);
    else if (handler == QLatin1String("menu"))
        connectClick(item, window, &AskingForm::fail);
    else if (handler == QLatin1String("signal"))
        connectHandler(button, &QPushButton::pressed, window, [window] { window->fail(); });

    test::MessageCatcher catcher;
    // The count belongs to the whole program and may not start at 0 here, so only its change is
    // checked.
    const int escapedBefore = Application::escapedErrors();
    runHandler([&] { window->Show(); });
    // Holds for the "load" row too: the window must come up although its listener threw while
    // loading.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (handler == QLatin1String("button") || handler == QLatin1String("signal"))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (handler == QLatin1String("menu"))
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
    else if (handler == QLatin1String("close"))
        QVERIFY(!window->close()); // what is on screen could not be saved: the window stays
    QCOMPARE(catcher.messages, QStringList{message});
    QCOMPARE(Application::escapedErrors(), escapedBefore);
    // guard is tested first, because window would be a dangling pointer if the form had been
    // deleted.
    QVERIFY(guard && window->isVisible());

    // Carrying on: the handler runs again without a box, and the window closes when asked.
    if (handler == QLatin1String("button") || handler == QLatin1String("signal")) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window->runs, 2);
        // A press that was cut short by an exception could leave the button drawn as held down.
        QVERIFY(!button->isDown());
    } else if (handler == QLatin1String("menu")) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
        QCOMPARE(window->runs, 2);
    }
    // Still the one message from the first failure: the second run added none.
    QCOMPARE(catcher.messages.size(), 1);
    QVERIFY(window->close());
    QVERIFY(window->isUnloaded());
    QCOMPARE(Application::escapedErrors(), escapedBefore);
}

void TestErrorBoundary::realMessageBoxHasTitleOkAndNoIcon()
{
    QString title, text;
    // Starts as something other than NoIcon, so the check below can pass only with a value read
    // from the box.
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
    int buttonCount = -1;
    bool found = false;
    // MsgBox does not return until the box is closed, so the look at it is queued beforehand and
    // runs in the box's own event loop. The properties are copied out because the box may be gone
    // by the time they are compared.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        found = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        // Counts every button, including any added by hand, which standardButtons() does not
        // report.
        buttonCount = int(box->buttons().size());
        // The box has to be closed either way, or MsgBox would never return and the checks below
        // would not be reached.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    // Should the box not be found, close whatever modal box there is so the test ends.
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, this, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // Repeats every two seconds until the function ends, so a box that opens later is closed as
    // well.
    rescue.start(2000);
    MsgBox(QStringLiteral("Match Not Found"));
    QVERIFY(found);
    QCOMPARE(title, QStringLiteral("tnvClock"));
    QCOMPARE(text, QStringLiteral("Match Not Found"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(buttonCount, 1);
}

TNV_TEST_MAIN(TestErrorBoundary)
#include "tst_errorboundary.moc"
