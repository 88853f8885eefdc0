#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// A synchronous HTTP client for a command-line program, on Qt Network: each request runs
// a local event loop until its answer is whole, refused or late. TLS verifies against the
// system's certificates; plain HTTP is taken only from this computer unless asked.
namespace tnv::net {

// What went wrong, as a supporter would be told it. Every failure names the address.
enum class Failure
{
    NoNetwork,          // no route, no network at all
    HostNotFound,       // no computer by that name
    ServerDown,         // nothing answers at the address (connection refused)
    NotFound,           // 404 or 410
    LoginRefused,       // 401 with the credentials given
    LoginNeeded,        // 401 and no credentials found
    Forbidden,          // 403
    CertificateRefused, // TLS did not verify
    TooLarge,           // more than the size bound
    TimedOut,           // nothing came for the timeout
    TooManyRedirects,   // more redirects than allowed (a loop)
    PlainHttp,          // http:// to another computer without the insecure flag
    NotAnAddress,       // not an http(s) or webcal address
    ServerError,        // any other answer that is not what was asked for
};

class NetError : public AppError
{
public:
    NetError(Failure failure, QString text);
    Failure failure() const noexcept { return m_failure; }

private:
    Failure m_failure;
};

// A user name and password for a server, and where they were found ("~/.netrc"), for
// the message when the server refuses them.
struct Credentials
{
    QString user;
    QString password;
    QString source;
    QString host; // given only to this host (a redirect elsewhere gets none); empty: any
    bool isEmpty() const { return user.isEmpty(); }
};

struct Options
{
    qint64 maxBytes = 16 * 1024 * 1024; // an answer larger than this is refused
    int timeoutMs = 60'000;             // nothing sent or received for this long
    int maxRedirects = 5;
    bool insecure = false;       // plain http:// to any computer
    bool offersInsecure = false; // the command has --insecure: its refusal names it
    // Certificate authorities trusted besides the system's. The seam through which a test
    // gives its own CA; the shipped program never sets it.
    QList<QSslCertificate> extraCaCertificates;
};

struct Request
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct Response
{
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QUrl url; // where the answer came from, after redirects
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const; // case-insensitive, "" when absent
    bool ok() const { return status >= 200 && status < 300; }
};

// A GET's validators: sent as If-None-Match / If-Modified-Since, given back from the answer.
struct Validators
{
    QByteArray etag;
    QByteArray lastModified;
};

struct Fetched
{
    bool notModified = false; // 304: what was fetched last time still stands
    QByteArray body;
    Validators validators;
    QUrl url;
};

// webcal:// and webcals:// read as https://; any other address as it stands.
QUrl httpAddress(const QUrl& url);
// The address in messages, without a password.
QString shown(const QUrl& url);
// Whether plain http may go to this address without the insecure flag: 127.0.0.1 and ::1.
bool isThisComputer(const QUrl& url);

class Client
{
public:
    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const Options& options() const { return m_options; }
    void setCredentials(Credentials credentials) { m_credentials = std::move(credentials); }
    const Credentials& credentials() const { return m_credentials; }

    // Any request. Returns the answer for any HTTP status but 401; throws NetError when
    // there is none (no network, refused, certificate, too large, timed out, redirects)
    // and when the login is refused or needed.
    Response send(const Request& request);

    // A GET that must succeed: 200, or 304 when validators were given and still hold.
    // Any other answer throws NetError in words (404: not found).
    Fetched get(const QUrl& url, const Validators& validators = {});

    // Called before each request goes out (method, address): the seam through which a
    // test counts what was sent.
    std::function<void(const QByteArray& method, const QUrl& url)> onRequest;
    // Called when an answer has come (method, address, status): the seam through which a
    // test stops a run between a server's answer and what the program does with it.
    std::function<void(const QByteArray& method, const QUrl& url, int status)> onAnswer;

private:
    Response sendOnce(const Request& request);
    Options m_options;
    Credentials m_credentials;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// The NetError for an answer that is not what was asked for, in words: 404 not found,
// 403 refused, otherwise the status and its reason. what is the address's role in the
// sentence's start (such as the address itself).
[[noreturn]] void failFor(const Response& response);

} // namespace tnv::net
