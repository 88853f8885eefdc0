#pragma once

#include "data/Database.h"
#include "formats/SourceData.h"
#include "teamfile/TeamImport.h"

#include <functional>

namespace tnv::teamfile {

// Makes a new team database at path, filled by fill inside one transaction. It is built
// under a temporary name beside path and moved into place only when complete, and never
// replaces a file: if path exists (or appears meanwhile) nothing is written.
void writeNewTeamDatabase(const QString& path, const std::function<void(data::Database&)>& fill);

// Moves the finished file from into place at to unless to exists (then errno EEXIST).
bool moveIntoPlace(const QString& from, const QString& to, int& error);

void insertRows(data::Database& db, const QString& table, const QStringList& fields, const QList<Row>& rows);

// Writes the plan's tables into a new team database at path.
void writeImport(const ImportPlan& plan, const QString& path);

// One table of a team database (matched without regard to case), in table order.
TableData readTeamTable(const QString& path, const QString& table);
QStringList teamTableNames(const data::Database& db);

} // namespace tnv::teamfile
