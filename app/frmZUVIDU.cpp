#include "app/frmZUVIDU.h"

#include "app/ClockHands.h"
#include "app/Timer.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/Int16.h"
#include "forms/Program.h"
#include "resources/Pictures.h"

#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tnv {

namespace {
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Navy(0x00, 0x00, 0x80);
// The controls are laid out on a client area of this size; a larger window shows white beyond.
const QSize LayoutSize(330, 352);
} // namespace

class frmZUVIDU::ClientArea : public QWidget
{
public:
    explicit ClientArea(frmZUVIDU* form) : QWidget(form), m_form(form)
    {
        setObjectName(QStringLiteral("clientArea"));
        // Every pixel is painted from the layers below, so Qt need not clear first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QPalette p = palette();
        p.setColor(QPalette::Window, White);
        setPalette(p);
    }

    QSize sizeHint() const override { return LayoutSize; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        m_form->paintClient(painter, event->region());
    }

private:
    frmZUVIDU* m_form;
};

frmZUVIDU::frmZUVIDU()
    : Form(QStringLiteral("frmZUVIDU")), m_client(new ClientArea(this)),
      Image5(*this, QRect(24, 144, 273, 125)), Image1(*this, QRect(28, 8, 265, 281)),
      Image3(*this, QRect(4, 276, 318, 64)), lSec(*this, QLine(160, 144, 160, 40), Red, 2),
      Shape2(QRect(152, 136, 17, 17), Red), lMin(*this, QLine(160, 144, 160, 52), Navy, 4),
      Shape1(QRect(144, 132, 33, 25), Navy), lHrs(*this, QLine(160, 144, 160, 64), Navy, 6),
      Image2(*this, QRect(140, 48, 40, 49)), Timer1(new Timer(this, 1000))
{
    setWindowTitle(QStringLiteral("         I've got time for TNV."));
    createMenuBar();
    createLayout();
    loadPictures();
    connect(Timer1, &Timer::timeout, this, [this] { Timer1_Timer(); });
    connect(this, &Form::unloaded, Timer1, &Timer::stop);
}

frmZUVIDU::~frmZUVIDU() = default;

QWidget* frmZUVIDU::clientArea() const
{
    return m_client;
}

void frmZUVIDU::createMenuBar()
{
    m_menuBar = new QMenuBar(this);
    // Kept in the window even where the desktop offers a global menu: the clock's
    // layout counts on the bar being above its client area.
    m_menuBar->setNativeMenuBar(false);
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = m_menuBar->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    mnuT = item("mnuT", QStringLiteral("T."));
    mnuN = item("mnuN", QStringLiteral("N."));
    mnuV = item("mnuV", QStringLiteral("V."));
    mnuF = item("mnuF", QStringLiteral("F."));
    mnuC = item("mnuC", QStringLiteral("C."));
    connectClick(mnuN, this, &frmZUVIDU::mnuN_Click);
    connectClick(mnuF, this, &frmZUVIDU::mnuF_Click);
}

void frmZUVIDU::createLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_client);
    const int barHeight = m_menuBar->heightForWidth(LayoutSize.width());
    resize(LayoutSize.width(),
           (barHeight > 0 ? barHeight : m_menuBar->sizeHint().height()) + LayoutSize.height());
}

void frmZUVIDU::loadPictures()
{
    const auto load = [](ImageControl& image, const QString& path) {
        if (!image.setPicture(path))
            qWarning("tnvClock: the picture %s is missing from the program", qPrintable(path));
    };
    load(Image5, Pictures::dialLower());
    load(Image1, Pictures::dialUpper());
    load(Image3, Pictures::banner());
    load(Image2, Pictures::crest());
}

void frmZUVIDU::mnuN_Click()
{
    Forms::show(QStringLiteral("frmNumbers"));
}

void frmZUVIDU::mnuF_Click()
{
    Forms::show(QStringLiteral("frmFixtures"));
}

void frmZUVIDU::Timer1_Timer()
{
    // One reading of the clock for the tick: hours, minutes and seconds all come from it,
    // so a tick on the turn of an hour or minute never shows a mixed time; and so does
    // the time of the next tick, just after the next second begins.
    const QDateTime now = Program::Now();
    Timer1->nextTickAfter(now.time());
    const auto field = [&now](const QString& pattern) { return CInt16(now.toString(pattern).toInt()); };
    qint16 Hours = field(QStringLiteral("HH"));
    if (Hours > 12)
        Hours = Add16(Hours, -12);
    const qint16 Minutes = field(QStringLiteral("mm"));
    const qint16 Seconds = field(QStringLiteral("ss"));
    UpdateClockHands(Hours, Minutes, Seconds);
}

