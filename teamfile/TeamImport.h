#pragma once

#include "formats/SourceData.h"

namespace tnv::teamfile {

using formats::Row;
using formats::SourceData;
using formats::TableData;

// One of the team database's tables as an old file's rows fill it.
struct TeamTableRows
{
    QString target;      // FIXTURES or PHONES
    QString source;      // the old file's own name for it
    QList<Row> rows;     // in the team table's field order
    QStringList missing; // team fields the old table lacks: imported as Null
    QStringList extra;   // fields of the old table that have no place in the team table
};

struct ImportPlan
{
    QList<TeamTableRows> tables; // FIXTURES before PHONES, those the old file holds
    QStringList otherTables;     // tables of the old file that are not imported
    QStringList tooLong;         // values the team database would refuse, by table, row and field
    QStringList notes;           // what the reading step left out

    bool hasSomethingToImport() const { return !tables.isEmpty(); }
};

// The team database counts characters, not UTF-16 units.
qsizetype characterCount(const QString& text);

// The step from rows as the reading step delivers them to the team tables: tables and
// fields matched without regard to case, a missing field Null, extra fields named.
ImportPlan planImport(const SourceData& source);

// What the import did or would do, one line per table, for the user.
QStringList importReport(const ImportPlan& plan);

} // namespace tnv::teamfile
