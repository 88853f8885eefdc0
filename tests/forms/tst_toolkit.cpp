#include "TestSupport.h"

#include "forms/AppError.h"
#include "forms/Int16.h"
#include "forms/Screen.h"
#include "forms/SendKeys.h"
#include "forms/TextBox.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <limits>
#include <optional>

using namespace tnv;

class tst_Toolkit : public QObject
{
    Q_OBJECT
private slots:
    void cint16_data();
    void cint16();
    void add16_data();
    void add16();
    void sendKeysPostsToTheFocusedControl();
    void sendKeysRefusesUnknownNames();
    void longRunsWrapAnywhere_data();
    void longRunsWrapAnywhere();
    void changedMeansDifferentFromShown_data();
    void changedMeansDifferentFromShown();
    void hourglassIsOneLayerOverWhateverWasThere();
};

void tst_Toolkit::cint16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<int>("expected");
    QTest::newRow("160.5 to even below") << 160.5 << false << 160;
    QTest::newRow("148.5 to even below") << 148.5 << false << 148;
    QTest::newRow("3.5 to even above") << 3.5 << false << 4;
    QTest::newRow("-0.5 to zero") << -0.5 << false << 0;
    QTest::newRow("-1.5 to -2") << -1.5 << false << -2;
    QTest::newRow("just under a half") << 49.4999 << false << 49;
    QTest::newRow("just over a half") << -49.5001 << false << -50;
    QTest::newRow("top") << 32767.49 << false << 32767;
    QTest::newRow("bottom half goes to even -32768") << -32768.5 << false << -32768;
    QTest::newRow("over the top") << 32767.5 << true << 0;
    QTest::newRow("under the bottom") << -32769.0 << true << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << true << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << true << 0;
}

void tst_Toolkit::cint16()
{
    QFETCH(double, value);
    QFETCH(bool, overflows);
    QFETCH(int, expected);
    try {
        const qint16 r = CInt16(value);
        QVERIFY2(!overflows, qPrintable(QString::number(r)));
        QCOMPARE(int(r), expected);
    } catch (const AppError& e) {
        QVERIFY2(overflows, qPrintable(e.text()));
        QCOMPARE(e.number(), err::Overflow);
    }
}

void tst_Toolkit::add16_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("fold of the hour") << 23 << -12 << false;
    QTest::newRow("to the top") << 32766 << 1 << false;
    QTest::newRow("past the top") << 32767 << 1 << true;
    QTest::newRow("to the bottom") << -32767 << -1 << false;
    QTest::newRow("past the bottom") << -32768 << -1 << true;
}

void tst_Toolkit::add16()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(bool, overflows);
    try {
        const qint16 r = Add16(qint16(a), qint16(b));
        QVERIFY(!overflows);
        QCOMPARE(int(r), a + b);
    } catch (const AppError& e) {
        QVERIFY(overflows);
        QCOMPARE(e.number(), err::Overflow);
    }
}

namespace {
struct KeyRecorder : QObject
{
    QList<int> presses;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            presses << static_cast<QKeyEvent*>(e)->key();
        return false;
    }
};
} // namespace

void tst_Toolkit::sendKeysPostsToTheFocusedControl()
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
    second->setFocus();
    QCOMPARE(QApplication::focusWidget(), second);

    KeyRecorder onFirst, onSecond;
    first->installEventFilter(&onFirst);
    second->installEventFilter(&onSecond);
    SendKeys(QStringLiteral("{down}a"));
    // Queued, not delivered while the caller still runs.
    QVERIFY(onSecond.presses.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(onSecond.presses, (QList<int>{Qt::Key_Down, Qt::Key_A}));
    QVERIFY(onFirst.presses.isEmpty());
    QCOMPARE(second->text(), QStringLiteral("a"));
}

void tst_Toolkit::sendKeysRefusesUnknownNames()
{
    QVERIFY_THROWS_EXCEPTION(AppError, SendKeys(QStringLiteral("{sideways}")));
    QVERIFY_THROWS_EXCEPTION(AppError, SendKeys(QStringLiteral("{down")));
}

