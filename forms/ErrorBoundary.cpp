#include "forms/ErrorBoundary.h"
#include "forms/SharedPaletteStyle.h"

#include "core/AppError.h"
#include "forms/FileIcon.h"
#include "forms/Fonts.h"
#include "forms/MsgBox.h"
#include "forms/Screen.h"
#include "resources/Pictures.h"

#include <QIcon>

#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace tnv {

namespace {
int g_escapedErrors = 0;
} // namespace

void reportError(const std::exception& e, QWidget* owner)
{
    // A failed data operation may have left the hourglass up; the user must be able
    // to read the message and carry on with a normal pointer.
    Screen::setMousePointer(Screen::Default);
    if (const auto* app = dynamic_cast<const AppError*>(&e); app && app->alreadySaid())
        return;
    MsgBox(userMessage(e), owner);
}

QString userMessage(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->text();
    return QStringLiteral("Something went wrong inside tnvClock: %1").arg(QString::fromUtf8(e.what()));
}

void reportUnknownError(QWidget* owner)
{
    Screen::setMousePointer(Screen::Default);
    MsgBox(QStringLiteral("Something went wrong inside tnvClock, for a reason it could not name."), owner);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // No display name: Qt would append it to every window's title bar ("... — tnvClock"),
    // and each window's caption must read exactly as laid out.
    setApplicationName(ProgramTitle);
    // The toolkit's default font, for which every layout was made.
    setFont(msSansSerif());
    // The crest on every window, and the menu entry the desktop knows the program by.
    setWindowIcon(iconFromFiles(Pictures::appIcon()));
    setDesktopFileName(QStringLiteral("io.github.tnvclock.tnvclock"));
    // The platform's own style, drawing from shared palettes: windows loaded again and
    // again do not fill the picture cache.
    setStyle(sharedPaletteStyle(style()->name()));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Guarded: the handler may have deleted the widget that received the event.
    const QPointer<QWidget> owner =
        receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ++g_escapedErrors;
        reportError(e, owner);
    } catch (...) {
        ++g_escapedErrors;
        reportUnknownError(owner);
    }
    return false;
}

int Application::escapedErrors()
{
    return g_escapedErrors;
}

} // namespace tnv
