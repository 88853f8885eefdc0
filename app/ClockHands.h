#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

namespace tnv::app {

// The turn the clock works with: a little short of 2 pi, as the clock has always used.
inline constexpr double FullTurn = 6.28318;

// The hand lengths in pixels; they do not follow the display's twips per pixel.
inline constexpr double MinuteHandLength = 100;
inline constexpr double SecondHandLength = 90;
inline constexpr double HourHandLength = 50;

// The offsets of the hands' free ends from the dial centre before rounding.
struct HandProducts
{
    double minuteDx, minuteDy;
    double secondDx, secondDy;
    double hourDx, hourDy;
};

// The free ends of the three hands, in the window's pixels.
struct HandEnds
{
    QPoint minute;
    QPoint second;
    QPoint hour;

    friend bool operator==(const HandEnds&, const HandEnds&) = default;
};

// Half the box's size plus its corner, each brought to a 16-bit integer, halves to even.
QPoint dialCentre(const QRect& image1Box);

// Each integer is taken as a single-precision number and divided by its constant; the
// rest is in double precision.
HandProducts handProducts(qint16 Hours, qint16 Minutes, qint16 Seconds, double fullTurn = FullTurn);

// Where the hands end for the dial that Image1's box fixes. Overflow is an error.
HandEnds clockHands(const QRect& image1Box, qint16 Hours, qint16 Minutes, qint16 Seconds);

// The time the hands point at, as a screen reader says it: "3:07:45", the hour from 1 to 12.
QString shownTime(qint16 Hours, qint16 Minutes, qint16 Seconds);

} // namespace tnv::app
