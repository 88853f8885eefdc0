/*
 * Checks the arithmetic behind the clock's drawing without showing a window: where the hands end,
 * which hour the dial takes, and how areas are scaled, tiled, trimmed and banded for painting. Qt
 * Test runs the private slots in turn, and a slot with a matching _data twin runs once for each
 * row the twin adds. Two tests have no table: the sweep over the times of day compares the results
 * with angles worked out here in double precision, and the overflow test expects an exception. The
 * slots share the constant layout box and no changing state.
 */
#include "TestSupport.h"

#include "app/ClockFace.h"
#include "app/ClockHands.h"
#include "core/AppError.h"
#include "core/Int16.h"

#include <cmath>
#include <numbers>

using namespace tnv;
using namespace tnv::app;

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
    void dialHourFoldsTheAfternoon_data();
    void dialHourFoldsTheAfternoon();
    void devicePixelsCoverEveryTouchedPixel_data();
    void devicePixelsCoverEveryTouchedPixel();
    void tilesCoverTheAreaCutAtItsEdges_data();
    void tilesCoverTheAreaCutAtItsEdges();
    void shownPartHoldsEveryVisiblePixel_data();
    void shownPartHoldsEveryVisiblePixel();
    void bandsStayUnderTheThreadPoolsRows_data();
    void bandsStayUnderTheThreadPoolsRows();
};

// The clock's own layout: Image1 at 28, 8, 265 x 281, so the centre is 160, 148.
static const QRect Image1Box(28, 8, 265, 281);

