#include "data/Recordset.h"

#include "data/Criteria.h"
#include "data/RecordSource.h"
#include "data/TeamDatabase.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace tnv::data {

Recordset::Recordset(Database& db, const QString& recordSource, RecordsetEvents* events)
    : m_db(db), m_events(events)
{
    parseSource(recordSource);
    m_cache = std::make_unique<BlockCache>(m_db, m_table, m_fieldNames);
    m_cache->ensureKeys(0);
    m_where = m_cache->keys().empty() ? Where::Eof : Where::Row;
    m_row = m_cache->keys().empty() ? -1 : 0;
}

Recordset::~Recordset() = default;

void Recordset::parseSource(const QString& recordSource)
{
    const QString file = QDir::toNativeSeparators(m_db.path());
    const auto source = parseRecordSource(recordSource);
    if (!source)
        throw DataError(
            DataErr::BadRecordSource,
            QStringLiteral("The list's query \u201c%1\u201d could not be understood: it must name one table, "
                           "or select named fields from one table.")
                .arg(recordSource));
    const QString& table = source->table;
    const QStringList& wanted = source->fields; // empty: every field

    const auto real = m_db.findTable(table);
    if (!real)
        throw DataError(
            DataErr::TableNotFound,
            QStringLiteral("The team database file %1 has no table called %2.").arg(file, table.toUpper()));
    m_table = *real;
    // What tnvdb check would refuse, the open refuses too, for the same reasons.
    const TableCheck check = checkTable(m_db, m_table, wanted);
    if (!check.problems.isEmpty())
        throw DataError(DataErr::NotADatabase,
                        QStringLiteral("The team database file %1 cannot be used as it is. %2")
                            .arg(file, check.problems.join(u' ')));
    const QStringList have = m_db.fields(m_table);
    if (wanted.isEmpty()) {
        m_fieldNames = have;
    } else {
        for (const QString& w : wanted) {
            const qsizetype at = data::fieldIndex(have, w);
            if (at < 0)
                throw DataError(
                    DataErr::FieldNotFound,
                    QStringLiteral("The %1 table in %2 has no field called %3.").arg(m_table, file, w), w);
            m_fieldNames << have[at];
        }
    }
    m_numberFields = check.numberFields;
}

bool Recordset::Eof() const
{
    m_cache->ensureKeys(0);
    return m_cache->keys().empty() || m_where == Where::Eof;
}

bool Recordset::Bof() const
{
    m_cache->ensureKeys(0);
    return m_cache->keys().empty() || m_where == Where::Bof;
}

int Recordset::RecordCount() const
{
    m_cache->completeKeys();
    return knownRows();
}

int Recordset::AbsolutePosition() const
{
    return hasCurrentRow() ? m_row : -1;
}

