/*
 * Builds CSV bytes from field values: a record joins the results of csvField, which puts an
 * apostrophe before formula-like text for a spreadsheet reader, encodes it as UTF-8 and only then
 * decides whether it needs quotes.
 */
#include "tools/Csv.h"

namespace tnv::tools {

bool beginsLikeAFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QString neutralised(const QString& text)
{
    // So =A1 goes out as '=A1, and other text is unchanged.
    return beginsLikeAFormula(text) ? QLatin1Char('\'') + text : text;
}

QByteArray csvField(const data::FieldValue& value, CsvFor reader)
{
    if (!value)
        return {};
    QByteArray bytes = (reader == CsvFor::Spreadsheet ? neutralised(*value) : *value).toUtf8();
    const bool quote = bytes.isEmpty() || bytes.contains(',') || bytes.contains('"') ||
                       bytes.contains('\r') || bytes.contains('\n');
    if (!quote)
        return bytes;
    // Inner quotes are doubled before the outer pair goes on, else that pair would be doubled too:
    // a"b becomes "a""b".
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

QByteArray csvRecord(const QList<data::FieldValue>& values, CsvFor reader)
{
    QByteArray record;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            record += ',';
        record += csvField(values[i], reader);
    }
    return record + "\r\n";
}

QByteArray csvRecord(const QStringList& names, CsvFor reader)
{
    QList<data::FieldValue> values;
    for (const QString& name : names)
        values.append(name);
    return csvRecord(values, reader);
}

} // namespace tnv::tools
