/*
 * Turns a time of day into the pixels where the clock's hands end, and into the text a screen
 * reader says. clockHands takes the centre from the picture's box and unrounded offsets from
 * handProducts, then rounds the offsets and adds them in 16-bit arithmetic. Nothing is kept
 * between calls.
 */
#include "app/ClockHands.h"

#include "core/Int16.h"

#include <cmath>

namespace tnv::app {

QPoint dialCentre(const QRect& image1Box)
{
    // A box at (28, 8) of 265 by 281 gives 160.5 and 148.5, which round to the even 160 and 148.
    const qint16 cx = CInt16(image1Box.width() / 2.0 + image1Box.left());
    const qint16 cy = CInt16(image1Box.height() / 2.0 + image1Box.top());
    return QPoint(cx, cy);
}

HandProducts handProducts(qint16 Hours, qint16 Minutes, qint16 Seconds, double fullTurn)
{
    // Angle zero points right and y grows downwards, so taking off a quarter turn puts zero at the
    // top. At 3:30 the hour hand gets 3/12 plus 30/720 of a turn, 105 degrees from the top.
    const double quarterTurn = fullTurn / 4;
    const double hourAngle =
        double(float(Hours) / 12.0f) * fullTurn - quarterTurn + double(float(Minutes) / 720.0f) * fullTurn;
    const double minuteAngle = double(float(Minutes) / 60.0f) * fullTurn - quarterTurn;
    const double secondAngle = double(float(Seconds) / 60.0f) * fullTurn - quarterTurn;
    return HandProducts{
        std::cos(minuteAngle) * MinuteHandLength, std::sin(minuteAngle) * MinuteHandLength,
        std::cos(secondAngle) * SecondHandLength, std::sin(secondAngle) * SecondHandLength,
        std::cos(hourAngle) * HourHandLength,     std::sin(hourAngle) * HourHandLength,
    };
}

HandEnds clockHands(const QRect& image1Box, qint16 Hours, qint16 Minutes, qint16 Seconds)
{
    const QPoint centre = dialCentre(image1Box);
    const auto cx = qint16(centre.x());
    const auto cy = qint16(centre.y());
    const HandProducts p = handProducts(Hours, Minutes, Seconds);
    // Rounded in the order minute, second, hour; the first overflow is the one reported.
    const qint16 minuteDx = CInt16(p.minuteDx), minuteDy = CInt16(p.minuteDy);
    const qint16 secondDx = CInt16(p.secondDx), secondDy = CInt16(p.secondDy);
    const qint16 hourDx = CInt16(p.hourDx), hourDy = CInt16(p.hourDy);
    HandEnds ends;
    ends.minute = QPoint(Add16(cx, minuteDx), Add16(cy, minuteDy));
    ends.second = QPoint(Add16(cx, secondDx), Add16(cy, secondDy));
    ends.hour = QPoint(Add16(cx, hourDx), Add16(cy, hourDy));
    return ends;
}

QString shownTime(qint16 Hours, qint16 Minutes, qint16 Seconds)
{
    // The % operator keeps the sign of its left side, so a negative rest is lifted by one turn: -1
    // of 60 becomes 59.
    const auto around = [](int value, int turn) { return (value % turn + turn) % turn; };
    const int hour = around(Hours, 12);
    return QStringLiteral("%1:%2:%3")
        .arg(hour == 0 ? 12 : hour)
        .arg(around(Minutes, 60), 2, 10, QLatin1Char('0'))
        .arg(around(Seconds, 60), 2, 10, QLatin1Char('0'));
}

} // namespace tnv::app