void TestClockHands::workedExamples_data()
{
    // QFETCH finds a column by name and type, so both must match the fetches in workedExamples,
    // and every row must feed its values in this order.
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<QPoint>("minute");
    QTest::addColumn<QPoint>("second");
    QTest::addColumn<QPoint>("hour");
    // Hands pointing straight up show their lengths: from the centre at y 148, the minute hand is
    // 100 long, the second hand 90 and the hour hand 50.
    QTest::newRow("00:00:00") << 0 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("12:00:00") << 12 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(160, 98);
    QTest::newRow("15:00:00") << 3 << 0 << 0 << QPoint(160, 48) << QPoint(160, 58) << QPoint(210, 148);
    // The hour hand moves on with the minutes: half past six is 195 degrees from twelve, so its
    // end lies 50 * sin 195 = -12.9 across and 48.3 down, which round to -13 and 48 and give 147,
    // 196.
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
    // 29 + 265 / 2 is 161.5 and 9 + 281 / 2 is 149.5; the even neighbours are 162 and 150, while
    // the row above goes from 160.5 to 160.
    QTest::newRow("odd halves go down: 161.5, 149.5") << QRect(29, 9, 265, 281) << QPoint(162, 150);
    QTest::newRow("even box: no half") << QRect(28, 8, 264, 280) << QPoint(160, 148);
    // Below zero the even neighbour is still taken: -10 + 2.5 = -7.5 gives -8, and -20 + 1.5 =
    // -18.5 gives -18.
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
    // Subtracting the floor leaves a fraction from 0 up to 1 for negative offsets too: -12.94 has
    // the fraction 0.06 and so lies 0.44 from a half.
    const auto distanceFromHalf = [](double v) { return std::abs(std::abs(v - std::floor(v)) - 0.5); };
    // No distance exceeds 0.5, so the first offset tried replaces this start value.
    double closest = 1;
    QString closestAt;
    const QPoint centre = dialCentre(Image1Box);
    // Both 0 and 12 are swept, because dialHour leaves midnight at 0 and noon at 12.
    for (int h = 0; h <= 12; ++h) {
        for (int m = 0; m < 60; ++m) {
            for (int s = 0; s < 60; ++s) {
                const HandProducts p = handProducts(qint16(h), qint16(m), qint16(s));
                // A quarter turn is taken off because angle 0 points right, not up. The minutes
                // add their share of a twelve-hour turn of 720 minutes; the seconds do not move
                // the hour hand.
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
                    // The products may differ slightly from the exact ones, so they are compared
                    // after rounding, where a difference would move a hand by a pixel.
                    if (CInt16(ours[i]) != CInt16(exact[i]))
                        QFAIL(qPrintable(QStringLiteral("%1:%2:%3 offset %4: %5 against exact %6")
                                             .arg(h)
                                             .arg(m)
                                             .arg(s)
                                             .arg(i)
                                             .arg(ours[i])
                                             .arg(exact[i])));
                }
                // The products were checked on their own; this also checks that clockHands pairs
                // them with the right hands and adds them to the dial's centre.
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
    // Agreement after rounding could be luck if an offset lay right beside a half, so the nearest
    // one must keep this margin. On failure the message names its time and value.
    QVERIFY2(closest >= 0.001, qPrintable(closestAt));
}

void TestClockHands::overflowIsAnError()
{
    // A box far enough out that the sum leaves the 16-bit range.
    try {
        // The centre, 32700 + 50 = 32750, still fits; at three o'clock the hour hand adds 50 to
        // the right, and 32800 is above the limit of 32767.
        clockHands(QRect(32700, 0, 100, 100), 3, 0, 0);
        // Reached only when nothing was thrown; without it a missing overflow would pass
        // unnoticed.
        QFAIL("no overflow");
    } catch (const AppError& e) {
        QCOMPARE(e.number(), err::Overflow);
    }
}

void TestClockHands::dialHourFoldsTheAfternoon_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("shown");
    QTest::newRow("midnight stays 0") << 0 << 0;
    QTest::newRow("1 in the morning") << 1 << 1;
    QTest::newRow("11 in the morning") << 11 << 11;
    // Folding starts after 12: taking 12 off from noon on would turn this into 0.
    QTest::newRow("noon stays 12") << 12 << 12;
    QTest::newRow("13 folds to 1") << 13 << 1;
    QTest::newRow("23 folds to 11") << 23 << 11;
}

void TestClockHands::dialHourFoldsTheAfternoon()
{
    QFETCH(int, hours);
    QFETCH(int, shown);
    QCOMPARE(int(dialHour(qint16(hours))), shown);
}

void TestClockHands::devicePixelsCoverEveryTouchedPixel_data()
{
    QTest::addColumn<QRect>("logical");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("device");
    QTest::newRow("ratio 1 is the same") << QRect(1, 1, 3, 3) << 1.0 << QRect(1, 1, 3, 3);
    QTest::newRow("ratio 2 doubles") << QRect(1, 1, 3, 3) << 2.0 << QRect(2, 2, 6, 6);
    // The scaled edges are 1.5 and 6: the near one goes down to 1 and the far one is whole
    // already, which leaves 5 pixels.
    QTest::newRow("ratio 1.5 takes the half pixels on both sides")
        << QRect(1, 1, 3, 3) << 1.5 << QRect(1, 1, 5, 5);
    // 330 * 1.25 is 412.5, and the half-covered last column counts, hence 413.
    QTest::newRow("the client area at 1.25") << QRect(0, 0, 330, 352) << 1.25 << QRect(0, 0, 413, 440);
    QTest::newRow("a tile at 1.25 meets the next one's first pixel")
        << QRect(32, 0, 32, 32) << 1.25 << QRect(40, 0, 40, 40);
}

void TestClockHands::devicePixelsCoverEveryTouchedPixel()
{
    QFETCH(QRect, logical);
    QFETCH(qreal, ratio);
    QFETCH(QRect, device);
    QCOMPARE(devicePixels(logical, ratio), device);
}

void TestClockHands::tilesCoverTheAreaCutAtItsEdges_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("count");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("last");
    QTest::newRow("whole tiles") << QSize(64, 64) << 4 << QRect(0, 0, 32, 32) << QRect(32, 32, 32, 32);
    QTest::newRow("cut on the right and bottom")
        << QSize(70, 40) << 6 << QRect(0, 0, 32, 32) << QRect(64, 32, 6, 8);
    // 330 / 32 needs 11 columns, the last 10 wide; 352 / 32 is exactly 11 rows, so there are 121
    // tiles.
    QTest::newRow("the clock's client area")
        << QSize(330, 352) << 121 << QRect(0, 0, 32, 32) << QRect(320, 320, 10, 32);
    QTest::newRow("smaller than a tile") << QSize(5, 7) << 1 << QRect(0, 0, 5, 7) << QRect(0, 0, 5, 7);
}

