#pragma once

#include <QString>

namespace tnv {

// Queues keystrokes for the focused control without waiting for them to be handled.
// Understands plain characters and {down} {up} {left} {right} {tab} {enter} {home} {end}.
void SendKeys(const QString& keys);

} // namespace tnv
