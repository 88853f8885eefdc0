#pragma once

#include "app/Controls.h"

#include <QImage>
#include <QList>
#include <QPixmap>

class QPainter;

namespace tnv::app {

// The hour the dial shows for an hour of the day: 13 to 23 fold to 1 to 11; 0 to 12 stay.
qint16 dialHour(qint16 hours);

// The device pixels a rectangle of the layout covers at ratio: every pixel it touches,
// so that nothing it draws is cut at a fractional edge.
QRect devicePixels(const QRect& logical, qreal ratio);

// Squares of side tile covering area row by row from the top left, those on the right and
// bottom edges cut to the area.
QList<QRect> tiles(const QSize& area, int tile);

// The smallest rectangle holding every pixel of area in image (premultiplied ARGB) that is
// not wholly transparent; empty when there is none.
QRect shownPart(const QImage& image, const QRect& area);

// The height in layout pixels of the strips a fill is cut into, so that each strip stays
// under the rows at which Qt hands a fill to its thread pool.
int bandHeight(qreal ratio);

// The clock's face as its window shows it: white, the crest, the hands and hubs, and the
// pictures above them (banner and dial letters). What lies below the hands and what lies
// above them is drawn once at the screen's resolution, so that a tick only copies pixels.
class ClockFace
{
public:
    struct Parts
    {
        ImageControl& crest;
        // Above the hands, the lowest first.
        QList<ImageControl*> above;
        // Bottom to top: hour hand, main hub, minute hand, second hand's hub, second hand.
        const LineControl& hours;
        const ShapeControl& hub;
        const LineControl& minutes;
        const ShapeControl& secondsHub;
        const LineControl& seconds;
    };

    ClockFace(const QSize& size, Parts parts);

    // Draws the part of the face in region at the device's ratio; outline is the hubs' rim.
    void paint(QPainter& painter, const QRegion& region, qreal ratio, const QColor& outline);
    // The pictures changed: the layers are drawn again at the next paint.
    void picturesChanged() { m_layersRatio = 0; }

private:
    void buildLayers(qreal ratio, const QColor& outline);
    // The pictures above the hands, drawn whole, of which only the parts that show
    // something are kept.
    void buildAbove(qreal ratio);
    // Keeps the part rect of the layout, drawn at ratio in above, as one piece.
    void keepAbove(const QImage& above, const QRect& rect, qreal ratio);

    struct Tile
    {
        QRect rect;
        QPixmap pixmap;
    };
    // Each hand drawn once per place it takes: the hour and minute hands move once a
    // minute, yet are painted again on every tick where the second hand crosses them.
    struct HandSprite
    {
        QLine line;
        qreal ratio = 0;
        QRect box;
        QImage image;
        QImage end; // the round end
    };
    static const HandSprite& sprite(HandSprite& cache, const LineControl& hand, qreal ratio);

    QSize m_size;
    Parts m_parts;
    qreal m_layersRatio = 0;
    QPixmap m_crest;
    // Above the hands only the parts that show something are kept.
    QList<Tile> m_above;
    // The hubs never move: each is drawn once, like the layers.
    QPixmap m_hub;
    QPixmap m_secondsHub;
    HandSprite m_hoursSprite;
    HandSprite m_minutesSprite;
    HandSprite m_secondsSprite;
};

} // namespace tnv::app