void tst_Toolkit::longRunsWrapAnywhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("how"); // shown by the record source, set by code, or pasted
    QTest::addColumn<bool>("anywhere");
    const QString words = QStringLiteral("a long comment about the match ").repeated(200);
    const QString run(5000, u'x');
    for (const char* how : {"shown", "set", "pasted"}) {
        QTest::addRow("words, %s", how) << words << QString::fromLatin1(how) << false;
        QTest::addRow("a run of 5000, %s", how) << run << QString::fromLatin1(how) << true;
        QTest::addRow("a run inside words, %s", how)
            << words + run + words << QString::fromLatin1(how) << true;
    }
    QTest::newRow("a run of 256 is still a word") << QString(TextBox::LongestWord, u'x') << "shown" << false;
    QTest::newRow("a run of 257 is not") << QString(TextBox::LongestWord + 1, u'x') << "shown" << true;
    QTest::newRow("a line break ends a run")
        << QString(200, u'x') + u'\n' + QString(200, u'x') << "shown" << false;
}

// Laid out word by word, a long run without a blank takes time that grows with the
// square of its length (minutes for a megabyte); wrapped anywhere, it is quick.
void tst_Toolkit::longRunsWrapAnywhere()
{
    QFETCH(QString, text);
    QFETCH(QString, how);
    QFETCH(bool, anywhere);
    QWidget window;
    TextBox box(&window, TextBox::Lines::Multi);
    box.resize(230, 95);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* edit = qobject_cast<QPlainTextEdit*>(box.editor());
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (how == QLatin1String("shown")) {
        box.showValue(text);
        QCoreApplication::processEvents();
    } else if (how == QLatin1String("set")) {
        box.setText(text);
    } else {
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        edit->paste();
    }
    QCOMPARE(box.Text(), text);
    QCOMPARE(edit->wordWrapMode(),
             anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);

    // With the run gone, words wrap at their boundaries again.
    box.setText(QStringLiteral("short words"));
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void tst_Toolkit::changedMeansDifferentFromShown_data()
{
    QTest::addColumn<bool>("multi");
    QTest::newRow("single line") << false;
    QTest::newRow("multi-line") << true;
}

void tst_Toolkit::changedMeansDifferentFromShown()
{
    QFETCH(bool, multi);
    TextBox box(nullptr, multi ? TextBox::Lines::Multi : TextBox::Lines::Single);
    box.showValue(QStringLiteral("TOWN"));
    QVERIFY(!box.DataChanged());
    box.setText(QStringLiteral("TOWN")); // set to what it holds: no change
    QVERIFY(!box.DataChanged());
    QTest::keyClick(box.editor(), Qt::Key_End);
    QTest::keyClicks(box.editor(), QStringLiteral("S"));
    QCOMPARE(box.Text(), QStringLiteral("TOWNS"));
    QVERIFY(box.DataChanged());
    QTest::keyClick(box.editor(), Qt::Key_Backspace); // put back as it was
    QVERIFY(!box.DataChanged());
    box.setText(QStringLiteral("town"));
    QVERIFY(box.DataChanged());
    box.showValue(QStringLiteral("CITY"));
    QVERIFY(!box.DataChanged());
    QCOMPARE(box.Text(), QStringLiteral("CITY"));
    if (!multi) // the view shows the start of the value
        QCOMPARE(qobject_cast<QLineEdit*>(box.editor())->cursorPosition(), 0);
}

void tst_Toolkit::hourglassIsOneLayerOverWhateverWasThere()
{
    const auto shape = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
    };
    QCOMPARE(Screen::MousePointer(), int(Screen::Default));
    // Another part of the program's own pointer lies below.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    Screen::setMousePointer(Screen::Hourglass);
    Screen::setMousePointer(Screen::Hourglass);
    QCOMPARE(Screen::MousePointer(), int(Screen::Hourglass));
    QCOMPARE(shape(), std::optional(Qt::WaitCursor));
    Screen::setMousePointer(Screen::Default);
    QCOMPARE(Screen::MousePointer(), int(Screen::Default));
    QCOMPARE(shape(), std::optional(Qt::CrossCursor));
    // Asked for again when already down, nothing more is taken away.
    Screen::setMousePointer(Screen::Default);
    QCOMPARE(shape(), std::optional(Qt::CrossCursor));
    QGuiApplication::restoreOverrideCursor();
    QCOMPARE(shape(), std::nullopt);
}

TNV_TEST_MAIN(tst_Toolkit)
#include "tst_toolkit.moc"
