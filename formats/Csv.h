#pragma once

#include "core/FieldValue.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// CSV as RFC 4180 has it, in UTF-8: fields separated by commas, records ended by CRLF,
// a field quoted when it holds a comma, a quote, CR or LF, quotes inside doubled.
namespace tnv::formats {

// Who the CSV is for. Another program (or tnvdb import) gets every value exactly as
// stored. A spreadsheet gets a UTF-8 byte-order mark first, so that it reads the text as
// UTF-8, and a single quote before any text that begins with =, +, -, @, a tab or a
// carriage return, so that it never runs a value as a formula.
enum class CsvFor
{
    Programs,
    Spreadsheet
};

inline constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// True when a spreadsheet could take the text for a formula.
bool beginsLikeAFormula(const QString& text);
QString neutralised(const QString& text); // the text, with a quote in front when it begins like a formula

// Null is an empty field; an empty text is a quoted empty field (""), so the two stay
// apart for a reader that cares, while a spreadsheet shows both as empty cells.
QByteArray csvField(const FieldValue& value, CsvFor reader = CsvFor::Programs);
QByteArray csvRecord(const QList<FieldValue>& values, CsvFor reader = CsvFor::Programs);
QByteArray csvRecord(const QStringList& names, CsvFor reader = CsvFor::Programs);

// The same for a value held as UTF-8 bytes (nullopt for Null), appended to out: what an
// export of a whole table does for every value, without turning it into text and back.
void appendCsvField(QByteArray& out, std::optional<QByteArrayView> utf8, CsvFor reader = CsvFor::Programs);

// One table of an Access file as CSV, the header first, read whole before it is made.
// notes gets what the reading left out (a picture field). Throws AppError naming the
// file's tables when it has none of that name (matched regardless of case).
QByteArray accessTableCsv(const QString& path, const QString& table, CsvFor reader, QStringList* notes);

} // namespace tnv::formats
