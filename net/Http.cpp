/*
 * Sends HTTP requests one at a time through QNetworkAccessManager and turns what goes wrong into a
 * NetError with a sentence for the user. A conditional GET starts in get(), which hands over to
 * send(); that follows redirects and runs sendOnce() for each hop, where a local event loop waits
 * for the reply, a size bound or an idle timeout. The credentials are shared state: the login
 * handler set up in the constructor reads them while the loop runs, and sendOnce() reads them
 * again to word a 401, so they must be set before the request. An application object must exist
 * before anything is sent.
 */
#include "net/Http.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <optional>

namespace tnv::net {

// Each failure carries the same AppError code, so callers that need to tell them apart must use
// failure().
NetError::NetError(Failure failure, QString text)
    : AppError(err::CommandFailed, std::move(text)), m_failure(failure)
{
}

QByteArray Response::header(const QByteArray& name) const
{
    // The first match wins. An absent header and one with an empty value look the same to the
    // caller.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QUrl httpAddress(const QUrl& url)
{
    QUrl out = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("webcal") || scheme == QLatin1String("webcals"))
        out.setScheme(QStringLiteral("https"));
    return out;
}

QString shown(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemovePassword);
}

bool isThisComputer(const QUrl& url)
{
    // QHostAddress parses a literal address and looks up no names, so "localhost" gives a null
    // address that equals neither constant and does not count as this computer.
    const QHostAddress host(url.host());
    return host == QHostAddress(QHostAddress::LocalHost) || host == QHostAddress(QHostAddress::LocalHostIPv6);
}

namespace {

QString hostOf(const QUrl& url)
{
    // QUrl::port() is -1 when the address names no port, so the port is shown only when it was
    // written out.
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// Why an address may not be asked at all, or nothing.
std::optional<NetError> refusedAddress(const QUrl& url, const Options& options)
{
    // Knows only http and https, so a webcal address must have gone through httpAddress() first.
    // Both send() and sendOnce() ask here, one for redirect targets and the other for each
    // request.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return NetError(
            Failure::NotAnAddress,
            QStringLiteral("%1 is not an address tnvdb can read: it takes https://, webcal:// and, "
                           "on this computer, http://.")
                .arg(shown(url)));
    // Applies to redirect targets as well: an https server cannot send the client on to plain http
    // at another computer unless insecure is set.
    if (scheme == QLatin1String("http") && !options.insecure && !isThisComputer(url))
        return NetError(Failure::PlainHttp,
                        QStringLiteral("%1 is a plain http:// address, which anyone on the way can read and "
                                       "change; tnvdb takes plain http only from this computer (127.0.0.1 or "
                                       "::1). Use the https:// address%2.")
                            .arg(shown(url), options.offersInsecure
                                                 ? QStringLiteral(", or --insecure to use this one anyway")
                                                 : QString()));
    return std::nullopt;
}

QString bytesText(qint64 n)
{
    // Units are powers of 1024 with one decimal: 16777216 gives "16.0 MB", 1536 gives "1.5 KB",
    // and 1023 stays "1023 bytes".
    if (n >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(n) / (1024 * 1024), 0, 'f', 1);
    if (n >= 1024)
        return QStringLiteral("%1 KB").arg(double(n) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(n);
}

} // namespace

Client::Client(Options options) : m_options(std::move(options)), m_manager(new QNetworkAccessManager)
{
    // Credentials go only to the reply that asked, once: asked again, they were refused.
    QObject::connect(m_manager.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply* reply, QAuthenticator* auth) {
                         // Returning with the authenticator untouched makes Qt end the reply with
                         // AuthenticationRequiredError, which sendOnce() turns into LoginNeeded or
                         // LoginRefused. The host compared is that of the current hop, since each
                         // redirect is a request of its own.
                         if (m_credentials.isEmpty() || reply->property("tnvAsked").toBool() ||
                             (!m_credentials.host.isEmpty() &&
                              reply->url().host().compare(m_credentials.host, Qt::CaseInsensitive) != 0))
                             return;
                         // The mark sits on the reply, not the client, so a later request or hop
                         // may be given the login again.
                         reply->setProperty("tnvAsked", true);
                         auth->setUser(m_credentials.user);
                         auth->setPassword(m_credentials.password);
                     });
}

// Defined here because the unique_ptr needs the complete QNetworkAccessManager to delete it, and
// the header only declares that class.
Client::~Client() = default;

