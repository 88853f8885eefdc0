#include "data/BlockCache.h"

#include "data/TeamDatabase.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace tnv::data {

QChar* decodeValue(QChar* out, const char* bytes, qsizetype length)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.appendToBuffer(out, QByteArrayView(bytes, length));
}

QString BlockCache::Block::text(const Cell& c) const
{
    // Most values are ASCII, and ASCII is its own UTF-16: widened as it is, with no
    // decoder to set up.
    const auto* bytes = reinterpret_cast<const unsigned char*>(arena.constData() + c.offset);
    {
        QString text(c.length, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        unsigned char high = 0;
        for (qsizetype i = 0; i < c.length; ++i) {
            high |= bytes[i];
            out[i] = bytes[i];
        }
        if (high < 0x80)
            return text;
    }
    QString text(c.length + 1, Qt::Uninitialized);
    text.truncate(decodeValue(text.data(), arena.constData() + c.offset, c.length) - text.constData());
    return text;
}

namespace {

constexpr int BlockRows = 512;
// A field asked for the first time at the current row, already read (a walk's first
// row, the boxes showing the row after an open), reads its neighbours only: the rest of
// the block is read once, with every field asked for by then, when the reads reach it.
constexpr int WideningRows = 16;

} // namespace

BlockCache::BlockCache(Database& db, const QString& table, const QStringList& fieldNames)
    : m_db(db), m_table(table), m_fieldNames(fieldNames)
{
}

BlockCache::~BlockCache() = default;

int BlockCache::indexOfKey(Bookmark key)
{
    if (!m_keysComplete && (m_keys.empty() || key > m_keys.back()))
        completeKeys();
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it != m_keys.end() && *it == key ? int(it - m_keys.begin()) : -1;
}

void BlockCache::removeKey(int row)
{
    m_keys.erase(m_keys.begin() + row);
    invalidateBlock();
}

int BlockCache::insertKey(Bookmark id, bool* reused)
{
    completeKeys();
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), id);
    const int row = int(at - m_keys.begin());
    *reused = at != m_keys.end() && *at == id;
    if (!*reused)
        m_keys.insert(at, id);
    invalidateBlock();
    return row;
}

namespace {

bool sameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (x[i].unicode() != y[i].unicode())
            return false;
    return true;
}

} // namespace

int BlockCache::fieldIndex(const QString& name)
{
    // A walk asks for the same few names on every row, in the same order: the name that
    // followed the last one found last time is tried first, then the others.
    const size_t known = m_nameCache.size();
    size_t found = known;
    if (m_lastName < known) {
        const size_t next = m_nameCache[m_lastName].next;
        if (next < known && sameName(m_nameCache[next].name, name))
            found = next;
    }
    for (size_t k = 0; found == known && k < known; ++k)
        if (sameName(m_nameCache[k].name, name))
            found = k;
    if (found < known) {
        if (m_lastName < known)
            m_nameCache[m_lastName].next = found;
        m_lastName = found;
        return m_nameCache[found].index;
    }
    const int index = int(data::fieldIndex(m_fieldNames, name));
    if (known < 32) {
        m_nameCache.push_back(KnownName{name, index, size_t(-1)});
        if (m_lastName < known)
            m_nameCache[m_lastName].next = known;
        m_lastName = known;
    }
    return index;
}

const BlockCache::Cell* BlockCache::cell(int row, int field, bool pin, bool record)
{
    // A block that holds the row and the field answers at once (a field a block holds
    // is one the reads ask for).
    const bool inBlock = m_block && row >= m_block->first && row < m_block->first + m_block->count;
    if (!inBlock || !m_block->hasField[size_t(field)]) {
        if (std::find(m_readFields.begin(), m_readFields.end(), field) == m_readFields.end()) {
            m_readFields.push_back(field);
            std::sort(m_readFields.begin(), m_readFields.end());
            m_blockStmt.reset();
            m_moreStmt.reset();
        }
        // The current record asking for a field reads its neighbours only; a view reads
        // the whole block, as it shows many rows.
        loadBlock(row, inBlock && record ? WideningRows : BlockRows, field);
    }
    const int local = row - m_block->first;
    if (pin && (m_seen.empty() || m_seen.back() != m_block))
        this->pin();
    if (!m_block->present[local])
        return nullptr;
    return &m_block->cells[size_t(local) * m_fieldNames.size() + size_t(field)];
}

