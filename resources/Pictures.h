#pragma once

#include <QString>
#include <QStringList>

// The program's pictures, compiled in. Each function makes sure the compiled-in
// pictures are reachable before it hands out the path.
namespace tnv::Pictures {

// The club's crest: a 100 x 129 JPEG.
QString crest();
// The banner across the foot of the clock: a 466 x 100 GIF.
QString banner();
// The dial letters at nine to three o'clock (an SVG for a 265 x 281 box).
QString dialUpper();
// The dots and letters at four to eight o'clock (an SVG for a 273 x 125 box).
QString dialLower();

// The application's icon, the crest on a transparent square, one picture per size.
QStringList appIcon();

} // namespace tnv::Pictures
