/*
 * Turns the text of an address into a checked QUrl and fetches it, looking up a login only once
 * the server asks for one. fetchAddress makes a client for that one call and runs the request
 * inside withLogin, which calls lookUpLogin and then repeats it. isAddress compares prefixes only,
 * so a malformed address is first caught in addressOf.
 */
#include "tnvdb/Network.h"

#include "net/Credentials.h"
#include "tnvdb/Command.h"

namespace tnv::tnvdb {

bool isAddress(const QString& text)
{
    static const QLatin1String schemes[] = {QLatin1String("https://"), QLatin1String("http://"),
                                            QLatin1String("webcal://"), QLatin1String("webcals://")};
    for (const QLatin1String& scheme : schemes)
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    return false;
}

QUrl addressOf(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is not a valid address (%2).").arg(text, url.errorString()));
    if (!url.password().isEmpty())
        throw usageError(
            QStringLiteral("The address %1 holds a password; tnvdb never takes one on the command "
                           "line. Put it in ~/.netrc (mode 0600) or in the desktop's keyring, and "
                           "give the address without it.")
                .arg(url.toDisplayString(QUrl::RemovePassword)));
    return url;
}

net::Options networkOptions(bool insecure)
{
    net::Options options;
    options.insecure = insecure;
    return options;
}

void lookUpLogin(net::Client& client, const QUrl& url, const QString& user)
{
    // A user passed in wins over the name written in the address; fetchAddress passes none. When
    // nothing is found the client's credentials stay empty, which withLogin takes as the sign to
    // rethrow the server's refusal.
    const net::Lookup lookup = net::findCredentials(url.host(), user.isEmpty() ? url.userName() : user);
    for (const QString& note : lookup.notes)
        say(stderr, QStringLiteral("tnvdb: %1").arg(note));
    if (!lookup.credentials.isEmpty())
        client.setCredentials(lookup.credentials);
}

QString feedAddress(const QString& text)
{
    return net::httpAddress(addressOf(text)).toString();
}

net::Fetched fetchAddress(const QString& address, const net::Validators& validators)
{
    const QUrl url = addressOf(address);
    net::Client client(networkOptions(false));
    return withLogin(client, url, {}, [&] { return client.get(url, validators); });
}

} // namespace tnv::tnvdb
