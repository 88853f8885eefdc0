#pragma once

#include "formats/Fixture.h"

#include <QByteArray>

// The open football.json format of a league's season: an object with the competition's
// "name" and its "matches", each with "date" (yyyy-mm-dd, where it is played), "team1"
// (at home), "team2" and, once played, "score": {"ft": [home, away]}, with "et" after
// extra time and "p" for a penalty shoot-out. The older form,
// "rounds" each with its "matches", and teams given as {"name": ...}, are read too.
namespace tnv::formats {

// The matches of team, matched by teamKey; an unknown or ambiguous team is the file's
// problem, with the names it holds that come closest. where names the file in messages.
FixtureRead footballJsonFixtures(const QByteArray& bytes, const QStringList& teams, const QString& where);
inline FixtureRead footballJsonFixtures(const QByteArray& bytes, const QString& team, const QString& where)
{
    return footballJsonFixtures(bytes, QStringList{team}, where);
}

// The league lists a file may be: larger ones are refused before a byte is read.
inline constexpr qint64 FootballJsonFileLimit = qint64(50) * 1000 * 1000;

} // namespace tnv::formats