void frmZUVIDU::UpdateClockHands(const qint16& Hours, const qint16& Minutes, const qint16& Seconds)
{
    const HandEnds ends = clockHands(Image1.box(), Hours, Minutes, Seconds);
    lMin.setX2(ends.minute.x());
    lMin.setY2(ends.minute.y());
    lSec.setX2(ends.second.x());
    lSec.setY2(ends.second.y());
    lHrs.setX2(ends.hour.x());
    lHrs.setY2(ends.hour.y());
    // Said by a screen reader for the window: the hands themselves are only pictures.
    setAccessibleDescription(QStringLiteral("The clock shows %1").arg(shownTime(Hours, Minutes, Seconds)));
}

void frmZUVIDU::invalidate(const QRegion& region)
{
    m_client->update(region);
}

void frmZUVIDU::picturesChanged()
{
    m_layersRatio = 0;
    m_client->update();
}

void frmZUVIDU::buildLayers(qreal ratio)
{
    m_layersRatio = ratio;
    const auto device = [ratio](const QRect& r) {
        return QRect(QPoint(std::floor(r.left() * ratio), std::floor(r.top() * ratio)),
                     QPoint(std::ceil((r.right() + 1) * ratio) - 1, std::ceil((r.bottom() + 1) * ratio) - 1));
    };

    m_crest = QPixmap(device(QRect(QPoint(0, 0), Image2.box().size())).size());
    m_crest.setDevicePixelRatio(ratio);
    m_crest.fill(White);
    {
        QPainter p(&m_crest);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        Image2.picture().paint(p, QRect(QPoint(0, 0), Image2.box().size()));
    }

    QImage above(device(QRect(QPoint(0, 0), LayoutSize)).size(), QImage::Format_ARGB32_Premultiplied);
    above.setDevicePixelRatio(ratio);
    above.fill(Qt::transparent);
    {
        QPainter p(&above);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (const ImageControl* image : {&Image3, &Image1, &Image5})
            image->picture().paint(p, image->box());
    }
    const int tile = 32;
    m_above.clear();
    for (int y = 0; y < LayoutSize.height(); y += tile) {
        for (int x = 0; x < LayoutSize.width(); x += tile) {
            const QRect rect = QRect(x, y, tile, tile) & QRect(QPoint(0, 0), LayoutSize);
            const QRect d = device(rect) & above.rect();
            bool shows = false;
            for (int row = d.top(); row <= d.bottom() && !shows; ++row) {
                const auto* line = reinterpret_cast<const QRgb*>(above.constScanLine(row));
                for (int col = d.left(); col <= d.right() && !shows; ++col)
                    shows = qAlpha(line[col]) != 0;
            }
            if (shows) {
                QPixmap pixmap = QPixmap::fromImage(above.copy(d));
                pixmap.setDevicePixelRatio(ratio);
                m_above.append({rect, pixmap});
            }
        }
    }

    const QColor outline = m_client->palette().color(QPalette::WindowText);
    const auto drawHub = [&](const ShapeControl& shape) {
        QPixmap hub(device(QRect(QPoint(0, 0), shape.box().size())).size());
        hub.setDevicePixelRatio(ratio);
        hub.fill(Qt::transparent);
        QPainter p(&hub);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(outline, 1));
        p.setBrush(shape.FillColor());
        p.drawEllipse(shape.circle().translated(-shape.box().topLeft()));
        return hub;
    };
    m_shape1 = drawHub(Shape1);
    m_shape2 = drawHub(Shape2);

    // Drawn now: the decoded pictures are not needed until the screen's resolution changes.
    for (ImageControl* image : {&Image5, &Image1, &Image3, &Image2})
        image->releasePicture();
}

const frmZUVIDU::HandSprite& frmZUVIDU::sprite(HandSprite& cache, const LineControl& hand, qreal ratio)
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

void frmZUVIDU::paintClient(QPainter& painter, const QRegion& region)
{
    const qreal ratio = m_client->devicePixelRatioF();
    if (m_layersRatio != ratio)
        buildLayers(ratio);
    // A part that lies wholly outside what is being painted is skipped.
    const QRect bounds = region.boundingRect();

    // Qt hands a fill of more than about a hundred rows to its thread pool; for the few
    // pixels of a tick, waking those threads costs more than the fill, so draw in bands.
    const int band = std::max(1, int(48 / ratio));
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += band)
            painter.fillRect(QRect(r.left(), y, r.width(), std::min(band, r.bottom() + 1 - y)), White);
    if (Image2.box().intersects(bounds))
        painter.drawPixmap(Image2.box().topLeft(), m_crest);

    // Bottom to top: hour hand, main hub, minute hand, second hand's hub, second hand.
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
    drawLine(m_hrsSprite, lHrs);
    drawShape(Shape1, m_shape1);
    drawLine(m_minSprite, lMin);
    drawShape(Shape2, m_shape2);
    drawLine(m_secSprite, lSec);

    for (const Tile& tile : m_above)
        if (tile.rect.intersects(bounds) && region.intersects(tile.rect))
            painter.drawPixmap(tile.rect.topLeft(), tile.pixmap);
}

} // namespace tnv
