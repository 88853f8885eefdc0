#include "app/ClockFace.h"

#include "core/Int16.h"

#include <QPainter>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>

namespace tnv::app {

namespace {
const QColor White(0xFF, 0xFF, 0xFF);
// Side of the squares the pictures above the hands are kept in, in layout pixels.
constexpr int TileSide = 32;
} // namespace

qint16 dialHour(qint16 hours)
{
    return hours > 12 ? Add16(hours, -12) : hours;
}

QRect devicePixels(const QRect& r, qreal ratio)
{
    return QRect(QPoint(std::floor(r.left() * ratio), std::floor(r.top() * ratio)),
                 QPoint(std::ceil((r.right() + 1) * ratio) - 1, std::ceil((r.bottom() + 1) * ratio) - 1));
}

QList<QRect> tiles(const QSize& area, int tile)
{
    QList<QRect> result;
    const QRect bounds(QPoint(0, 0), area);
    for (int y = 0; y < area.height(); y += tile)
        for (int x = 0; x < area.width(); x += tile)
            result.append(QRect(x, y, tile, tile) & bounds);
    return result;
}

QRect shownPart(const QImage& image, const QRect& area)
{
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int col = area.left(); col <= area.right(); ++col) {
            if (qAlpha(line[col]) == 0)
                continue;
            left = std::min(left, col);
            right = std::max(right, col);
            top = std::min(top, row);
            bottom = row;
        }
    }
    return left <= right ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

int bandHeight(qreal ratio)
{
    return std::max(1, int(48 / ratio));
}

ClockFace::ClockFace(const QSize& size, Parts parts) : m_size(size), m_parts(std::move(parts)) {}

void ClockFace::buildAbove(qreal ratio)
{
    QImage above(devicePixels(QRect(QPoint(0, 0), m_size), ratio).size(),
                 QImage::Format_ARGB32_Premultiplied);
    above.setDevicePixelRatio(ratio);
    above.fill(Qt::transparent);
    {
        QPainter p(&above);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (const ImageControl* image : m_parts.above)
            image->picture().paint(p, image->box());
    }
    m_above.clear();
    // Where the ratio is whole, every layout pixel is whole device pixels, so a tile can be
    // cut down to the layout pixels that show something (the letters fill little of
    // theirs), and the parts that touch can be kept as one piece: the banner is a single
    // picture rather than thirty, quicker to draw when the window is uncovered.
    const int whole = ratio == std::floor(ratio) ? int(ratio) : 0;
    QRegion shows;
    for (const QRect& rect : tiles(m_size, TileSide)) {
        const QRect shown = shownPart(above, devicePixels(rect, ratio) & above.rect());
        if (shown.isEmpty())
            continue;
        if (!whole) {
            keepAbove(above, rect, ratio);
            continue;
        }
        shows += QRect(QPoint(shown.left() / whole, shown.top() / whole),
                       QPoint(shown.right() / whole, shown.bottom() / whole));
    }
    for (const QRect& piece : shows)
        keepAbove(above, piece, ratio);
}

void ClockFace::keepAbove(const QImage& above, const QRect& rect, qreal ratio)
{
    QPixmap pixmap = QPixmap::fromImage(above.copy(devicePixels(rect, ratio) & above.rect()));
    pixmap.setDevicePixelRatio(ratio);
    m_above.append({rect, pixmap});
}

void ClockFace::buildLayers(qreal ratio, const QColor& outline)
{
    m_layersRatio = ratio;
    ImageControl& crest = m_parts.crest;

    m_crest = QPixmap(devicePixels(QRect(QPoint(0, 0), crest.box().size()), ratio).size());
    m_crest.setDevicePixelRatio(ratio);
    m_crest.fill(White);
    {
        QPainter p(&m_crest);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        crest.picture().paint(p, QRect(QPoint(0, 0), crest.box().size()));
    }

    buildAbove(ratio);

    const auto drawHub = [&](const ShapeControl& shape) {
        QPixmap hub(devicePixels(QRect(QPoint(0, 0), shape.box().size()), ratio).size());
        hub.setDevicePixelRatio(ratio);
        hub.fill(Qt::transparent);
        QPainter p(&hub);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(outline, 1));
        p.setBrush(shape.FillColor());
        p.drawEllipse(shape.circle().translated(-shape.box().topLeft()));
        return hub;
    };
    m_hub = drawHub(m_parts.hub);
    m_secondsHub = drawHub(m_parts.secondsHub);

    // Drawn now: the decoded pictures are not needed until the screen's resolution changes.
    for (ImageControl* image : m_parts.above)
        image->releasePicture();
    crest.releasePicture();