Response Client::send(const Request& request)
{
    // Redirects are followed here, one request each: GET and HEAD only, so that a
    // WebDAV request never lands somewhere it was not meant for.
    const QUrl first = httpAddress(request.url);
    // Later hops change only the URL, so the caller's headers, such as If-None-Match, go along to
    // each redirect target.
    Request hop = request;
    hop.url = first;
    for (int redirects = 0;; ++redirects) {
        Response r = sendOnce(hop);
        // Runs for each hop, redirects included, but not when sendOnce() throws.
        if (onAnswer)
            onAnswer(hop.method, hop.url, r.status);
        const QByteArray location = r.header("Location");
        // 304 lies in the redirect range but answers a conditional GET, so it goes back to the
        // caller. So does a 3xx without a Location, which leaves nowhere to go.
        if (r.status < 300 || r.status >= 400 || r.status == 304 || location.isEmpty() ||
            (request.method != "GET" && request.method != "HEAD"))
            return r;
        // With the default of 5, five redirects are followed, which makes six requests; a redirect
        // in answer to the sixth throws.
        if (redirects == m_options.maxRedirects)
            throw NetError(Failure::TooManyRedirects,
                           QStringLiteral("%1 sent tnvdb on more than %2 times (the address goes round in a "
                                          "circle or is wrong).")
                               .arg(shown(first))
                               .arg(m_options.maxRedirects));
        const QUrl to = r.url.resolved(QUrl::fromEncoded(location));
        // sendOnce() would refuse the target too, but checking here lets the message name the
        // address that redirected.
        if (auto refused = refusedAddress(to, m_options))
            throw NetError(
                refused->failure(),
                QStringLiteral("%1 sent tnvdb on to another address. %2").arg(shown(r.url), refused->text()));
        hop.url = to;
    }
}

Response Client::sendOnce(const Request& request)
{
    const QUrl url = request.url;
    if (auto refused = refusedAddress(url, m_options))
        throw *refused;
    // Qt's network classes and the event loop below depend on a QCoreApplication, so its absence
    // is reported before a reply is made.
    if (!QCoreApplication::instance())
        throw AppError(err::CommandFailed, QStringLiteral("The network needs an application object."));

    QNetworkRequest q(url);
    // Qt must hand a 3xx back as it is. If it followed redirects itself, the targets would bypass
    // refusedAddress(), the redirect limit and the onRequest hook.
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    q.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tnvdb"));
    for (const auto& [name, value] : request.headers)
        q.setRawHeader(name, value);
    if (!m_options.extraCaCertificates.isEmpty()) {
        // Starts from the default configuration so that the extra authorities add to the system's
        // instead of replacing them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_options.extraCaCertificates);
        q.setSslConfiguration(tls);
    }
    if (onRequest)
        onRequest(request.method, url);

    // request.body is used only for methods other than GET; a body set on a GET is not sent.
    QNetworkReply* reply = request.method == "GET"
                               ? m_manager->get(q)
                               : m_manager->sendCustomRequest(q, request.method, request.body);
    // Deletes the reply on every way out, including the throws below.
    std::unique_ptr<QNetworkReply> owner(reply);
    std::optional<NetError> stopped;
    QList<QSslError> tlsErrors;
    QByteArray body;
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    // Keeps the first reason, since abort() can set off more signals. It also makes the reply emit
    // finished, which ends the loop.
    const auto stop = [&](NetError why) {
        if (!stopped)
            stopped = std::move(why);
        reply->abort();
    };

    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&idle, &QTimer::timeout, [&] {
        stop(NetError(Failure::TimedOut, QStringLiteral("%1 did not answer: nothing came for %2 seconds.")
                                             .arg(shown(url))
                                             .arg(m_options.timeoutMs / 1000.0)));
    });
    // Refuses by the announced length before the body is collected. An answer without
    // Content-Length passes here and is bounded by the count in readyRead.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_options.maxBytes)
            stop(NetError(
                Failure::TooLarge,
                QStringLiteral("%1 is %2, more than the %3 tnvdb reads from an address; nothing was "
                               "read.")
                    .arg(shown(url), bytesText(length.toLongLong()), bytesText(m_options.maxBytes))));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        body += reply->readAll();
        // Checked after appending, so the buffer can pass the bound by one chunk before the
        // transfer stops; exactly maxBytes is still accepted.
        if (body.size() > m_options.maxBytes)
            stop(NetError(Failure::TooLarge, QStringLiteral("%1 sent more than the %2 tnvdb reads from an "
                                                            "address; it was not read further.")
                                                 .arg(shown(url), bytesText(m_options.maxBytes))));
        // Restarting the timer bounds the gap between chunks, not the whole transfer: at the
        // default 60 seconds, an answer that sends something every 50 seconds is never cut off.
        idle.start(m_options.timeoutMs);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, [&] { idle.start(m_options.timeoutMs); });
    // Only collects the errors for the message. Since ignoreSslErrors() is not called, the
    // handshake still fails and the reply ends with SslHandshakeFailedError.
    QObject::connect(reply, &QNetworkReply::sslErrors,
                     [&](const QList<QSslError>& errors) { tlsErrors = errors; });

    idle.start(m_options.timeoutMs);
    // A reply that has already finished will not emit finished again, so entering the loop would
    // wait for a signal that is past.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    // Picks up bytes that came after the last readyRead. After an abort the reply can be closed
    // already, and then there is nothing to read.
    if (reply->isOpen())
        body += reply->readAll();

    // Must come before the switch: an aborted reply reports a cancelled operation, which would
    // otherwise hide the real reason, such as TimedOut.
    if (stopped)
        throw *stopped;
    // 0 when no HTTP answer came at all; the default case below relies on this.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl at = reply->url();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::HostNotFoundError:
        throw NetError(
            Failure::HostNotFound,
            QStringLiteral("%1 could not be reached: no computer called %2 was found (is the address "
                           "right, and is this computer on the network?).")
                .arg(shown(at), at.host()));
    case QNetworkReply::ConnectionRefusedError:
        throw NetError(
            Failure::ServerDown,
            QStringLiteral("%1 could not be reached: nothing answers at %2 (is the server running?).")
                .arg(shown(at), hostOf(at)));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        throw NetError(Failure::NoNetwork,
                       QStringLiteral("%1 could not be reached: there is no network (%2).")
                           .arg(shown(at), reply->errorString()));
    case QNetworkReply::RemoteHostClosedError:
        throw NetError(Failure::ServerDown,
                       QStringLiteral("%1 closed the connection before it answered.").arg(shown(at)));
    case QNetworkReply::TimeoutError:
        throw NetError(Failure::TimedOut, QStringLiteral("%1 did not answer in time.").arg(shown(at)));
    case QNetworkReply::SslHandshakeFailedError: {
        QStringList why;
        // A handshake can fail without any certificate error being listed; the reply's own text
        // then stands in.
        for (const QSslError& e : tlsErrors)
            why << e.errorString();
        if (why.isEmpty())
            why << reply->errorString();
        throw NetError(Failure::CertificateRefused,
                       QStringLiteral("The certificate of %1 was refused (%2), so nothing was sent to %3. "
                                      "tnvdb talks only to servers whose certificate this computer verifies.")
                           .arg(at.host(), why.join(QStringLiteral("; ")), shown(at)));
    }
    case QNetworkReply::AuthenticationRequiredError:
        // The same test as in the login handler: if the credentials were empty or for another host
        // they were never offered, so the login is needed rather than refused.
        if (m_credentials.isEmpty() || (!m_credentials.host.isEmpty() &&
                                        at.host().compare(m_credentials.host, Qt::CaseInsensitive) != 0))
            throw NetError(Failure::LoginNeeded,
                           QStringLiteral("%1 asks for a login, and none was found for %2: add the user name "
                                          "and password for %2 to ~/.netrc (mode 0600) or to the desktop's "
                                          "keyring.")
                               .arg(shown(at), at.host()));
        throw NetError(Failure::LoginRefused,
                       QStringLiteral("The login for %1 at %2 was refused: check the password in %3.")
                           .arg(m_credentials.user, at.host(), m_credentials.source));
    default:
        // Qt reports HTTP error statuses as errors too. A 404 arrives here with status 404 and
        // becomes a Response, while a failure without a status means no answer was received.
        if (status == 0)
            throw NetError(
                Failure::NoNetwork,
                QStringLiteral("%1 could not be reached: %2.").arg(shown(at), reply->errorString()));
        break; // an HTTP answer: the caller reads its status
    }

    Response response;
    response.status = status;
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.body = std::move(body);
    response.url = at;
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers << pair;
    return response;
}

