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
    : Form(QStringLiteral("frmZUVIDU")),
      m_client(new ClientArea(this)),
      Image5(*this, QRect(24, 144, 273, 125)),
      Image1(*this, QRect(28, 8, 265, 281)),
      Image3(*this, QRect(4, 276, 318, 64)),
      lSec(*this, QLine(160, 144, 160, 40), Red, 2),
      Shape2(QRect(152, 136, 17, 17), Red),
      lMin(*this, QLine(160, 144, 160, 52), Navy, 4),
      Shape1(QRect(144, 132, 33, 25), Navy),
      lHrs(*this, QLine(160, 144, 160, 64), Navy, 6),
      Image2(*this, QRect(140, 48, 40, 49)),
      Timer1(new Timer(this, 1000))
{
    setWindowTitle(QStringLiteral("         I've got time for TNV."));
    createMenuBar();
    createLayout();
    loadPictures();
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(this, &Form::unloaded, Timer1, &QTimer::stop);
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
    connect(mnuN, &QAction::triggered, this, [this] { runHandler([this] { mnuN_Click(); }); });
    connect(mnuF, &QAction::triggered, this, [this] { runHandler([this] { mnuF_Click(); }); });
}

void frmZUVIDU::createLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_client);
    const int barHeight = m_menuBar->heightForWidth(LayoutSize.width());
    resize(LayoutSize.width(), (barHeight > 0 ? barHeight : m_menuBar->sizeHint().height()) + LayoutSize.height());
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
    // Three readings of the clock, one per value, as the clock has always done: a tick on
    // the turn of an hour or minute can show a mixed time until the next tick.
    const auto reading = [](const QString& pattern) {
        return CInt16(Program::Now().toString(pattern).toInt());
    };
    qint16 Hours = reading(QStringLiteral("HH"));
    if (Hours > 12)
        Hours = Add16(Hours, -12);
    const qint16 Minutes = reading(QStringLiteral("mm"));
    const qint16 Seconds = reading(QStringLiteral("ss"));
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
}

void frmZUVIDU::invalidate(const QRegion& region)
{
    m_client->update(region);
}

void frmZUVIDU::picturesChanged()
{
    m_below = QPixmap();
    m_above = QPixmap();
    m_client->update();
}

void frmZUVIDU::buildLayers(qreal ratio)
{
    const QSize size(std::ceil(LayoutSize.width() * ratio), std::ceil(LayoutSize.height() * ratio));
    m_below = QPixmap(size);
    m_below.setDevicePixelRatio(ratio);
    m_below.fill(White);
    m_above = QPixmap(size);
    m_above.setDevicePixelRatio(ratio);
    m_above.fill(Qt::transparent);

    QPainter below(&m_below);
    below.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    Image2.picture().paint(below, Image2.box());

    const QColor outline = m_client->palette().color(QPalette::WindowText);
    const auto drawHub = [&](const ShapeControl& shape) {
        QPixmap hub(std::ceil(shape.box().width() * ratio), std::ceil(shape.box().height() * ratio));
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

    QPainter above(&m_above);
    above.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (const ImageControl* image : {&Image3, &Image1, &Image5})
        image->picture().paint(above, image->box());
}

void frmZUVIDU::paintClient(QPainter& painter, const QRegion& region)
{
    const qreal ratio = m_client->devicePixelRatioF();
    if (m_below.isNull() || m_below.devicePixelRatio() != ratio)
        buildLayers(ratio);

    const QRect layout(QPoint(0, 0), LayoutSize);
    const auto copyLayer = [&](const QPixmap& layer) {
        for (const QRect& r : region) {
            const QRect part = r & layout;
            if (!part.isEmpty())
                painter.drawPixmap(QRectF(part), layer, QRectF(QRectF(part).topLeft() * ratio, QSizeF(part.size()) * ratio));
        }
    };

    for (const QRect& r : region)
        if (!layout.contains(r))
            painter.fillRect(r, White);
    copyLayer(m_below);

    // Bottom to top: hour hand, main hub, minute hand, second hand's hub, second hand.
    // A part that lies wholly outside what is being painted is skipped.
    const QRect bounds = region.boundingRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto drawLine = [&](const LineControl& line) {
        const QPainterPath& outline = line.outline();
        if (outline.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1).intersects(bounds))
            painter.fillPath(outline, line.BorderColor());
    };
    const auto drawShape = [&](const ShapeControl& shape, const QPixmap& picture) {
        if (shape.box().intersects(bounds))
            painter.drawPixmap(shape.box().topLeft(), picture);
    };
    drawLine(lHrs);
    drawShape(Shape1, m_shape1);
    drawLine(lMin);
    drawShape(Shape2, m_shape2);
    drawLine(lSec);

    copyLayer(m_above);
}

} // namespace tnv
