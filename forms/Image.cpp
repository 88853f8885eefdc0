#include "forms/Image.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tnv {

Image::Image(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

Image::~Image() = default;

bool Image::setPicture(const QString& path)
{
    m_svg.reset();
    m_raster = QImage();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(path);
        if (!svg->isValid())
            return false;
        svg->setAspectRatioMode(Qt::IgnoreAspectRatio);
        m_svg = std::move(svg);
    } else if (!m_raster.load(path)) {
        return false;
    }
    update();
    return true;
}

void Image::paintPicture(QPainter& painter, const QRectF& rect) const
{
    if (m_svg) {
        m_svg->render(&painter, rect);
    } else if (!m_raster.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, m_raster);
        painter.restore();
    }
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPicture(painter, rect());
}

} // namespace tnv
