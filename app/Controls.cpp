/*
 * Keeps the clock's pictures, hands and hubs as data and tells their surface when something must
 * be drawn again. A picture is read from its remembered path when it is needed after a release. A
 * hand that moves reports both the area it leaves and the area it reaches.
 */
#include "app/Controls.h"

#include <algorithm>

namespace tnv::app {

bool ImageControl::setPicture(const QString& path)
{
    const bool ok = m_picture.load(path);
    // A failed load forgets the path too, so picture() does not try to read it again.
    m_path = ok ? path : QString();
    m_surface.picturesChanged();
    return ok;
}

const Picture& ImageControl::picture() const
{
    if (m_picture.isNull() && !m_path.isEmpty())
        m_picture.load(m_path);
    return m_picture;
}

void LineControl::setX2(int x)
{
    moveTo(QLine(m_line.p1(), QPoint(x, m_line.y2())));
}

void LineControl::setY2(int y)
{
    moveTo(QLine(m_line.p1(), QPoint(m_line.x2(), y)));
}

void LineControl::moveTo(const QLine& line)
{
    if (line == m_line)
        return;
    // Worked out before m_line changes, since the old place must be repainted to wipe the hand.
    m_surface.invalidate(coverage(m_line, m_width) + coverage(line, m_width));
    m_line = line;
}

QRegion LineControl::coverage(const QLine& line, int width)
{
    // Half the pen, the round cap and a pixel of antialiasing either side.
    const int margin = (width + 1) / 2 + 2;
    const int length = std::max(std::abs(line.dx()), std::abs(line.dy()));
    // A length of 104 gives 4 pieces; anything under 48 stays one box.
    const int pieces = std::clamp(length / 24, 1, 6);
    QRegion region;
    for (int i = 0; i < pieces; ++i) {
        const QPoint a = line.p1() + (line.p2() - line.p1()) * i / pieces;
        const QPoint b = line.p1() + (line.p2() - line.p1()) * (i + 1) / pieces;
        region += QRect(a, b).normalized().adjusted(-margin, -margin, margin, margin);
    }
    return region;
}

QRectF ShapeControl::circle() const
{
    const int side = std::min(m_box.width(), m_box.height());
    // A box of 33 by 25 gives a side of 25, set 4 pixels in from the left.
    const QRectF square(m_box.left() + (m_box.width() - side) / 2.0,
                        m_box.top() + (m_box.height() - side) / 2.0, side, side);
    return square.adjusted(0.5, 0.5, -0.5, -0.5);
}

} // namespace tnv::app
