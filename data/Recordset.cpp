#include "data/Recordset.h"

#include "data/Criteria.h"

#include <sqlite3.h>

#include <QDir>
#include <QStringDecoder>

#include <algorithm>

namespace tnv::data {

// Values are kept as the file's UTF-8 bytes and turned into text only when read, so a
// walk that reads five fields does not pay for the long ones it never looks at.
// A block keeps all its values in one buffer, so reading 512 rows costs a handful of
// allocations rather than one per value.
struct Recordset::Cell
{
    qsizetype offset = 0;
    qsizetype length = -1; // -1: Null
};

struct Recordset::Block
{
    int first = 0;
    int count = 0;
    std::vector<char> hasField; // which fields this block read
    QByteArray arena;
    std::vector<Cell> cells;   // count x fields
    std::vector<char> present; // the row still exists in the file

    QString text(const Cell& c) const;
};

namespace {

// Every value becomes text the same way, for showing and for finding: on its own (an
// unfinished byte sequence at the end of one value never joins the next), with each
// invalid byte as U+FFFD and a leading U+FEFF kept. out has room for length + 1.
QChar* decodeValue(QChar* out, const char* bytes, qsizetype length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.appendToBuffer(out, QByteArrayView(bytes, length));
}

QString decodeValue(const char* bytes, qsizetype length)
{
    QString text(length + 1, Qt::Uninitialized);
    text.truncate(decodeValue(text.data(), bytes, length) - text.constData());
    return text;
}

} // namespace

QString Recordset::Block::text(const Cell& c) const
{
    return decodeValue(arena.constData() + c.offset, c.length);
}

namespace {

constexpr int BlockRows = 512;

// A tiny tokenizer for "select [a], b from [t]": names may be bracketed, quoted or bare.
struct SourceParser
{
    const QString& s;
    qsizetype i = 0;

    void space()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }
    bool keyword(QLatin1String word)
    {
        space();
        if (s.mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = i + word.size();
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'_'))
            return false;
        i = end;
        return true;
    }
    bool symbol(QChar c)
    {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::optional<QString> name()
    {
        space();
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == u'[' || s[i] == u'"' || s[i] == u'`') {
            const QChar close = s[i] == u'[' ? u']' : s[i];
            const qsizetype end = s.indexOf(close, i + 1);
            if (end < 0)
                return std::nullopt;
            QString n = s.mid(i + 1, end - i - 1);
            i = end + 1;
            return n;
        }
        const qsizetype start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_'))
            ++i;
        if (i == start)
            return std::nullopt;
        return s.mid(start, i - start);
    }
    bool atEnd()
    {
        symbol(u';');
        space();
        return i == s.size();
    }
};

} // namespace

Recordset::Recordset(Database& db, const QString& recordSource, RecordsetEvents* events)
    : m_db(db), m_events(events)
{
    parseSource(recordSource);
    ensureKeys(0);
    m_where = m_keys.empty() ? Where::Eof : Where::Row;
    m_row = m_keys.empty() ? -1 : 0;
}

Recordset::~Recordset() = default;

void Recordset::parseSource(const QString& recordSource)
{
    const QString file = QDir::toNativeSeparators(m_db.path());
    auto badSource = [&] {
        throw DataError(DataErr::BadRecordSource,
                        QStringLiteral("The list's query \u201c%1\u201d could not be understood: it must name one table, "
                                       "or select named fields from one table.")
                            .arg(recordSource));
    };
    SourceParser p{recordSource};
    QStringList wanted; // empty: every field
    QString table;
    if (p.keyword(QLatin1String("select"))) {
        if (!p.symbol(u'*')) {
            do {
                const auto n = p.name();
                if (!n)
                    badSource();
                wanted << *n;
            } while (p.symbol(u','));
        }
        if (!p.keyword(QLatin1String("from")))
            badSource();
    }
    const auto n = p.name();
    if (!n || !p.atEnd())
        badSource();
    table = *n;

    const auto real = m_db.findTable(table);
    if (!real)
        throw DataError(DataErr::TableNotFound,
                        QStringLiteral("The team database file %1 has no table called %2.").arg(file, table.toUpper()));
    m_table = *real;
    const QStringList have = m_db.fields(m_table);
    if (wanted.isEmpty()) {
        m_fieldNames = have;
    } else {
        for (const QString& w : wanted) {
            const auto it = std::find_if(have.begin(), have.end(),
                                         [&](const QString& h) { return h.compare(w, Qt::CaseInsensitive) == 0; });
            if (it == have.end())
                throw DataError(DataErr::FieldNotFound,
                                QStringLiteral("The %1 table in %2 has no field called %3.").arg(m_table, file, w),
                                w);
            m_fieldNames << *it;
        }
    }
}

