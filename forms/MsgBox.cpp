#include "forms/MsgBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace tnv {

namespace {

MsgBoxHook& hook()
{
    static MsgBoxHook h;
    return h;
}

std::vector<QPointer<QWidget>>& owners()
{
    static std::vector<QPointer<QWidget>> stack;
    return stack;
}

MsgBoxWatcher& watcher()
{
    static MsgBoxWatcher w;
    return w;
}

AskHook& askHook()
{
    static AskHook h;
    return h;
}

// A window manager shortens a title that does not fit beside its buttons ("t..."),
// and Qt sizes a box by its text alone. Wide enough for the title set in a large
// title-bar font, with room for the title bar's icon and four buttons.
void keepTitleReadable(QMessageBox& box)
{
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    titleFont.setPointSizeF(qMax<qreal>(titleFont.pointSizeF(), 11.0));
    const int title = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle());
    const int buttons = 5 * box.fontMetrics().height() * 2;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(title + buttons, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// A window just shown is placed by the window manager a moment later: a box centred
// before then would be centred on where the window is not. Waits (a second at most,
// taking no input meanwhile) until the owner is on screen.
void waitUntilPlaced(QWidget* owner)
{
    if (!owner || !owner->isVisible() || !owner->windowHandle() || owner->windowHandle()->isExposed())
        return;
    QWindow* window = owner->windowHandle();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (window->isExposed())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void prepare(QMessageBox& box)
{
    box.setObjectName(QStringLiteral("tnvMsgBox"));
    box.setTextFormat(Qt::PlainText);
    // No icon anywhere: a style that decorates dialog buttons would put a tick on OK.
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
    keepTitleReadable(box);
}

// Runs the box until the user dismisses it; a watcher sees it once it is up.
void run(QMessageBox& box)
{
    if (watcher()) {
        QTimer::singleShot(0, &box, [&box, w = watcher()] {
            if (box.isVisible())
                w(box);
        });
    }
    box.exec();
}

} // namespace

MsgBoxHook setMsgBoxHook(MsgBoxHook h)
{
    return std::exchange(hook(), std::move(h));
}

MsgBoxWatcher setMsgBoxWatcher(MsgBoxWatcher w)
{
    return std::exchange(watcher(), std::move(w));
}

AskHook setAskHook(AskHook h)
{
    return std::exchange(askHook(), std::move(h));
}

MessageOwnerScope::MessageOwnerScope(QWidget* owner)
{
    owners().emplace_back(owner);
}

MessageOwnerScope::~MessageOwnerScope()
{
    owners().pop_back();
}

QWidget* messageOwner(QWidget* owner)
{
    if (owner)
        return owner->window();
    for (auto it = owners().rbegin(); it != owners().rend(); ++it)
        if (*it && !(*it)->window()->isHidden())
            return (*it)->window();
    return QApplication::activeWindow();
}

void MsgBox(const QString& prompt, QWidget* owner)
{
    if (hook()) {
        hook()(prompt);
        return;
    }
    QWidget* parent = messageOwner(owner);
    waitUntilPlaced(parent);
    QMessageBox box(QMessageBox::NoIcon, ProgramTitle, prompt, QMessageBox::Ok, parent);
    prepare(box);
    run(box);
}

bool AskDropChanges(const QString& prompt, const QString& dropCaption, QWidget* owner)
{
    if (askHook())
        return askHook()(prompt, dropCaption);
    QWidget* parent = messageOwner(owner);
    waitUntilPlaced(parent);
    QMessageBox box(QMessageBox::NoIcon, ProgramTitle, prompt, QMessageBox::NoButton, parent);
    QPushButton* goBack = box.addButton(GoBackCaption, QMessageBox::RejectRole);
    QPushButton* drop = box.addButton(dropCaption, QMessageBox::DestructiveRole);
    box.setDefaultButton(goBack);
    box.setEscapeButton(goBack);
    prepare(box);
    run(box);
    return box.clickedButton() == drop;
}

} // namespace tnv
