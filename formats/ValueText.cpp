/*
 * Converts stored numbers, money, day counts and booleans to text that does not vary with the
 * user's locale. Doubles and singles share one template, so both follow the same rules for
 * notation and special values. A day count is split into whole days and rounded seconds before its
 * range is finally checked, because the rounding can move it to another day.
 */
#include "formats/ValueText.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace tnv::formats {

namespace {

// Jet's range: 1 January 100 to 31 December 9999.
constexpr qint64 FirstDay = -657434;
constexpr qint64 LastDay = 2958465;
constexpr qint64 SecondsPerDay = 86400;

// Two digits with a leading zero: a day, month, hour, minute or second.
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

template <typename Float> QString floatText(Float value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    const Float magnitude = std::fabs(value);
    // Zero needs its own test because it lies below the lower bound; 1e15 itself already becomes
    // "1E+15".
    const bool plain = magnitude == 0 || (magnitude >= Float(1e-5) && magnitude < Float(1e15));
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    // to_chars writes no terminating null, so the length comes from the returned end pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

} // namespace

std::optional<QString> dayCountText(double days)
{
    // NaN and infinities must go before the cast to qint64, which is undefined for them. The extra
    // day at each end admits times within the first and last days.
    if (!std::isfinite(days) || days < double(FirstDay) - 1 || days > double(LastDay) + 1)
        return std::nullopt;
    const double whole = std::trunc(days);
    qint64 day = qint64(whole);
    // The fraction's sign is dropped: -1.25 gives day -1 and 21600 seconds, and -0.25 reads the
    // same as 0.25.
    qint64 seconds = std::llround(std::fabs(days - whole) * double(SecondsPerDay));
    if (seconds >= SecondsPerDay) {
        // Rounded up to the next midnight, which always lies forward in time.
        seconds -= SecondsPerDay;
        ++day;
    }
    // Checked after rounding: 2958465.999999 rounds up to day 2958466 and is refused.
    if (day < FirstDay || day > LastDay)
        return std::nullopt;

    constexpr qint64 DaysFrom1899To1970 = 25569;
    // Proleptic Gregorian, exact for every day of the range, the years before 1000 included.
    const std::chrono::year_month_day date{
        std::chrono::sys_days(std::chrono::days(day - DaysFrom1899To1970))};
    QString text = twoDigits(unsigned(date.day())) + QLatin1Char('/') + twoDigits(unsigned(date.month())) +
                   QLatin1Char('/') + QStringLiteral("%1").arg(int(date.year()), 4, 10, QLatin1Char('0'));
    if (seconds != 0)
        text += QLatin1Char(' ') + twoDigits(seconds / 3600) + QLatin1Char(':') +
                twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    return text;
}

QString integerText(qint64 value)
{
    return QString::number(value);
}

QString doubleText(double value)
{
    return floatText(value);
}

QString singleText(float value)
{
    return floatText(value);
}

QString moneyText(qint64 tenThousandths)
{
    // Unsigned so that the most negative amount has a magnitude too.
    const bool negative = tenThousandths < 0;
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    QString text = QString::number(magnitude / 10000);
    // Padding must come before trimming: 10500 leaves 500, which becomes "0500", then "05", giving
    // "1.05".
    QString fraction = QString::number(magnitude % 10000).rightJustified(4, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + text : text;
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace tnv::formats
