#pragma once

#include "net/Http.h"

#include <QStringList>

// WebDAV as CalDAV (RFC 4791) and CardDAV (RFC 6352) servers speak it, over Client:
// request bodies written with QXmlStreamWriter, multistatus answers read with
// QXmlStreamReader.
namespace tnv::net {

enum class Collection
{
    Calendar,
    AddressBook
};

// One resource of a multistatus answer.
struct DavItem
{
    QString href; // as the server wrote it (a path), percent-decoded
    QByteArray etag;
    int status = 0;  // the response's or its propstat's: 200, 404 (gone from a sync report)
    QByteArray data; // calendar-data or address-data, when asked for
};

struct Multistatus
{
    QList<DavItem> items;
    QString syncToken;
    QString ctag;            // CalendarServer's getctag, when the server has it
    bool collection = false; // the first response is a calendar or an address book
    QString problem;         // the answer is not a multistatus
};

Multistatus readMultistatus(const QByteArray& xml);

// PROPFIND depth 0 of a collection: its resource type, sync-token and ctag.
QByteArray collectionPropfind();
// PROPFIND depth 1: the ETag of each member.
QByteArray etagPropfind();
// REPORT sync-collection from token ("" for everything), asking for ETags.
QByteArray syncCollection(const QString& token);
// REPORT calendar-multiget or addressbook-multiget of the hrefs, with their data.
QByteArray multiget(Collection kind, const QStringList& hrefs);

// The requests, sent through client: each returns the answer; a transport failure throws.
Response propfind(Client& client, const QUrl& url, int depth, const QByteArray& body);
Response report(Client& client, const QUrl& url, const QByteArray& body);
// A new resource (If-None-Match: *) when etag is empty, else a change of the one with that ETag.
Response put(Client& client, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
             const QByteArray& etag);
Response remove(Client& client, const QUrl& url, const QByteArray& etag);

} // namespace tnv::net
