#pragma once

#include <QIcon>
#include <QStringList>

namespace tnv {

// An icon made of picture files, one per size, that reads a file only when its size is
// asked for and keeps nothing decoded once the program waits for events. A window icon is drawn only when a
// window is made, yet held for the whole run: the program's crest at seven sizes would otherwise keep every
// size decoded, about 360 kB, for as long as the program runs. It picks and scales the sizes as an icon made
// with QIcon::addFile does: the smallest picture with at least as many pixels as asked for, else the largest,
// brought down to fit. Every mode and state shows the same picture. Files that cannot be read are left out.
QIcon iconFromFiles(const QStringList& files);

} // namespace tnv