#ifdef __GLIBC__
    // The pictures, decoded and drawn at full size, took several times what the layers
    // keep; malloc keeps what was freed in the middle of its heap unless asked.
    malloc_trim(0);
#endif
}

const ClockFace::HandSprite& ClockFace::sprite(HandSprite& cache, const LineControl& hand, qreal ratio)
{
    if (cache.line == hand.line() && cache.ratio == ratio && !cache.image.isNull())
        return cache;
    cache.line = hand.line();
    cache.ratio = ratio;
    // Half the pen and a pixel of antialiasing around the line.
    const int margin = (hand.BorderWidth() + 1) / 2 + 1;
    cache.box =
        QRect(hand.line().p1(), hand.line().p2()).normalized().adjusted(-margin, -margin, margin, margin);
    cache.image = QImage(cache.box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    cache.image.setDevicePixelRatio(ratio);
    cache.image.fill(Qt::transparent);
    QPainter p(&cache.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-cache.box.topLeft());
    // A flat-ended line and a disc at its free end look like the round-ended line, and
    // Qt draws them several times faster than a round-capped pen. The first end lies
    // under the hubs.
    p.setPen(QPen(hand.BorderColor(), hand.BorderWidth(), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(hand.line());
    // The disc is the same for every place of the hand: drawn once, then copied.
    if (cache.end.isNull() || cache.end.devicePixelRatio() != ratio) {
        const int w = hand.BorderWidth();
        cache.end = QImage(QSize(w, w) * ratio, QImage::Format_ARGB32_Premultiplied);
        cache.end.setDevicePixelRatio(ratio);
        cache.end.fill(Qt::transparent);
        QPainter disc(&cache.end);
        disc.setRenderHint(QPainter::Antialiasing);
        disc.setPen(Qt::NoPen);
        disc.setBrush(hand.BorderColor());
        disc.drawEllipse(QRectF(0, 0, w, w));
    }
    p.drawImage(QPointF(hand.line().p2()) - QPointF(hand.BorderWidth() / 2.0, hand.BorderWidth() / 2.0),
                cache.end);
    return cache;
}

void ClockFace::paint(QPainter& painter, const QRegion& region, qreal ratio, const QColor& outline)
{
    if (m_layersRatio != ratio)
        buildLayers(ratio, outline);
    // A part that lies wholly outside what is being painted is skipped.
    const QRect bounds = region.boundingRect();

    // Qt hands a fill of more than about a hundred rows to its thread pool; for the few
    // pixels of a tick, waking those threads costs more than the fill, so draw in bands.
    const int band = bandHeight(ratio);
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += band)
            painter.fillRect(QRect(r.left(), y, r.width(), std::min(band, r.bottom() + 1 - y)), White);
    if (m_parts.crest.box().intersects(bounds))
        painter.drawPixmap(m_parts.crest.box().topLeft(), m_crest);

    const auto drawLine = [&](HandSprite& cache, const LineControl& line) {
        const HandSprite& s = sprite(cache, line, ratio);
        const QRect part = s.box & bounds;
        for (int y = part.top(); y <= part.bottom(); y += band) {
            const QRect strip(part.left(), y, part.width(), std::min(band, part.bottom() + 1 - y));
            const QPointF from = QPointF(strip.topLeft() - s.box.topLeft()) * ratio;
            painter.drawImage(QRectF(strip), s.image, QRectF(from, QSizeF(strip.size()) * ratio));
        }
    };
    const auto drawShape = [&](const ShapeControl& shape, const QPixmap& picture) {
        if (shape.box().intersects(bounds))
            painter.drawPixmap(shape.box().topLeft(), picture);
    };
    drawLine(m_hoursSprite, m_parts.hours);
    drawShape(m_parts.hub, m_hub);
    drawLine(m_minutesSprite, m_parts.minutes);
    drawShape(m_parts.secondsHub, m_secondsHub);
    drawLine(m_secondsSprite, m_parts.seconds);

    for (const Tile& tile : m_above)
        if (tile.rect.intersects(bounds) && region.intersects(tile.rect))
            painter.drawPixmap(tile.rect.topLeft(), tile.pixmap);
}

} // namespace tnv::app
