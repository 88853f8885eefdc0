#pragma once

#include "data/TeamDatabase.h"
#include "tools/SourceData.h"

#include <QByteArray>
#include <QIODevice>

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

// The same reading, one record at a time from a file or any device, holding only the
// record being read: a file of any size is read in bounded memory. Each field is kept as
// the UTF-8 bytes of the file, checked and counted.
class CsvReader
{
public:
    CsvReader(QIODevice& device, const QString& fileName);
    // The next record that is not a blank line; false at the end of the file. Throws
    // ToolError as readCsv does.
    bool next();
    qsizetype size() const { return m_fields.size(); }
    // The field's bytes, or nullopt for Null; valid until the next call of next().
    std::optional<QByteArrayView> bytes(qsizetype field) const;
    data::FieldValue value(qsizetype field) const;  // the same, as text
    qsizetype characters(qsizetype field) const;    // its count of characters
    qsizetype line() const { return m_recordLine; } // the line on which the record begins

private:
    struct Field
    {
        qsizetype offset = 0, size = 0, characters = 0;
        bool null = false;
    };
    bool fill();
    int peek();
    void endField(bool quoted);
    [[noreturn]] void fail(qsizetype line, const QString& problem) const;

    QIODevice& m_device;
    QString m_fileName;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_started = false;
    QByteArray m_record; // the bytes of the record's fields, one after another
    QList<Field> m_fields;
    qsizetype m_fieldStart = 0;
    qsizetype m_line = 1;
    qsizetype m_recordLine = 1;
};

// The characters of UTF-8 text, or -1 when the bytes are not UTF-8.
qsizetype utf8Characters(QByteArrayView bytes);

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
// ToolError for a file that cannot be read or is not CSV, and the database's errors.
CsvImportResult importCsvFile(const QString& from, const QString& to, bool into);

// Writes the plan's rows into a new team database at path (never replacing a file).
void writeCsvImport(const CsvImportPlan& plan, const QString& path);
// Appends them to the table of an existing team database in one transaction; returns
// the table's number of rows afterwards. Nothing is written on any error.
qint64 appendCsvImport(const CsvImportPlan& plan, const QString& path);

} // namespace tnv::tools