void Recordset::noCurrentRow(const QString& doing) const
{
    throw DataError(
        DataErr::NoCurrentRow,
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
    m_cache->ensureKeys(0);
    if (m_cache->keys().empty())
        noCurrentRow(doing);
}

void Recordset::setPosition(Where where, int row)
{
    m_adding = false;
    m_edits.clear();
    m_deleted = false;
    m_gone = false;
    m_cache->forgetSeen();
    m_where = where;
    m_row = where == Where::Row ? row : -1;
}

Recordset::Origin Recordset::origin() const
{
    Origin o{m_where, m_row, m_deleted, std::nullopt};
    if (m_where == Where::Row && !m_deleted && m_row >= 0 && m_row < knownRows())
        o.key = m_cache->keys()[size_t(m_row)];
    return o;
}

// A row that a save found missing from the file leaves the set once the cursor leaves
// it; the move then counts from its place, as after a delete.
void Recordset::dropGoneRow()
{
    if (!currentRowGone())
        return;
    const int row = m_row;
    m_cache->removeKey(row);
    m_gone = false;
    m_deleted = true;
    m_edits.clear();
    if (m_events)
        m_events->removedRow(row);
}

// Validate comes first and may save a pending new row, which adds a row to the set;
// only then is the target worked out, from where the cursor stood before.
template <class TargetOf> void Recordset::go(Action action, TargetOf&& target)
{
    Origin from = origin();
    m_lastInsert = -1;
    if (m_events)
        m_events->validate(action);
    if (from.key && currentRowGone() && m_cache->keys()[size_t(m_row)] == *from.key) {
        const int row = m_row;
        dropGoneRow();
        from = Origin{Where::Row, row, true, std::nullopt};
    }
    if (m_lastInsert >= 0) {
        if (from.key) {
            from.row = indexOfKey(*from.key);
            if (from.row < 0) // cannot happen with keys that are never reused; count from the end
                from = Origin{Where::Eof, -1, false, std::nullopt};
        } else if (from.deleted && m_lastInsert < from.row) {
            ++from.row;
        }
    }
    const Target t = target(from);
    setPosition(t.where, t.row);
    if (m_events)
        m_events->reposition();
}

bool Recordset::isOnLastRow() const
{
    if (!hasCurrentRow())
        return false;
    m_cache->ensureKeys(m_row + 1);
    return m_row == knownRows() - 1;
}

void Recordset::move(Action action, bool within)
{
    // Without a pending new row nothing can add a row on the way: a move that has
    // nowhere to go is refused before anything happens (no events, nothing written).
    if (!m_adding) {
        m_cache->ensureKeys(0);
        const bool none = m_cache->keys().empty();
        if (within) {
            if (none)
                return;
        } else if (action == Action::First || action == Action::Last) {
            if (none)
                noCurrentRow(QStringLiteral("move to"));
        } else if (action == Action::Next) {
            // After deleting the last row of all there is no follower, but the move still
            // goes past the end, as after any other delete.
            if ((none || m_where == Where::Eof) && !m_deleted)
                noCurrentRow(QStringLiteral("move on from: the list is already past its last row"));
        } else if (action == Action::Previous) {
            if (none || m_where == Where::Bof)
                noCurrentRow(QStringLiteral("move back from: the list is already before its first row"));
        }
    }
    go(action, [this, action, within](const Origin& from) -> Target {
        Target t{Where::Bof, -1};
        switch (action) {
        case Action::First:
            t = {Where::Row, 0};
            break;
        case Action::Last:
            m_cache->completeKeys();
            t = {Where::Row, knownRows() - 1};
            break;
        case Action::Next:
            if (from.where == Where::Eof)
                t = {Where::Eof, -1};
            else if (from.where == Where::Bof)
                t = {Where::Row, 0};
            else
                t = {Where::Row,
                     from.deleted ? from.row : from.row + 1}; // a deleted row's follower took its place
            break;
        case Action::Previous:
            if (from.where == Where::Eof) {
                m_cache->completeKeys();
                t = {Where::Row, knownRows() - 1};
            } else if (from.where == Where::Row) {
                t = {Where::Row, from.row - 1};
            }
            break;
        default: // only the four moves come here
            break;
        }
        if (t.where == Where::Row) {
            m_cache->ensureKeys(t.row);
            if (t.row >= knownRows())
                t = {Where::Eof, -1};
            else if (t.row < 0)
                t = {Where::Bof, -1};
        }
        if (knownRows() == 0) {
            // Only a pending new row left empty gets here: there is still nowhere to go.
            if (!within && (action == Action::First || action == Action::Last))
                noCurrentRow(QStringLiteral("move to"));
            return {t.where == Where::Bof && !within ? Where::Bof : Where::Eof, -1};
        }
        if (within && t.where == Where::Eof) {
            m_cache->completeKeys();
            t = {Where::Row, knownRows() - 1};
        } else if (within && t.where == Where::Bof) {
            t = {Where::Row, 0};
        }
        return t;
    });
}

void Recordset::MoveFirst()
{
    move(Action::First, false);
}

void Recordset::MoveLast()
{
    move(Action::Last, false);
}

void Recordset::MoveNext()
{
    move(Action::Next, false);
}

void Recordset::MovePrevious()
{
    move(Action::Previous, false);
}

void Recordset::MoveWithin(Action action)
{
    move(action, true);
}

void Recordset::MovePastEnd()
{
    go(Action::Next, [](const Origin&) { return Target{Where::Eof, -1}; });
}

void Recordset::AddNew()
{
    if (m_events)
        m_events->validate(Action::AddNew);
    m_edits.clear();
    m_cache->forgetSeen();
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
    m_cache->forgetFailure();
    requireCurrent(QStringLiteral("delete"));
    if (m_events)
        m_events->validate(Action::Delete);
    requireCurrent(QStringLiteral("delete"));
    const int row = m_row;
    const Bookmark id = m_cache->keys()[size_t(row)];
    // The row must still be the one this copy shows: a row id that another program's
    // delete freed may since have been given to a row of its own.
    const std::vector<int> fields = seenFields();
    QStringList changed;
    Check check = Check::Gone;
    if (!m_gone) {
        Transaction tx(m_db);
        check = checkRow(id, fields, &changed);
        if (check == Check::Same) {
            Statement st =
                m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoteIdentifier(m_table)));
            st.bind(1, id);
            st.step();
            if (m_db.changes() != 1)
                check = Check::Gone;
            else
                tx.commit();
        }
    }
    if (check == Check::Changed) {
        reread(fields);
        rowChanged(changed, false);
    }
    m_cache->removeKey(row);
    m_deleted = true;
    m_gone = false;
    m_edits.clear();
    m_cache->forgetSeen();
    if (m_events)
        m_events->removedRow(row);
    if (check == Check::Gone)
        rowGone(false);
}

