#include "tools/Csv.h"

namespace tnv::tools {

QByteArray csvField(const data::FieldValue& value)
{
    if (!value)
        return {};
    QByteArray bytes = value->toUtf8();
    const bool quote = bytes.isEmpty() || bytes.contains(',') || bytes.contains('"') ||
                       bytes.contains('\r') || bytes.contains('\n');
    if (!quote)
        return bytes;
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

QByteArray csvRecord(const QList<data::FieldValue>& values)
{
    QByteArray record;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            record += ',';
        record += csvField(values[i]);
    }
    return record + "\r\n";
}

QByteArray csvRecord(const QStringList& names)
{
    QList<data::FieldValue> values;
    for (const QString& name : names)
        values.append(name);
    return csvRecord(values);
}

} // namespace tnv::tools
