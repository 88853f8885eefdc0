#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tnv::data {

// What a record source's text names: one table, and the fields wanted from it in
// order (none: every field). Names are as written, without brackets or quotes.
struct RecordSource
{
    QString table;
    QStringList fields;

    friend bool operator==(const RecordSource&, const RecordSource&) = default;
};

// Reads "TABLE" or "select f1, [f2] from [t]" (names bare, bracketed, "quoted" or
// `quoted`; keywords in any case; "select *" for every field; one closing ';').
// Nullopt for anything else.
std::optional<RecordSource> parseRecordSource(const QString& text);

} // namespace tnv::data