// What one row of the table is called, as the team table says; "row" for any other table.
QString Recordset::rowNoun() const
{
    const TableLayout* layout = layoutOf(m_table);
    return layout ? layout->rowNoun : QStringLiteral("row");
}

void Recordset::rowGone(bool saving)
{
    const QString file = QDir::toNativeSeparators(m_db.path());
    const QString noun = rowNoun();
    if (!saving)
        throw DataError(
            DataErr::RowDeleted,
            QStringLiteral("The row has been deleted from %1 already, by another program: this %2 is "
                           "no longer there.")
                .arg(file, noun));
    throw DataError(
        DataErr::RowDeleted,
        QStringLiteral("The row has been deleted from %1 by another program, so this %2 could not be "
                       "saved. What you typed is still on screen: copy it if you want to keep it, as "
                       "it goes when you move to another %2 or close the window.")
            .arg(file, noun));
}

void Recordset::rowChanged(const QStringList& fields, bool saving)
{
    const QString file = QDir::toNativeSeparators(m_db.path());
    const QString noun = rowNoun();
    throw DataError(
        DataErr::RowChanged,
        [=](const FieldNamer& place) -> QString {
            const QString what = DataError::fieldList(fields, place);
            return saving ? QStringLiteral(
                                "Another program has changed this %1 in %2%3 since it was shown here. "
                                "Nothing was saved. The %1 now shows what the file holds, and what "
                                "you typed is still on screen: save again to keep your changes.")
                                .arg(noun, file, what)
                          : QStringLiteral(
                                "Another program has changed this %1 in %2%3 since it was shown here. "
                                "Nothing was deleted. The %1 now shows what the file holds: delete "
                                "it again if it should still go.")
                                .arg(noun, file, what);
        },
        QString(), fields);
}

// The fields of the current row that this copy has shown, in field order.
std::vector<int> Recordset::seenFields() const
{
    std::vector<int> fields;
    for (int f = 0; f < int(m_fieldNames.size()); ++f) {
        const Block* block = nullptr;
        if (seenCell(f, &block))
            fields.push_back(f);
    }
    return fields;
}

const Recordset::Cell* Recordset::seenCell(int field, const Block** block) const
{
    return m_cache->seenCell(m_row, field, block);
}

// Inside a write transaction: does the file's row still hold, in these fields, the
// bytes this copy read? The values are read the same way as the blocks read them.
Recordset::Check Recordset::checkRow(Bookmark id, const std::vector<int>& fields, QStringList* changed) const
{
    QStringList names;
    for (int f : fields)
        names << m_fieldNames[f];
    Statement st = m_db.prepare(selectSql(m_table, names, u"WHERE rowid = ?1", SelectRowId::First));
    st.bind(1, id);
    if (!st.step())
        return Check::Gone;
    for (size_t k = 0; k < fields.size(); ++k) {
        const Block* block = nullptr;
        const Cell* seen = seenCell(fields[k], &block);
        const auto now = st.bytes(int(k) + 1);
        const bool same =
            seen && (seen->length < 0 ? !now
                                      : now && now->size() == seen->length &&
                                            std::memcmp(now->data(), block->arena.constData() + seen->offset,
                                                        size_t(now->size())) == 0);
        if (!same)
            *changed << m_fieldNames[fields[k]];
    }
    st.reset();
    return changed->isEmpty() ? Check::Same : Check::Changed;
}

bool Recordset::isInFile(Bookmark key) const
{
    QStringList changed;
    return checkRow(key, {}, &changed) != Check::Gone;
}

