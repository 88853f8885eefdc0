#pragma once

#include "formats/SourceData.h"

#include <QByteArray>
#include <QIODevice>

#include <string>
#include <vector>

// CSV files read: fixtures or phone entries such as tnvdb export writes or a spreadsheet
// saves.
namespace tnv::formats {

// A CSV file read as RFC 4180 has it, leniently about line ends: a record ends with
// CRLF, LF or CR outside quotes. A UTF-8 byte-order mark at the start is skipped. An
// unquoted empty field is Null, a quoted one ("") the empty text. Blank lines are
// skipped. Throws AppError naming the file and line when the file is not CSV in UTF-8.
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
    // AppError as readCsv does.
    bool next();
    qsizetype size() const { return qsizetype(m_fields.size()); }
    // The field's bytes, or nullopt for Null; valid until the next call of next(). A NUL
    // follows them in memory, so that a database engine can read them where they are.
    std::optional<QByteArrayView> bytes(qsizetype field) const
    {
        const Field& f = m_fields[size_t(field)];
        return f.null ? std::nullopt : std::optional(QByteArrayView(m_record.data() + f.offset, f.size));
    }
    FieldValue value(qsizetype field) const; // the same, as text
    // Its count of characters.
    qsizetype characters(qsizetype field) const { return m_fields[size_t(field)].characters; }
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
    // The bytes of the record's fields, one after another, each with a NUL after it; kept
    // with its room from record to record.
    std::string m_record;
    std::vector<Field> m_fields;
    qsizetype m_fieldStart = 0;
    qsizetype m_line = 1;
    qsizetype m_recordLine = 1;
};

// The characters of UTF-8 text, or -1 when the bytes are not UTF-8.
qsizetype utf8Characters(QByteArrayView bytes);
// A field's UTF-8 bytes as text; a U+FEFF at its start stays.
QString decodedField(QByteArrayView bytes);

} // namespace tnv::formats
