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

// What to tell the user when the folder that holds their records lets other users in
// (its mode gives the group or others any access), and whether they may read the team
// database file in it too; empty when it is the user's alone, or not there. The program
// never changes a folder the user made: it says how to close it.
QString recordsFolderExposure(const QString& folder, const QString& file);
// The same for the records of a program built to keep them in the user's data folder;
// empty for one that keeps them beside itself.
QString RecordsFolderNote();

// The current date and time, as the clock and the windows read it. Tests may set
// the source; an empty function goes back to the system clock.
QDateTime Now();
void setNowSource(std::function<QDateTime()> source);

} // namespace tnv::Program
