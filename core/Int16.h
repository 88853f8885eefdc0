#pragma once

#include <QtGlobal>

namespace tnv {

// 16-bit integer rules: a value outside -32768..32767 is an overflow error, never a
// wrap, and a floating-point value is brought to the nearest integer with halves
// going to the even neighbour (160.5 -> 160, 148.5 -> 148).
qint16 CInt16(double value);
qint16 Add16(qint16 a, qint16 b);

} // namespace tnv
