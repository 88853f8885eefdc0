#pragma once

#include "data/TeamDatabase.h"
#include "formats/Csv.h"
#include "formats/CsvReader.h"
#include "formats/SourceData.h"

#include <functional>

// Fixtures or phone entries brought in from a CSV file, such as tnvdb export writes or
// a spreadsheet saves, and a team table written out as CSV.
namespace tnv::teamfile {

using formats::CsvFor;
using formats::CsvTable;
using formats::Row;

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

// A CSV file brought into a team table, read and written row by row inside one
// transaction: rows are checked as they are written, and on the first refusal of any
// kind nothing is kept (the transaction is rolled back, a new file never appears), the
// remaining rows still being read for the problems they show.
struct CsvImportResult
{
    const data::TableLayout* layout = nullptr;
    qint64 rows = 0;  // rows imported
    qint64 total = 0; // rows in the table afterwards
    QStringList missing;
    QStringList problems; // when not empty, nothing was written
    int quotedFormulas = 0;
};
// Into the new team database to, or with into set added to the existing one. Throws
// AppError for a file that cannot be read or is not CSV, and the database's errors.
CsvImportResult importCsvFile(const QString& from, const QString& to, bool into);

// Writes the plan's rows into a new team database at path (never replacing a file).
void writeCsvImport(const CsvImportPlan& plan, const QString& path);
// Appends them to the table of an existing team database in one transaction; returns
// the table's number of rows afterwards. Nothing is written on any error.
qint64 appendCsvImport(const CsvImportPlan& plan, const QString& path);

// One table of a team database as CSV, the header first, in table order. Throws
// AppError naming the tables when there is none of that name (matched regardless of case).
QByteArray teamTableCsv(const QString& path, const QString& table, CsvFor reader);
// The same bytes handed to out a piece (some 64 KiB) at a time, as they are read.
void writeTeamTableCsv(const QString& path, const QString& table, CsvFor reader,
                       const std::function<void(const QByteArray&)>& out);

} // namespace tnv::teamfile
