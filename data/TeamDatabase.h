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

// What is wrong with a file as a team database; empty when it is usable.
QStringList checkTeamDatabase(const QString& path);

} // namespace tnv::data
