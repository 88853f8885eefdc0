#pragma once

#include "forms/MsgBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>

class QWidget;

#include <exception>
#include <utility>

namespace tnv {

// The one place where an error that escapes an event handler is turned into a
// message box titled "tnvClock", over the window whose handler failed (the active
// window when it is not known); the program then carries on.
void reportError(const std::exception& e, QWidget* owner = nullptr);
// The words that message shows for e.
QString userMessage(const std::exception& e);
void reportUnknownError(QWidget* owner = nullptr);

// Runs one event handler of owner's window inside the boundary.
template <class F> void runHandler(QWidget* owner, F&& handler)
{
    const MessageOwnerScope scope(owner);
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        reportError(e, owner);
    } catch (...) {
        reportUnknownError(owner);
    }
}

template <class F> void runHandler(F&& handler)
{
    runHandler(nullptr, std::forward<F>(handler));
}

// Connects a button's click, or a menu item's choice, to one of window's handlers, run
// inside the boundary with its message over that window:
// connectClick(cmdAdd, this, &frmNumbers::cmdAdd_Click).
template <class W> void connectClick(QAbstractButton* button, W* window, void (W::*handler)())
{
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [window, handler] { runHandler(window, [window, handler] { (window->*handler)(); }); });
}

template <class W> void connectClick(QAction* action, W* window, void (W::*handler)())
{
    QObject::connect(action, &QAction::triggered, window,
                     [window, handler] { runHandler(window, [window, handler] { (window->*handler)(); }); });
}

// The application object: every event delivered through it runs inside the boundary,
// so no handler's error can end the program.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tnv
