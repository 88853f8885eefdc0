/*
 * Turns dates, numbers, amounts and booleans into display text. The functions share no state, and
 * only dayCountText can decline a value, by returning nothing. It takes its date from
 * civilFromDays, while singleText and doubleText meet in one template that keeps the argument's
 * own type.
 */
#include "tools/ValueText.h"

#include <charconv>
#include <cmath>

namespace tnv::tools {

namespace {

// Jet's range: 1 January 100 to 31 December 9999.
constexpr qint64 FirstDay = -657434;
constexpr qint64 LastDay = 2958465;
constexpr qint64 SecondsPerDay = 86400;

struct CivilDate
{
    qint64 year;
    int month;
    int day;
};

// Proleptic Gregorian date of a count of days since 1 January 1970 (H. Hinnant's
// civil_from_days), exact for every day of the range without any library's help.
CivilDate civilFromDays(qint64 z)
{
    // Counts from 1 March of year 0, so that a leap day ends its year. For z = 0 this gives era 4,
    // yoe 369, doy 306 and mp 10, hence 1 January of 369 + 1600 + 1 = 1970.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

QString twoDigits(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

template <typename Float> QString floatText(Float value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    const Float magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= Float(1e-5) && magnitude < Float(1e15));
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same Float:
    // 0.1f gives 0.1, where widening it to double first would give 0.10000000149011612.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

} // namespace

std::optional<QString> dayCountText(double days)
{
    // The day of slack admits 2958465.5, noon of the last day, and the bounds keep the cast to
    // qint64 defined.
    if (!std::isfinite(days) || days < double(FirstDay) - 1 || days > double(LastDay) + 1)
        return std::nullopt;
    // The fraction counts forward from midnight even when the day is negative: -1.25 is 29/12/1899
    // 06:00:00.
    const double whole = std::trunc(days);
    qint64 day = qint64(whole);
    qint64 seconds = std::llround(std::fabs(days - whole) * double(SecondsPerDay));
    if (seconds >= SecondsPerDay) {
        // Rounded up to the next midnight, which always lies forward in time.
        seconds -= SecondsPerDay;
        ++day;
    }
    // Tested again because rounding may have moved the day: 2958465.999999 becomes day 2958466 and
    // is refused.
    if (day < FirstDay || day > LastDay)
        return std::nullopt;

    constexpr qint64 DaysFrom1899To1970 = 25569;
    const CivilDate date = civilFromDays(day - DaysFrom1899To1970);
    QString text = twoDigits(date.day) + QLatin1Char('/') + twoDigits(date.month) + QLatin1Char('/') +
                   QString::number(date.year).rightJustified(4, QLatin1Char('0'));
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
    QString fraction = QString::number(magnitude % 10000).rightJustified(4, QLatin1Char('0'));
    // 125000 leaves the fraction 5000 and gives 12.5; 10000 leaves nothing, so no point is
    // written; 5 keeps its leading zeros as 0.0005.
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

} // namespace tnv::tools
