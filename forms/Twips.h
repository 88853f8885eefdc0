#pragma once

#include <QRect>
#include <QtMath>

namespace tnv {

// Layouts are held in twips (1/1440 inch). Qt works in device-independent pixels of
// 1/96 inch and scales them for high-DPI screens itself, so one pixel is 15 twips.
inline constexpr int TwipsPerPixel = 15;

inline int twipsToPixels(double twips)
{
    return qRound(twips / TwipsPerPixel);
}
inline int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}
inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace tnv
