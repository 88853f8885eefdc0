#pragma once

#include <QString>

#include <functional>

namespace tnv {

// The program's only kind of message box: an OK button, no icon, titled "tnvClock".
// Waits until the user dismisses it.
void MsgBox(const QString& prompt);

inline const QString ProgramTitle = QStringLiteral("tnvClock");

// Tests see each message through this hook instead of a modal box; an empty
// function restores the real box. Returns the previous hook.
using MsgBoxHook = std::function<void(const QString& prompt)>;
MsgBoxHook setMsgBoxHook(MsgBoxHook hook);

} // namespace tnv