// After another program's change: the row is read again, and what is read now is
// what the next save is checked against.
void Recordset::reread(const std::vector<int>& fields)
{
    m_cache->invalidateBlock();
    m_cache->forgetSeen();
    for (int f : fields)
        cell(m_row, f);
    if (m_events)
        m_events->changedRow(m_row);
}

void Recordset::FindFirst(const QString& criteria)
{
    const Criterion c = parseCriterion(criteria);
    const int field = requireField(c.field);
    const LikePattern pattern(c.like ? c.pattern : QString());

    if (m_events)
        m_events->validate(Action::Find);
    dropGoneRow();

    Statement st =
        m_db.prepare(selectSql(m_table, {m_fieldNames[field]}, u"ORDER BY rowid", SelectRowId::First));
    // Each value is decoded into one reused buffer: no allocation per row.
    std::vector<QChar> buffer;
    int found = -1;
    while (found < 0 && st.step()) {
        const auto value = st.bytes(1);
        if (!value)
            continue;
        // Most values are ASCII: matched as they are stored, without decoding.
        std::optional<bool> hit = c.like ? pattern.matchesAscii(value->data(), value->size()) : std::nullopt;
        if (!hit) {
            buffer.resize(size_t(value->size()) + 1);
            const QChar* end = decodeValue(buffer.data(), value->data(), value->size());
            const qsizetype n = end - buffer.data();
            hit = c.like ? pattern.matches(buffer.data(), n)
                         : QStringView(buffer.data(), n).compare(c.pattern, Qt::CaseInsensitive) == 0;
        }
        if (*hit)
            found = indexOfKey(st.integer(0)); // a row added by another program since the open is not ours
    }
    st.reset();
    m_noMatch = found < 0;
    if (found >= 0) {
        setPosition(Where::Row, found);
        if (m_events)
            m_events->reposition();
    }
}

int Recordset::fieldIndex(const QString& name) const
{
    return m_cache->fieldIndex(name);
}

int Recordset::requireField(const QString& name) const
{
    const int i = m_cache->fieldIndex(name);
    if (i < 0)
        throw DataError(
            DataErr::FieldNotFound,
            [table = m_table, file = QDir::toNativeSeparators(m_db.path()),
             name](const FieldNamer& place) -> QString {
                return QStringLiteral("The %1 table in %2 has no field called %3.")
                           .arg(table, file, name.toUpper()) +
                       DataError::shownIn(name, place);
            },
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
    if (!hasCurrentRow())
        noCurrentRow(QStringLiteral("read"));
    const Cell* c = m_cache->cell(m_row, f, true, true); // the current row: its block is pinned
    if (!c)
        throw DataError(DataErr::RowDeleted,
                        QStringLiteral("The row has been deleted from %1, perhaps by another "
                                       "program.")
                            .arg(QDir::toNativeSeparators(m_db.path())));
    if (c->length < 0)
        return std::nullopt;
    return m_cache->text(*c);
}

FieldValue Recordset::valueAt(int row, int field) const
{
    if (row < 0 || field < 0 || field >= int(m_fieldNames.size()))
        return std::nullopt;
    m_cache->ensureKeys(row);
    if (row >= knownRows())
        return std::nullopt;
    const Cell* c = cell(row, field);
    if (!c || c->length < 0)
        return std::nullopt;
    return m_cache->text(*c);
}

const Recordset::Cell* Recordset::cell(int row, int field) const
{
    return m_cache->cell(row, field, row == m_row && hasCurrentRow());
}

Bookmark Recordset::getBookmark() const
{
    requireCurrent(QStringLiteral("mark"));
    return m_cache->keys()[m_row];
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
    if (indexOfKey(bookmark) < 0)
        throw DataError(DataErr::BadBookmark, errorText(DataErr::BadBookmark));
    go(Action::Bookmark, [this, bookmark](const Origin&) {
        const int row = indexOfKey(bookmark);
        return row < 0 ? Target{Where::Eof, -1} : Target{Where::Row, row};
    });
}

void Recordset::setAbsolutePosition(int row)
{
    if (row >= 0)
        m_cache->ensureKeys(row);
    if (row < 0 || row >= knownRows())
        throw DataError(DataErr::BadBookmark, errorText(DataErr::BadBookmark));
    // By key, so that a row the save of a pending new row puts before it does not shift it.
    setBookmark(m_cache->keys()[size_t(row)]);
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
    // A save is the user trying again: a read that failed before (a lock since let go)
    // is tried afresh rather than reported from memory.
    m_cache->forgetFailure();
    if (!m_adding)
        requireCurrent(QStringLiteral("save"));
    // Whatever happens, the edits are spent: the bound controls still hold what was typed.
    const auto edits = std::exchange(m_edits, {});
    if (m_adding)
        insertRow(edits);
    else
        writeRow(edits);
}

namespace {

using EditBytes = std::vector<std::optional<QByteArray>>;

EditBytes bytesOf(const std::vector<std::pair<int, FieldValue>>& edits)
{
    EditBytes bytes;
    bytes.reserve(edits.size());
    for (const auto& [field, value] : edits)
        bytes.push_back(value ? std::optional<QByteArray>(value->toUtf8()) : std::nullopt);
    return bytes;
}

} // namespace

RowWrite Recordset::rowWrite(RowWrite::Kind kind, const Edits& edits, const EditBytes& bytes) const
{
    QStringList fields;
    for (const auto& [field, value] : edits)
        fields << m_fieldNames[field];
    RowWrite write(m_db, kind, m_table, fields, m_numberFields);
    // Bound in place: a megabyte comment is not copied again for the statement. The bytes
    // outlive the write.
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k])
            write.bindUtf8(qsizetype(k), *bytes[k]);
        else
            write.bind(qsizetype(k), FieldValue());
    }
    return write;
}

