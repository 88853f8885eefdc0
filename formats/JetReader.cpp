// The libmdb side of reading an Access file. It runs in the reading child process
// (AccessFile.cpp): a damaged file can make libmdb crash or loop, and only the child
// goes down with it.
#include "formats/AccessFile.h"

#include "core/AppError.h"
#include "formats/ValueText.h"

#include <glib.h> // before mdbtools.h, which opens extern "C" around glib's own header
#include <mdbtools.h>

#include <QFile>
#include <QSet>

#include <memory>
#include <vector>

namespace tnv::formats {

namespace {

// Room for one bound value, in UTF-8: a memo of Access's 65,535 characters fits. libmdb
// cuts longer texts to it, which is caught below.
constexpr size_t BindSize = 256 * 1024;
// A memo value begins with its length (low 30 bits) and where the text lies.
constexpr int MemoHeaderSize = 12;

struct HandleCloser
{
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

class TableReader
{
public:
    TableReader(MdbHandle* mdb, const QString& path, SourceData& source)
        : m_mdb(mdb), m_path(path), m_source(source)
    {
    }

    // Reads every row, also of tables not asked for: a table definition that cannot be
    // read or a row count that does not come out right, anywhere in the file, means the
    // file is damaged.
    void read(MdbCatalogEntry* entry, bool keep);

private:
    [[noreturn]] void damaged(const QString& what) const
    {
        throw AppError(err::CommandFailed, QStringLiteral("%1 is damaged: %2").arg(m_path, what));
    }
    FieldValue value(MdbColumn* column, const char* bound, int boundLength);
    void note(MdbColumn* column, const QString& text);

