#pragma once

#include <QString>
#include <QStringList>

// Team names as calendars, league lists and supporters write them.
namespace tnv::formats {

// The name reduced to what tells one club from another: case folded, without blanks or
// full stops, and without a trailing "FC" or "AFC" ("Kelsall Athletic F.C." and
// "KELSALL ATHLETIC" give the same key). A leading "AFC" stays: AFC Wimbledon is not
// Wimbledon FC.
QString teamKey(const QString& name);
bool sameTeam(const QString& a, const QString& b);

// The text without the marks that only steer the direction of writing (U+200E, U+200F,
// U+061C, U+202A to U+202E, U+2066 to U+2069) or are a stray byte-order mark (U+FEFF):
// copied with a name, they show nothing, yet would be stored and counted with it.
QString withoutDirectionMarks(const QString& text);

// Why team is not one of names, or "" when one of them is it (by key). Names that hold
// team's key make it ambiguous; otherwise the closest names are offered, at most five.
QString teamNotFound(const QString& team, const QStringList& names, const QString& where);

// The names closest to team, nearest first: those that hold its key, then by edit distance.
QStringList closestTeamNames(const QString& team, const QStringList& names, qsizetype most = 5);

} // namespace tnv::formats
