#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace tnv {

// A picture an image control stretches to its box: an SVG drawing or a raster picture.
// Drawn through a painter at the target's own resolution, so it stays crisp on
// high-DPI screens.
class Picture
{
public:
    Picture();
    ~Picture();
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;

    // Returns false (and holds nothing) if path cannot be read as a picture.
    bool load(const QString& path);
    bool isNull() const;

    void paint(QPainter& painter, const QRectF& box) const;

private:
    QImage m_raster;
    std::unique_ptr<QSvgRenderer> m_svg;
};

} // namespace tnv
