#pragma once

#include <functional>

#include "data/TeamDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tnv::test {

using Row = QList<data::FieldValue>;

// Writes a team database with the given FIXTURES and PHONES rows (each a full row of
// the table's fields, Null as std::nullopt) and returns its path.
QString makeTeamDb(const QString& folder, const QList<Row>& fixtures = {}, const QList<Row>& phones = {},
                   const QString& name = QStringLiteral("TEAM_DB.mdb"));

// Every row of a table as the file holds it, in table order: a direct read, so tests
// do not take the program's word for what was saved.
QList<Row> readTable(const QString& path, const QString& table);

QByteArray fileBytes(const QString& path);

// "INSERT INTO FIXTURES ("DATE", ...) VALUES (?1, ...)": a whole row of the table, in
// field order.
QString insertSql(const data::TableLayout& table);

// Writes bytes into a file of a folder the test owns; returns its path.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes);

// Runs one statement on the file on a connection of its own (to change it behind the program).
void execOnFile(const QString& path, const QString& sql);

// One FIXTURES row, in the order of data::fixturesLayout(), Null as std::nullopt.
using Fixture = Row;

// Makes TEAM_DB.mdb in folder with these rows, in this order; returns its path.
QString makeFixturesFile(const QString& folder, const QList<Fixture>& rows = {});

// The FIXTURES rows as the file holds them, in table order, read on a connection of its own so
// that a test never takes the window's word for what was saved.
QList<Fixture> readFixtures(const QString& path);

// One PHONES row, in the order of data::phonesLayout().
using Phone = QStringList;

// Makes TEAM_DB.mdb in folder with these rows, in this order; returns its path.
QString makePhonesFile(const QString& folder, const QList<Phone>& rows = {});
// The same with count generated rows ("Name 1", "01234 000001", "Contact 1" ...), in one transaction.
QString makeLargePhonesFile(const QString& path, int count);

// The PHONES rows as the file holds them, in table order, read on a connection of its own so
// that a test never takes the window's word for what was saved. Null reads as "<null>".
QList<Phone> readPhones(const QString& path);

// File permissions do not bind root, and the tests may run as root: while it lives, the
// test runs as an ordinary user. As root it gives the folder and everything in it to
// user and group 65534 (nobody), as the files of the user who runs the program, and
// takes that user and group as the effective ones; at its end it is root again.
// Otherwise it changes nothing.
class OrdinaryUser
{
public:
    explicit OrdinaryUser(const QString& folder);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    // False when root could not become the ordinary user (the test must then fail).
    bool ok() const { return m_ok; }

private:
    bool m_wasRoot = false;
    bool m_ok = true;
};

// Runs work in a child process, which first gives up root for user and group 65534 when
// asOrdinaryUser is set and the test runs as root, and returns what work answered. A child
// that cannot give up root answers "-1\n" and why. The child touches no window.
QByteArray answerFromChild(const std::function<QByteArray()>& work, bool asOrdinaryUser);

// Locks the file or folder against every change (its immutable attribute), which binds
// root too, or unlocks it; false when this process (not root) or its file system cannot.
bool setLocked(const QString& path, bool locked);

// The seed of a test's random choices: TNV_TEST_SEED when set, else a fresh one. Printed,
// so that a failure can be run again with the same choices.
quint32 testSeed();

} // namespace tnv::test
