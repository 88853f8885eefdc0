#pragma once

#include "data/Database.h"
#include "formats/Fixture.h"
#include "formats/VCard.h"
#include "teamfile/TeamImport.h"

// Fixtures from a calendar or a league list, and phone entries from vCards, into the
// team database; and the diary and the phone list read out for export.
namespace tnv::teamfile {

// The FIXTURES row a fixture becomes: DATE dd/mm/yyyy, TEAM, VENUE H or A, FOR and AGAINST
// as digits or Null before the match, SCORER Null, COMMENTS or Null.
Row fixtureRow(const formats::Fixture& fixture);
// The PHONES row a contact becomes: NAME, NUMBER, CONTACT.
Row phoneRow(const formats::Contact& contact);

struct AddResult
{
    qsizetype added = 0;
    qsizetype already = 0;        // left out: already in the file
    qint64 total = 0;             // the table's rows afterwards
    bool seasonStartKept = false; // the season start given was kept (none was there)
};

// Into a new team database at path (never replacing a file).
void writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path,
                      std::optional<formats::SeasonStart> seasonStart = std::nullopt);
void writeNewPhones(const QList<formats::Contact>& contacts, const QString& path);

// Into an existing team database, in one transaction that also reads what is there: a
// fixture whose date (read as the diary writes dates) and opponent (by team name, see
// formats::teamKey) are already in the diary is left as it is and counted as already
// there, and so is a phone entry with the same name and number. Nothing is written on
// any error.
// seasonStart, when given, is kept as the club's season start in the same transaction,
// unless the file already keeps one.
AddResult addFixtures(const QList<formats::Fixture>& fixtures, const QString& path,
                      std::optional<formats::SeasonStart> seasonStart = std::nullopt);
AddResult addPhones(const QList<formats::Contact>& contacts, const QString& path);

// The diary's fixtures in table order, each with its row's key (ROWID) as id, its date
// read as the summary reads it and its scores when they are numbers; rows without a
// date that is one, or without an opponent, are counted in leftOut and not returned.
QList<formats::Fixture> readDiaryFixtures(const QString& path, qsizetype* leftOut = nullptr);
QList<formats::Contact> readPhoneEntries(const QString& path);

// The club's season start kept in the file (TNV_SETTINGS, key SEASON_START), or nullopt
// when none is kept (the table missing, or no such key, or a value that is no day).
std::optional<formats::SeasonStart> readSeasonStart(const data::Database& db);
std::optional<formats::SeasonStart> readSeasonStart(const QString& path);
// Keeps start in the team database at path, making TNV_SETTINGS when it is missing, in
// one transaction.
void writeSeasonStart(const QString& path, const formats::SeasonStart& start);
// The same inside a transaction the caller holds.
void keepSeasonStart(data::Database& db, const formats::SeasonStart& start);

} // namespace tnv::teamfile
