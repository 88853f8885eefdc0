#pragma once

#include "data/Database.h"

#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

namespace tnv::data {

using Bookmark = qint64; // the row id

// Every value becomes text the same way, for showing and for finding: on its own (an
// unfinished byte sequence at the end of one value never joins the next), with each
// invalid byte as U+FFFD and a leading U+FEFF kept. out has room for length + 1.
QChar* decodeValue(QChar* out, const char* bytes, qsizetype length);

// The keyset of one table (its row ids, in order) and the rows read with their values,
// a block at a time, as a recordset needs them. Row ids and values are read together,
// so a walk from first to last is a single scan; the rest of the keyset is read only
// when something needs all of it. A read that fails is remembered (see readFailure()).
class BlockCache
{
public:
    // Values are kept as the file's UTF-8 bytes and turned into text only when read, so
    // a walk that reads five fields does not pay for the long ones it never looks at.
    // A block keeps all its values in one buffer, so reading 512 rows costs a handful
    // of allocations rather than one per value.
    struct Cell
    {
        qsizetype offset = 0;
        qsizetype length = -1; // -1: Null
    };
    struct Block
    {
        int first = 0;
        int count = 0;
        std::vector<char> hasField; // which fields this block read
        QByteArray arena;
        std::vector<Cell> cells;   // count x fields
        std::vector<char> present; // the row still exists in the file
        qsizetype unused = 0;      // arena bytes no cell points at any more

        QString text(const Cell& c) const;
    };

    // fieldNames are the source's fields in order; the recordset that owns the cache
    // keeps them, unchanged, for as long as the cache lives.
    BlockCache(Database& db, const QString& table, const QStringList& fieldNames);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The keyset as read so far, and reading more of it.
    const std::vector<Bookmark>& keys() const { return m_keys; }
    int knownRows() const { return int(m_keys.size()); }
    void ensureKeys(int row); // knows at least row+1 keys, or all there are
    void completeKeys();
    int indexOfKey(Bookmark key); // -1 when not in the set
    // The row leaves the set (the cached block goes with it: its positions shift).
    void removeKey(int row);
    // Puts a new row's id into the set in its place and returns that place. In a file
    // whose row ids may be reused, the id can already be there: *reused says so.
    int insertKey(Bookmark id, bool* reused);

    // A value of a known row (row < knownRows()), read with its block if need be, or
    // nullptr when the row is no longer in the file. With pin, the block is remembered
    // as one the current row was shown from (see seenCell()). The cell stays valid
    // until the next call that reads or drops rows.
    // With record, the row is the current record's, read field by field, not a view's.
    const Cell* cell(int row, int field, bool pin, bool record = false);
    // The text of a cell that cell() has just returned.
    QString text(const Cell& c) const { return m_block->text(c); }
    void invalidateBlock() { m_block.reset(); }

    // What this copy read of the current row: the blocks it was first read from, in order.
    // The value of its field as first read, or nullptr when it has not been read (or the
    // row was missing from the block it was read from).
    const Cell* seenCell(int row, int field, const Block** block) const;
    void forgetSeen() { m_seen.clear(); }
    // The cached block takes the edits written to the row, so that it stays in step
    // with the file without reading it again; what it then holds is what this copy has
    // read of the row.
    void wroteRow(int row, const std::vector<std::pair<int, FieldValue>>& edits);

    // Field names as the caller spells them, in any case; -1 when not a field.
    int fieldIndex(const QString& name);

    // The failure of a read of rows since the open, or null. Once a read has failed,
    // every read of rows that the set does not hold yet fails the same way at once,
    // without going back to the file (and waiting out another program's lock again),
    // until forgetFailure() or the record source is opened anew.
    const DataError* readFailure() const { return m_readFailure.get(); }
    void forgetFailure() { m_readFailure.reset(); }

private:
    // The block of that many rows that holds row, unless the block in hand holds the
    // row and the field.
    void loadBlock(int row, int rows, int field);
    bool fetchMore(); // the next block after the known keys; false at the end
    void readBlock(Statement& st, int first, int count, bool appendKeys);
    static void compact(Block& block);
    template <class Read> void reading(Read&& read);
    Statement& prepared(std::unique_ptr<Statement>& read, const char* shape);
    void pin();

    Database& m_db;
    QString m_table;
    const QStringList& m_fieldNames;
    // Blocks read only the fields that have been asked for so far: a walk that reads
    // five fields never pays for the long text of the others.
    std::vector<int> m_readFields;
    std::vector<Bookmark> m_keys;
    bool m_keysComplete = false;
    qint64 m_fetchedUpTo = std::numeric_limits<qint64>::min(); // highest row id read so far
    std::unique_ptr<DataError> m_readFailure;
    std::shared_ptr<Block> m_block;
    std::vector<std::shared_ptr<const Block>> m_seen;
    std::unique_ptr<Statement> m_blockStmt;
    std::unique_ptr<Statement> m_moreStmt;
    // Names as the caller spells them, already looked up: the same few names are asked
    // for on every row of a walk.
    struct KnownName
    {
        QString name;
        int index;   // the field, or -1
        size_t next; // the entry asked for after this one last time
    };
    std::vector<KnownName> m_nameCache;
    size_t m_lastName = size_t(-1); // the entry found last
};

} // namespace tnv::data
