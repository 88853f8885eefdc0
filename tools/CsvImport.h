#pragma once

#include "data/TeamDatabase.h"
#include "tools/SourceData.h"

#include <QByteArray>

// Fixtures or phone entries brought in from a CSV file, such as tnvdb export writes or
// a spreadsheet saves.
namespace tnv::tools {

// A CSV file read as RFC 4180 has it, leniently about line ends: a record ends with
// CRLF, LF or CR outside quotes. A UTF-8 byte-order mark at the start is skipped. An
// unquoted empty field is Null, a quoted one ("") the empty text. Blank lines are
// skipped. Throws ToolError naming the file and line when the file is not CSV in UTF-8.
struct CsvTable
{
    QStringList header;
    QList<Row> rows;
    QList<qsizetype> lines; // the line of the file on which each row begins
};
CsvTable readCsv(const QByteArray& bytes, const QString& fileName);

// The rows of a CSV file as one team table takes them. The header names the table's
// fields in any order and case; a field it does not name is Null. problems, when not
// empty, say why nothing may be written: a header that names no field of the table, a
// field named twice, a row of the wrong length, a value longer than its field holds.
struct CsvImportPlan
{
    const data::TableLayout* layout = nullptr; // FIXTURES or PHONES, by the header
    QList<Row> rows;                           // in the table's field order
    QStringList missing;                       // fields the header does not name
    QStringList problems;                      // each names the row, line and field
    int quotedFormulas = 0; // values kept with the quote that a spreadsheet export puts before = + - @
};
CsvImportPlan planCsvImport(const CsvTable& csv, const QString& fileName);

// Writes the plan's rows into a new team database at path (never replacing a file).
void writeCsvImport(const CsvImportPlan& plan, const QString& path);
// Appends them to the table of an existing team database in one transaction; returns
// the table's number of rows afterwards. Nothing is written on any error.
qint64 appendCsvImport(const CsvImportPlan& plan, const QString& path);

} // namespace tnv::tools
