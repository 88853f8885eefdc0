#include "TestSupport.h"

#include "app/ClockHands.h"
#include "core/AppError.h"
#include "core/Int16.h"

#include <cmath>
#include <numbers>

using namespace tnv;

class TestClockHands : public QObject
{
    Q_OBJECT
private slots:
    void workedExamples_data();
    void workedExamples();
    void centreRoundsHalvesToEven_data();
    void centreRoundsHalvesToEven();
    void everyTimeOfDayIsClearOfHalvesAndMatchesExactTurn();
    void overflowIsAnError();
};

// The clock's own layout: Image1 at 28, 8, 265 x 281, so the centre is 160, 148.
static const QRect Image1Box(28, 8, 265, 281);

void TestClockHands::workedExamples_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<QPoint>("minute");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<QPoint>("hour");
    QTest::newRow("00:00:00") << 0 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("12:00:00") << 12 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("15:00:00") << 3 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(210, 148);
    QTest::newRow("18:30:15") << 6 << 30 << 15 << QPoint(160, 248) << QPoint(250, 148) << QPoint(147, 196);
    QTest::newRow("21:45:45") << 9 << 45 << 45 << QPoint(60, 148) << QPoint(70, 148) << QPoint(114, 129);
    QTest::newRow("10:10:30") << 10 << 10 << 30 << QPoint(247, 98) << QPoint(160, 238) << QPoint(119, 119);
}

void TestClockHands::workedExamples()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(QPoint, minute);
    QFETCH(QPoint, second);
    QFETCH(QPoint, hour);
    const HandEnds ends = clockHands(Image1Box, qint16(h), qint16(m), qint16(s));
    QCOMPARE(ends.minute, minute);
    QCOMPARE(ends.second, second);
    QCOMPARE(ends.hour, hour);
}

void TestClockHands::centreRoundsHalvesToEven_data()
{
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QPoint>("centre");
    QTest::newRow("layout: 160.5, 148.5") << Image1Box << QPoint(160, 148);
    QTest::newRow("odd halves go down: 161.5, 149.5") << QRect(29, 9, 265, 281) << QPoint(162, 150);
    QTest::newRow("even box: no half") << QRect(28, 8, 264, 280) << QPoint(160, 148);
    QTest::newRow("negative corner") << QRect(-10, -20, 5, 3) << QPoint(-8, -18);
}

void TestClockHands::centreRoundsHalvesToEven()
{
    QFETCH(QRect, box);
    QFETCH(QPoint, centre);
    QCOMPARE(dialCentre(box), centre);
}

// The clock's turn of 6.28318 is short of 2 pi; check that no time of day brings an
// offset near enough a half for the shortfall (or the single-precision steps) to matter,
// and that the hands the clock draws end where a turn of exactly 2 pi puts them.
void TestClockHands::everyTimeOfDayIsClearOfHalvesAndMatchesExactTurn()
{
    const double twoPi = 2 * std::numbers::pi;
    const auto distanceFromHalf = [](double v) { return std::abs(std::abs(v - std::floor(v)) - 0.5); };
    double closest = 1;
    QString closestAt;
    const QPoint centre = dialCentre(Image1Box);
    for (int h = 0; h <= 12; ++h) {
        for (int m = 0; m < 60; ++m) {
            for (int s = 0; s < 60; ++s) {
                const HandProducts p = handProducts(qint16(h), qint16(m), qint16(s));
                const double hourAngle = h / 12.0 * twoPi - twoPi / 4 + m / 720.0 * twoPi;
                const double minuteAngle = m / 60.0 * twoPi - twoPi / 4;
                const double secondAngle = s / 60.0 * twoPi - twoPi / 4;
                const double exact[] = {std::cos(minuteAngle) * 100, std::sin(minuteAngle) * 100,
                                        std::cos(secondAngle) * 90,  std::sin(secondAngle) * 90,
                                        std::cos(hourAngle) * 50,    std::sin(hourAngle) * 50};
                const double ours[] = {p.minuteDx, p.minuteDy, p.secondDx, p.secondDy, p.hourDx, p.hourDy};
                for (int i = 0; i < 6; ++i) {
                    const double d = distanceFromHalf(ours[i]);
                    if (d < closest) {
                        closest = d;
                        closestAt = QStringLiteral("%1:%2:%3 offset %4 = %5")
                                        .arg(h)
                                        .arg(m)
                                        .arg(s)
                                        .arg(i)
                                        .arg(ours[i]);
                    }
                    if (CInt16(ours[i]) != CInt16(exact[i]))
                        QFAIL(qPrintable(QStringLiteral("%1:%2:%3 offset %4: %5 against exact %6")
                                             .arg(h)
                                             .arg(m)
                                             .arg(s)
                                             .arg(i)
                                             .arg(ours[i])
                                             .arg(exact[i])));
                }
                const HandEnds drawn = clockHands(Image1Box, qint16(h), qint16(m), qint16(s));
                const HandEnds expected{centre + QPoint(CInt16(exact[0]), CInt16(exact[1])),
                                        centre + QPoint(CInt16(exact[2]), CInt16(exact[3])),
                                        centre + QPoint(CInt16(exact[4]), CInt16(exact[5]))};
                if (drawn != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("%1:%2:%3: the hands end elsewhere than the exact turn puts them")
                            .arg(h)
                            .arg(m)
                            .arg(s)));
            }
        }
    }
    QVERIFY2(closest >= 0.001, qPrintable(closestAt));
}

void TestClockHands::overflowIsAnError()
{
    // A box far enough out that the sum leaves the 16-bit range.
    try {
        clockHands(QRect(32700, 0, 100, 100), 3, 0, 0);
        QFAIL("no overflow");
    } catch (const AppError& e) {
        QCOMPARE(e.number(), err::Overflow);
    }
}

TNV_TEST_MAIN(TestClockHands)
#include "tst_clockhands.moc"
