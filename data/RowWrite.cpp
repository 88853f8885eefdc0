/*
 * Writes rows one at a time through a prepared INSERT or UPDATE and catches values that SQLite's
 * numeric column types would alter. For fields declared as numbers, the row just written is read
 * back and its bytes are compared with those bound; a difference is thrown as NotAsTypedError. By
 * then the row is already written, so undoing it is left to the caller's transaction. For each row
 * the order is bind, then setRow for an UPDATE, then write, which clears what was remembered for
 * the comparison.
 */
#include "data/RowWrite.h"

#include "data/TeamDatabase.h"

#include <QDir>

namespace tnv::data {

namespace {

struct NumberField
{
    QString name;
    QString type;
    Affinity affinity;
};

// Lists the table's fields whose affinity may turn text into a number, in column order. Strictness
// is looked up first because it can change what a type means: in SQLite a column declared ANY
// keeps text as it is in a STRICT table, but converts number-like text in an ordinary one.
std::vector<NumberField> numberDeclared(const Database& db, const QString& table)
{
    bool strict = false;
    {
        Statement st = db.prepare(QStringLiteral(
            "SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE"));
        st.bind(1, FieldValue(table));
        if (st.step())
            strict = st.integer(0) != 0;
    }
    std::vector<NumberField> fields;
    // Only the program's fields: an INTEGER PRIMARY KEY is the row id itself. A generated
    // column is never written, so never read back.
    const QStringList own = db.fields(table);
    // Unlike table_info, table_xinfo also lists generated columns, marking them 2 (virtual) or 3
    // (stored) in hidden.
    Statement st = db.prepare(QStringLiteral(
        "SELECT name, type FROM pragma_table_xinfo(?1) WHERE hidden NOT IN (2, 3) ORDER BY cid"));
    st.bind(1, FieldValue(table));
    while (st.step()) {
        const QString name = st.text(0).value_or(QString());
        const QString type = st.text(1).value_or(QString());
        const Affinity affinity = affinityOf(type, strict);
        if (affinity != Affinity::Text && affinity != Affinity::Blob && own.contains(name))
            fields.push_back({name, type, affinity});
    }
    return fields;
}

} // namespace

QStringList numberDeclaredFields(const Database& db, const QString& table)
{
    QStringList names;
    for (const NumberField& f : numberDeclared(db, table))
        names << f.name;
    return names;
}

// One sentence for each number field of the team tables; a table the file lacks is skipped, and
// the list is empty when no field can refuse a value.
QStringList numberFieldRefusals(const Database& db)
{
    QStringList sentences;
    for (const TableLayout* layout : teamTables()) {
        const std::optional<QString> table = db.findTable(layout->name);
        if (!table)
            continue;
        for (const NumberField& f : numberDeclared(db, *table)) {
            // What the engine makes of these texts in a field of that affinity.
            const QString examples =
                f.affinity == Affinity::Real
                    ? QStringLiteral("2 would be saved as 2.0, 1.50 as 1.5, 1e2 as 100.0")
                    : QStringLiteral("0044 would be saved as 44, 1.50 as 1.5, 1e2 as 100");
            // All four values go into a single arg call, so a percent sign inside a name or type
            // is not taken for a placeholder.
            sentences << QStringLiteral(
                             "The %1 field of the %2 table is declared %3, which stores what is typed "
                             "as a number where it can, so a save that it would change is refused "
                             "(%4); type the value as the file will hold it.")
                             .arg(f.name.toUpper(), layout->name, f.type, examples);
        }
    }
    return sentences;
}

// The base is initialised before the members, so the lambda has copied typed and stored before the
// moves below empty them.
NotAsTypedError::NotAsTypedError(const QString& field, const QString& file, QString typed, QString stored)
    : DataError(
          DataErr::ValueNotAsTyped,
          [=](const FieldNamer& place) -> QString {
              const QString where = place ? place(field) : QString();
              return QStringLiteral(
                         "The %1 field in %2%3 is declared as a number, so \u201c%4\u201d would be "
                         "saved as %5. Nothing was saved.")
                  .arg(field.toUpper(), file,
                       where.isEmpty() ? QString() : QStringLiteral(", shown in %1,").arg(where), typed,
                       stored);
          },
          field),
      m_typed(std::move(typed)), m_stored(std::move(stored))
{
}

namespace {

// Parameters are numbered from 1 in the order of fields, and an UPDATE takes the row id after the
// last of them: with fields A and B it sets A = ?1 and B = ?2 where rowid = ?3. bind and setRow
// count on this numbering.
QString writeSql(RowWrite::Kind kind, const QString& table, const QStringList& fields)
{
    QStringList params, sets;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        params << QStringLiteral("?%1").arg(k + 1);
        sets << quoteIdentifier(fields[k]) + QStringLiteral(" = ") + params.last();
    }
    if (kind == RowWrite::Kind::Update)
        return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
            .arg(quoteIdentifier(table), sets.join(QStringLiteral(", ")))
            .arg(fields.size() + 1);
    // SQL allows no empty column list, so a row without given values needs this form.
    if (fields.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoteIdentifier(table), columnList(fields), params.join(u','));
}

} // namespace

