#pragma once

namespace tnv::bound {

// Makes every wait of the program's connections for another program's lock keep the
// windows painting under the wait pointer, taking no input until the wait ends (input
// meanwhile is delivered after it). Installed
// once for the program by the first record source bar; calling it again does nothing.
void showWaitsForLocks();

// Whether such a wait is under way: what a window paints meanwhile may not be read from
// the file, and is painted again once the wait ends.
bool waitingForLock();

} // namespace tnv::bound
