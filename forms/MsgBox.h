#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace tnv {

// The program's message box: an OK button, no icon, titled "tnvClock". Centred over
// owner (the window that raised it; the active window when none is named) and never
// too narrow for its title. Waits until the user dismisses it.
void MsgBox(const QString& prompt, QWidget* owner = nullptr);

// The one question the program asks, and the one box with more than an OK button:
// going on would drop changes that cannot be saved. "Go back" (the default, also
// Escape and the close box) keeps them; the other button, captioned dropCaption
// ("Close without saving"), drops them. Returns true when the user chose to drop them.
bool AskDropChanges(const QString& prompt, const QString& dropCaption, QWidget* owner = nullptr);

inline const QString ProgramTitle = QStringLiteral("tnvClock");
inline const QString GoBackCaption = QStringLiteral("Go back");
inline const QString CloseWithoutSavingCaption = QStringLiteral("Close without saving");

// Tests see each message through this hook instead of a modal box; an empty
// function restores the real box. Returns the previous hook.
using MsgBoxHook = std::function<void(const QString& prompt)>;
MsgBoxHook setMsgBoxHook(MsgBoxHook hook);
// The same for the question: the hook answers it (true: drop the changes).
using AskHook = std::function<bool(const QString& prompt, const QString& dropCaption)>;
AskHook setAskHook(AskHook hook);

// Tests see each real box once it is up, and may answer it (a click, Escape); the box
// then runs as in the program. An empty function stops watching. Returns the previous.
using MsgBoxWatcher = std::function<void(QMessageBox& box)>;
MsgBoxWatcher setMsgBoxWatcher(MsgBoxWatcher watcher);

// Where a message for owner is shown: the given window; else the window whose handler
// or load is running (see MessageOwnerScope); else the active one.
QWidget* messageOwner(QWidget* owner);

// While it lives, messages that name no window of their own belong to this one: a
// window's load, its close and its handlers run inside one, so that a message they
// raise appears over that window even before the window manager has made it active.
class MessageOwnerScope
{
public:
    explicit MessageOwnerScope(QWidget* owner);
    ~MessageOwnerScope();
    MessageOwnerScope(const MessageOwnerScope&) = delete;
    MessageOwnerScope& operator=(const MessageOwnerScope&) = delete;
};

} // namespace tnv
