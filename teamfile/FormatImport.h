#pragma once

#include "data/Database.h"
#include "formats/Calendar.h"
#include "formats/Fixture.h"
#include "formats/VCard.h"
#include "teamfile/FeedUpdate.h"
#include "teamfile/TeamImport.h"

// Fixtures from a calendar or a league list, and phone entries from vCards, into the
// team database; and the diary and the phone list read out for export.
namespace tnv::teamfile {

// The FIXTURES row a fixture becomes: DATE dd/mm/yyyy (and hh:mm with a kick-off time),
// TEAM, VENUE H or A, FOR and AGAINST as digits or Null before the match, SCORER or Null,
// COMMENTS or Null (ending with formats::PostponedMark while postponed).
Row fixtureRow(const formats::Fixture& fixture);
// The PHONES row a contact becomes: NAME (Null when it is only the number), NUMBER, CONTACT.
Row phoneRow(const formats::Contact& contact);

// Into a new team database at path (never replacing a file), each row remembered as the
// feed's entry (see FeedUpdate.h); seasonStart, when given, kept as the club's.
UpdateReport writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path, const Feed& feed,
                              std::optional<formats::SeasonStart> seasonStart = std::nullopt);
UpdateReport writeNewPhones(const QList<formats::Contact>& contacts, const QString& path, const Feed& feed);

// updateFixturesIn (FeedUpdate.h), and in the same transaction seasonStart, when given,
// kept as the club's season start unless the file already keeps one (*seasonStartKept
// says whether it was).
UpdateReport updateFixturesIn(const QString& path, const QList<formats::Fixture>& fixtures, const Feed& feed,
                              bool bringBack, std::optional<formats::SeasonStart> seasonStart,
                              bool* seasonStartKept = nullptr);

// The diary's fixtures in table order, each with its row's key (ROWID) as id, its date
// read as the summary reads it (and its kick-off time) and its scores when they are numbers; rows without a
// date that is one, or without an opponent, are counted in leftOut and not returned.
QList<formats::Fixture> readDiaryFixtures(const QString& path, qsizetype* leftOut = nullptr);
// The same, one fixture at a time (the memory used does not grow with the rows), each with
// its export's UID (see exportUid), its revision and when it last changed; returns the
// count of rows left out.
qsizetype
forEachDiaryFixture(const QString& path,
                    const std::function<void(const formats::Fixture&, const formats::EventStamp&)>& each);
QList<formats::Contact> readPhoneEntries(const QString& path);

// The club's season start kept in the file (TNV_SETTINGS, key SEASON_START), or nullopt
// when none is kept (the table missing, or no such key, or a value that is no day).
std::optional<formats::SeasonStart> readSeasonStart(const data::Database& db);
std::optional<formats::SeasonStart> readSeasonStart(const QString& path);
// Keeps start in the team database at path, in one transaction that brings a file of an
// older layout up to date first (TNV_SETTINGS is the layout's own).
void writeSeasonStart(const QString& path, const formats::SeasonStart& start);
// The same inside a transaction the caller holds, on a file already up to date.
void keepSeasonStart(data::Database& db, const formats::SeasonStart& start);

} // namespace tnv::teamfile
