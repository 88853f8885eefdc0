#pragma once

#include <QString>

class QStyle;

namespace tnv {

// The named style, drawing every window's buttons, arrows and scroll bars from one palette
// for each set of colours, so that a window loaded again reuses the pictures its first
// load cached. The application sets it at start-up.
QStyle* sharedPaletteStyle(const QString& baseStyle);

} // namespace tnv