void TestClockHands::tilesCoverTheAreaCutAtItsEdges()
{
    QFETCH(QSize, area);
    QFETCH(int, count);
    QFETCH(QRect, first);
    QFETCH(QRect, last);
    const QList<QRect> got = tiles(area, 32);
    QCOMPARE(got.size(), count);
    QCOMPARE(got.first(), first);
    QCOMPARE(got.last(), last);
    // Together they cover the area once: no gap and no overlap.
    QRegion covered;
    int pixels = 0;
    for (const QRect& t : got) {
        // Must come before the tile is added, or each tile would meet itself.
        QVERIFY(!covered.intersects(t));
        covered += t;
        pixels += t.width() * t.height();
    }
    QCOMPARE(covered, QRegion(QRect(QPoint(0, 0), area)));
    QCOMPARE(pixels, area.width() * area.height());
}

void TestClockHands::shownPartHoldsEveryVisiblePixel_data()
{
    QTest::addColumn<QList<QPoint>>("visible");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("shown");
    QTest::newRow("nothing") << QList<QPoint>{} << QRect(0, 0, 16, 16) << QRect();
    QTest::newRow("one pixel") << QList<QPoint>{{5, 6}} << QRect(0, 0, 16, 16) << QRect(5, 6, 1, 1);
    QTest::newRow("corners of the area")
        << QList<QPoint>{{0, 0}, {15, 15}} << QRect(0, 0, 16, 16) << QRect(0, 0, 16, 16);
    // The box spans x 3 to 12 and y 2 to 11. The top row holds only x 9, so a search that took its
    // width from that row would lose the other two pixels.
    QTest::newRow("a diagonal: the box, not the first row's run")
        << QList<QPoint>{{9, 2}, {3, 7}, {12, 11}} << QRect(0, 0, 16, 16) << QRect(3, 2, 10, 10);
    QTest::newRow("only inside the area")
        << QList<QPoint>{{1, 1}, {9, 9}, {14, 3}} << QRect(8, 0, 8, 16) << QRect(9, 3, 6, 7);
    QTest::newRow("outside the area is nothing") << QList<QPoint>{{1, 1}} << QRect(8, 8, 8, 8) << QRect();
}

// What is cut from a picture above the hands is wholly transparent, so cutting it changes
// nothing on screen; a faint pixel of antialiasing is kept.
void TestClockHands::shownPartHoldsEveryVisiblePixel()
{
    QFETCH(QList<QPoint>, visible);
    QFETCH(QRect, area);
    QFETCH(QRect, shown);
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which could count as visible.
    image.fill(Qt::transparent);
    // Alpha 1 is the faintest pixel that is not wholly transparent. The format stores
    // premultiplied colours, and setPixel takes the value as given, so it is premultiplied first.
    for (const QPoint& p : visible)
        image.setPixel(p, qPremultiply(qRgba(0, 0, 128, 1)));
    QCOMPARE(shownPart(image, area), shown);
}

void TestClockHands::bandsStayUnderTheThreadPoolsRows_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("band");
    QTest::newRow("ratio 1") << 1.0 << 48;
    QTest::newRow("ratio 1.5") << 1.5 << 32;
    QTest::newRow("ratio 2") << 2.0 << 24;
    // 48 / 3.5 is 13.7, and the fraction is dropped.
    QTest::newRow("ratio 3 rounds down") << 3.5 << 13;
    // 48 / 100 would round down to 0, and bands without rows would never get through a picture.
    QTest::newRow("never less than one row") << 100.0 << 1;
}

void TestClockHands::bandsStayUnderTheThreadPoolsRows()
{
    QFETCH(qreal, ratio);
    QFETCH(int, band);
    QCOMPARE(bandHeight(ratio), band);
}

TNV_TEST_MAIN(TestClockHands)
#include "tst_clockhands.moc"
