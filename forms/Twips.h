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

// Rounded to pixels, a control laid out in twips can end a pixel past its container (or
// be laid out to): kept whole inside it, its right and bottom edges pulled in.
inline QRect keptInside(QRect rect, const QSize& container)
{
    if (rect.right() >= container.width())
        rect.setRight(container.width() - 1);
    if (rect.bottom() >= container.height())
        rect.setBottom(container.height() - 1);
    return rect;
}

// A list shows whole rows only: its height brought down to its frame (and scroll bar,
// chrome) and as many whole rows as fit. A row height of 0 or less leaves it as it is.
inline int wholeRowsHeight(int height, int chrome, int rowHeight)
{
    if (rowHeight <= 0 || height <= chrome)
        return height;
    return chrome + (height - chrome) / rowHeight * rowHeight;
}

} // namespace tnv
