#include "teamfile/FeedUpdate.h"

#include "core/AppError.h"
#include "data/RowWrite.h"
#include "data/TeamDatabase.h"
#include "formats/TeamName.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tnv::teamfile {

bool UpdateReport::changedNothing() const
{
    return added.isEmpty() && moved.isEmpty() && kickOffs.isEmpty() && scores.isEmpty() &&
           postponed.isEmpty() && changed.isEmpty() && adopted.isEmpty() && broughtBack.isEmpty() &&
           upgraded.isEmpty();
}

QString exportUid(const QString& kind, qint64 row, const QString& fileRandom)
{
    // Joined rather than formatted: an export makes one for every row.
    const QLatin1String domain("@tnvclock");
    if (fileRandom.isEmpty())
        return kind + u'-' + QString::number(row) + domain;
    return kind + u'-' + QString::number(row) + u'-' + fileRandom + domain;
}

namespace {

// A feed read from an address is remembered with its answer's validators even when it
// made no row, so that tnvdb refresh asks it again; a value that did not change is not
// written again.
void rememberAddress(data::Database& db, const Feed& feed)
{
    if (!feed.remote)
        return;
    const auto orNull = [](const QString& v) {
        return v.isEmpty() ? data::FieldValue() : data::FieldValue(v);
    };
    data::Statement upsert = db.prepare(QStringLiteral(
        "INSERT INTO TNV_FEEDS (SOURCE, KIND, TEAM, ETAG, LAST_MODIFIED, LAST_READ) VALUES (?1, ?2, ?3, ?4, "
        "?5, "
        "?6) ON CONFLICT (SOURCE) DO UPDATE SET ETAG = excluded.ETAG, LAST_MODIFIED = excluded.LAST_MODIFIED "
        "WHERE ETAG IS NOT excluded.ETAG OR LAST_MODIFIED IS NOT excluded.LAST_MODIFIED"));
    upsert.bind(1, data::FieldValue(feed.source));
    upsert.bind(2, data::FieldValue(feed.kind));
    upsert.bind(3, orNull(feed.team));
    upsert.bind(4, orNull(feed.etag));
    upsert.bind(5, orNull(feed.lastModified));
    upsert.bind(6, data::FieldValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
    upsert.step();
}

using namespace data::fixtureField;

bool isEmpty(const data::FieldValue& v)
{
    return !v || v->trimmed().isEmpty();
}

QString shown(const data::FieldValue& v)
{
    return v.value_or(QString());
}

// What the import last wrote in each field, in field order; nullopt: not known.
using Written = QList<std::optional<data::FieldValue>>;

// What TNV_ORIGINS remembers of one row.
struct Origin
{
    qint64 id = 0;
    qint64 feed = 0;
    qint64 row = 0;
    QString key;
    Written written;
    bool deleted = false;
};

data::FieldValue writtenValue(const Written& written, qsizetype field, bool* known)
{
    *known = field < written.size() && written[field].has_value();
    return *known ? *written[field] : std::nullopt;
}

Written writtenOf(const Row& row)
{
    Written w;
    w.reserve(row.size());
    for (const data::FieldValue& v : row)
        w << v;
    return w;
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as it stands,
// copied a run at a time.
void appendJsonString(QString& out, const QString& text)
{
    out += u'"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u != u'"' && u != u'\\' && u >= 0x20)
            continue;
        out += QStringView(text).sliced(plain, i - plain);
        plain = i + 1;
        if (u == u'"' || u == u'\\')
            out += u'\\', out += QChar(u);
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    out += QStringView(text).sliced(plain);
    out += u'"';
}

// WRITTEN as the file keeps it: a JSON object of the fields, null for Null, its keys in
// the order of their names as a JSON object lists them. Written by hand: one a row, a
// QJsonDocument for each costs more than the row's own INSERT.
QString jsonText(const QStringList& fields, const Written& w)
{
    QList<qsizetype> order;
    for (qsizetype f = 0; f < fields.size() && f < w.size(); ++f)
        if (w[f])
            order << f;
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return fields[a] < fields[b]; });
    QString out;
    out.reserve(128);
    out += u'{';
    for (const qsizetype f : order) {
        if (out.size() > 1)
            out += u',';
        appendJsonString(out, fields[f]);
        out += u':';
        if (*w[f])
            appendJsonString(out, **w[f]);
        else
            out += QLatin1String("null");
    }
    out += u'}';
    return out;
}

Written writtenFrom(const QStringList& fields, const QString& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    Written w;
    for (const QString& f : fields) {
        const auto at = o.find(f);
        if (at == o.end())
            w << std::nullopt;
        else
            w << (at->isNull() ? data::FieldValue() : data::FieldValue(at->toString()));
    }
    return w;
}

// The file's own rows and what is remembered of them, read once.
class TableState
{
public:
    TableState(data::Database& db, const data::TableLayout& layout, const Feed& feed)
        : m_db(db), m_layout(layout)
    {
        m_table = tableIn(db, layout.name);
        m_names = data::spelledAsIn(db.fields(m_table), layout.fields);
        data::Statement rows =
            db.prepare(data::selectSql(m_table, m_names, u"ORDER BY rowid", data::SelectRowId::First));
        while (rows.step()) {
            Row r;
            for (qsizetype c = 0; c < m_names.size(); ++c)
                r << rows.text(int(c) + 1);
            m_order << rows.integer(0);
            m_rows.insert(rows.integer(0), std::move(r));
        }
        // A copy that changes nothing writes nothing: the feed's own row is made when a row
        // is first remembered as its entry.
        m_source = feed;
        data::Statement id = db.prepare(QStringLiteral("SELECT FEED FROM TNV_FEEDS WHERE SOURCE = ?1"));
        id.bind(1, data::FieldValue(feed.source));
        if (id.step()) {
            m_feed = id.integer(0);
            data::Statement same =
                db.prepare(QStringLiteral("UPDATE TNV_FEEDS SET KIND = ?2, TEAM = ?3 WHERE FEED = ?1 AND "
                                          "(KIND IS NOT ?2 OR TEAM IS NOT ?3)"));
            same.bind(1, m_feed);
            same.bind(2, data::FieldValue(feed.kind));
            same.bind(3, feed.team.isEmpty() ? data::FieldValue() : data::FieldValue(feed.team));
            same.step();
        }
        // The copies of one calendar or league list, wherever each was saved: the feeds of
        // the same kind taken for the same club.
        data::Statement feeds = db.prepare(QStringLiteral("SELECT FEED FROM TNV_FEEDS WHERE KIND = ?1 AND "
                                                          "lower(coalesce(TEAM, '')) = lower(?2)"));
        feeds.bind(1, data::FieldValue(feed.kind));
        feeds.bind(2, data::FieldValue(feed.team));
        while (feeds.step())
            m_siblings.insert(feeds.integer(0));
        data::Statement origins = db.prepare(
            QStringLiteral("SELECT o.ORIGIN, o.FEED, o.ROW_ID, o.KEY, o.WRITTEN, o.DELETED, f.KIND FROM "
                           "TNV_ORIGINS o JOIN TNV_FEEDS f ON f.FEED = o.FEED WHERE o.TABLE_NAME = ?1 "
                           "ORDER BY o.ORIGIN"));
        origins.bind(1, data::FieldValue(layout.name));
        while (origins.step()) {
            Origin o;
            o.id = origins.integer(0);
            o.feed = origins.integer(1);
            o.row = origins.integer(2);
            o.key = origins.text(3).value_or(QString());
            o.written = writtenFrom(layout.fields, origins.text(4).value_or(QString()));
            o.deleted = origins.integer(5) != 0 || !m_rows.contains(o.row);
            const qsizetype at = m_origins.size();
            m_origins << o;
            m_byFeedKey.insert(keyIn(o.feed, o.key), at);
            if (!m_byKey.contains(o.key) || (m_siblings.contains(o.feed) && !o.deleted))
                m_byKey.insert(o.key, at);
            if (!o.deleted)
                m_byRow.insert(o.row, at);
        }
        m_random = data::setting(db, QLatin1String(data::UidRandomSetting)).value_or(QString());
    }

