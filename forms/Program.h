#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace tnv::Program {

// The folder that holds the program file. Tests may point it elsewhere.
QString Path();
void setPathForTesting(const QString& folder);

// The current date and time, as the clock and the windows read it. Tests may set
// the source; an empty function goes back to the system clock.
QDateTime Now();
void setNowSource(std::function<QDateTime()> source);

} // namespace tnv::Program
