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

// Connects any signal to one of the program's handlers, run inside the boundary with its
// message over window: the error is caught before it can unwind through the toolkit's
// code that emitted the signal.
template <class Sender, class Signal, class F>
void connectHandler(Sender* sender, Signal signal, QWidget* window, F handler)
{
    QObject::connect(sender, signal, window, [window, handler](auto&&... args) {
        runHandler(window, [&] { handler(std::forward<decltype(args)>(args)...); });
    });
}

// The application object. Every handler catches its own errors (runHandler), because an
// exception that unwinds through the toolkit's event delivery leaves the toolkit's state
// half-changed (a window that can never close again, memory it never frees). As a last
// resort, an error that still gets this far is shown like any other, and counted.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // How many errors have escaped a handler into the toolkit since the program started.
    static int escapedErrors();
};

} // namespace tnv
