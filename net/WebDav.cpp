/*
 * Writes the XML bodies of WebDAV queries, sends them through Client and reads the multistatus
 * answers. A caller passes a body from collectionPropfind() or etagPropfind() to propfind(), or
 * one from syncCollection() or multiget() to report(), then gives the body of the answer to
 * readMultistatus(). put() and remove() change single resources, using ETags to detect a change
 * made by someone else. The sending functions hand back the Response without looking at its
 * status, so the caller must check it before parsing.
 */
#include "net/WebDav.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace tnv::net {

namespace {

// Elements are identified by these names, not by prefix, so an answer may use "d:", "D:" or a
// default namespace alike.
const QString Dav = QStringLiteral("DAV:");
const QString CalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
const QString CardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString CalServer = QStringLiteral("http://calendarserver.org/ns/");

int statusOf(const QString& line)
{
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    // The second word is the code: "HTTP/1.1 404 Not Found" gives 404. A line without a number
    // there gives 0, which the callers treat as no status.
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// Reads the text of the element the reader stands on, whatever it holds.
QString textOf(QXmlStreamReader& xml)
{
    // Leaves the reader on the element's end tag, so the caller's loop goes on with the next
    // sibling. Without IncludeChildElements, a nested element would be a parse error.
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

void start(QXmlStreamWriter& w, const char* root)
{
    w.writeStartDocument();
    // Namespaces written before the first element are declared on that element, so the root
    // carries all four prefixes.
    w.writeNamespace(Dav, QStringLiteral("D"));
    w.writeNamespace(CalDav, QStringLiteral("C"));
    w.writeNamespace(CardDav, QStringLiteral("CR"));
    w.writeNamespace(CalServer, QStringLiteral("CS"));
    const QString name = QString::fromLatin1(root);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    // The prefix in root picks the namespace: "C:calendar-multiget" gives CalDav and
    // "calendar-multiget". Without a colon, indexOf() is -1, so mid(0) keeps the whole name, and
    // the namespace is DAV:. The root is left open for the caller to fill.
    const QString ns = name.startsWith(QLatin1String("C:"))    ? CalDav
                       : name.startsWith(QLatin1String("CR:")) ? CardDav
                                                               : Dav;
    w.writeStartElement(ns, name.mid(colon + 1));
}

QByteArray finish(QXmlStreamWriter& w, QByteArray& out)
{
    // out must be the array w was built on: the writer has been filling it all along, and it is
    // complete only after this call.
    w.writeEndDocument();
    return out;
}

} // namespace

Multistatus readMultistatus(const QByteArray& bytes)
{
    Multistatus m;
    QXmlStreamReader xml(bytes);
    bool sawRoot = false;
    bool first = true;
    // One loop serves two levels: the first pass finds the root, and after the continue the next
    // call steps into its children. It ends at the root's end tag or at a parse error.
    while (xml.readNextStartElement()) {
        if (!sawRoot) {
            if (xml.namespaceUri() != Dav || xml.name() != QLatin1String("multistatus")) {
                m.problem = QStringLiteral("the answer is not a WebDAV multistatus");
                return m;
            }
            sawRoot = true;
            continue;
        }
        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("sync-token")) {
            // This token, a direct child of the root, wins over one found among the properties,
            // whichever comes first: it overwrites here, and the other is taken only while
            // syncToken is empty.
            m.syncToken = textOf(xml);
            continue;
        }
        if (xml.namespaceUri() != Dav || xml.name() != QLatin1String("response")) {
            // Skips the whole subtree; otherwise the loop would step into its children and take
            // them for members of the multistatus.
            xml.skipCurrentElement();
            continue;
        }
        DavItem item;
        bool isCollection = false;
        int okStatus = 0;
        while (xml.readNextStartElement()) {
            if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("href")) {
                // "/cal/a%20b.ics" becomes "/cal/a b.ics", so an href must be encoded again before
                // it is used in a URL.
                item.href = QUrl::fromPercentEncoding(textOf(xml).trimmed().toUtf8());
            } else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("status")) {
                // A status directly under response speaks for the whole resource, as when a sync
                // report lists a deleted member with 404.
                item.status = statusOf(textOf(xml));
            } else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("propstat")) {
                int propStatus = 0;
                // Values wait here because the status that says whether they count can follow the
                // prop element. A response can hold several propstats, such as 200 for the
                // properties found and 404 for those missing.
                DavItem props;
                QString ctag, token;
                bool collection = false;
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("status")) {
                        propStatus = statusOf(textOf(xml));
                    } else if (xml.name() == QLatin1String("prop")) {
                        while (xml.readNextStartElement()) {
                            const auto name = xml.name();
                            if (name == QLatin1String("getetag")) {
                                // The quotes around the ETag are kept, so the value can go back
                                // unchanged in If-Match through put() or remove().
                                props.etag = textOf(xml).trimmed().toUtf8();
                            } else if (name == QLatin1String("calendar-data") ||
                                       name == QLatin1String("address-data")) {
                                props.data = textOf(xml).toUtf8();
                            } else if (name == QLatin1String("getctag")) {
                                ctag = textOf(xml).trimmed();
                            } else if (name == QLatin1String("sync-token")) {
                                token = textOf(xml).trimmed();
                            } else if (name == QLatin1String("resourcetype")) {
                                // One matching child is enough. A resource typed only as a plain
                                // DAV collection does not count.
                                while (xml.readNextStartElement()) {
                                    collection = collection || xml.name() == QLatin1String("calendar") ||
                                                 xml.name() == QLatin1String("addressbook");
                                    xml.skipCurrentElement();
                                }
                            } else {
                                xml.skipCurrentElement();
                            }
                        }
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                // Properties from a propstat without a 2xx status are dropped. Empty values do not
                // overwrite what an earlier propstat of the same response gave.
                if (propStatus >= 200 && propStatus < 300) {
                    okStatus = propStatus;
                    if (!props.etag.isEmpty())
                        item.etag = props.etag;
                    if (!props.data.isEmpty())
                        item.data = props.data;
                    // ctag and token describe the collection, so they are taken only from the
                    // first response, which is treated as the collection's own; those of later
                    // members are ignored.
                    if (first && !ctag.isEmpty())
                        m.ctag = ctag;
                    if (first && !token.isEmpty() && m.syncToken.isEmpty())
                        m.syncToken = token;
                    isCollection = isCollection || collection;
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        // The response's own status wins, then that of the last 2xx propstat; with neither, the
        // item counts as 200.
        if (item.status == 0)
            item.status = okStatus ? okStatus : 200;
        if (first)
            m.collection = isCollection;
        first = false;
        m.items << item;
    }
    // Items read before a parse error stay in the result, so callers must look at problem before
    // using them. A truncated answer ends up here with the reader's error text.
    if (xml.hasError() || !sawRoot)
        m.problem = QStringLiteral("the answer is not a WebDAV multistatus (%1)")
                        .arg(sawRoot ? xml.errorString() : QStringLiteral("it is empty"));
    return m;
}

QByteArray collectionPropfind()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    start(w, "propfind");
    w.writeStartElement(Dav, QStringLiteral("prop"));
    w.writeEmptyElement(Dav, QStringLiteral("resourcetype"));
    w.writeEmptyElement(Dav, QStringLiteral("sync-token"));
    w.writeEmptyElement(CalServer, QStringLiteral("getctag"));
    w.writeEndElement();
    // Closes the root that start() opened; the call before it closed prop.
    w.writeEndElement();
    return finish(w, out);
}

