#pragma once

#include "data/Database.h"
#include "data/TeamDatabase.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace tnv::data {

// The fields of a table that its file declares as numbers (SQLite's column affinity:
// INTEGER, REAL, NUMERIC ...), which store typed text that reads as a number as that
// number: "0044" as 44, "1.50" as 1.5, "1e2" as 100, and "2" in a REAL field as 2.0.
QStringList numberDeclaredFields(const Database& db, const QString& table);

// What saving into the team tables of this file refuses, a sentence for each field declared
// as a number, with what it would make of typed text; empty when every field keeps text.
QStringList numberFieldRefusals(const Database& db);

// A save refused because a field declared as a number would not keep what was typed.
class NotAsTypedError : public DataError
{
public:
    NotAsTypedError(const QString& field, const QString& file, QString typed, QString stored);
    const QString& typed() const { return m_typed; }
    const QString& stored() const { return m_stored; }

private:
    QString m_typed;
    QString m_stored;
};

// The one way a row is written into a team table, by the windows and by tnvdb alike: an
// INSERT of the fields, or an UPDATE of them in one row, that reads back every field the
// file declares as a number and refuses a value it would keep otherwise than typed.
// Used inside the writer's transaction, which a refusal must end unsaved.
class RowWrite
{
public:
    enum class Kind
    {
        Insert, // INSERT INTO table (fields) VALUES (...); no fields: a row of defaults
        Update  // UPDATE table SET field = ... WHERE rowid = the row set by setRow
    };
    // fields: as the file spells them. numberFields: the table's numberDeclaredFields, for
    // a caller that has asked already; asked here when not given.
    RowWrite(Database& db, Kind kind, const QString& table, const QStringList& fields,
             std::optional<QStringList> numberFields = std::nullopt);

    // The value of fields[field] for the next write; bindUtf8's bytes must stay in place
    // until then.
    void bind(qsizetype field, const FieldValue& value);
    void bindUtf8(qsizetype field, QByteArrayView utf8);
    // The same, handing the engine the array's own closing NUL, so that it need not copy the
    // value to read it as text.
    void bindUtf8(qsizetype field, const QByteArray& utf8);
    void setRow(qint64 id);

    // Writes the row and reads it back. False when an update found no such row. Throws
    // NotAsTypedError, naming the first such field, when one would not keep its text; the
    // row is then written but not yet saved, and the caller's transaction must not commit.
    bool write();
    // Whether it reads any field back.
    bool readsBack() const { return !m_checked.empty(); }
    // The row the last write wrote.
    qint64 row() const { return m_row; }

private:
    Database& m_db;
    Kind m_kind;
    QStringList m_fields;
    Statement m_write;
    // The fields read back after each write, by their index in m_fields, with what was
    // bound into them (nullopt: Null, or not bound).
    std::vector<qsizetype> m_checked;
    std::vector<qsizetype> m_checkedAt; // per field: its place in m_checked, or -1
    std::vector<std::optional<QByteArray>> m_owned;
    std::vector<std::optional<QByteArrayView>> m_typed;
    std::optional<Statement> m_readBack;
    qint64 m_row = 0;
};

// The one INSERT of rows into a table, through one RowWrite: each row holds a value for each
// of fields, in that order (values past a row's end are Null), and each value lands in the
// column of its field's name, in any case, wherever the file's table has that column. A
// field the table lacks is refused, naming it, before anything is written.
void insertRows(Database& db, const QString& table, const QStringList& fields, const QList<TableRow>& rows);
// Rows in the layout's field order into its table (matched in any case).
void insertRows(Database& db, const TableLayout& layout, const QList<TableRow>& rows);

} // namespace tnv::data
