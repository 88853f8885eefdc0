#pragma once

#include "net/Http.h"

#include <QString>

// What tnvdb's commands share on the network: the client's settings, the login looked up
// when a server asks for one, and an address told from a file name.
namespace tnv::tnvdb {

// An https://, webcal:// or http:// address rather than a file. One with a password in it
// is refused: a password never goes on the command line.
bool isAddress(const QString& text);
QUrl addressOf(const QString& text);

net::Options networkOptions(bool insecure);

void lookUpLogin(net::Client& client, const QUrl& url, const QString& user);

// Runs request through client; when the server asks for a login, looks one up for its host
// (and user, when given) in the desktop's keyring and ~/.netrc, saying on standard error
// what it skipped and why, and asks again.
template <typename Request>
auto withLogin(net::Client& client, const QUrl& url, const QString& user, Request request)
{
    try {
        return request();
    } catch (const net::NetError& e) {
        if (e.failure() != net::Failure::LoginNeeded || !client.credentials().isEmpty())
            throw;
        lookUpLogin(client, url, user);
        if (client.credentials().isEmpty())
            throw;
        return request();
    }
}

// The address a feed is remembered by: webcal:// and webcals:// as the https:// read.
QString feedAddress(const QString& text);

// The whole answer at address (within the size bound), or a NetError in words; with
// validators, a 304 is an answer (notModified) with no body.
net::Fetched fetchAddress(const QString& address, const net::Validators& validators = {});

} // namespace tnv::tnvdb