bool Recordset::Eof() const
{
    ensureKeys(0);
    return m_keys.empty() || m_where == Where::Eof;
}

bool Recordset::Bof() const
{
    ensureKeys(0);
    return m_keys.empty() || m_where == Where::Bof;
}

int Recordset::RecordCount() const
{
    completeKeys();
    return knownRows();
}

bool Recordset::hasCurrentRow() const
{
    return !m_adding && !m_deleted && m_where == Where::Row && m_row >= 0 && m_row < int(m_keys.size());
}

int Recordset::currentRow() const
{
    return hasCurrentRow() ? m_row : -1;
}

int Recordset::AbsolutePosition() const
{
    return currentRow();
}

void Recordset::noCurrentRow(const QString& doing) const
{
    throw DataError(DataErr::NoCurrentRow,
                    QStringLiteral("There is no current record to %1: no row is selected. Nothing was changed.")
                        .arg(doing));
}

void Recordset::requireCurrent(const QString& doing) const
{
    if (!hasCurrentRow())
        noCurrentRow(doing);
}

void Recordset::requireRows(const QString& doing) const
{
    ensureKeys(0);
    if (m_keys.empty())
        noCurrentRow(doing);
}

void Recordset::go(int action, Where where, int row)
{
    if (m_events)
        m_events->validate(action);
    m_adding = false;
    m_edits.clear();
    m_deleted = false;
    m_where = where;
    m_row = where == Where::Row ? row : -1;
    if (m_events)
        m_events->reposition();
}

// Moves are refused before anything happens (no events, nothing written) when there
// is nowhere to go, as a move on an empty set or past the end would be.
void Recordset::MoveFirst()
{
    requireRows(QStringLiteral("move to"));
    go(Action::First, Where::Row, 0);
}

void Recordset::MoveLast(int)
{
    requireRows(QStringLiteral("move to"));
    completeKeys();
    go(Action::Last, Where::Row, knownRows() - 1);
}

void Recordset::MoveNext()
{
    // After deleting the last row of all there is no follower, but the move still
    // goes past the end, as after any other delete.
    if (Eof() && !m_adding && !m_deleted)
        noCurrentRow(QStringLiteral("move on from: the list is already past its last row"));
    // A deleted row's follower has moved up into its place.
    int target;
    if (m_where == Where::Bof)
        target = 0;
    else if (m_where == Where::Eof)
        target = RecordCount();
    else
        target = m_deleted ? m_row : m_row + 1;
    ensureKeys(target);
    if (target >= knownRows())
        go(Action::Next, Where::Eof, -1);
    else
        go(Action::Next, Where::Row, target);
}

void Recordset::MovePrevious()
{
    if (Bof() && !m_adding)
        noCurrentRow(QStringLiteral("move back from: the list is already before its first row"));
    int target;
    if (m_where == Where::Eof)
        target = RecordCount() - 1;
    else if (m_where == Where::Bof)
        target = -1;
    else
        target = m_row - 1;
    if (target < 0)
        go(Action::Previous, Where::Bof, -1);
    else
        go(Action::Previous, Where::Row, target);
}

void Recordset::AddNew()
{
    if (m_events)
        m_events->validate(Action::AddNew);
    m_edits.clear();
    m_adding = true;
    if (m_events)
        m_events->reposition();
}

void Recordset::CancelUpdate()
{
    m_edits.clear();
    m_adding = false;
}

