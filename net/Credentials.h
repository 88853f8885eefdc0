#pragma once

#include "net/Http.h"

#include <QStringList>

#include <optional>

// Where a server's user name and password come from: the desktop's keyring (the Secret
// Service, through libsecret) or ~/.netrc. Never the command line, never a file of ours.
namespace tnv::net {

struct Found
{
    std::optional<Credentials> credentials;
    QString problem; // why the source was not used: a netrc others can read, no keyring running
};

// The login for host in a netrc file: the first "machine host" entry (with "login user"
// when user is given), else "default". The file is refused, with the reason, unless it
// belongs to this user and only they can read it (mode 0600). shownPath names it in
// messages ("~/.netrc").
Found readNetrc(const QString& path, const QString& host, const QString& user,
                const QString& shownPath = QStringLiteral("~/.netrc"));

// The login for host in the Secret Service: an item with the attributes host and, when
// given, user (as `secret-tool store --label=... host HOST user NAME` makes one).
Found readSecretService(const QString& host, const QString& user);

struct Sources
{
    bool secretService = true;
    QString netrcPath; // empty: $HOME/.netrc
};

struct Lookup
{
    Credentials credentials; // empty when none was found
    QStringList notes;       // what the supporter should know: a source skipped, and why
};

// The Secret Service first, then the netrc file.
Lookup findCredentials(const QString& host, const QString& user, const Sources& sources = {});

} // namespace tnv::net