namespace {

// What the window adds to a refusal of what was typed.
[[noreturn]] void refuseOnScreen(const NotAsTypedError& e)
{
    throw DataError(
        e.number(),
        [e](const FieldNamer& place) -> QString {
            return e.naming(place).text() +
                   QStringLiteral(" What you typed is still on screen: type it as %1 to save it.")
                       .arg(e.stored());
        },
        e.field());
}

} // namespace

// Appends the new row in one transaction and makes it the current row.
void Recordset::insertRow(const Edits& edits)
{
    qint64 id;
    {
        const EditBytes bytes = bytesOf(edits);
        Transaction tx(m_db);
        RowWrite write = rowWrite(RowWrite::Kind::Insert, edits, bytes);
        try {
            write.write();
        } catch (const NotAsTypedError& e) {
            refuseOnScreen(e);
        }
        id = write.row();
        tx.commit();
    }
    // In a file whose row ids may be reused, a key of a row that another program
    // deleted can come back for this new row: it then names this row, once.
    bool reused = false;
    const int row = m_cache->insertKey(id, &reused);
    setPosition(Where::Row, row);
    m_lastInsert = row;
    m_lastModified = id;
    if (m_events) {
        if (reused)
            m_events->changedRow(row);
        else
            m_events->insertedRow(row);
    }
}

// Writes the edits into the current row, if the file still holds what this copy showed.
void Recordset::writeRow(const Edits& edits)
{
    const QString table = quoteIdentifier(m_table);
    if (m_gone)
        rowGone(true);
    const qint64 id = m_cache->keys()[size_t(m_row)];
    if (!edits.empty()) {
        // What the file must still hold: every field this copy has shown of the row, and
        // every field it writes (read now if it was never shown).
        for (const auto& [field, value] : edits) {
            const Block* block = nullptr;
            if (!seenCell(field, &block) && !cell(m_row, field)) {
                m_gone = true;
                rowGone(true);
            }
        }
        std::vector<int> fields = seenFields();
        for (const auto& [field, value] : edits)
            if (std::find(fields.begin(), fields.end(), field) == fields.end())
                fields.push_back(field);

        QStringList changed;
        Check check;
        {
            const EditBytes bytes = bytesOf(edits);
            Transaction tx(m_db);
            check = checkRow(id, fields, &changed);
            if (check == Check::Same) {
                RowWrite write = rowWrite(RowWrite::Kind::Update, edits, bytes);
                write.setRow(id);
                bool written = false;
                try {
                    written = write.write();
                } catch (const NotAsTypedError& e) {
                    refuseOnScreen(e);
                }
                if (!written)
                    check = Check::Gone;
                else
                    tx.commit();
            }
        }
        if (check == Check::Gone) {
            m_gone = true;
            m_cache->invalidateBlock();
            m_cache->forgetSeen();
            rowGone(true);
        }
        if (check == Check::Changed) {
            reread(fields);
            rowChanged(changed, true);
        }
        // Keep the cached block in step with the file rather than reading it again.
        m_cache->wroteRow(m_row, edits);
    }
    m_lastModified = id;
    if (m_events)
        m_events->changedRow(m_row);
}

} // namespace tnv::data