void Recordset::Delete()
{
    requireCurrent(QStringLiteral("delete"));
    if (m_events)
        m_events->validate(Action::Delete);
    requireCurrent(QStringLiteral("delete"));
    const int row = m_row;
    {
        Transaction tx(m_db);
        Statement st = m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoteIdentifier(m_table)));
        st.bind(1, m_keys[row]);
        st.step();
        tx.commit();
    }
    m_keys.erase(m_keys.begin() + row);
    m_deleted = true;
    m_edits.clear();
    invalidateBlock();
    if (m_events)
        m_events->removedRow(row);
}

void Recordset::FindFirst(const QString& criteria)
{
    const Criterion c = parseCriterion(criteria);
    const int field = requireField(c.field);
    const LikePattern pattern(c.like ? c.pattern : QString());

    if (m_events)
        m_events->validate(Action::Find);

    Statement st = m_db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                    .arg(quoteIdentifier(m_fieldNames[field]), quoteIdentifier(m_table)));
    // Each value is decoded into one reused buffer: no allocation per row.
    std::vector<QChar> buffer;
    sqlite3_stmt* h = st.handle();
    int found = -1;
    while (found < 0 && st.step()) {
        if (sqlite3_column_type(h, 1) == SQLITE_NULL)
            continue;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, 1));
        const int bytes = sqlite3_column_bytes(h, 1);
        buffer.resize(size_t(bytes) + 1);
        const QChar* end = decodeValue(buffer.data(), p, bytes);
        const qsizetype n = end - buffer.data();
        const bool hit = c.like ? pattern.matches(buffer.data(), n)
                                : QStringView(buffer.data(), n).compare(c.pattern, Qt::CaseInsensitive) == 0;
        if (hit)
            found = indexOfKey(st.integer(0)); // a row added by another program since the open is not ours
    }
    st.reset();
    m_noMatch = found < 0;
    if (found >= 0) {
        m_adding = false;
        m_edits.clear();
        m_deleted = false;
        m_where = Where::Row;
        m_row = found;
        if (m_events)
            m_events->reposition();
    }
}

int Recordset::indexOfKey(Bookmark key) const
{
    if (!m_keysComplete && (m_keys.empty() || key > m_keys.back()))
        completeKeys();
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it != m_keys.end() && *it == key ? int(it - m_keys.begin()) : -1;
}

int Recordset::fieldIndex(const QString& name) const
{
    for (const auto& [known, index] : m_nameCache)
        if (known == name)
            return index;
    const auto it = std::find_if(m_fieldNames.begin(), m_fieldNames.end(),
                                 [&](const QString& f) { return f.compare(name, Qt::CaseInsensitive) == 0; });
    const int index = it == m_fieldNames.end() ? -1 : int(it - m_fieldNames.begin());
    if (m_nameCache.size() < 32)
        m_nameCache.emplace_back(name, index);
    return index;
}

int Recordset::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(DataErr::FieldNotFound,
                        QStringLiteral("The %1 table in %2 has no field called %3.")
                            .arg(m_table, QDir::toNativeSeparators(m_db.path()), name.toUpper()),
                        name);
    return i;
}

FieldValue Recordset::Fields(const QString& name) const
{
    const int f = requireField(name);
    for (const auto& [field, value] : m_edits)
        if (field == f)
            return value;
    if (m_adding)
        return std::nullopt;
    requireCurrent(QStringLiteral("read"));
    const Cell* c = cell(m_row, f);
    if (!c)
        throw DataError(DataErr::RowDeleted, QStringLiteral("The row has been deleted from %1, perhaps by another "
                                                            "program.")
                                                 .arg(QDir::toNativeSeparators(m_db.path())));
    if (c->length < 0)
        return std::nullopt;
    return m_block->text(*c);
}

FieldValue Recordset::valueAt(int row, int field) const
{
    if (row < 0 || field < 0 || field >= int(m_fieldNames.size()))
        return std::nullopt;
    ensureKeys(row);
    if (row >= knownRows())
        return std::nullopt;
    const Cell* c = cell(row, field);
    if (!c || c->length < 0)
        return std::nullopt;
    return m_block->text(*c);
}

