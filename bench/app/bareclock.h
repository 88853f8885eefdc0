// The bare Qt clock, the reference of bench_clock, bench_clock_start and
// scripts/bench_clock_idle.sh:
// what a good engineer would write for the same window with Qt alone and none of our
// code. The same menu bar (T. N. V. F. C.) over the same face: the crest, the three hands
// with their hubs, and above them the dial letters and the banner, the same pictures
// compiled in. It keeps the pictures as loaded, draws whatever is exposed straight from
// them, and once a second asks for the hands' old and new places to be drawn again.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace bare {

class Face : public QWidget
{
public:
    Face()
        : m_crest(QStringLiteral(":/bare/crest.jpg")), m_banner(QStringLiteral(":/bare/banner.gif")),
          m_upper(QStringLiteral(":/bare/dial-upper.svg")), m_lower(QStringLiteral(":/bare/dial-lower.svg"))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(330, 352);
        m_upper.setAspectRatioMode(Qt::IgnoreAspectRatio);
        m_lower.setAspectRatioMode(Qt::IgnoreAspectRatio);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(QTime::currentTime()); });
        m_timer.start(1000);
        tick(QTime::currentTime());
    }

    // Moves the hands to t and asks for their old and new places to be drawn again.
    void tick(const QTime& t)
    {
        const QRegion before = handsRegion();
        m_ends[0] = end((t.hour() % 12 + t.minute() / 60.0) / 12, 50);
        m_ends[1] = end(t.minute() / 60.0, 100);
        m_ends[2] = end(t.second() / 60.0, 90);
        update(before + handsRegion());
    }
    void stop() { m_timer.stop(); }

private:
    static QPoint end(double turns, double length)
    {
        const double a = turns * 2 * M_PI - M_PI / 2;
        return QPoint(160 + int(std::lround(std::cos(a) * length)),
                      148 + int(std::lround(std::sin(a) * length)));
    }

    QRegion handsRegion() const
    {
        QRegion r;
        for (const QPoint& p : m_ends)
            r += QRect(QPoint(160, 148), p).normalized().adjusted(-5, -5, 5, 5);
        return r;
    }

    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), Qt::white);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(140, 48, 40, 49), m_crest);
        const int widths[] = {6, 4, 2};
        const QColor navy(0, 0, 128);
        const QColor colours[] = {navy, navy, Qt::red};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(colours[i], widths[i], Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPoint(160, 148), m_ends[i]);
            if (i < 2) {
                p.setPen(Qt::black);
                p.setBrush(i == 0 ? navy : QColor(Qt::red));
                p.drawEllipse(i == 0 ? QRectF(148.5, 132.5, 24, 24) : QRectF(152.5, 136.5, 16, 16));
                p.setBrush(Qt::NoBrush);
            }
        }
        m_lower.render(&p, QRect(24, 144, 273, 125));
        m_upper.render(&p, QRect(28, 8, 265, 281));
        p.drawImage(QRect(4, 276, 318, 64), m_banner);
    }

    QImage m_crest;
    QImage m_banner;
    QSvgRenderer m_upper;
    QSvgRenderer m_lower;
    QTimer m_timer;
    QPoint m_ends[3];
};

// The window: the menu bar over the face.
inline QWidget* makeWindow(Face** face = nullptr)
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("         I've got time for TNV."));
    auto* bar = new QMenuBar;
    bar->setNativeMenuBar(false); // in the window, as the clock's own bar
    for (const char* letter : {"T.", "N.", "V.", "F.", "C."})
        bar->addAction(QString::fromLatin1(letter));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(bar);
    auto* shown = new Face;
    layout->addWidget(shown);
    if (face)
        *face = shown;
    return window;
}

} // namespace bare
