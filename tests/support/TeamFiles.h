#pragma once

#include "data/Database.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

} // namespace tnv::test