const Recordset::Cell* Recordset::cell(int row, int field) const
{
    if (std::find(m_readFields.begin(), m_readFields.end(), field) == m_readFields.end()) {
        m_readFields.push_back(field);
        std::sort(m_readFields.begin(), m_readFields.end());
        reading([&] { prepareReads(); });
    }
    if (!m_block || row < m_block->first || row >= m_block->first + m_block->count || !m_block->hasField[field])
        loadBlock(row);
    const int local = row - m_block->first;
    if (!m_block->present[local])
        return nullptr;
    return &m_block->cells[size_t(local) * m_fieldNames.size() + size_t(field)];
}

// Reads the statement's rows (rowid, then the fields) into a new block. With
// appendKeys the rows are new keys at the end of the set; otherwise they are matched
// against the keys first..first+count-1, and rows not in the set are skipped.
void Recordset::readBlock(Statement& st, int first, int count, bool appendKeys) const
{
    const int fields = int(m_fieldNames.size());
    auto block = std::make_unique<Block>();
    block->first = first;
    block->hasField.assign(size_t(fields), 0);
    for (int f : m_readFields)
        block->hasField[size_t(f)] = 1;
    // Blocks of one table are alike; start the buffer at the size of the last one.
    block->arena.reserve(m_block ? m_block->arena.size() + m_block->arena.size() / 8 : qsizetype(count) * fields * 16);
    block->cells.resize(size_t(count) * size_t(fields));
    block->present.assign(size_t(count), 0);
    sqlite3_stmt* h = st.handle();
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
            const int column = int(c) + 1;
            // Null is the one value whose text is a null pointer.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, column));
            if (!p)
                continue;
            const int n = sqlite3_column_bytes(h, column);
            Cell& cell = out[m_readFields[c]];
            cell.offset = block->arena.size();
            cell.length = n;
            block->arena.append(p, n);
        }
        ++k;
    }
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
template <class Read>
void Recordset::reading(Read&& read) const
{
    if (m_readFailure)
        throw *m_readFailure;
    try {
        read();
    } catch (const DataError& e) {
        m_readFailure = std::make_unique<DataError>(e);
        throw;
    }
}

void Recordset::loadBlock(int row) const
{
    const int first = row - row % BlockRows;
    ensureKeys(first + BlockRows - 1);
    const int count = std::min<int>(BlockRows, knownRows() - first);
    reading([&] {
        if (!m_blockStmt)
            prepareReads();
        m_blockStmt->bind(1, m_keys[first]);
        m_blockStmt->bind(2, m_keys[first + count - 1]);
        readBlock(*m_blockStmt, first, count, false);
    });
}

bool Recordset::fetchMore() const
{
    if (m_keysComplete)
        return false;
    const int before = knownRows();
    reading([&] {
        if (!m_moreStmt)
            prepareReads();
        m_moreStmt->bind(1, m_fetchedUpTo);
        m_moreStmt->bind(2, qint64(BlockRows));
        readBlock(*m_moreStmt, before, BlockRows, true);
    });
    return knownRows() > before;
}

