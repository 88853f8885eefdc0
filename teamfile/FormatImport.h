#pragma once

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
    qsizetype already = 0; // left out: already in the file
    qint64 total = 0;      // the table's rows afterwards
};

// Into a new team database at path (never replacing a file).
void writeNewFixtures(const QList<formats::Fixture>& fixtures, const QString& path);
void writeNewPhones(const QList<formats::Contact>& contacts, const QString& path);

// Into an existing team database, in one transaction that also reads what is there: a
// fixture whose date (read as the diary writes dates) and opponent (by team name, see
// formats::teamKey) are already in the diary is left as it is and counted as already
// there, and so is a phone entry with the same name and number. Nothing is written on
// any error.
AddResult addFixtures(const QList<formats::Fixture>& fixtures, const QString& path);
AddResult addPhones(const QList<formats::Contact>& contacts, const QString& path);

// The diary's fixtures in table order, each with its row's key (ROWID) as id, its date
// read as the summary reads it and its scores when they are numbers; rows without a
// date that is one, or without an opponent, are counted in leftOut and not returned.
QList<formats::Fixture> readDiaryFixtures(const QString& path, qsizetype* leftOut = nullptr);
QList<formats::Contact> readPhoneEntries(const QString& path);

} // namespace tnv::teamfile