RowWrite::RowWrite(Database& db, Kind kind, const QString& table, const QStringList& fields,
                   std::optional<QStringList> numberFields)
    : m_db(db), m_kind(kind), m_fields(fields), m_write(db.prepare(writeSql(kind, table, fields))),
      m_checkedAt(size_t(fields.size()), -1)
{
    // An empty list passed in is not the same as none: it turns the reading back off, while
    // nullopt has the declarations looked up here.
    const QStringList numbers = numberFields ? *numberFields : numberDeclaredFields(db, table);
    QStringList read;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        if (fieldIndex(numbers, fields[k]) < 0)
            continue;
        // The two vectors map both ways between fields and read-back columns. With fields A, B, C
        // of which B and C are numbers, m_checkedAt becomes -1, 0, 1 and m_checked becomes 1, 2.
        m_checkedAt[size_t(k)] = qsizetype(m_checked.size());
        m_checked.push_back(k);
        read << fields[k];
    }
    m_owned.resize(m_checked.size());
    m_typed.resize(m_checked.size());
    if (!m_checked.empty())
        m_readBack = db.prepare(selectSql(table, read, u"WHERE rowid = ?1"));
}

void RowWrite::bind(qsizetype field, const FieldValue& value)
{
    const qsizetype at = m_checkedAt[size_t(field)];
    if (at < 0 || !value) {
        m_write.bind(int(field) + 1, value);
        // Null is not compared, and a text bound earlier for this field must not be compared in
        // its place.
        if (at >= 0)
            m_typed[size_t(at)].reset();
        return;
    }
    // Kept here, so that what is read back is compared with the very bytes written.
    m_owned[size_t(at)] = value->toUtf8();
    bindUtf8(field, *m_owned[size_t(at)]);
}

// For a number field only a view of the bytes is kept, so the caller's buffer must stay alive and
// unchanged until write() returns.
void RowWrite::bindUtf8(qsizetype field, QByteArrayView utf8)
{
    m_write.bindUtf8(int(field) + 1, utf8);
    if (const qsizetype at = m_checkedAt[size_t(field)]; at >= 0)
        m_typed[size_t(at)] = utf8;
}

void RowWrite::bindUtf8(qsizetype field, const QByteArray& utf8)
{
    m_write.bindUtf8(int(field) + 1, utf8);
    if (const qsizetype at = m_checkedAt[size_t(field)]; at >= 0)
        m_typed[size_t(at)] = QByteArrayView(utf8);
}

// Needed before write() for an UPDATE, whose last parameter is this id; an INSERT has no such
// parameter and takes its id from the database after the step.
void RowWrite::setRow(qint64 id)
{
    m_row = id;
    m_write.bind(int(m_fields.size()) + 1, id);
}

// Returns false when an UPDATE did not change exactly one row, as when the row is no longer there.
bool RowWrite::write()
{
    // Run on each way out, so the statement can be used again and no view outlives the bytes it
    // points to. A number field must therefore be bound again for the next row to be compared.
    const auto done = [this] {
        m_write.reset();
        for (auto& typed : m_typed)
            typed.reset();
    };
    try {
        m_write.step();
    } catch (...) {
        done();
        throw;
    }
    if (m_kind == Kind::Insert)
        m_row = m_db.lastInsertRowId();
    else if (m_db.changes() != 1) {
        done();
        return false;
    }
    if (m_readBack) {
        Statement& st = *m_readBack;
        st.bind(1, m_row);
        if (st.step()) {
            for (size_t k = 0; k < m_checked.size(); ++k) {
                const std::optional<QByteArrayView>& typed = m_typed[k];
                if (!typed)
                    continue;
                // The comparison is by bytes, not by numeric value: 1.50 typed into a REAL field
                // comes back as 1.5 and is refused, though the numbers are equal.
                const std::optional<QByteArrayView> stored = st.bytes(int(k));
                if (stored && *stored == *typed)
                    continue;
                // Built before the two resets, because stored points into the statement's current
                // row and done() clears typed; the error holds its own copies.
                NotAsTypedError refusal(m_fields[m_checked[k]], QDir::toNativeSeparators(m_db.path()),
                                        QString::fromUtf8(*typed),
                                        stored ? QString::fromUtf8(*stored) : QString());
                st.reset();
                done();
                throw refusal;
            }
        }
        st.reset();
    }
    done();
    return true;
}

void insertRows(Database& db, const QString& table, const QStringList& fields, const QList<TableRow>& rows)
{
    // Each column named as the file spells it, so that the file's own order of its columns,
    // or one more of them anywhere, moves no value.
    QStringList missing;
    const QStringList columns = spelledAsIn(db.fields(table), fields, &missing);
    if (!missing.isEmpty())
        throw DataError(DataErr::FieldNotFound,
                        QStringLiteral("The %1 table in %2 has no field called %3.")
                            .arg(table, QDir::toNativeSeparators(db.path()), missing.first()),
                        missing.first());
    // Read back as it goes: a field the file declares as a number refuses what it would
    // not keep as typed, and the caller's transaction then ends with nothing saved.
    RowWrite insert(db, RowWrite::Kind::Insert, table, columns);
    for (const TableRow& row : rows) {
        // Values go by position in fields: a row with two values for three fields leaves the third
        // Null, and values beyond the last field are ignored.
        for (qsizetype f = 0; f < columns.size(); ++f)
            insert.bind(f, f < row.size() ? row[f] : std::nullopt);
        insert.write();
    }
}

// Finds the layout's table under the name the file uses; here a missing table is an error, while
// numberFieldRefusals passes over it.
void insertRows(Database& db, const TableLayout& layout, const QList<TableRow>& rows)
{
    const std::optional<QString> table = db.findTable(layout.name);
    if (!table)
        throw DataError(DataErr::TableNotFound,
                        QStringLiteral("The team database file %1 has no table called %2.")
                            .arg(QDir::toNativeSeparators(db.path()), layout.name));
    insertRows(db, *table, layout.fields, rows);
}

} // namespace tnv::data