QByteArray etagPropfind()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    start(w, "propfind");
    w.writeStartElement(Dav, QStringLiteral("prop"));
    // Asks for no contents, which keeps a listing small; the data of chosen members comes through
    // multiget().
    w.writeEmptyElement(Dav, QStringLiteral("getetag"));
    w.writeEndElement();
    w.writeEndElement();
    return finish(w, out);
}

QByteArray syncCollection(const QString& token)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    start(w, "sync-collection");
    // An empty token still writes the element, which is how a first sync asks for everything.
    w.writeTextElement(Dav, QStringLiteral("sync-token"), token);
    w.writeTextElement(Dav, QStringLiteral("sync-level"), QStringLiteral("1"));
    w.writeStartElement(Dav, QStringLiteral("prop"));
    w.writeEmptyElement(Dav, QStringLiteral("getetag"));
    w.writeEndElement();
    w.writeEndElement();
    return finish(w, out);
}

QByteArray multiget(Collection kind, const QStringList& hrefs)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    const bool calendar = kind == Collection::Calendar;
    // kind picks the root here and the data element below. The two must agree, since a calendar
    // report asks for calendar-data and an address book report for address-data.
    start(w, calendar ? "C:calendar-multiget" : "CR:addressbook-multiget");
    w.writeStartElement(Dav, QStringLiteral("prop"));
    w.writeEmptyElement(Dav, QStringLiteral("getetag"));
    w.writeEmptyElement(calendar ? CalDav : CardDav,
                        calendar ? QStringLiteral("calendar-data") : QStringLiteral("address-data"));
    w.writeEndElement();
    for (const QString& href : hrefs)
        w.writeTextElement(Dav, QStringLiteral("href"), href);
    w.writeEndElement();
    return finish(w, out);
}

