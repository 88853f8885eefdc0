#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace tnv::Program {

// The folder that holds the program file. Tests may point it elsewhere.
QString Path();
void setPathForTesting(const QString& folder);

// The folder that holds the team database, as the program was built to keep it: the
// program's own folder (Path()), or, for an installed program, the user's own data folder,
// $XDG_DATA_HOME/tnvclock (~/.local/share/tnvclock), read each time it is asked.
QString DatabaseFolder();
// The team database file in folder: TEAM_DB.mdb, the one name both windows open.
QString DatabaseIn(const QString& folder);
// The team database the phone list opens: a path fixed when the program was built, or,
// when none was, DatabaseIn(DatabaseFolder()).
QString PhonesDatabase();

// The current date and time, as the clock and the windows read it. Tests may set
// the source; an empty function goes back to the system clock.
QDateTime Now();
void setNowSource(std::function<QDateTime()> source);

} // namespace tnv::Program
