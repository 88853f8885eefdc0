#pragma once

#include "data/Database.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// CSV as RFC 4180 has it, in UTF-8: fields separated by commas, records ended by CRLF,
// a field quoted when it holds a comma, a quote, CR or LF, quotes inside doubled.
namespace tnv::tools {

// Null is an empty field; an empty text is a quoted empty field (""), so the two stay
// apart for a reader that cares, while a spreadsheet shows both as empty cells.
QByteArray csvField(const data::FieldValue& value);
QByteArray csvRecord(const QList<data::FieldValue>& values);
QByteArray csvRecord(const QStringList& names);

} // namespace tnv::tools