namespace {

Request davRequest(const char* method, const QUrl& url, const QByteArray& body)
{
    Request r;
    r.method = method;
    r.url = url;
    r.body = body;
    // A Content-Type is sent only when there is a body for it to describe.
    if (!body.isEmpty())
        r.headers << qMakePair(QByteArrayLiteral("Content-Type"),
                               QByteArrayLiteral("application/xml; charset=utf-8"));
    return r;
}

} // namespace

Response propfind(Client& client, const QUrl& url, int depth, const QByteArray& body)
{
    Request r = davRequest("PROPFIND", url, body);
    // WebDAV reads a missing Depth on PROPFIND as infinity, so it is always sent: 0 asks about the
    // collection alone, 1 adds its direct members.
    r.headers << qMakePair(QByteArrayLiteral("Depth"), QByteArray::number(depth));
    return client.send(r);
}

Response report(Client& client, const QUrl& url, const QByteArray& body)
{
    Request r = davRequest("REPORT", url, body);
    r.headers << qMakePair(QByteArrayLiteral("Depth"), QByteArrayLiteral("1"));
    // Client::send() follows redirects for GET and HEAD only, so a 3xx answer to a REPORT comes
    // back here as it is, as it does for the other WebDAV methods.
    return client.send(r);
}

Response put(Client& client, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
             const QByteArray& etag)
{
    Request r;
    r.method = "PUT";
    r.url = url;
    r.body = body;
    r.headers << qMakePair(QByteArrayLiteral("Content-Type"), contentType);
    // With "*" the server refuses if something already exists at the address; with If-Match it
    // refuses if the resource has changed since that ETag was read. Either refusal is normally a
    // 412, which comes back as a Response and is not thrown.
    if (etag.isEmpty())
        r.headers << qMakePair(QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*"));
    else
        r.headers << qMakePair(QByteArrayLiteral("If-Match"), etag);
    return client.send(r);
}

Response remove(Client& client, const QUrl& url, const QByteArray& etag)
{
    Request r;
    r.method = "DELETE";
    r.url = url;
    // Unlike in put(), an empty ETag sets no condition here: the resource is deleted whatever its
    // current state.
    if (!etag.isEmpty())
        r.headers << qMakePair(QByteArrayLiteral("If-Match"), etag);
    return client.send(r);
}

} // namespace tnv::net
