#pragma once

#include "data/Database.h"

#include <QStringList>

namespace tnv::data {

// The team database's tables and fields, as the program's file holds them.
struct TableLayout
{
    QString name;
    QStringList fields;
};
const TableLayout& fixturesLayout(); // FIXTURES: DATE TEAM VENUE FOR AGAINST SCORER COMMENTS
const TableLayout& phonesLayout();   // PHONES: NAME NUMBER CONTACT

// Short text fields hold at most this many characters; SCORER and COMMENTS are long text.
inline constexpr int ShortTextLimit = 255;
bool isLongTextField(const QString& field);

// Makes a new team database with both tables, empty. Refuses an existing file.
// Messages name it shownPath when one is given.
Database createTeamDatabase(const QString& path, const QString& shownPath = {});

// What is wrong with a file as a team database; empty when it is usable. It asks
// checkTable of each table, as the record source's open does.
QStringList checkTeamDatabase(const QString& path);

// How the file turns a value written into a field of this declared type (SQLite's
// column affinity). Text and Blob keep typed text as it is; Integer, Real and Numeric
// store text that reads as a number as that number ("0044" becomes 44).
enum class Affinity
{
    Text,
    Blob,
    Integer,
    Real,
    Numeric
};
Affinity affinityOf(const QString& declaredType, bool strictTable = false);

// Whether the program can read and save these fields of this table safely (none: every
// field). The one judge of that: the record source's open and tnvdb check both ask it.
struct TableCheck
{
    // One sentence per reason the table cannot be used, each saying what to do; empty
    // when it can be.
    QStringList problems;
    // Fields declared as numbers that may be (the goals, FOR and AGAINST, and fields the
    // program does not know): usable, but each save into them must be read back, and
    // refused unless it reads as typed.
    QStringList numberFields;
};
TableCheck checkTable(const Database& db, const QString& table, const QStringList& fields = {});

} // namespace tnv::data