void BlockCache::pin()
{
    if ((m_seen.empty() || m_seen.back() != m_block) &&
        std::find(m_seen.begin(), m_seen.end(), m_block) == m_seen.end())
        m_seen.push_back(m_block);
}

const BlockCache::Cell* BlockCache::seenCell(int row, int field, const Block** block) const
{
    for (const auto& b : m_seen) {
        if (!b->hasField[size_t(field)] || row < b->first || row >= b->first + b->count)
            continue;
        const int local = row - b->first;
        if (!b->present[size_t(local)])
            return nullptr;
        *block = b.get();
        return &b->cells[size_t(local) * m_fieldNames.size() + size_t(field)];
    }
    return nullptr;
}

void BlockCache::wroteRow(int row, const std::vector<std::pair<int, FieldValue>>& edits)
{
    if (!m_block || row < m_block->first || row >= m_block->first + m_block->count) {
        m_seen.clear();
        return;
    }
    Block& block = *m_block;
    Cell* out = &block.cells[size_t(row - block.first) * m_fieldNames.size()];
    for (const auto& [field, value] : edits) {
        if (!block.hasField[size_t(field)])
            continue;
        Cell& cell = out[field];
        const qsizetype old = std::max<qsizetype>(cell.length, 0);
        if (!value) {
            block.unused += old;
            cell = Cell{};
            continue;
        }
        const QByteArray utf8 = value->toUtf8();
        // A value saved again and again (a long comment) must not grow the block each time:
        // it takes its old place when it fits there.
        if (utf8.size() <= old) {
            std::memcpy(block.arena.data() + cell.offset, utf8.constData(), size_t(utf8.size()));
            block.unused += old - utf8.size();
            cell.length = utf8.size();
        } else {
            block.unused += old;
            cell = Cell{block.arena.size(), utf8.size()};
            block.arena.append(utf8);
        }
    }
    if (block.unused > block.arena.size() / 2)
        compact(block);
    m_seen.assign(1, m_block);
}

// Copies the values still pointed at into a new arena, in cell order.
void BlockCache::compact(Block& block)
{
    QByteArray arena;
    arena.reserve(block.arena.size() - block.unused);
    for (Cell& cell : block.cells) {
        if (cell.length <= 0)
            continue;
        const qsizetype at = arena.size();
        arena.append(block.arena.constData() + cell.offset, cell.length);
        cell.offset = at;
    }
    block.arena = std::move(arena);
    block.unused = 0;
}

// Reads the statement's rows (rowid, then the fields) into a new block. With
// appendKeys the rows are new keys at the end of the set; otherwise they are matched
// against the keys first..first+count-1, and rows not in the set are skipped.
void BlockCache::readBlock(Statement& st, int first, int count, bool appendKeys)
{
    const int fields = int(m_fieldNames.size());
    auto block = std::make_shared<Block>();
    block->first = first;
    block->hasField.assign(size_t(fields), 0);
    for (int f : m_readFields)
        block->hasField[size_t(f)] = 1;
    // Rows of one table are alike; start the buffer at what the last block held a row,
    // and a little more. The values are copied into it directly, the buffer growing by
    // doubling; it is cut to what it holds at the end.
    QByteArray& arena = block->arena;
    const qsizetype perRow =
        m_block && m_block->count > 0 ? m_block->arena.size() / m_block->count : qsizetype(fields) * 16;
    arena.resize(std::max<qsizetype>(count * (perRow + perRow / 8), 64));
    char* base = arena.data();
    qsizetype used = 0;
    block->cells.resize(size_t(count) * size_t(fields));
    block->present.assign(size_t(count), 0);
    int k = 0;
    while (k < count && st.step()) {
        const qint64 id = st.integer(0);
        if (appendKeys) {
            m_keys.push_back(id);
            m_fetchedUpTo = id;
        } else {
            while (k < count && m_keys[first + k] < id)
                ++k;
            if (k == count || m_keys[first + k] != id)
                continue;
        }
        block->present[k] = 1;
        Cell* out = &block->cells[size_t(k) * size_t(fields)];
        for (size_t c = 0; c < m_readFields.size(); ++c) {
            const auto value = st.bytes(int(c) + 1);
            if (!value)
                continue;
            const qsizetype length = value->size();
            if (used + length > arena.size()) {
                arena.resize(std::max(2 * arena.size(), used + length));
                base = arena.data();
            }
            std::memcpy(base + used, value->data(), size_t(length));
            Cell& cell = out[m_readFields[c]];
            cell.offset = used;
            cell.length = length;
            used += length;
        }
        ++k;
    }
    arena.resize(used);
    // Reset at once: an unfinished read would keep the file locked against writers.
    st.reset();
    if (appendKeys) {
        if (k < count)
            m_keysComplete = true;
        if (k == 0)
            return;
        count = k;
        block->cells.resize(size_t(count) * size_t(fields));
        block->present.resize(size_t(count));
    }
    block->count = count;
    m_block = std::move(block);
}