    MdbHandle* m_mdb;
    const QString& m_path;
    SourceData& m_source;
    QString m_table;
    bool m_keep = false;
    qint64 m_row = 0;
    QSet<QString> m_noted;
};

void TableReader::note(MdbColumn* column, const QString& text)
{
    const QString key = m_table + QLatin1Char('\n') + QString::fromUtf8(column->name);
    if (!m_keep || m_noted.contains(key))
        return;
    m_noted.insert(key);
    m_source.notes.append(
        QStringLiteral("%1, field %2: %3").arg(m_table, QString::fromUtf8(column->name), text));
}

FieldValue TableReader::value(MdbColumn* column, const char* bound, int boundLength)
{
    // Jet keeps a Yes/No value in the row's null mask itself, so it is never Null.
    if (column->col_type == MDB_BOOL)
        return booleanText(boundLength == 1 && bound[0] == '1');
    // libmdb places a Null value at offset 0 with length 0; an empty text keeps its
    // place in the row, which never starts at a page's first byte.
    if (column->cur_value_start == 0 && column->cur_value_len == 0)
        return std::nullopt;

    const int start = column->cur_value_start;
    const int length = column->cur_value_len;
    if (start < 0 || length < 0 || start + length > m_mdb->fmt->pg_size)
        damaged(
            QStringLiteral("a value in table %1, row %2, lies outside its page.").arg(m_table).arg(m_row));
    const auto fixed = [&](int size) {
        if (length != size)
            damaged(QStringLiteral("table %1, field %2, row %3 has a value of the wrong size.")
                        .arg(m_table, QString::fromUtf8(column->name))
                        .arg(m_row));
    };
    void* page = m_mdb->pg_buf;

    switch (column->col_type) {
    case MDB_BYTE:
        fixed(1);
        return integerText(mdb_get_byte(page, start));
    case MDB_INT:
        fixed(2);
        return integerText(qint16(mdb_get_int16(page, start)));
    case MDB_LONGINT:
        fixed(4);
        return integerText(qint32(mdb_get_int32(page, start)));
    case MDB_MONEY: {
        fixed(8);
        const quint64 low = quint32(mdb_get_int32(page, start));
        const quint64 high = quint32(mdb_get_int32(page, start + 4));
        return moneyText(qint64(high << 32 | low));
    }
    case MDB_FLOAT:
        fixed(4);
        return singleText(mdb_get_single(page, start));
    case MDB_DOUBLE:
        fixed(8);
        return doubleText(mdb_get_double(page, start));
    case MDB_DATETIME: {
        // Not libmdb's date text: it is wrong before 1900 and for the year 9999.
        fixed(8);
        const double days = mdb_get_double(page, start);
        if (auto text = dayCountText(days))
            return text;
        note(column,
             QStringLiteral("a date outside the years 100 to 9999 is given as its stored day count."));
        return doubleText(days);
    }
    case MDB_BINARY:
    case MDB_OLE:
        note(column, QStringLiteral("pictures and other binary values are left out (empty)."));
        return std::nullopt;
    case MDB_MEMO:
        if (length >= MemoHeaderSize && (mdb_get_int32(page, start) & 0x3fffffff) > 0 && boundLength == 0)
            damaged(QStringLiteral("the long text in table %1, field %2, row %3 cannot be read.")
                        .arg(m_table, QString::fromUtf8(column->name))
                        .arg(m_row));
        [[fallthrough]];
    default:
        // Text, memo, decimal and replication ids: libmdb's own text, in UTF-8.
        if (size_t(boundLength) >= BindSize - 1)
            throw AppError(
                err::CommandFailed,
                QStringLiteral("%1: table %2, field %3, row %4 holds a text longer than tnvdb reads "
                               "(%5 bytes).")
                    .arg(m_path, m_table, QString::fromUtf8(column->name))
                    .arg(m_row)
                    .arg(BindSize - 1));
        return QString::fromUtf8(bound, boundLength);
    }
}

void TableReader::read(MdbCatalogEntry* entry, bool keep)
{
    m_table = QString::fromUtf8(entry->object_name);
    m_keep = keep;
    m_row = 0;
    std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
    if (!table)
        damaged(QStringLiteral("the definition of table %1 cannot be read.").arg(m_table));
    if (!mdb_read_columns(table.get()) || table->columns == nullptr || table->columns->len != table->num_cols)
        damaged(QStringLiteral("the fields of table %1 cannot be read.").arg(m_table));
    if (table->num_cols > MDB_MAX_COLS)
        damaged(QStringLiteral("table %1 claims %2 fields.").arg(m_table).arg(table->num_cols));

    TableData data;
    data.name = m_table;
    const unsigned columnCount = table->num_cols;
    std::vector<MdbColumn*> columns(columnCount);
    std::vector<std::unique_ptr<char[]>> bound(columnCount);
    std::vector<int> boundLengths(columnCount);
    for (unsigned c = 0; c < columnCount; ++c) {
        columns[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        data.fields.append(QString::fromUtf8(columns[c]->name));
        bound[c] = std::make_unique_for_overwrite<char[]>(BindSize);
        mdb_bind_column(table.get(), int(c) + 1, bound[c].get(), &boundLengths[c]);
    }

    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        ++m_row;
        if (m_row > qint64(table->num_rows))
            break;
        Row row;
        row.reserve(columnCount);
        for (unsigned c = 0; c < columnCount; ++c)
            row.append(value(columns[c], bound[c].get(), boundLengths[c]));
        if (keep)
            data.rows.append(std::move(row));
    }
    if (m_row > qint64(table->num_rows))
        damaged(QStringLiteral("table %1 gives more rows than the %2 its definition counts.")
                    .arg(m_table)
                    .arg(table->num_rows));
    if (m_row != qint64(table->num_rows))
        damaged(QStringLiteral("table %1 should hold %2 rows, but %3 could be read.")
                    .arg(m_table)
                    .arg(table->num_rows)
                    .arg(m_row));
    if (keep)
        m_source.tables.append(std::move(data));
}

} // namespace

SourceData readWithLibmdb(const QString& path, const QStringList& wantedTables)
{
    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!mdb)
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 could not be opened as an Access database: its header is damaged.").arg(path));
    mdb_set_bind_size(mdb.get(), BindSize);
    mdb_set_boolean_fmt_numbers(mdb.get());
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is damaged: its catalogue of tables cannot be read.").arg(path));

    SourceData source;
    TableReader reader(mdb.get(), path, source);
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE)
            continue;
        // The engine's own tables are read too, never listed: a file cut short or with a
        // damaged page often shows it only there.
        if (!mdb_is_user_table(entry)) {
            reader.read(entry, false);
            continue;
        }
        const QString name = QString::fromUtf8(entry->object_name);
        source.tableNames.append(name);
        reader.read(entry, wantedTables.contains(name, Qt::CaseInsensitive));
    }
    return source;
}

bool builtWithAccessSupport()
{
    return true;
}

} // namespace tnv::formats
