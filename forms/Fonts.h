#pragma once

#include <QFont>

namespace tnv {

// The layouts' Windows fonts, each followed by the metric-compatible face a Linux
// desktop has, so that text fits its box and the fixed-pitch columns line up.
QFont msSansSerif(qreal points = 8.25);
QFont courierNew(qreal points = 8.25, bool bold = false);

} // namespace tnv