void failFor(const Response& r)
{
    if (r.status == 404 || r.status == 410)
        throw NetError(Failure::NotFound,
                       QStringLiteral("%1 was not found on its server (%2): check the address.")
                           .arg(shown(r.url))
                           .arg(r.status));
    if (r.status == 403)
        throw NetError(Failure::Forbidden, QStringLiteral("%1 refused the request (403 %2): the login has no "
                                                          "right to it.")
                                               .arg(shown(r.url), QString::fromUtf8(r.reason)));
    // Also takes successes and redirects the caller cannot use: get() sends a 204 here, or a 302
    // without a Location.
    throw NetError(Failure::ServerError, QStringLiteral("%1 answered %2 %3.")
                                             .arg(shown(r.url))
                                             .arg(r.status)
                                             .arg(QString::fromUtf8(r.reason)));
}

Fetched Client::get(const QUrl& url, const Validators& validators)
{
    Request request;
    request.url = url;
    if (!validators.etag.isEmpty())
        request.headers << qMakePair(QByteArrayLiteral("If-None-Match"), validators.etag);
    if (!validators.lastModified.isEmpty())
        request.headers << qMakePair(QByteArrayLiteral("If-Modified-Since"), validators.lastModified);
    const Response r = send(request);
    Fetched f;
    f.url = r.url;
    // A 304 counts only if a validator was sent. Otherwise the caller has no earlier copy to fall
    // back on, and it goes to failFor() as a ServerError.
    if (r.status == 304 && !(validators.etag.isEmpty() && validators.lastModified.isEmpty())) {
        f.notModified = true;
        // The body stays empty, so the caller must keep its old copy. The old validators carry
        // over, with the ETag replaced if the answer brings one.
        f.validators = validators;
        if (!r.header("ETag").isEmpty())
            f.validators.etag = r.header("ETag");
        return f;
    }
    if (r.status != 200)
        failFor(r);
    f.body = r.body;
    // A header the server left out becomes an empty validator, which the next get() does not send;
    // with both empty, that request is unconditional.
    f.validators = {r.header("ETag"), r.header("Last-Modified")};
    return f;
}

} // namespace tnv::net