    // A key as one feed remembers it; the pair shares the key's text rather than copying it.
    using FeedKey = std::pair<qint64, QString>;
    static FeedKey keyIn(qint64 feed, const QString& key) { return {feed, key}; }

    bool isSibling(qint64 feed) const { return m_siblings.contains(feed); }

    // An entry's key as remembered for this file, or (a UID, a league's key) for another.
    Origin* byKey(const QString& key, bool anyFeed)
    {
        if (key.isEmpty())
            return nullptr;
        auto at = m_byFeedKey.find(keyIn(m_feed, key));
        if (at != m_byFeedKey.end())
            return &m_origins[*at];
        if (anyFeed) {
            auto any = m_byKey.find(key);
            if (any != m_byKey.end() && m_origins[*any].feed >= 0)
                return &m_origins[*any];
        }
        return nullptr;
    }
    Origin* byRow(qint64 row)
    {
        auto at = m_byRow.find(row);
        return at == m_byRow.end() ? nullptr : &m_origins[*at];
    }
    // This file's row named by one of our exports' UIDs, or 0.
    qint64 ownRow(const QString& uid, const QString& kind) const
    {
        static const QRegularExpression own(QStringLiteral("^(fixture|phone)-(\\d+)-([0-9a-f]+)@tnvclock$"));
        const QRegularExpressionMatch m = own.match(uid);
        if (!m.hasMatch() || m.captured(1) != kind || m.captured(3) != m_random)
            return 0;
        const qint64 row = m.captured(2).toLongLong();
        return m_rows.contains(row) ? row : 0;
    }

