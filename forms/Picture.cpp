/*
 * Holds an SVG renderer or a raster image, chosen by the file extension, and paints the one that
 * is set.
 */
#include "forms/Picture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tnv {

// Defaulted here, where QSvgRenderer is a complete type, because unique_ptr must be able to delete
// it.
Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;

bool Picture::load(const QString& path)
{
    // Both are cleared first: paint() prefers the SVG, so an old one would hide a new raster
    // picture.
    m_svg.reset();
    m_raster = QImage();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(path);
        if (!svg->isValid())
            return false;
        svg->setAspectRatioMode(Qt::IgnoreAspectRatio);
        m_svg = std::move(svg);
        return true;
    }
    return m_raster.load(path);
}

bool Picture::isNull() const
{
    return !m_svg && m_raster.isNull();
}

void Picture::paint(QPainter& painter, const QRectF& box) const
{
    if (m_svg) {
        m_svg->render(&painter, box);
    } else if (!m_raster.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, m_raster);
        painter.restore();
    }
}

} // namespace tnv
