#include "TestSupport.h"

#include "core/AppError.h"
#include "forms/MsgBox.h"

#include <QMessageBox>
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
    void errorInAClickReportsAndCarriesOn();
    void realMessageBoxHasTitleOkAndNoIcon();
};

void TestErrorBoundary::runHandlerReportsOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program error: its own sentence")
        << 0 << QStringList{QStringLiteral("Could not find the file TEAM_DB.mdb.")};
    QTest::newRow("library exception: named")
        << 1 << QStringList{QStringLiteral("Something went wrong inside tnvClock: disk full")};
    QTest::newRow("anything else")
        << 2
        << QStringList{
               QStringLiteral("Something went wrong inside tnvClock, for a reason it could not name.")};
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
    if (kind == 2)
        throw 42;
}
} // namespace

void TestErrorBoundary::runHandlerReportsOnce()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    test::MessageCatcher catcher;
    int runs = 0;
    bool rest = false;
    runHandler([kind, &runs, &rest] {
        ++runs;
        step(kind);
        rest = true;
    });
    // The handler runs once; a failing step abandons the rest of it, and only then.
    QCOMPARE(runs, 1);
    QCOMPARE(rest, expected.isEmpty());
    QCOMPARE(catcher.messages, expected);
    // The program goes on: the next handler runs normally.
    bool ran = false;
    runHandler([&] { ran = true; });
    QVERIFY(ran);
    QCOMPARE(catcher.messages, expected);
}

void TestErrorBoundary::errorInAClickReportsAndCarriesOn()
{
    // A real mouse click, through the application object's event delivery.
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    button->resize(80, 30);
    int clicks = 0;
    connect(button, &QPushButton::clicked, &window, [&] {
        if (++clicks == 1)
            throw AppError(3021, QStringLiteral("There is no current record."));
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    test::MessageCatcher catcher;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("There is no current record.")});
    QCOMPARE(clicks, 1);
    // The button still works, and a clean click shows nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(catcher.messages.size(), 1);
    QVERIFY(!button->isDown());
}

void TestErrorBoundary::realMessageBoxHasTitleOkAndNoIcon()
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
    int buttonCount = -1;
    bool found = false;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        found = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        buttonCount = int(box->buttons().size());
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    // Should the box not be found, close whatever modal box there is so the test ends.
    QTimer rescue;
    connect(&rescue, &QTimer::timeout, this, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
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