void Recordset::prepareReads() const
{
    QString columns = QStringLiteral("rowid");
    for (int f : m_readFields)
        columns += QStringLiteral(", ") + quoteIdentifier(m_fieldNames[f]);
    const QString table = quoteIdentifier(m_table);
    m_blockStmt = std::make_unique<Statement>(m_db.prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid").arg(columns, table)));
    m_moreStmt = std::make_unique<Statement>(
        m_db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid > ?1 ORDER BY rowid LIMIT ?2").arg(columns, table)));
}

void Recordset::ensureKeys(int row) const
{
    while (row >= knownRows() && fetchMore()) {
    }
}

void Recordset::completeKeys() const
{
    if (m_keysComplete)
        return;
    reading([&] {
        Statement st = m_db.prepare(
            QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ?1 ORDER BY rowid").arg(quoteIdentifier(m_table)));
        st.bind(1, m_fetchedUpTo);
        while (st.step()) {
            m_keys.push_back(st.integer(0));
            m_fetchedUpTo = m_keys.back();
        }
        m_keysComplete = true;
    });
}

void Recordset::invalidateBlock() const
{
    m_block.reset();
}

Bookmark Recordset::getBookmark() const
{
    requireCurrent(QStringLiteral("mark"));
    return m_keys[m_row];
}

Bookmark Recordset::LastModified() const
{
    if (!m_lastModified)
        throw DataError(DataErr::NoCurrentRow,
                        QStringLiteral("No row has been saved yet, so there is no last saved row to go to."));
    return *m_lastModified;
}

void Recordset::setBookmark(Bookmark bookmark)
{
    const int row = indexOfKey(bookmark);
    if (row < 0)
        throw DataError(DataErr::BadBookmark, errorText(DataErr::BadBookmark));
    go(Action::Bookmark, Where::Row, row);
}

void Recordset::moveTo(int row)
{
    if (row >= 0)
        ensureKeys(row);
    if (row < 0 || row >= knownRows())
        throw DataError(DataErr::BadBookmark, errorText(DataErr::BadBookmark));
    go(Action::Bookmark, Where::Row, row);
}

void Recordset::setValue(const QString& field, const FieldValue& value)
{
    const int f = requireField(field);
    if (!m_adding)
        requireCurrent(QStringLiteral("change"));
    for (auto& [existing, v] : m_edits) {
        if (existing == f) {
            v = value;
            return;
        }
    }
    m_edits.emplace_back(f, value);
}

void Recordset::Update()
{
    if (!m_adding)
        requireCurrent(QStringLiteral("save"));
    // Whatever happens, the edits are spent: the bound controls still hold what was typed.
    const auto edits = std::exchange(m_edits, {});
    const QString table = quoteIdentifier(m_table);
    if (m_adding) {
        QStringList names, params;
        for (size_t k = 0; k < edits.size(); ++k) {
            names << quoteIdentifier(m_fieldNames[edits[k].first]);
            params << QStringLiteral("?%1").arg(k + 1);
        }
        const QString sql = edits.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                .arg(table, names.join(u','), params.join(u','));
        qint64 id;
        {
            Transaction tx(m_db);
            Statement st = m_db.prepare(sql);
            for (size_t k = 0; k < edits.size(); ++k)
                st.bind(int(k) + 1, edits[k].second);
            st.step();
            id = sqlite3_last_insert_rowid(m_db.handle());
            tx.commit();
        }
        completeKeys();
        const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), id);
        const int row = int(at - m_keys.begin());
        m_keys.insert(at, id);
        invalidateBlock();
        m_adding = false;
        m_deleted = false;
        m_where = Where::Row;
        m_row = row;
        m_lastModified = id;
        if (m_events)
            m_events->insertedRow(row);
        return;
    }
    const qint64 id = m_keys[m_row];
    if (!edits.empty()) {
        QStringList sets;
        for (size_t k = 0; k < edits.size(); ++k)
            sets << QStringLiteral("%1 = ?%2").arg(quoteIdentifier(m_fieldNames[edits[k].first])).arg(k + 1);
        Transaction tx(m_db);
        Statement st = m_db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                        .arg(table, sets.join(QStringLiteral(", ")))
                                        .arg(edits.size() + 1));
        for (size_t k = 0; k < edits.size(); ++k)
            st.bind(int(k) + 1, edits[k].second);
        st.bind(int(edits.size()) + 1, id);
        st.step();
        tx.commit();
        // Keep the cached block in step with the file rather than reading it again.
        if (m_block && m_row >= m_block->first && m_row < m_block->first + m_block->count) {
            Cell* out = &m_block->cells[size_t(m_row - m_block->first) * m_fieldNames.size()];
            for (const auto& [field, value] : edits) {
                if (!m_block->hasField[size_t(field)])
                    continue;
                if (!value) {
                    out[field] = Cell{};
                    continue;
                }
                const QByteArray utf8 = value->toUtf8();
                out[field] = Cell{m_block->arena.size(), utf8.size()};
                m_block->arena.append(utf8);
            }
        }
    }
    m_lastModified = id;
    if (m_events)
        m_events->changedRow(m_row);
}

} // namespace tnv::data
