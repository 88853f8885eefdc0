// A reference for scripts/bench_clock_idle.sh: the barest Qt clock, three antialiased
// lines and two discs on a white window, repainting only the hands' region once a second.
// It has no menu, pictures or text, so it shows what Qt itself costs.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

class BareClock : public QWidget
{
public:
    BareClock()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(330, 352);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(1000);
        tick();
    }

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
            r += QRect(QPoint(160, 144), p).normalized().adjusted(-5, -5, 5, 5);
        return r;
    }

    void tick()
    {
        const QTime t = QTime::currentTime();
        const QRegion before = handsRegion();
        m_ends[0] = end((t.hour() % 12 + t.minute() / 60.0) / 12, 50);
        m_ends[1] = end(t.minute() / 60.0, 100);
        m_ends[2] = end(t.second() / 60.0, 90);
        update(before + handsRegion());
    }

    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        const int widths[] = {6, 4, 2};
        const QColor colours[] = {QColor(0, 0, 128), QColor(0, 0, 128), Qt::red};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(colours[i], widths[i], Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPoint(160, 144), m_ends[i]);
            if (i < 2) {
                p.setPen(Qt::black);
                p.setBrush(i == 0 ? QColor(0, 0, 128) : QColor(Qt::red));
                p.drawEllipse(QPointF(160.5, 144.5), i == 0 ? 12 : 8, i == 0 ? 12 : 8);
            }
        }
    }

    QTimer m_timer;
    QPoint m_ends[3];
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareClock clock;
    clock.show();
    return app.exec();
}
