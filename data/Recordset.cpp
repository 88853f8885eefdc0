#include "data/Recordset.h"

#include "data/Criteria.h"

#include <sqlite3.h>

#include <QDir>

#include <algorithm>

namespace tnv::data {

// Values are kept as the file's UTF-8 bytes and turned into text only when read, so a
// walk that reads five fields does not pay for the long ones it never looks at.
struct Recordset::Cell
{
    QByteArray bytes;
    bool null = true;
};

struct Recordset::Block
{
    int first = 0;
    int count = 0;
    std::vector<Cell> cells;      // count x fields
    std::vector<char> present;   // the row still exists in the file
};

namespace {

constexpr int BlockRows = 512;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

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

    Statement keys = m_db.prepare(QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(quoteIdentifier(m_table)));
    while (keys.step())
        m_keys.push_back(keys.integer(0));
    m_where = m_keys.empty() ? Where::Eof : Where::Row;
    m_row = m_keys.empty() ? -1 : 0;
}

Recordset::~Recordset() = default;

void Recordset::parseSource(const QString& recordSource)
{
    const QString file = native(m_db.path());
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
    QStringList quoted;
    for (const QString& f : m_fieldNames)
        quoted << quoteIdentifier(f);
    m_selectList = quoted.join(QStringLiteral(", "));
}

bool Recordset::Eof() const
{
    return m_keys.empty() || m_where == Where::Eof;
}

bool Recordset::Bof() const
{
    return m_keys.empty() || m_where == Where::Bof;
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
    go(Action::Last, Where::Row, int(m_keys.size()) - 1);
}

void Recordset::MoveNext()
{
    if (Eof() && !m_adding)
        noCurrentRow(QStringLiteral("move on from: the list is already past its last row"));
    // A deleted row's follower has moved up into its place.
    int target;
    if (m_where == Where::Bof)
        target = 0;
    else if (m_where == Where::Eof)
        target = int(m_keys.size());
    else
        target = m_deleted ? m_row : m_row + 1;
    if (target >= int(m_keys.size()))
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
        target = int(m_keys.size()) - 1;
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
    const QString exact = c.pattern.toCaseFolded();

    if (m_events)
        m_events->validate(Action::Find);

    Statement st = m_db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                    .arg(quoteIdentifier(m_fieldNames[field]), quoteIdentifier(m_table)));
    int found = -1;
    while (found < 0 && st.step()) {
        const FieldValue v = st.text(1);
        if (!v)
            continue;
        const bool hit = c.like ? pattern.matches(*v) : v->toCaseFolded() == exact;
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
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it != m_keys.end() && *it == key ? int(it - m_keys.begin()) : -1;
}

int Recordset::fieldIndex(const QString& name) const
{
    // The same field is usually asked for again and again in a walk; try the
    // neighbour of the last one first.
    const int n = int(m_fieldNames.size());
    for (int k = 0; k < n; ++k) {
        const int i = (m_lastField + 1 + k) % n;
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0) {
            m_lastField = i;
            return i;
        }
    }
    return -1;
}

int Recordset::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(DataErr::FieldNotFound,
                        QStringLiteral("The %1 table in %2 has no field called %3.")
                            .arg(m_table, native(m_db.path()), name.toUpper()),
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
                                                 .arg(native(m_db.path())));
    if (c->null)
        return std::nullopt;
    return QString::fromUtf8(c->bytes);
}

FieldValue Recordset::valueAt(int row, int field) const
{
    if (row < 0 || row >= int(m_keys.size()) || field < 0 || field >= int(m_fieldNames.size()))
        return std::nullopt;
    const Cell* c = cell(row, field);
    if (!c || c->null)
        return std::nullopt;
    return QString::fromUtf8(c->bytes);
}

const Recordset::Cell* Recordset::cell(int row, int field) const
{
    if (!m_block || row < m_block->first || row >= m_block->first + m_block->count)
        loadBlock(row);
    const int local = row - m_block->first;
    if (!m_block->present[local])
        return nullptr;
    return &m_block->cells[size_t(local) * m_fieldNames.size() + size_t(field)];
}

void Recordset::loadBlock(int row) const
{
    const int first = row - row % BlockRows;
    const int count = std::min<int>(BlockRows, int(m_keys.size()) - first);
    const int fields = int(m_fieldNames.size());
    if (!m_blockStmt)
        m_blockStmt = std::make_unique<Statement>(
            m_db.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
                             .arg(m_selectList, quoteIdentifier(m_table))));
    auto block = std::make_unique<Block>();
    block->first = first;
    block->count = count;
    block->cells.resize(size_t(count) * size_t(fields));
    block->present.assign(size_t(count), 0);

    Statement& st = *m_blockStmt;
    st.bind(1, m_keys[first]);
    st.bind(2, m_keys[first + count - 1]);
    sqlite3_stmt* h = st.handle();
    int k = 0; // walks the keys alongside the rows; rows not in the keyset are skipped
    while (k < count && st.step()) {
        const qint64 id = st.integer(0);
        while (k < count && m_keys[first + k] < id)
            ++k;
        if (k == count || m_keys[first + k] != id)
            continue;
        block->present[k] = 1;
        Cell* out = &block->cells[size_t(k) * size_t(fields)];
        for (int f = 0; f < fields; ++f) {
            if (sqlite3_column_type(h, f + 1) != SQLITE_NULL) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, f + 1));
                out[f].bytes = QByteArray(p, sqlite3_column_bytes(h, f + 1));
                out[f].null = false;
            }
        }
        ++k;
    }
    // Reset at once: an unfinished read would keep the file locked against writers.
    st.reset();
    m_block = std::move(block);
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
    if (row < 0 || row >= int(m_keys.size()))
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
            for (const auto& [field, value] : edits)
                out[field] = value ? Cell{value->toUtf8(), false} : Cell{};
        }
    }
    m_lastModified = id;
    if (m_events)
        m_events->changedRow(m_row);
}

} // namespace tnv::data
