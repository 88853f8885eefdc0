/*
 * Turns the result of a read, or the message of a failed one, into bytes and back. Both encoders
 * start with begin() and close with the same end mark. Nothing in the bytes names a field, so
 * decodeResult must read in exactly the order the encoders write, and a change to one side needs
 * the same change to the other.
 */
#include "formats/SourceData.h"

#include <QDataStream>
#include <QIODevice>

namespace tnv::formats {

namespace {

constexpr quint32 Magic = 0x544e5641; // "TNVA"
constexpr quint32 EndMagic = 0x454e4421;
// decodeResult takes this number alone, so a layout given a new number is refused, not misread.
constexpr qint32 Version = 1;

QDataStream& operator<<(QDataStream& out, const FieldValue& value)
{
    // The flag keeps Null apart from a text that is merely empty.
    out << bool(value);
    if (value)
        out << *value;
    return out;
}

QDataStream& operator>>(QDataStream& in, FieldValue& value)
{
    bool present = false;
    in >> present;
    if (present) {
        QString text;
        in >> text;
        value = text;
    } else {
        value.reset();
    }
    return in;
}

QDataStream& begin(QDataStream& out, bool ok)
{
    // Fixes how Qt lays out strings and lists; decodeResult must set the same version.
    out.setVersion(QDataStream::Qt_6_0);
    return out << Magic << Version << ok;
}

} // namespace

const TableData* SourceData::table(const QString& name) const
{
    for (const TableData& t : tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QByteArray encodeResult(const SourceData& data)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, true) << data.tableNames << data.notes << qint64(data.tables.size());
    for (const TableData& table : data.tables) {
        out << table.name << table.fields << qint64(table.rows.size());
        // No count is written per row: the decoder reads one value per field, so a row of another
        // length would shift everything after it.
        for (const Row& row : table.rows)
            for (const FieldValue& value : row)
                out << value;
    }
    out << EndMagic;
    return bytes;
}

QByteArray encodeFailure(const QString& message)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    begin(out, false) << message << EndMagic;
    return bytes;
}

DecodedResult decodeResult(const QByteArray& bytes)
{
    DecodedResult result;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    bool ok = false;
    in >> magic >> version >> ok;
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version)
        return result;
    if (!ok) {
        result.failed = true;
        in >> result.failure;
    } else {
        qint64 tableCount = 0;
        in >> result.data.tableNames >> result.data.notes >> tableCount;
        // A read past the end changes the status, so a message cut short stops here before its
        // count is reached.
        for (qint64 t = 0; t < tableCount && in.status() == QDataStream::Ok; ++t) {
            TableData table;
            qint64 rowCount = 0;
            in >> table.name >> table.fields >> rowCount;
            for (qint64 r = 0; r < rowCount && in.status() == QDataStream::Ok; ++r) {
                Row row(table.fields.size());
                for (FieldValue& value : row)
                    in >> value;
                table.rows.append(std::move(row));
            }
            result.data.tables.append(std::move(table));
        }
    }
    quint32 end = 0;
    in >> end;
    result.wellFormed = in.status() == QDataStream::Ok && end == EndMagic && in.atEnd();
    // Drops what was half read. failed is then false too, so wellFormed has to be tested first.
    if (!result.wellFormed)
        result = {};
    return result;
}

} // namespace tnv::formats
