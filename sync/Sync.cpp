/*
 * Brings a diary file into step with a CalDAV calendar and a CardDAV address book. synchronise
 * first updates the file's layout, then sends the fixtures one way, the diary winning over the
 * server, and exchanges the phone entries both ways. Both runs check the collection, look for
 * changes if its sync-token or ctag moved, and compare each object with the form last noted as
 * sent. A write to the server comes before the short transaction that notes it, so a stopped run
 * can be taken up again. At the end the collection's new state is remembered.
 */
#include "sync/Sync.h"

#include "data/Database.h"
#include "data/TeamDatabase.h"
#include "formats/Calendar.h"
#include "formats/VCard.h"
#include "net/WebDav.h"
#include "teamfile/FeedUpdate.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <utility>

namespace tnv::sync {

namespace {

using data::Database;
using data::Statement;
using data::Transaction;

// These words are stored in the kind columns; with another spelling the rows of files already
// synchronised would no longer be found.
const QString Calendar = QStringLiteral("calendar");
const QString Contacts = QStringLiteral("contacts");

// The sync's own tables, beside the team tables: the collections with their addresses and
// the server's last sync-token and ctag; each item as last sent or received; the UIDs of
// items deleted on either side, so that none comes back by itself.
void makeTables(Database& db)
{
    // Harmless when repeated, so each function that may write the first row calls it, and a file
    // that is just read gets no tables.
    db.exec("CREATE TABLE IF NOT EXISTS TNV_SYNC_COLLECTIONS (kind TEXT PRIMARY KEY, address TEXT NOT NULL, "
            "user TEXT, token TEXT, ctag TEXT)");
    // An item is known by its path on the server within its kind. The row is NULL while no diary
    // row belongs to it.
    db.exec("CREATE TABLE IF NOT EXISTS TNV_SYNC_ITEMS (kind TEXT NOT NULL, href TEXT NOT NULL, etag TEXT, "
            "uid TEXT NOT NULL, row INTEGER, sent BLOB, PRIMARY KEY (kind, href))");
    db.exec("CREATE TABLE IF NOT EXISTS TNV_SYNC_DELETED (kind TEXT NOT NULL, uid TEXT NOT NULL, "
            "PRIMARY KEY (kind, uid))");
}

// One table stands for all three, since makeTables creates them together. The loaders ask this
// first, because preparing a query on a missing table would fail, also in a file opened to read.
bool hasTables(const Database& db)
{
    return db.findTable(QStringLiteral("TNV_SYNC_ITEMS")).has_value();
}

// One object on the server as last known. An empty href marks an item that was not found, as
// QHash::value returns a default one. An empty etag or sent makes the next pass send the object
// again.
struct Item
{
    QString href;
    QByteArray etag;
    QString uid;
    qint64 row = 0; // 0: no row (yet)
    // For fixtures the calendar object without its DTSTAMP, for phone entries the card as cardOf
    // writes it; the two are compared with the same form built afresh.
    QByteArray sent;
};

struct Collection
{
    QString address, user, token, ctag;
    // True when the file holds a row for this collection, whether or not the server gave it a
    // token or a ctag.
    bool known = false;
};

// Returns a collection with known false and empty texts for a file not synchronised yet, so
// callers need no case of their own for it.
Collection loadCollection(const Database& db, const QString& kind)
{
    Collection c;
    if (!hasTables(db))
        return c;
    Statement s = db.prepare(
        QStringLiteral("SELECT address, user, token, ctag FROM TNV_SYNC_COLLECTIONS WHERE kind = ?"));
    s.bind(1, FieldValue(kind));
    if (s.step()) {
        c.known = true;
        c.address = s.text(0).value_or(QString());
        c.user = s.text(1).value_or(QString());
        c.token = s.text(2).value_or(QString());
        c.ctag = s.text(3).value_or(QString());
    }
    return c;
}

// Inserts the row or, if the kind is there already, overwrites its fields, so the caller has to
// pass the whole collection and not just what changed.
void saveCollection(Database& db, const QString& kind, const Collection& c)
{
    makeTables(db);
    Statement s = db.prepare(QStringLiteral(
        "INSERT INTO TNV_SYNC_COLLECTIONS (kind, address, user, token, ctag) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (kind) DO UPDATE SET address = excluded.address, user = excluded.user, "
        "token = excluded.token, ctag = excluded.ctag"));
    s.bind(1, FieldValue(kind));
    s.bind(2, FieldValue(c.address));
    // Empty texts are stored as NULL, and loadCollection turns NULL back into an empty text, so
    // the two forms mean the same.
    s.bind(3, c.user.isEmpty() ? FieldValue() : FieldValue(c.user));
    s.bind(4, c.token.isEmpty() ? FieldValue() : FieldValue(c.token));
    s.bind(5, c.ctag.isEmpty() ? FieldValue() : FieldValue(c.ctag));
    s.step();
}

// Keyed by path, the name under which the server reports its changes.
QHash<QString, Item> loadItems(const Database& db, const QString& kind)
{
    QHash<QString, Item> items;
    if (!hasTables(db))
        return items;
    Statement s =
        db.prepare(QStringLiteral("SELECT href, etag, uid, row, sent FROM TNV_SYNC_ITEMS WHERE kind = ?"));
    s.bind(1, FieldValue(kind));
    while (s.step()) {
        Item i;
        i.href = s.text(0).value_or(QString());
        i.etag = s.text(1).value_or(QString()).toUtf8();
        i.uid = s.text(2).value_or(QString());
        // NULL becomes 0, the mark for no row; saveItem turns it back.
        i.row = s.type(3) == Statement::Type::Null ? 0 : s.integer(3);
        if (const auto b = s.bytes(4))
            i.sent = b->toByteArray();
        items.insert(i.href, i);
    }
    return items;
}

// Replaces the whole row for this path, so a field left empty in the item is lost in the file too.
void saveItem(Database& db, const QString& kind, const Item& i)
{
    makeTables(db);
    Statement s = db.prepare(QStringLiteral("INSERT OR REPLACE INTO TNV_SYNC_ITEMS (kind, href, etag, uid, "
                                            "row, sent) VALUES (?, ?, ?, ?, ?, ?)"));
    s.bind(1, FieldValue(kind));
    s.bind(2, FieldValue(i.href));
    s.bind(3, i.etag.isEmpty() ? FieldValue() : FieldValue(QString::fromUtf8(i.etag)));
    s.bind(4, FieldValue(i.uid));
    if (i.row > 0)
        s.bind(5, i.row);
    else
        s.bind(5, FieldValue());
    s.bindBlob(6, i.sent);
    s.step();
}

// Does not create the tables: an item to drop was loaded or saved before, so they exist.
void dropItem(Database& db, const QString& kind, const QString& href)
{
    Statement s = db.prepare(QStringLiteral("DELETE FROM TNV_SYNC_ITEMS WHERE kind = ? AND href = ?"));
    s.bind(1, FieldValue(kind));
    s.bind(2, FieldValue(href));
    s.step();
}

// Remembering the same UID twice is no error; the second insert is ignored.
void rememberDeleted(Database& db, const QString& kind, const QString& uid)
{
    makeTables(db);
    Statement s =
        db.prepare(QStringLiteral("INSERT OR IGNORE INTO TNV_SYNC_DELETED (kind, uid) VALUES (?, ?)"));
    s.bind(1, FieldValue(kind));
    s.bind(2, FieldValue(uid));
    s.step();
}

QSet<QString> deletedUids(const Database& db, const QString& kind)
{
    QSet<QString> uids;
    if (!hasTables(db))
        return uids;
    Statement s = db.prepare(QStringLiteral("SELECT uid FROM TNV_SYNC_DELETED WHERE kind = ?"));
    s.bind(1, FieldValue(kind));
    while (s.step())
        uids.insert(s.text(0).value_or(QString()));
    return uids;
}

// Lines of an iCalendar or vCard object, unfolded.
QList<QByteArray> unfolded(const QByteArray& bytes)
{
    QByteArray text = bytes;
    // A line break followed by a space or a tab continues the line before, so "SUM", break, space,
    // "MARY" becomes "SUMMARY". The forms with a carriage return go first; otherwise it would be
    // left in the middle of the joined line.
    text.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
    return lines;
}

// Gives the first UID, or an empty text if there is none. The name is compared without its
// parameters and in any case, so "uid;X=1:abc" gives "abc".
QString uidOf(const QByteArray& object)
{
    for (const QByteArray& line : unfolded(object)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).split(';').first().trimmed().toUpper() == "UID")
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

// What tells a change: the object without its DTSTAMP, which every export stamps anew.
QByteArray withoutStamp(const QByteArray& object)
{
    // The result is for comparing and is not sent. The empty piece after the last line break adds
    // one more newline, which does no harm as both sides of the comparison are made here.
    QByteArray out;
    for (const QByteArray& line : object.split('\n'))
        if (!line.startsWith("DTSTAMP"))
            out += line + '\n';
    return out;
}

// The resource for an item, in the collection: its UID made safe for a path.
QString hrefFor(const QUrl& collection, const QString& uid, const char* suffix)
{
    // Without the closing slash the file name would be glued to the collection's last path
    // segment.
    QString path = collection.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QString::fromUtf8(QUrl::toPercentEncoding(uid, "@")) + QLatin1String(suffix);
}

// Just the path is replaced; scheme, host and port stay those of the collection, whatever form of
// address the server used in its answers.
QUrl urlOf(const QUrl& collection, const QString& href)
{
    QUrl url = collection;
    url.setPath(href, QUrl::TolerantMode);
    return url;
}

// The path with its closing slash, so that the collection's own entry can be recognised in the
// server's lists.
QString collectionPath(const QUrl& url)
{
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The collection's state on the server; throws when there is none, or it is of another kind.
net::Multistatus checkCollection(net::Client& client, const QUrl& url, net::Collection kind)
{
    // Depth 0 asks about the collection alone, not its members.
    const net::Response r = net::propfind(client, url, 0, net::collectionPropfind());
    const QString what =
        kind == net::Collection::Calendar ? QStringLiteral("calendar") : QStringLiteral("address book");
    if (r.status == 404)
        throw net::NetError(
            net::Failure::NotFound,
            QStringLiteral("There is no %1 at %2: make it in the server's own pages, then give "
                           "its address.")
                .arg(what, net::shown(url)));
    // A PROPFIND that worked answers 207 Multi-Status; a plain 200 would carry no properties to
    // read.
    if (r.status != 207)
        net::failFor(r);
    net::Multistatus m = net::readMultistatus(r.body);
    if (!m.problem.isEmpty())
        throw net::NetError(net::Failure::ServerError,
                            QStringLiteral("%1: %2.").arg(net::shown(url), m.problem));
    if (!m.collection)
        throw net::NetError(
            net::Failure::NotFound,
            QStringLiteral("%1 is not a %2 (a CalDAV calendar or CardDAV address book): check the "
                           "address.")
                .arg(net::shown(url), what));
    return m;
}

// Every member's ETag, by its path.
QHash<QString, QByteArray> listEtags(net::Client& client, const QUrl& url)
{
    // Depth 1 lists the collection and its direct members.
    const net::Response r = net::propfind(client, url, 1, net::etagPropfind());
    if (r.status != 207)
        net::failFor(r);
    const net::Multistatus m = net::readMultistatus(r.body);
    if (!m.problem.isEmpty())
        throw net::NetError(net::Failure::ServerError,
                            QStringLiteral("%1: %2.").arg(net::shown(url), m.problem));
    QHash<QString, QByteArray> etags;
    const QString self = collectionPath(url);
    for (const net::DavItem& i : m.items) {
        // A server may give a full URL or a bare path; both are reduced to the path, which is the
        // key of the item tables.
        QString href = QUrl(i.href).path();
        // The collection lists itself as well, with or without a closing slash, and is no member.
        // Entries without a good status or an ETag are passed over, as nothing could be compared.
        if (href == self || href + QLatin1Char('/') == self || i.status != 200 || i.etag.isEmpty())
            continue;
        etags.insert(href, i.etag);
    }
    return etags;
}

// What changed on the server since token: the members changed or new (with their ETag)
// and those gone. Asked with a sync-collection report; a server without one, or that no
// longer knows the token, is listed whole and compared with what was last seen.
struct Changes
{
    // Keyed by path. The ETag can be empty when the server's report gave none.
    QHash<QString, QByteArray> changed;
    QSet<QString> gone;
};

Changes serverChanges(net::Client& client, const QUrl& url, const QString& token,
                      const QHash<QString, Item>& items)
{
    Changes ch;
    const QString self = collectionPath(url);
    // Without a token, as on the first run, there is nothing to ask from and the whole listing
    // below is used.
    if (!token.isEmpty()) {
        const net::Response r = net::report(client, url, net::syncCollection(token));
        const net::Multistatus m = r.status == 207 ? net::readMultistatus(r.body) : net::Multistatus{};
        // Any other answer is not an error here but leads on to the listing.
        if (r.status == 207 && m.problem.isEmpty()) {
            for (const net::DavItem& i : m.items) {
                const QString href = QUrl(i.href).path();
                if (href == self || href + QLatin1Char('/') == self)
                    continue;
                if (i.status == 404 || i.status == 410) {
                    // Members that came and went without being seen here are of no interest.
                    if (items.contains(href))
                        ch.gone.insert(href);
                } else if (items.value(href).etag != i.etag || i.etag.isEmpty()) {
                    // The report can include our own writes; their ETag equals the noted one, so
                    // they are not taken for changes. A member without an ETag counts as changed,
                    // since nothing proves the contrary.
                    ch.changed.insert(href, i.etag);
                }
            }
            return ch;
        }
    }
    const QHash<QString, QByteArray> onServer = listEtags(client, url);
    // An unknown path gives an empty ETag, which differs from any listed one, so new members are
    // caught by the same comparison.
    for (auto it = onServer.begin(); it != onServer.end(); ++it)
        if (items.value(it.key()).etag != it.value())
            ch.changed.insert(it.key(), it.value());
    for (const Item& i : items)
        if (!onServer.contains(i.href))
            ch.gone.insert(i.href);
    return ch;
}

// Returns an empty ETag instead of failing. An item saved with an empty one is sent again by the
// next run, so a missing answer costs a PUT and not the synchronisation.
QByteArray etagOf(net::Client& client, const QUrl& url)
{
    const net::Response r = net::propfind(client, url, 0, net::etagPropfind());
    if (r.status != 207)
        return {};
    const net::Multistatus m = net::readMultistatus(r.body);
    return m.items.isEmpty() ? QByteArray() : m.items.first().etag;
}

// A PUT that must land: a new one (If-None-Match: *) or a change of etag. An item the
// server already holds (a run stopped after its PUT) or changed since is put over its
// current ETag. Returns the new ETag.
QByteArray putItem(net::Client& client, const QUrl& url, const QByteArray& body, const QByteArray& type,
                   QByteArray etag, int& writes, bool* overwrote = nullptr)
{
    // Counts requests, so a refused PUT and its repeat count as two.
    ++writes;
    net::Response r = net::put(client, url, body, type, etag);
    // 412 means that the condition on the ETag did not hold. The PUT is repeated once with the
    // current one; a second refusal ends as a failure.
    if (r.status == 412) {
        etag = etagOf(client, url);
        if (overwrote)
            *overwrote = true;
        ++writes;
        r = net::put(client, url, body, type, etag);
    }
    if (!r.ok())
        net::failFor(r);
    QByteArray now = r.header("ETag");
    // A server may leave the ETag out of its answer to a PUT; then it is asked for.
    return now.isEmpty() ? etagOf(client, url) : now;
}

// Deletion wins over a change on the server: after a 412 it is repeated without a condition. A
// resource already gone, 404 or 410, counts as deleted.
void deleteItem(net::Client& client, const QUrl& url, const QByteArray& etag, int& writes)
{
    ++writes;
    net::Response r = net::remove(client, url, etag);
    if (r.status == 412) {
        ++writes;
        r = net::remove(client, url, {});
    }
    if (!r.ok() && r.status != 404 && r.status != 410)
        net::failFor(r);
}

// An item whose row is gone here: deleted on the server, then forgotten, and its UID
// remembered so that it never comes back by itself.
void deleteOnServer(Database& db, net::Client& client, const QUrl& url, const QString& kind, const Item& i,
                    int& writes)
{
    // The server comes first. If this fails, the item is still in the file and the next run tries
    // again; if the run stops after it, that next try meets a 404 and goes on.
    deleteItem(client, urlOf(url, i.href), i.etag, writes);
    // Both notes go in together, so no item is forgotten without its UID being remembered.
    Transaction t(db);
    dropItem(db, kind, i.href);
    rememberDeleted(db, kind, i.uid);
    t.commit();
}

void rememberToken(Database& db, net::Client& client, const QUrl& url, net::Collection kind,
                   const QString& which, Collection c)
{
    // Asked again after the writes, because they moved the server's token and ctag; with the old
    // ones the next run would look for changes that were its own.
    const net::Multistatus m = checkCollection(client, url, kind);
    if (c.known && m.syncToken == c.token && m.ctag == c.ctag)
        return;
    c.token = m.syncToken;
    c.ctag = m.ctag;
    Transaction t(db);
    saveCollection(db, which, c);
    t.commit();
}

// ---- fixtures: the diary is their source

void syncCalendar(const QString& path, Database& db, net::Client& client, const QUrl& url,
                  const QString& user, const QString& team, Outcome& out)
{
    // Throws before anything is written when the address is no calendar.
    const net::Multistatus m = checkCollection(client, url, net::Collection::Calendar);
    Collection c = loadCollection(db, Calendar);
    c.address = url.toString();
    c.user = user;
    QHash<QString, Item> items = loadItems(db, Calendar);
    // True on the first run, when either mark differs, and on each run with a server that gives
    // neither token nor ctag, as nothing then shows that it stood still.
    const bool serverMoved =
        !c.known || (m.syncToken.isEmpty() && m.ctag.isEmpty()) || m.syncToken != c.token || m.ctag != c.ctag;
    Changes onServer;
    if (serverMoved) {
        onServer = serverChanges(client, url, c.token, items);
        for (Item& i : items) {
            if (onServer.gone.contains(i.href)) {
                out.report << QStringLiteral("Fixture event %1 was deleted on the server; it is put back.")
                                  .arg(i.uid);
                // The resource no longer exists, so a PUT tied to its old ETag would be refused;
                // without one it goes out as new. Clearing sent makes the comparison below see a
                // difference.
                i.etag.clear();
                i.sent.clear();
            } else if (onServer.changed.contains(i.href)) {
                out.report << QStringLiteral(
                                  "Fixture event %1 was changed on the server; the diary's is put back.")
                                  .arg(i.uid);
                // With the server's current ETag the PUT replaces the foreign change at the first
                // try.
                i.etag = onServer.changed.value(i.href);
                i.sent.clear();
            }
        }
    }

    // Each event as export --ics writes it (its UID, SEQUENCE and time zone), in a calendar
    // of its own; what was sent is compared without DTSTAMP, which every writing stamps anew.
    const formats::CalendarWriter writer(team, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
    // Gathered in full before the first PUT, so the reading of the file by its path is over when
    // the transactions below write to it through db.
    QList<std::pair<formats::Fixture, formats::EventStamp>> fixtures;
    teamfile::forEachDiaryFixture(path, [&](const formats::Fixture& f, const formats::EventStamp& stamp) {
        fixtures.append({f, stamp});
    });
    QSet<qint64> rows;
    int sent = 0, removed = 0;
    for (const auto& [f, stamp] : std::as_const(fixtures)) {
        // A fixture that gives no event is left out of rows, so an event sent for it earlier is
        // deleted further down.
        const std::optional<QByteArray> event = writer.event(f, stamp);
        if (!event)
            continue;
        rows.insert(f.id);
        const QByteArray body = writer.begin() + *event + writer.end();
        const QString uid = stamp.uid;
        const QString href = hrefFor(url, uid, ".ics");
        Item item = items.value(href);
        const QByteArray key = withoutStamp(body);
        // An unchanged fixture costs no request. An empty ETag forces a PUT even for equal
        // content, since without it the next change could not be made conditional.
        if (!item.href.isEmpty() && item.sent == key && !item.etag.isEmpty())
            continue;
        if (item.href.isEmpty() && onServer.changed.contains(href))
            item.etag = onServer.changed.value(href); // put by a run that stopped before it noted it
        item.href = href;
        item.uid = uid;
        item.row = f.id;
        item.etag =
            putItem(client, urlOf(url, href), body, "text/calendar; charset=utf-8", item.etag, out.writes);
        item.sent = key;
        // One transaction for each event, after its PUT: a run that stops loses the note of one
        // event at most, and those before it stay noted.
        Transaction t(db);
        if (!c.known) {
            // Saved together with the first item and still without a token, so that a run stopped
            // from here on is followed by a full listing.
            saveCollection(db, Calendar, c);
            c.known = true;
        }
        saveItem(db, Calendar, item);
        t.commit();
        items.insert(href, item);
        ++sent;
    }
    // Items whose fixture is no longer in the diary, or gives no event now. One without a row is
    // among them, since 0 is not in rows.
    for (const Item& i : std::as_const(items)) {
        if (rows.contains(i.row))
            continue;
        deleteOnServer(db, client, url, Calendar, i, out.writes);
        ++removed;
    }
    // Reached when no event was sent; the calendar's address and user are remembered all the same.
    if (!c.known) {
        Transaction t(db);
        saveCollection(db, Calendar, c);
        t.commit();
        c.known = true;
    }
    // When nothing moved on either side, the check at the top was the only request.
    if (sent > 0 || removed > 0 || serverMoved)
        rememberToken(db, client, url, net::Collection::Calendar, Calendar, loadCollection(db, Calendar));
    out.report
        << QStringLiteral("Calendar %1: %2 sent, %3 deleted.").arg(net::shown(url)).arg(sent).arg(removed);
}

// ---- phone entries: both ways

struct Entry
{
    // The rowid in the phone table, which ties an entry to its item.
    qint64 row = 0;
    formats::Contact contact;
};

// The phone list, each entry with the UID export --vcard gives it.
QList<Entry> readEntries(const Database& db)
{
    const QString table = db.findTable(data::phonesLayout().name).value_or(data::phonesLayout().name);
    // A file may lack the origins table; the query then leaves out the kept key and the UID is
    // made from the row.
    const bool own = db.findTable(QLatin1String(data::OriginsTable)).has_value();
    const QString random = data::setting(db, QLatin1String(data::UidRandomSetting)).value_or(QString());
    // Of several kept keys the one with the lowest ORIGIN is taken, so the choice does not vary
    // between runs. The %@ in the pattern is no marker for arg, which looks for a percent sign
    // with a number.
    Statement s = db.prepare(
        own ? QStringLiteral(
                  "SELECT p.rowid, p.NAME, p.NUMBER, p.CONTACT, (SELECT o.KEY FROM TNV_ORIGINS o WHERE "
                  "o.TABLE_NAME = 'PHONES' AND o.ROW_ID = p.rowid AND o.DELETED = 0 AND o.KEY LIKE "
                  "'phone-%@tnvclock' ORDER BY o.ORIGIN LIMIT 1) FROM %1 p ORDER BY p.rowid")
                  .arg(data::quoteIdentifier(table))
            : QStringLiteral("SELECT p.rowid, p.NAME, p.NUMBER, p.CONTACT FROM %1 p ORDER BY p.rowid")
                  .arg(data::quoteIdentifier(table)));
    QList<Entry> entries;
    while (s.step()) {
        Entry e{s.integer(0), {s.text(1), s.text(2), s.text(3), {}}};
        const QString kept = own ? s.text(4).value_or(QString()) : QString();
        e.contact.uid = !kept.isEmpty() ? kept : teamfile::exportUid(QStringLiteral("phone"), e.row, random);
        entries << e;
    }
    return entries;
}

// The same entry, whatever UID each side gives it.
bool sameEntry(const formats::Contact& a, const formats::Contact& b)
{
    // An absent field and an empty one are different here, as they are for std::optional.
    return a.name == b.name && a.number == b.number && a.note == b.note;
}

// Quoted for use inside the SQL text, because a table name cannot be bound as a parameter.
QString phonesTable(const Database& db)
{
    return data::quoteIdentifier(db.findTable(data::phonesLayout().name).value_or(data::phonesLayout().name));
}

// The card of an entry, under the UID the server knows it by.
QByteArray cardOf(formats::Contact contact, const QString& uid)
{
    // The contact is a copy, so the entry keeps its own UID. This form is also what gets stored as
    // sent, not the server's bytes, so a server that lays out cards differently does not look like
    // a change.
    contact.uid = uid;
    return formats::writeVCards({contact});
}

QString shownContact(const formats::Contact& c)
{
    // Absent and empty fields are skipped, so a name and a number without a note give "Keeper,
    // 0123". The text goes into reports and into merged notes.
    QStringList parts;
    for (const auto* v : {&c.name, &c.number, &c.note})
        if (*v && !(*v)->isEmpty())
            parts << **v;
    return parts.join(QStringLiteral(", "));
}

// Absent fields are bound as they are. The new rowid must be read before another insert on this
// connection.
qint64 insertEntry(Database& db, const formats::Contact& c)
{
    Statement s = db.prepare(
        QStringLiteral("INSERT INTO %1 (NAME, NUMBER, CONTACT) VALUES (?, ?, ?)").arg(phonesTable(db)));
    s.bind(1, c.name);
    s.bind(2, c.number);
    s.bind(3, c.note);
    s.step();
    return db.lastInsertRowId();
}

// Overwrites all three fields, so an absent one clears what the row held.
void updateEntry(Database& db, qint64 row, const formats::Contact& c)
{
    Statement s = db.prepare(QStringLiteral("UPDATE %1 SET NAME = ?, NUMBER = ?, CONTACT = ? WHERE rowid = ?")
                                 .arg(phonesTable(db)));
    s.bind(1, c.name);
    s.bind(2, c.number);
    s.bind(3, c.note);
    s.bind(4, row);
    s.step();
}

void deleteEntry(Database& db, qint64 row)
{
    Statement s = db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(phonesTable(db)));
    s.bind(1, row);
    s.step();
}

bool fits(const formats::Contact& c)
{
    // Counts UTF-16 units; a field of exactly the limit still fits.
    for (const auto* v : {&c.name, &c.number, &c.note})
        if (*v && (*v)->size() > formats::ShortTextLimit)
            return false;
    return true;
}

// Works in three passes: changes from the server are taken in, entries that differ from their sent
// form go out, and cards whose entry is gone are deleted. The order matters, because the first
// pass settles conflicts and leaves the later ones to act on the result through entryOf, items and
// hrefOfRow.
void syncContacts(Database& db, net::Client& client, const QUrl& url, const QString& user, Outcome& out)
{
    const net::Multistatus m = checkCollection(client, url, net::Collection::AddressBook);
    Collection c = loadCollection(db, Contacts);
    c.address = url.toString();
    c.user = user;
    if (!c.known) {
        // The address book is remembered before the first card goes out.
        Transaction t(db);
        saveCollection(db, Contacts, c);
        t.commit();
        c.known = true;
    }
    QHash<QString, Item> items = loadItems(db, Contacts);
    const QSet<QString> deleted = deletedUids(db, Contacts);
    // Tells which entries already have a card. It has to follow each change of items, or an entry
    // could get a second card.
    QHash<qint64, QString> hrefOfRow;
    for (const Item& i : std::as_const(items))
        if (i.row > 0)
            hrefOfRow.insert(i.row, i.href);
    QList<Entry> entries = readEntries(db);
    // The phone list as it stands in the file, kept in step with each insert, update and delete
    // below; the passes that send and delete read this and not the table.
    QHash<qint64, Entry> entryOf;
    for (const Entry& e : entries)
        entryOf.insert(e.row, e);
    int fromServer = 0, toServer = 0, deletedHere = 0, deletedThere = 0;
    // Read back after the save above, so a new address book shows empty marks here and is listed
    // in full.
    const Collection before = loadCollection(db, Contacts);
    const bool serverMoved = before.token.isEmpty() && before.ctag.isEmpty()
                                 ? true
                                 : (m.syncToken != before.token || m.ctag != before.ctag);

    // What changed on the server since the last sync.
    if (serverMoved) {
        const Changes onServer = serverChanges(client, url, before.token, items);
        const QStringList changed = onServer.changed.keys();
        QHash<QString, net::DavItem> cards;
        if (!changed.isEmpty()) {
            // The report or listing gave just paths and ETags; the contents are fetched together
            // in one request.
            const net::Response r =
                net::report(client, url, net::multiget(net::Collection::AddressBook, changed));
            if (r.status != 207)
                net::failFor(r);
            for (const net::DavItem& i : net::readMultistatus(r.body).items)
                cards.insert(QUrl(i.href).path(), i);
        }
        for (const QString& href : changed) {
            const net::DavItem card = cards.value(href);
            // A card can vanish between the two requests, or come without data; it is passed over
            // in this run.
            if (card.data.isEmpty())
                continue;
            const formats::VCardRead read = formats::readVCards(card.data);
            // An entry holds exactly one contact within the length limit. A card with none,
            // several or too long a field is not noted in items and the server's copy stays
            // untouched.
            if (read.contacts.size() != 1 || !fits(read.contacts.first())) {
                out.report << QStringLiteral(
                                  "The card %1 was left on the server: the phone list cannot hold it.")
                                  .arg(href);
                continue;
            }
            const formats::Contact theirs = read.contacts.first();
            const QString uid = uidOf(card.data);
            Item item = items.value(href);
            if (item.href.isEmpty()) {
                if (deleted.contains(uid)) {
                    // Deleted here before: it does not come back by itself.
                    deleteItem(client, urlOf(url, href), card.etag, out.writes);
                    out.report << QStringLiteral(
                                      "%1 came back on the server after it was deleted here; deleted "
                                      "again.")
                                      .arg(shownContact(theirs));
                    continue;
                }
                // An entry of ours (its UID, or the same name and number) that has no card yet.
                qint64 row = 0;
                // Entries that have a card are passed over, so two cards cannot claim the same
                // one. The first match in row order wins. This is also how a card sent by a run
                // that stopped before noting it finds its entry again.
                for (const Entry& e : std::as_const(entries))
                    if (!hrefOfRow.contains(e.row) &&
                        (uid == e.contact.uid ||
                         (e.contact.name == theirs.name && e.contact.number == theirs.number))) {
                        row = e.row;
                        break;
                    }
                item.href = href;
                // A card without a UID is known by its path instead, so that the column is filled
                // and a later deletion can be remembered.
                item.uid = uid.isEmpty() ? href : uid;
                item.etag = card.etag;
                Transaction t(db);
                if (row > 0) {
                    item.row = row;
                    const formats::Contact mine = entryOf.value(row).contact;
                    // When both sides agree the card counts as sent and nothing goes out.
                    // Otherwise sent stays empty, and the pass below puts the diary's version over
                    // the server's.
                    item.sent = sameEntry(mine, theirs) ? cardOf(mine, item.uid) : QByteArray();
                } else {
                    // A new entry from the server; noting its card as sent keeps it from being
                    // echoed straight back.
                    item.row = insertEntry(db, theirs);
                    item.sent = cardOf(theirs, item.uid);
                    entryOf.insert(item.row, {item.row, theirs});
                    entries << Entry{item.row, theirs};
                    ++fromServer;
                }
                saveItem(db, Contacts, item);
                t.commit();
                // From here on the entry counts as having a card, for the next turns of this loop
                // and for the pass that sends.
                hrefOfRow.insert(item.row, href);
                items.insert(href, item);
                continue;
            }
            // A card we know, changed on the server.
            const auto here = entryOf.constFind(item.row);
            Transaction t(db);
            // The row, the item and any second entry are written in one transaction, so the file
            // cannot hold the new value without the new ETag.
            if (here == entryOf.constEnd()) {
                // Deleted here since, changed there: nothing is lost, it comes back.
                item.row = insertEntry(db, theirs);
                entryOf.insert(item.row, {item.row, theirs});
                out.report << QStringLiteral(
                                  "%1 was deleted here but changed on the server: it is back in the "
                                  "phone list.")
                                  .arg(shownContact(theirs));
                item.sent = cardOf(theirs, item.uid);
                ++fromServer;
            } else if (cardOf(here->contact, item.uid) != item.sent) {
                // Changed on both sides: the diary keeps its value, the server's goes into the contact text.
                formats::Contact merged = here->contact;
                // If both sides made the same change there is nothing to merge, and the card is
                // simply sent again.
                if (!sameEntry(theirs, here->contact)) {
                    const QString note = QStringLiteral("On the phone: %1").arg(shownContact(theirs));
                    // The same note is not added twice when the server's value turns up again.
                    if (!merged.note || !merged.note->contains(note))
                        merged.note = merged.note && !merged.note->isEmpty()
                                          ? *merged.note + QLatin1Char('\n') + note
                                          : note;
                    if (fits(merged)) {
                        updateEntry(db, item.row, merged);
                        entryOf[item.row].contact = merged;
                        out.report << QStringLiteral(
                                          "%1 was changed both here and on the server: the phone list "
                                          "keeps its own, with the server's in the contact (\"%2\").")
                                          .arg(shownContact(here->contact), note);
                    } else {
                        // No room in the contact text: the server's becomes an entry of its own.
                        const qint64 second = insertEntry(db, theirs);
                        entryOf.insert(second, {second, theirs});
                        out.report << QStringLiteral(
                                          "%1 was changed both here and on the server: the phone list "
                                          "keeps its own, and the server's is a second entry (%2).")
                                          .arg(shownContact(here->contact), shownContact(theirs));
                    }
                }
                item.sent.clear(); // goes out below
            } else {
                // The entry still equals what was last sent, so just the server changed and its
                // value is taken over. Storing it as sent keeps the next pass quiet.
                updateEntry(db, item.row, theirs);
                entryOf[item.row].contact = theirs;
                item.sent = cardOf(theirs, item.uid);
                ++fromServer;
            }
            // The ETag of the version just read, so that a PUT for this entry below is accepted as
            // a change of that version.
            item.etag = card.etag;
            saveItem(db, Contacts, item);
            t.commit();
            items.insert(href, item);
            hrefOfRow.insert(item.row, href);
        }
        // Cards gone from the server.
        for (const Item& i : QList<Item>(items.values())) {
            // The loop runs over a copy of the values, because those dealt with are removed from
            // items at its end.
            if (!onServer.gone.contains(i.href))
                continue;
            const auto here = entryOf.constFind(i.row);
            Transaction t(db);
            if (here != entryOf.constEnd() && cardOf(here->contact, i.uid) != i.sent) {
                out.report << QStringLiteral(
                                  "%1 was deleted on the server but changed here: kept, and sent again.")
                                  .arg(shownContact(here->contact));
                // Forgetting the item but not its entry makes the next pass treat the entry as new
                // and send it without an ETag. The UID is not remembered as deleted here.
                dropItem(db, Contacts, i.href);
                hrefOfRow.remove(i.row);
            } else {
                // An entry missing on both sides needs no deletion, just the forgetting of its
                // item.
                if (here != entryOf.constEnd()) {
                    deleteEntry(db, i.row);
                    entryOf.remove(i.row);
                    ++deletedHere;
                }
                dropItem(db, Contacts, i.href);
                rememberDeleted(db, Contacts, i.uid);
                hrefOfRow.remove(i.row);
            }
            t.commit();
            items.remove(i.href);
        }
    }

    // What changed in the phone list since the last sync.
    for (const Entry& e : std::as_const(entryOf)) {
        // Covers new entries, changed ones and those whose sent form was cleared above. One
        // without a card gets a fresh item, with its path made from its own UID.
        const QString href = hrefOfRow.value(e.row);
        Item item = href.isEmpty() ? Item{} : items.value(href);
        if (item.href.isEmpty()) {
            item.uid = e.contact.uid;
            item.href = hrefFor(url, item.uid, ".vcf");
            item.row = e.row;
        }
        // Built with the UID the server knows, which for a card made there differs from the
        // entry's own; a new UID would turn the card into another contact.
        const QByteArray card = cardOf(e.contact, item.uid);
        if (card == item.sent && !item.etag.isEmpty())
            continue;
        item.etag =
            putItem(client, urlOf(url, item.href), card, "text/vcard; charset=utf-8", item.etag, out.writes);
        // Noted after the PUT. A run that stops in between finds its own card on the server next
        // time and joins it to the entry.
        item.sent = card;
        Transaction t(db);
        saveItem(db, Contacts, item);
        t.commit();
        items.insert(item.href, item);
        hrefOfRow.insert(e.row, item.href);
        ++toServer;
    }
    // Entries deleted here.
    for (const Item& i : QList<Item>(items.values())) {
        // Entries taken in or added during this run are in entryOf as well, so what is left are
        // items whose row was deleted since the last run.
        if (i.row == 0 || entryOf.contains(i.row))
            continue;
        deleteOnServer(db, client, url, Contacts, i, out.writes);
        ++deletedThere;
    }
    // Deletions here that came from the server imply serverMoved, so they need no test of their
    // own.
    if (serverMoved || toServer > 0 || deletedThere > 0)
        rememberToken(db, client, url, net::Collection::AddressBook, Contacts, loadCollection(db, Contacts));
    out.report << QStringLiteral(
                      "Address book %1: %2 in from the server, %3 sent, %4 deleted here, %5 deleted "
                      "there.")
                      .arg(net::shown(url))
                      .arg(fromServer)
                      .arg(toServer)
                      .arg(deletedHere)
                      .arg(deletedThere);
}

} // namespace

// Opens the file to read and changes nothing. A collection not synchronised yet leaves its address
// empty.
Settings remembered(const QString& path)
{
    Settings s;
    const Database db = Database::open(path, Database::Mode::ReadOnly);
    const Collection cal = loadCollection(db, Calendar), con = loadCollection(db, Contacts);
    if (cal.known)
        s.calendar = QUrl(cal.address);
    if (con.known)
        s.contacts = QUrl(con.address);
    // There is one user for both; the calendar's is preferred, and the address book's is used when
    // the calendar has none.
    s.user = cal.known && !cal.user.isEmpty() ? cal.user : con.user;
    return s;
}

// Runs the calendar before the address book. Errors are not caught here, so a failure in the first
// keeps the second from starting; what was committed until then stays in the file.
Outcome synchronise(const QString& path, const Settings& settings, net::Client& client)
{
    Outcome out;
    // A file of the layout before is brought up to date first, as import --into does, so
    // that its events have UIDs of its own.
    Database db = teamfile::openForAdding(path);
    {
        // The layout changes completely or not at all, and is committed before the sync, which
        // begins transactions of its own.
        Transaction t(db);
        for (const QString& step : data::bringUpToDate(db))
            out.report << QStringLiteral("The file was brought up to date first: %1").arg(step);
        t.commit();
    }
    // An empty address leaves that half out.
    if (!settings.calendar.isEmpty())
        syncCalendar(path, db, client, settings.calendar, settings.user, settings.team, out);
    if (!settings.contacts.isEmpty())
        syncContacts(db, client, settings.contacts, settings.user, out);
    return out;
}

} // namespace tnv::sync