// A read that fails is remembered: a view asks for each of its cells, and each would
// otherwise wait out another program's lock again, one after the other.
template <class Read> void BlockCache::reading(Read&& read)
{
    if (m_readFailure)
        throw *m_readFailure;
    try {
        read();
    } catch (const DataError& e) {
        // Refused only because this connection waits for a lock now: read again later.
        if (!m_db.waiting())
            m_readFailure = std::make_unique<DataError>(e);
        throw;
    }
}

void BlockCache::loadBlock(int row, int rows, int field)
{
    const int first = row - row % rows;
    ensureKeys(first + rows - 1);
    // Learning the keys may have read the row already, with every field asked for.
    if (m_block && row >= m_block->first && row < m_block->first + m_block->count &&
        m_block->hasField[size_t(field)])
        return;
    const int count = std::min<int>(rows, knownRows() - first);
    reading([&] {
        Statement& st =
            prepared(m_blockStmt, "SELECT %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
        st.bind(1, m_keys[first]);
        st.bind(2, m_keys[first + count - 1]);
        readBlock(st, first, count, false);
    });
}

bool BlockCache::fetchMore()
{
    if (m_keysComplete)
        return false;
    const int before = knownRows();
    // The first read only learns where the rows begin, before anyone has asked for a
    // field: a few rows are enough, and the next read brings the fields asked for.
    const int rows = before == 0 ? WideningRows : BlockRows;
    reading([&] {
        Statement& st = prepared(m_moreStmt, "SELECT %1 FROM %2 WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
        st.bind(1, m_fetchedUpTo);
        st.bind(2, qint64(rows));
        readBlock(st, before, rows, true);
    });
    return knownRows() > before;
}

// The two reads of rows, each made when it is first needed after the fields to read
// have changed (a walk's first rows add a field at a time).
Statement& BlockCache::prepared(std::unique_ptr<Statement>& read, const char* shape)
{
    if (!read) {
        QString columns = QStringLiteral("rowid");
        for (int f : m_readFields)
            columns += QStringLiteral(", ") + quoteIdentifier(m_fieldNames[f]);
        read = std::make_unique<Statement>(
            m_db.prepare(QString::fromLatin1(shape).arg(columns, quoteIdentifier(m_table))));
    }
    return *read;
}

void BlockCache::ensureKeys(int row)
{
    while (row >= knownRows() && fetchMore()) {
    }
}

void BlockCache::completeKeys()
{
    if (m_keysComplete)
        return;
    reading([&] {
        Statement st = m_db.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ?1 ORDER BY rowid")
                                        .arg(quoteIdentifier(m_table)));
        st.bind(1, m_fetchedUpTo);
        while (st.step()) {
            m_keys.push_back(st.integer(0));
            m_fetchedUpTo = m_keys.back();
        }
        m_keysComplete = true;
    });
}

} // namespace tnv::data
