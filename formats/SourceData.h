#pragma once

#include "core/FieldValue.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace tnv::formats {

using Row = QList<FieldValue>;

// One table as the reading step delivers it: every value already text, or Null.
struct TableData
{
    QString name;
    QStringList fields;
    QList<Row> rows; // each row holds one value per field, in field order
};

// What was read from a file: the names of all its tables, the rows of those asked for,
// and notes on anything left out (a picture field, for instance).
struct SourceData
{
    QStringList tableNames;
    QList<TableData> tables;
    QStringList notes;

    const TableData* table(const QString& name) const; // matched without regard to case
};

// The form in which the reading child process hands its result to the parent. decode
// accepts only a complete, well-formed message and otherwise returns false.
QByteArray encodeResult(const SourceData& data);
QByteArray encodeFailure(const QString& message);
struct DecodedResult
{
    bool wellFormed = false;
    bool failed = false;
    QString failure; // the reader's own message when it gave up, possibly empty
    SourceData data;
};
DecodedResult decodeResult(const QByteArray& bytes);

} // namespace tnv::formats
