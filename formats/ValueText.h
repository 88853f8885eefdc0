#pragma once

#include <QString>

#include <optional>

// The standard conversion of stored values to text, as the program shows them.
namespace tnv::formats {

// A Jet date: days since 30 December 1899, the fraction the time of day. Before that
// date the fraction still counts forward from midnight, so -1.25 is 29/12/1899 06:00.
// Gives "dd/mm/yyyy", followed by " hh:mm:ss" (24-hour, to the nearest second) when the
// time of day is not midnight; nullopt outside the engine's range (years 100 to 9999).
std::optional<QString> dayCountText(double days);

QString integerText(qint64 value);
// Shortest text that reads back as the same number; plain digits unless very large or
// very small, then "1.5E+20".
QString doubleText(double value);
QString singleText(float value);
// Currency is stored in ten-thousandths; trailing zeros of the fraction are dropped.
QString moneyText(qint64 tenThousandths);
QString booleanText(bool value); // "True" / "False"

} // namespace tnv::formats
