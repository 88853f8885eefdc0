#include "app/frmZUVIDU.h"

#include "app/ClockFace.h"
#include "app/ClockHands.h"
#include "app/Timer.h"
#include "core/Int16.h"
#include "diary/frmFixtures.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/Program.h"
#include "phones/frmNumbers.h"
#include "resources/Pictures.h"

#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tnv::app {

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
    : Form(Forms::nameOf<frmZUVIDU>()), m_client(new ClientArea(this)),
      Image5(*this, QRect(24, 144, 273, 125)), Image1(*this, QRect(28, 8, 265, 281)),
      Image3(*this, QRect(4, 276, 318, 64)), lSec(*this, QLine(160, 144, 160, 40), Red, 2),
      Shape2(QRect(152, 136, 17, 17), Red), lMin(*this, QLine(160, 144, 160, 52), Navy, 4),
      Shape1(QRect(144, 132, 33, 25), Navy), lHrs(*this, QLine(160, 144, 160, 64), Navy, 6),
      Image2(*this, QRect(140, 48, 40, 49)), Timer1(new Timer(this, 1000))
{
    m_face = std::make_unique<ClockFace>(
        LayoutSize, ClockFace::Parts{Image2, {&Image3, &Image1, &Image5}, lHrs, Shape1, lMin, Shape2, lSec});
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

// By type; start-up registers how each window is made.
void frmZUVIDU::mnuN_Click()
{
    Forms::show<phones::frmNumbers>();
}

void frmZUVIDU::mnuF_Click()
{
    Forms::show<frmFixtures>();
}

void frmZUVIDU::Timer1_Timer()
{
    // One reading of the clock for the tick: hours, minutes and seconds all come from it,
    // so a tick on the turn of an hour or minute never shows a mixed time; and so does
    // the time of the next tick, just after the next second begins.
    const QDateTime now = Program::Now();
    Timer1->nextTickAfter(now.time());
    const auto field = [&now](const QString& pattern) { return CInt16(now.toString(pattern).toInt()); };
    const qint16 Hours = dialHour(field(QStringLiteral("HH")));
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
    if (m_face)
        m_face->picturesChanged();
    m_client->update();
}

void frmZUVIDU::paintClient(QPainter& painter, const QRegion& region)
{
    m_face->paint(painter, region, m_client->devicePixelRatioF(),
                  m_client->palette().color(QPalette::WindowText));
}

} // namespace tnv::app
