#include "TestSupport.h"

#include "forms/Form.h"
#include "forms/MsgBox.h"

#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace tnv;

namespace {

struct Seen
{
    QPointer<QWidget> parent;
    QRect geometry;
    QString title;
    QStringList buttons;
    QString defaultButton;
    bool anyIcon = false; // on the box or on one of its buttons
    Qt::WindowFlags flags;
    bool fixedSize = false;
};

// Runs show (which opens a real, modal box) and looks at the box once it is up; then
// presses the button captioned press (Escape when empty).
Seen inspectBox(const std::function<void()>& show, const QString& press = {})
{
    Seen seen;
    QTimer poll; // the box may wait a moment for its window to be placed
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen.parent = box->parentWidget();
        seen.geometry = box->frameGeometry();
        seen.title = box->windowTitle();
        seen.flags = box->windowFlags();
        seen.fixedSize = box->minimumSize() == box->maximumSize();
        seen.anyIcon = !box->iconPixmap().isNull();
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons << b->text();
            seen.anyIcon = seen.anyIcon || !b->icon().isNull();
        }
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press)
                target = b;
        if (target)
            target->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start(10);
    show();
    return seen;
}

// A window whose record source reports an open failure right after the window is
// shown, as the phone list's does for a missing file.
class Listener : public QObject, public FormListener
{
public:
    using QObject::QObject;
    void formLoaded() override { MsgBox(QStringLiteral("Data error event hit err:The file is missing.")); }
    bool formUnloading() override { return true; }
};

class ReportingForm : public Form
{
public:
    ReportingForm() : Form(QStringLiteral("frmReporting")) { new Listener(this); }
};

} // namespace

class TestMsgBox : public QObject
{
    Q_OBJECT
private slots:
    void overItsOwnWindow_data();
    void overItsOwnWindow();
    void wideEnoughForItsTitle();
    void closingQuestion_data();
    void closingQuestion();
    void noIcon_data();
    void noIcon();
};

void TestMsgBox::overItsOwnWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("named") << "named";
    QTest::newRow("raised inside its window's handler") << "scope";
    QTest::newRow("raised as its window opens") << "load";
}

// A message belongs to the window that raised it, even while another window is the
// active one (the phone list's load error used to appear over the clock).
void TestMsgBox::overItsOwnWindow()
{
    QFETCH(QString, how);
    QWidget clock;
    clock.setGeometry(0, 0, 330, 352);
    clock.show();
    clock.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&clock));

    ReportingForm raiser;
    raiser.setGeometry(400, 240, 368, 283); // well inside the 800 x 600 offscreen screen
    Seen seen;
    if (how == QLatin1String("load")) {
        seen = inspectBox([&] { raiser.Show(); });
    } else {
        raiser.show();
        clock.activateWindow(); // the clock keeps the focus
        QVERIFY(QTest::qWaitForWindowActive(&clock));
        if (how == QLatin1String("named")) {
            seen = inspectBox([&] { MsgBox(QStringLiteral("Match Not Found"), &raiser); });
        } else {
            seen = inspectBox([&] {
                const MessageOwnerScope scope(&raiser);
                MsgBox(QStringLiteral("Match Not Found"));
            });
        }
    }
    QCOMPARE(seen.parent.data(), static_cast<QWidget*>(&raiser));
    QCOMPARE(seen.title, ProgramTitle);
    const QPoint offset = seen.geometry.center() - raiser.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 4,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
    raiser.Unload();
}

// A window manager shortens a title that does not fit beside its buttons, so even the
// shortest message leaves room for "tnvClock" in a large title font and the title
// bar's icon and buttons.
void TestMsgBox::wideEnoughForItsTitle()
{
    const Seen seen = inspectBox([] { MsgBox(QStringLiteral("Match Not Found")); });
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    titleFont.setPointSizeF(11);
    const int room = QFontMetrics(titleFont).horizontalAdvance(ProgramTitle) +
                     5 * 2 * QFontMetrics(QApplication::font()).height();
    QVERIFY2(seen.geometry.width() >= room,
             qPrintable(QStringLiteral("%1 wide, %2 needed").arg(seen.geometry.width()).arg(room)));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    // A dialog to the window manager: its window type, no minimise or maximise button,
    // and one size only.
    QCOMPARE(seen.flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(!(seen.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(seen.fixedSize);
}

void TestMsgBox::closingQuestion_data()
{
    QTest::addColumn<QString>("press"); // empty: Escape
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Go back") << GoBackCaption << false;
    QTest::newRow("Escape goes back") << QString() << false;
    QTest::newRow("Close without saving") << CloseWithoutSavingCaption << true;
}

void TestMsgBox::closingQuestion()
{
    QFETCH(QString, press);
    QFETCH(bool, dropped);
    bool answer = !dropped;
    const Seen seen = inspectBox(
        [&] {
            answer = AskDropChanges(QStringLiteral("The change to TEAM could not be saved."),
                                    CloseWithoutSavingCaption);
        },
        press);
    QCOMPARE(answer, dropped);
    QCOMPARE(seen.title, ProgramTitle);
    QCOMPARE(seen.buttons.size(), 2);
    QVERIFY(seen.buttons.contains(GoBackCaption));
    QVERIFY(seen.buttons.contains(CloseWithoutSavingCaption));
    QCOMPARE(seen.defaultButton, GoBackCaption);
}

void TestMsgBox::noIcon_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("message") << false;
    QTest::newRow("closing question") << true;
}

// Neither the box nor its buttons show an icon, also under a style that gives dialog
// buttons their icons (as desktop themes do: a green tick on OK).
void TestMsgBox::noIcon()
{
    QFETCH(bool, question);
    struct ButtonsWithIcons : QProxyStyle
    {
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returnData) const override
        {
            if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                return 1;
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    };
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new ButtonsWithIcons);
    const Seen seen = inspectBox([&] {
        if (question)
            AskDropChanges(QStringLiteral("The change to Opponent could not be saved."),
                           CloseWithoutSavingCaption);
        else
            MsgBox(QStringLiteral("Match Not Found"));
    });
    QApplication::setStyle(before);
    QVERIFY(!seen.buttons.isEmpty());
    QVERIFY(!seen.anyIcon);
}

TNV_TEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