    // Written through the one row writer, which refuses what a field declared as a number
    // would store otherwise than the file gave it.
    void update(qint64 row, const Row& values)
    {
        if (!m_update)
            m_update.emplace(m_db, data::RowWrite::Kind::Update, m_table, m_names);
        for (qsizetype c = 0; c < m_names.size(); ++c)
            m_update->bind(c, values[c]);
        m_update->setRow(row);
        m_update->write();
        m_rows[row] = values;
    }
    qint64 insert(const Row& values)
    {
        if (!m_insert)
            m_insert.emplace(m_db, data::RowWrite::Kind::Insert, m_table, m_names);
        for (qsizetype c = 0; c < m_names.size(); ++c)
            m_insert->bind(c, values[c]);
        m_insert->write();
        const qint64 row = m_db.lastInsertRowId();
        m_rows.insert(row, values);
        m_order << row;
        return row;
    }
    // Remembers that row is the entry key of this file, as written.
    void ensureFeed()
    {
        if (m_feed >= 0)
            return;
        data::Statement add = m_db.prepare(QStringLiteral(
            "INSERT INTO TNV_FEEDS (SOURCE, KIND, TEAM, LAST_READ, ETAG, LAST_MODIFIED) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)"));
        add.bind(1, data::FieldValue(m_source.source));
        add.bind(2, data::FieldValue(m_source.kind));
        add.bind(3, m_source.team.isEmpty() ? data::FieldValue() : data::FieldValue(m_source.team));
        add.bind(4, data::FieldValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
        add.bind(5, m_source.etag.isEmpty() ? data::FieldValue() : data::FieldValue(m_source.etag));
        add.bind(6, m_source.lastModified.isEmpty() ? data::FieldValue()
                                                    : data::FieldValue(m_source.lastModified));
        add.step();
        m_feed = m_db.lastInsertRowId();
        m_siblings.insert(m_feed);
    }

    void remember(Origin* origin, qint64 row, const QString& key, int sequence, const Written& written)
    {
        ensureFeed();
        const QString columns =
            QStringLiteral("INSERT INTO TNV_ORIGINS (ORIGIN, FEED, TABLE_NAME, ROW_ID, KEY, "
                           "SEQUENCE, WRITTEN, DELETED) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)");
        // A new entry is a plain INSERT: an upsert costs SQLite a statement journal for each.
        const bool known = origin && isSibling(origin->feed);
        std::optional<data::Statement>& save = known ? m_saveOrigin : m_addOrigin;
        if (!save)
            save.emplace(
                m_db.prepare(known ? columns + QStringLiteral(" ON CONFLICT (ORIGIN) DO UPDATE "
                                                              "SET FEED = excluded.FEED, ROW_ID = "
                                                              "excluded.ROW_ID, KEY = excluded.KEY, "
                                                              "SEQUENCE = excluded.SEQUENCE, WRITTEN = "
                                                              "excluded.WRITTEN, DELETED = 0")
                                   : columns));
        // Another entry of this file under the same key (a row re-keyed) gives way.
        if (Origin* clash = byKey(key, false); clash && clash != origin) {
            data::Statement drop = m_db.prepare(QStringLiteral("DELETE FROM TNV_ORIGINS WHERE ORIGIN = ?1"));
            drop.bind(1, clash->id);
            drop.step();
            clash->feed = -1;
        }
        save->bind(1, known ? data::FieldValue(QString::number(origin->id)) : data::FieldValue());
        save->bind(2, m_feed);
        save->bind(3, data::FieldValue(m_layout.name));
        save->bind(4, row);
        save->bind(5, data::FieldValue(key));
        save->bind(6, qint64(sequence));
        save->bind(7, data::FieldValue(jsonText(m_layout.fields, written)));
        save->step();
        save->reset();
        if (!origin || !isSibling(origin->feed)) {
            Origin o;
            o.id = m_db.lastInsertRowId();
            o.feed = m_feed;
            o.row = row;
            o.key = key;
            o.written = written;
            m_origins << o;
            m_byFeedKey.insert(keyIn(m_feed, key), m_origins.size() - 1);
            m_byRow.insert(row, m_origins.size() - 1);
        } else {
            m_byFeedKey.remove(keyIn(origin->feed, origin->key));
            origin->feed = m_feed;
            origin->row = row;
            origin->key = key;
            origin->written = written;
            origin->deleted = false;
            m_byFeedKey.insert(keyIn(m_feed, key), origin - m_origins.data());
            m_byRow.insert(row, origin - m_origins.data());
        }
    }

    qint64 count() const { return countRows(m_db, m_table); }
    void read()
    {
        if (m_feed < 0)
            return;
        data::Statement st =
            m_db.prepare(QStringLiteral("UPDATE TNV_FEEDS SET LAST_READ = ?1 WHERE FEED = ?2"));
        st.bind(1, data::FieldValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
        st.bind(2, m_feed);
        st.step();
    }

    data::Database& m_db;
    const data::TableLayout& m_layout;
    QString m_table;
    QStringList m_names; // as the file spells them
    QHash<qint64, Row> m_rows;
    QList<qint64> m_order;
    qint64 m_feed = -1; // none yet
    Feed m_source;
    QList<Origin> m_origins;
    QHash<FeedKey, qsizetype> m_byFeedKey;
    QHash<QString, qsizetype> m_byKey;
    QSet<qint64> m_siblings;
    QHash<qint64, qsizetype> m_byRow;
    QString m_random;
    std::optional<data::RowWrite> m_update, m_insert;
    std::optional<data::Statement> m_saveOrigin, m_addOrigin;
};

// The season a key names ("2024/25" in a league's "Premier League 2024/25|..."), or "".
QString seasonIn(const QString& key)
{
    static const QRegularExpression season(QStringLiteral("\\b\\d{4}/\\d{2,4}\\b"));
    return key.contains(u'/') ? season.match(key).captured() : QString(); // a UID seldom has one
}

// The season a date is in: 1 July to 30 June, named by its first year.
int seasonOf(const QDate& d)
{
    return d.month() >= 7 ? d.year() : d.year() - 1;
}

// The label of the row a fixture makes (fixtureRow), as label() gives it, without reading
// the date back from the row's text.
QString label(const formats::Fixture& f)
{
    return f.opponent.simplified() + QLatin1String(" on ") + formats::diaryDateText(f.date);
}

QString label(const Row& row)
{
    const std::optional<QDate> d = formats::diaryDate(shown(row[Date]));
    return QStringLiteral("%1 on %2")
        .arg(shown(row[Team]).simplified(), d ? formats::diaryDateText(*d) : shown(row[Date]).simplified());
}

QString score(const Row& row)
{
    return isEmpty(row[For]) && isEmpty(row[Against])
               ? QStringLiteral("none")
               : QStringLiteral("%1-%2").arg(shown(row[For]), shown(row[Against]));
}

// The comments without the postponed mark an import added.
QString withoutMark(const data::FieldValue& comments)
{
    QString text = shown(comments);
    if (text.endsWith(formats::PostponedMark)) {
        text.chop(formats::PostponedMark.size());
        if (text.endsWith(u'\n'))
            text.chop(1);
    }
    return text;
}

bool sameVenue(const data::FieldValue& a, const data::FieldValue& b)
{
    return shown(a).trimmed().compare(shown(b).trimmed(), Qt::CaseInsensitive) == 0;
}

const char* fieldWords(int f)
{
    switch (f) {
    case Date:
        return "the date";
    case Team:
        return "the opponent";
    case Venue:
        return "the venue";
    case For:
    case Against:
        return "the score";
    case Scorer:
        return "the scorers";
    default:
        return "the comments";
    }
}

} // namespace

UpdateReport updateFixtures(data::Database& db, const QList<formats::Fixture>& fixtures, const Feed& feed,
                            bool bringBack)
{
    UpdateReport report;
    TableState state(db, data::fixturesLayout(), feed);
    const QStringList& fields = data::fixturesLayout().fields;
    const bool calendar = feed.kind == QLatin1String("ics");

    // Every entry's key: its own, or for a calendar without UIDs its season, opponent and
    // venue, which a later copy of the same calendar gives again.
    QStringList keys;
    const auto tripleOf = [](const QDate& d, const QString& opponent, const QString& venue) {
        return QStringLiteral("%1|%2|%3")
            .arg(seasonOf(d))
            .arg(formats::teamKey(opponent), venue.trimmed().toUpper());
    };
    for (const formats::Fixture& f : fixtures)
        keys << (f.key.isEmpty() ? QStringLiteral("season|") + tripleOf(f.date, f.opponent, f.venue) : f.key);
    const QSet<QString> keysRead(keys.begin(), keys.end());
    // A league list's seasons ("2024/25"), so that another season's rows are never this one's.
    QSet<QString> seasons;
    for (const QString& k : keys)
        seasons.insert(seasonIn(k));
    // Rows no entry of this file claims: made before they were remembered, or made by an
    // entry of this file that is no longer in it.
    const auto unclaimed = [&](qint64 row) {
        Origin* o = state.byRow(row);
        return !o ||
               (state.isSibling(o->feed) && !keysRead.contains(o->key) && seasons.contains(seasonIn(o->key)));
    };
    QSet<qint64> claimed;
    // The rows an entry may take over, found by what they are matched on, once.
    // A row another kind of file made (the club's calendar and the league's list both give
    // the match) is the same match on the same day against the same opponent at the same
    // venue: this file then remembers it too, rather than doubling it.
    struct
    {
        QHash<QString, QList<qint64>> byDay, bySeason, staleByDay, elsewhereByDay;
    } candidates;
    for (const qint64 r : state.m_order) {
        const bool free = unclaimed(r);
        const Origin* o = state.byRow(r);
        if (!free && (!o || state.isSibling(o->feed)))
            continue;
        const Row& have = state.m_rows[r];
        const std::optional<QDate> d = formats::diaryDate(shown(have[Date]));
        if (!d)
            continue;
        const QString day = d->toString(Qt::ISODate), venue = shown(have[Venue]).trimmed().toUpper();
        const QString dayKey = day + u'|' + formats::teamKey(shown(have[Team])) + u'|' + venue;
        if (!free) {
            candidates.elsewhereByDay[dayKey] << r;
            continue;
        }
        candidates.byDay[dayKey] << r;
        candidates.bySeason[tripleOf(*d, shown(have[Team]), shown(have[Venue]))] << r;
        if (state.byRow(r))
            candidates.staleByDay[day + u'|' + venue] << r;
    }
    // Into a table with no row to take over (a new file, or one this file made whole), every
    // entry found by its key or else added: the keys an adoption looks rows up by are not made.
    const bool mayAdopt = !candidates.byDay.isEmpty() || !candidates.elsewhereByDay.isEmpty();
    QHash<QString, int> triples;
    if (!candidates.bySeason.isEmpty())
        for (const formats::Fixture& f : fixtures)
            ++triples[tripleOf(f.date, f.opponent, f.venue)];

    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const formats::Fixture& f = fixtures[i];
        const QString& key = keys[i];
        Row fresh = fixtureRow(f);
        Origin* origin = state.byKey(key, true);
        qint64 row = 0;
        bool own = false;
        if (origin && (origin->deleted || claimed.contains(origin->row))) {
            if (!origin->deleted) {
                origin = nullptr;
            } else if (!bringBack) {
                report.deleted << label(fresh);
                continue;
            } else {
                const qint64 added = state.insert(fresh);
                state.remember(origin, added, key, f.sequence, writtenOf(fresh));
                claimed.insert(added);
                report.broughtBack << label(fresh);
                continue;
            }
        }
        if (origin)
            row = origin->row;
        if (!row && calendar && (row = state.ownRow(f.key, QStringLiteral("fixture"))) != 0) {
            own = true;
            origin = state.byRow(row);
            if (claimed.contains(row))
                row = 0, origin = nullptr, own = false;
        }
        bool adopted = false, elsewhere = false;
        if (!row && mayAdopt) {
            // Adoption: the same date, opponent and venue; else the only match of the
            // season against that opponent at that venue; else a row of this file whose
            // entry is gone, on the same date and venue.
            const QString triple = tripleOf(f.date, f.opponent, f.venue);
            const QString venue = f.venue.trimmed().toUpper();
            const auto firstFree = [&](const QList<qint64>& rows, int* count) {
                qint64 found = 0;
                for (const qint64 r : rows)
                    if (!claimed.contains(r) && unclaimed(r)) {
                        found = found ? found : r;
                        ++*count;
                    }
                return found;
            };
            int sameDayCount = 0, seasonCount = 0, staleCount = 0;
            const QString day = f.date.toString(Qt::ISODate);
            const qint64 sameDay =
                firstFree(candidates.byDay.value(day + u'|' + formats::teamKey(f.opponent) + u'|' + venue),
                          &sameDayCount);
            const qint64 season = firstFree(candidates.bySeason.value(triple), &seasonCount);
            const qint64 stale = firstFree(candidates.staleByDay.value(day + u'|' + venue), &staleCount);
            row = sameDay                                          ? sameDay
                  : seasonCount == 1 && triples.value(triple) == 1 ? season
                  : staleCount == 1                                ? stale
                                                                   : 0;
            if (row) {
                origin = state.byRow(row);
                adopted = !origin;
            } else {
                for (const qint64 r : candidates.elsewhereByDay.value(
                         day + u'|' + formats::teamKey(f.opponent) + u'|' + venue))
                    if (!claimed.contains(r)) {
                        // What the other file wrote is not this file's to overwrite.
                        row = r, origin = nullptr, adopted = elsewhere = true;
                        break;
                    }
            }
        }
        if (!row) {
            const qint64 added = state.insert(fresh);
            state.remember(nullptr, added, key, f.sequence, writtenOf(fresh));
            claimed.insert(added);
            report.added << label(f);
            if (f.postponed)
                report.postponed << report.added.last();
            continue;
        }
        claimed.insert(row);
        const Row before = state.m_rows[row];
        Row after = before;
        Written written(fields.size());
        QStringList keptHere;
        bool changedHere = false;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            bool known = false;
            const data::FieldValue was = origin ? writtenValue(origin->written, c, &known) : std::nullopt;
            const data::FieldValue& have = before[c];
            const data::FieldValue& now = fresh[c];
            written[c] = now;
            if (have == now)
                continue;
            const bool imported = known && have == was;
            if (c == Date) {
                const std::optional<QDate> haveDate = formats::diaryDate(shown(have));
                const bool sameDay = haveDate && *haveDate == f.date;
                // A postponed match keeps its date until the file gives a new one, and a
                // time not yet fixed leaves the date alone.
                if (f.postponed || (sameDay && !f.kickOff) || (own && !isEmpty(have))) {
                    written[c] = known ? was : data::FieldValue(shown(have));
                    continue;
                }
                if (!imported && known && !isEmpty(have)) {
                    if (now != was)
                        keptHere << QStringLiteral("the date (you typed %1; the file says %2)")
                                        .arg(shown(have).simplified(), shown(now));
                    continue;
                }
                after[c] = now;
                if (sameDay)
                    report.kickOffs << QStringLiteral("%1: kick-off %2")
                                           .arg(label(before), f.kickOff->toString(QStringLiteral("hh:mm")));
                else
                    report.moved << QStringLiteral("%1: from %2 to %3")
                                        .arg(shown(before[Team]).simplified(),
                                             haveDate ? formats::diaryDateText(*haveDate)
                                                      : shown(have).simplified(),
                                             shown(now));
                continue;
            }
            // Comments of the supporter's own: a postponement is added at their end, and
            // taken away again once the match has a date; the rest stays as typed.
            if (c == Comments && !imported && !isEmpty(have)) {
                const bool marked = shown(have).endsWith(formats::PostponedMark);
                if (f.postponed && !marked)
                    after[c] = shown(have) + u'\n' + formats::PostponedMark;
                else if (!f.postponed && marked)
                    after[c] = withoutMark(have);
                if (after[c] != have || withoutMark(now) == withoutMark(was) || withoutMark(now).isEmpty())
                    continue;
            }
            // Adopted: the opponent and the venue matched as they stand.
            if (adopted && ((c == Team && formats::sameTeam(shown(have), shown(now))) ||
                            (c == Venue && sameVenue(have, now))))
                continue;
            if (imported || isEmpty(have)) {
                if (isEmpty(now) && !imported)
                    continue;
                after[c] = now;
                changedHere = true;
                continue;
            }
            if (!known && isEmpty(now))
                continue;
            if (!known || now != was) {
                const QString words = QString::fromLatin1(fieldWords(int(c)));
                const QString entry =
                    c == For || c == Against
                        ? QStringLiteral("the score (you typed %1; the file says %2)")
                              .arg(score(before), score(fresh))
                        : QStringLiteral("%1 (the file says %2)").arg(words, shown(now).simplified());
                if (!keptHere.contains(entry))
                    keptHere << entry;
            }
        }
        // What another file wrote was not typed by the supporter: it is kept without a word.
        const bool keptSome = !keptHere.isEmpty() && !own && !elsewhere;
        if (keptSome)
            report.kept << QStringLiteral("%1: %2").arg(label(before), keptHere.join(QStringLiteral(", ")));
        if (after != before) {
            state.update(row, after);
            if (score(after) != score(before) && !isEmpty(after[For]))
                report.scores << QStringLiteral("%1: %2").arg(label(after), score(after));
            else if (after[Scorer] != before[Scorer] && !isEmpty(after[Scorer]))
                report.scores
                    << QStringLiteral("%1: scorers %2").arg(label(after), shown(after[Scorer]).simplified());
            if (f.postponed && after[Comments] != before[Comments])
                report.postponed << label(after);
            else if (changedHere && after[Team] != before[Team])
                report.changed
                    << QStringLiteral("%1: the opponent, now %2").arg(label(before), shown(after[Team]));
            else if (changedHere &&
                     (after[Venue] != before[Venue] ||
                      withoutMark(after[Comments]) != withoutMark(before[Comments])) &&
                     score(after) == score(before) && after[Scorer] == before[Scorer])
                report.changed << QStringLiteral("%1: the venue or the comments").arg(label(after));
        } else if (!keptSome) {
            ++report.unchanged;
        }
        if (adopted)
            report.adopted << label(after);
        if (!own &&
            (!origin || origin->key != key || origin->written != written || origin->feed != state.m_feed))
            state.remember(origin && state.isSibling(origin->feed) ? origin : nullptr, row, key, f.sequence,
                           written);
    }
    // What this file made before and no longer holds.
    for (const Origin& o : state.m_origins)
        if (state.isSibling(o.feed) && seasons.contains(seasonIn(o.key)) && !o.deleted &&
            !keysRead.contains(o.key) && state.m_rows.contains(o.row) && !claimed.contains(o.row))
            report.gone << label(state.m_rows[o.row]);
    rememberAddress(db, feed);
    if (!report.changedNothing())
        state.read();
    report.total = state.count();
    return report;
}

