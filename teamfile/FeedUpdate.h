#pragma once

#include "data/Database.h"
#include "formats/Fixture.h"
#include "formats/VCard.h"

// A later copy of a calendar, a league list or a vCard file brought into the team file:
// each entry updates the row it made before (found through TNV_ORIGINS, see
// data/TeamDatabase.h), and never overwrites what the supporter typed since.
namespace tnv::teamfile {

// The file an import reads, as TNV_FEEDS keeps it.
struct Feed
{
    QString source; // the file's absolute path, or the address as given
    QString kind;   // "ics", "football.json" or "vcf"
    QString team;   // the club its fixtures are taken for; empty for vCards
    // Read from an address: the answer's ETag and Last-Modified, kept with the feed (in
    // the same transaction as the rows) for the next conditional request.
    bool remote = false;
    QString etag = {}, lastModified = {};
};

// What an update did, each entry named for the supporter: "ARSENAL on 14/09/2025".
struct UpdateReport
{
    QStringList added;
    QStringList moved;     // "ARSENAL: from 14/09/2025 to 15/09/2025"
    QStringList kickOffs;  // "ARSENAL on 14/09/2025: kick-off 12:30"
    QStringList scores;    // "ARSENAL on 14/09/2025: 2-1"
    QStringList postponed; // marked postponed in its comments
    QStringList changed;   // the opponent, the venue or the comments as the file now has them
    QStringList kept;      // "ARSENAL on 14/09/2025: the score (you typed 2-1; the file says 3-1)"
    QStringList adopted;   // rows made before they were remembered, now the file's
    QStringList gone;      // rows the file made that it no longer holds: left as they are
    QStringList deleted;   // deleted by the supporter: left out
    QStringList broughtBack;
    qsizetype unchanged = 0; // already as the file has them
    qint64 total = 0;        // the table's rows afterwards
    QStringList upgraded;    // the file's layout brought up to date first: the steps' sentences

    bool changedNothing() const;
};

// Into db, inside the caller's transaction; bringBack adds again rows the supporter
// deleted. The matching order: the entry's key (UID or league key) as remembered for
// this file, or for any calendar when it is a UID; our own export's UID for this file's
// row; then, among rows no entry of this file claims: the same date, opponent and venue;
// the only match of that season against that opponent at that venue; a row this file
// made whose entry is gone, on the same date and venue.
UpdateReport updateFixtures(data::Database& db, const QList<formats::Fixture>& fixtures, const Feed& feed,
                            bool bringBack);
// A card with a UID updates the entry made from it (or our own export's entry); one
// without is added unless an entry has the same name and number.
UpdateReport updatePhones(data::Database& db, const QList<formats::Contact>& contacts, const Feed& feed,
                          bool bringBack);

// The same on the existing team database at path, in one transaction, bringing a file
// of an older layout that is still usable up to date first. Nothing is written on any
// error.
UpdateReport updateFixturesIn(const QString& path, const QList<formats::Fixture>& fixtures, const Feed& feed,
                              bool bringBack);
UpdateReport updatePhonesIn(const QString& path, const QList<formats::Contact>& contacts, const Feed& feed,
                            bool bringBack);

// The UID our export gives a row: "fixture-17-RANDOM@tnvclock", RANDOM the file's own
// (TNV_SETTINGS uid-random), so that no two files' events share one; a row made from one
// of our exports keeps that export's UID.
QString exportUid(const QString& kind, qint64 row, const QString& fileRandom);

} // namespace tnv::teamfile
