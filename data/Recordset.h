#pragma once

#include "data/BlockCache.h"
#include "data/Database.h"
#include "data/RowWrite.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace tnv::data {

// Validate action codes; the Validate event hands handlers their numbers.
enum class Action : int
{
    First = 1,
    Previous = 2,
    Next = 3,
    Last = 4,
    AddNew = 5,
    Update = 6,
    Delete = 7,
    Find = 8,
    Bookmark = 9,
    Close = 10
};

// What a recordset tells its owner (the record source bar): Validate before a row
// stops being current or is written, Reposition after a row has become current, and
// changes to the set of rows for views over it.
class RecordsetEvents
{
public:
    virtual ~RecordsetEvents() = default;
    virtual void validate(Action action) = 0;
    virtual void reposition() = 0;
    virtual void insertedRow(int /*row*/) {}
    virtual void removedRow(int /*row*/) {}
    virtual void changedRow(int /*row*/) {}
};

// An updatable keyset over one table (or a SELECT of named fields of one table), in
// table order. Row ids and values are read together in blocks as they are needed, so
// a large table opens fast and a walk from first to last is a single scan; the rest of
// the keyset is read only when something needs all of it (the count, the last row, a find).
// Positions: BOF (before the first row), a row, EOF (after the last row), the new row
// that AddNew started, or a row just deleted (no current row until the next move).
class Recordset
{
public:
    // Opens the record source: a table name, or "select f1, [f2] from [table]".
    Recordset(Database& db, const QString& recordSource, RecordsetEvents* events = nullptr);
    ~Recordset();

    bool Eof() const;
    bool Bof() const;
    void MoveFirst();
    void MovePrevious();
    void MoveNext();
    void MoveLast();
    void AddNew();
    void Delete();
    void FindFirst(const QString& criteria);
    bool NoMatch() const { return m_noMatch; }

    // The current row's field, by name in any case: its text, or nullopt for Null.
    FieldValue Fields(const QString& name) const;
    // 0-based position of the current row; -1 with none (BOF, EOF, new or deleted row).
    int AbsolutePosition() const;
    int RecordCount() const;

    Bookmark LastModified() const;
    Bookmark getBookmark() const;
    void setBookmark(Bookmark bookmark);

    // Edits of the current or new row, written by Update() as one transaction. An
    // Update of a new row appends it to the set and makes it the current row, so that
    // what the bound controls show is always the current row.
    void setValue(const QString& field, const FieldValue& value);
    void Update();
    void CancelUpdate();
    bool isAdding() const { return m_adding; }
    bool hasCurrentRow() const
    {
        return !m_adding && !m_deleted && m_where == Where::Row && m_row >= 0 && m_row < knownRows();
    }
    // Whether the file still holds the row: another program may have deleted it since
    // this set read its keys, which still name it.
    bool isInFile(Bookmark key) const;

    // Fields of the source, in order, with their real names.
    const QStringList& fieldNames() const { return m_fieldNames; }
    int fieldIndex(const QString& name) const; // -1 when not a field
    const QString& table() const { return m_table; }
    const Database& database() const { return m_db; }

    // For views: any row's value without moving (row 0 .. RecordCount()-1).
    FieldValue valueAt(int row, int field) const;
    // The failure of a read of rows since the open, or null. Once a read has failed,
    // every read of rows that the set does not hold yet fails the same way at once,
    // without going back to the file (and waiting out another program's lock again),
    // until the record source is opened anew.
    const DataError* readFailure() const { return m_cache->readFailure(); }
    // Makes a row current by its 0-based position (Validate with Bookmark, then Reposition).
    void setAbsolutePosition(int row);
    // A save found that the current row is no longer in the file (another program
    // deleted it). Its edits can no longer be written; the next move lets them go.
    bool currentRowGone() const { return m_gone && hasCurrentRow(); }

    // A move that stays within the rows (Action::First, Previous, Next or Last): like the
    // Move methods, but a move that would leave the rows ends on the nearest one instead
    // (Next and Previous from past the end on the last row, from before the start on the
    // first; Next from the last row stays on it), and nothing is refused: with no row at
    // all, nothing happens (no events).
    void MoveWithin(Action action);
    // Past the last row (EOF), where a walk from first to last ends: Validate (Next), then
    // Reposition, as for MoveNext, without reading the rest of the keys.
    void MovePastEnd();
    // Whether the current row is the last of the set (reads no more of the keys than that).
    bool isOnLastRow() const;

private:
    using Block = BlockCache::Block;
    using Cell = BlockCache::Cell;
    enum class Where
    {
        Bof,
        Row,
        Eof
    };
    // Where a move counts from, taken before Validate (which may save a pending new row).
    struct Origin
    {
        Where where;
        int row;
        bool deleted;
        std::optional<Bookmark> key;
    };
    struct Target
    {
        Where where;
        int row;
    };

    using Edits = std::vector<std::pair<int, FieldValue>>; // field index, new value
    // Each edit's value as the bytes given to the file (nullopt for Null), made once.
    using EditBytes = std::vector<std::optional<QByteArray>>;
    void insertRow(const Edits& edits);
    void writeRow(const Edits& edits);
    // The write of the edits' fields, which refuses inside the transaction a value that a
    // field declared as a number would not keep as typed.
    RowWrite rowWrite(RowWrite::Kind kind, const Edits& edits, const EditBytes& bytes) const;
    void move(Action action, bool within);
    Origin origin() const;
    template <class TargetOf> void go(Action action, TargetOf&& target);
    void setPosition(Where where, int row);
    void dropGoneRow();
    void requireCurrent(const QString& doing) const;
    void requireRows(const QString& doing) const;
    const Cell* cell(int row, int field) const;
    int knownRows() const { return m_cache->knownRows(); }
    int indexOfKey(Bookmark key) const { return m_cache->indexOfKey(key); }
    int requireField(const QString& name) const;
    void parseSource(const QString& recordSource);
    [[noreturn]] void noCurrentRow(const QString& doing) const;

    // The value of the current row's field as this copy first read it (see BlockCache).
    const Cell* seenCell(int field, const Block** block) const;
    enum class Check
    {
        Same,
        Changed,
        Gone
    };
    Check checkRow(Bookmark id, const std::vector<int>& fields, QStringList* changed) const;
    std::vector<int> seenFields() const;
    void reread(const std::vector<int>& fields);
    QString rowNoun() const;
    [[noreturn]] void rowGone(bool saving);
    [[noreturn]] void rowChanged(const QStringList& fields, bool saving);

    Database& m_db;
    RecordsetEvents* m_events;
    QString m_table;
    QStringList m_fieldNames;
    QStringList m_numberFields; // fields declared as numbers, whose saves are read back
    // The keyset and the rows read so far. Reading through it changes what it holds but
    // not what the recordset shows, so the recordset's questions (Fields, Eof,
    // RecordCount, ...) stay const and reach it through the pointer.
    std::unique_ptr<BlockCache> m_cache;

    Where m_where = Where::Bof;
    int m_row = -1;
    bool m_deleted = false; // the current row was deleted; m_row is where its follower now is
    bool m_adding = false;
    bool m_noMatch = false;
    bool m_gone = false;   // a save or delete found the current row missing from the file
    int m_lastInsert = -1; // where the last Update of a new row put it
    std::optional<Bookmark> m_lastModified;
    Edits m_edits;
};

} // namespace tnv::data