UpdateReport updatePhones(data::Database& db, const QList<formats::Contact>& contacts, const Feed& feed,
                          bool bringBack)
{
    UpdateReport report;
    TableState state(db, data::phonesLayout(), feed);
    const QStringList& fields = data::phonesLayout().fields;
    const auto same = [](const Row& r) -> QString {
        return shown(r[0]).simplified().toCaseFolded() + u'|' + shown(r[1]).simplified();
    };
    QSet<QString> there;
    for (const Row& r : std::as_const(state.m_rows))
        there.insert(same(r));
    const auto labelOf = [](const Row& r) {
        return isEmpty(r[0]) ? shown(r[1]).simplified() : shown(r[0]).simplified();
    };
    QSet<qint64> claimed;
    for (const formats::Contact& c : contacts) {
        const Row fresh = phoneRow(c);
        Origin* origin = state.byKey(c.uid, true);
        qint64 row = 0;
        bool own = false;
        if (origin && origin->deleted) {
            if (!bringBack) {
                report.deleted << labelOf(fresh);
                continue;
            }
            const qint64 added = state.insert(fresh);
            state.remember(origin, added, c.uid, 0, writtenOf(fresh));
            report.broughtBack << labelOf(fresh);
            continue;
        }
        if (origin && !claimed.contains(origin->row))
            row = origin->row;
        if (!row && !c.uid.isEmpty() && (row = state.ownRow(c.uid, QStringLiteral("phone"))) != 0) {
            own = true;
            origin = state.byRow(row);
        }
        if (!row) {
            if (there.contains(same(fresh))) {
                ++report.unchanged;
                continue;
            }
            const qint64 added = state.insert(fresh);
            there.insert(same(fresh));
            if (!c.uid.isEmpty())
                state.remember(nullptr, added, c.uid, 0, writtenOf(fresh));
            report.added << labelOf(fresh);
            continue;
        }
        claimed.insert(row);
        const Row before = state.m_rows[row];
        Row after = before;
        QStringList keptHere;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            bool known = false;
            const data::FieldValue was = origin ? writtenValue(origin->written, f, &known) : std::nullopt;
            if (before[f] == fresh[f])
                continue;
            // A card of our own export that comes back carries what the phone holds now.
            if (own || (known && before[f] == was) || isEmpty(before[f]))
                after[f] = fresh[f];
            else if (!known || fresh[f] != was)
                keptHere
                    << QStringLiteral("the %1 (the card says %2)").arg(fields[f].toLower(), shown(fresh[f]));
        }
        if (!keptHere.isEmpty())
            report.kept << QStringLiteral("%1: %2").arg(labelOf(before), keptHere.join(QStringLiteral(", ")));
        if (after != before) {
            state.update(row, after);
            report.changed << labelOf(after);
        } else {
            ++report.unchanged;
        }
        if (!own && (!origin || origin->written != writtenOf(fresh) || origin->feed != state.m_feed))
            state.remember(origin && state.isSibling(origin->feed) ? origin : nullptr, row, c.uid, 0,
                           writtenOf(fresh));
    }
    rememberAddress(db, feed);
    if (!report.changedNothing())
        state.read();
    report.total = state.count();
    return report;
}

namespace {

template <typename Items, typename Update>
UpdateReport updateIn(const QString& path, const Items& items, const Feed& feed, bool bringBack,
                      Update update)
{
    data::Database db = openForAdding(path);
    data::Transaction transaction(db);
    const QStringList upgraded = data::bringUpToDate(db);
    UpdateReport report = update(db, items, feed, bringBack);
    report.upgraded = upgraded;
    transaction.commit();
    return report;
}

} // namespace

UpdateReport updateFixturesIn(const QString& path, const QList<formats::Fixture>& fixtures, const Feed& feed,
                              bool bringBack)
{
    return updateIn(path, fixtures, feed, bringBack, updateFixtures);
}

UpdateReport updatePhonesIn(const QString& path, const QList<formats::Contact>& contacts, const Feed& feed,
                            bool bringBack)
{
    return updateIn(path, contacts, feed, bringBack, updatePhones);
}

} // namespace tnv::teamfile
