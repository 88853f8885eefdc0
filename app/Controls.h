#pragma once

#include "forms/Picture.h"

#include <QColor>
#include <QLine>
#include <QRect>
#include <QRegion>

namespace tnv::app {

// What the clock's windowless controls are drawn on: told which part to draw again.
class ControlSurface
{
public:
    virtual ~ControlSurface() = default;
    virtual void invalidate(const QRegion& region) = 0;
    virtual void picturesChanged() = 0;
};

// A borderless picture holder without a window of its own, stretching its picture to its box.
class ImageControl
{
public:
    ImageControl(ControlSurface& surface, const QRect& box) : m_surface(surface), m_box(box) {}

    int Left() const { return m_box.left(); }
    int Top() const { return m_box.top(); }
    int Width() const { return m_box.width(); }
    int Height() const { return m_box.height(); }
    const QRect& box() const { return m_box; }

    // Returns false and keeps no picture when path cannot be read.
    bool setPicture(const QString& path);
    // The picture, read again from its file if it was released.
    const Picture& picture() const;
    // Frees the decoded picture once the window has drawn it into its layers.
    void releasePicture() { m_picture = Picture(); }

private:
    ControlSurface& m_surface;
    QRect m_box;
    QString m_path;
    mutable Picture m_picture;
};

// A line drawn straight onto the window, with round ends like the toolkit's wide lines.
class LineControl
{
public:
    LineControl(ControlSurface& surface, const QLine& line, const QColor& color, int width)
        : m_surface(surface), m_line(line), m_color(color), m_width(width)
    {
    }

    int X1() const { return m_line.x1(); }
    int Y1() const { return m_line.y1(); }
    int X2() const { return m_line.x2(); }
    int Y2() const { return m_line.y2(); }
    void setX2(int x);
    void setY2(int y);

    QColor BorderColor() const { return m_color; }
    int BorderWidth() const { return m_width; }
    const QLine& line() const { return m_line; }

    // The pixels the line touches, as a few rectangles along it (one box around a
    // slanting hand would be mostly empty).
    static QRegion coverage(const QLine& line, int width);

private:
    void moveTo(const QLine& line);

    ControlSurface& m_surface;
    QLine m_line;
    QColor m_color;
    int m_width;
};

// A shape set to circle with a solid fill: the largest circle that fits the box,
// centred in it, with a 1-pixel outline in the window-text colour.
class ShapeControl
{
public:
    ShapeControl(const QRect& box, const QColor& fill) : m_box(box), m_fill(fill) {}

    const QRect& box() const { return m_box; }
    QColor FillColor() const { return m_fill; }
    // The rectangle to draw the circle in, so that its 1-pixel outline lies inside the box.
    QRectF circle() const;

private:
    QRect m_box;
    QColor m_fill;
};

} // namespace tnv::app
