// libsecret's headers first: GLib names a structure member "signals", which Qt's headers
// would otherwise have made a macro.
#include <libsecret/secret.h>

#include "net/Credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tnv::net {

namespace {

// netrc's words: blanks and line ends separate them; a double-quoted word may hold blanks.
QStringList netrcWords(const QString& text)
{
    // One pass over the characters. Quotes may open in the middle of a word and do not end it: a"b
    // c"d gives the single word ab cd.
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash takes the next character as it is only inside quotes; outside them it is an
        // ordinary character. A quote never closed runs to the end of the text, line ends
        // included.
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            // Setting inWord here makes "" count as an empty word. Without it the empty word would
            // vanish, and a keyword before it would take the word after it as its value.
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

// Checks the file's owner and mode before opening it, drops macros, then walks the words entry by
// entry. The first machine entry that fits wins. A result with neither credentials nor a problem
// means there was no file or no entry that fits.
Found readNetrc(const QString& path, const QString& host, const QString& user, const QString& shownPath)
{
    Found found;
    // stat follows symbolic links, so the owner and mode tested below are those of the file a link
    // leads to.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return found; // no netrc: nothing to say
    if (st.st_uid != ::geteuid()) {
        found.problem = QStringLiteral("%1 is not used: it belongs to another user, so anyone who can "
                                       "change it could read your passwords.")
                            .arg(shownPath);
        return found;
    }
    // 077 covers every group and other permission bit: mode 0640 leaves 040 and is refused, while
    // 0600 and 0400 leave 0 and pass.
    if ((st.st_mode & 077) != 0) {
        // The mode is shown in octal, padded to four digits, as chmod would take it: 0644, for
        // instance.
        found.problem =
            QStringLiteral("%1 is not used: others can read or change it (mode %2). Make it yours "
                           "alone with: chmod 600 %1")
                .arg(shownPath)
                .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
        return found;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        found.problem = QStringLiteral("%1 could not be read: %2.").arg(shownPath, file.errorString());
        return found;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Lines of a macro (macdef NAME, up to a blank line) are not entries.
    QString entries;
    // Macros are taken out line by line, since the blank line that ends one is lost once the text
    // is split into words.
    bool inMacro = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (inMacro) {
            inMacro = !line.trimmed().isEmpty();
            continue;
        }
        const QStringList words = netrcWords(line);
        // Words ahead of macdef on its line still belong to an entry and are kept: "machine h
        // macdef init" leaves "machine h".
        const qsizetype macro = words.indexOf(QStringLiteral("macdef"));
        if (macro >= 0) {
            entries += QStringList(words.mid(0, macro)).join(QLatin1Char(' ')) + QLatin1Char('\n');
            inMacro = true;
            continue;
        }
        entries += line + QLatin1Char('\n');
    }

    // Split again as one text, so that an entry may spread over several lines or share a line with
    // another.
    const QStringList words = netrcWords(entries);
    // A default entry is held back until all words are read, so a fitting machine entry further
    // down still goes before it. Of several that fit, the first is kept.
    std::optional<Credentials> fallback;
    // The loop has no step of its own: each path through the body must move i on, or it would
    // never end.
    for (qsizetype i = 0; i < words.size();) {
        const bool isDefault = words[i] == QLatin1String("default");
        if (words[i] != QLatin1String("machine") && !isDefault) {
            ++i;
            continue;
        }
        // value() gives an empty string past the end, so a file cut off after "machine" is read
        // without going out of range; i may then pass the size, which the loop conditions allow
        // for.
        const QString machine = isDefault ? QString() : words.value(i + 1);
        i += isDefault ? 1 : 2;
        Credentials c;
        c.source = shownPath;
        while (i < words.size() && words[i] != QLatin1String("machine") &&
               words[i] != QLatin1String("default")) {
            if (words[i] == QLatin1String("login"))
                c.user = words.value(i + 1);
            else if (words[i] == QLatin1String("password"))
                c.password = words.value(i + 1);
            // A keyword is stepped over together with its value, so "login default" names a user
            // called default and does not start a new entry. Unknown words are passed one at a
            // time.
            i += words[i] == QLatin1String("login") || words[i] == QLatin1String("password") ||
                         words[i] == QLatin1String("account")
                     ? 2
                     : 1;
        }
        // An entry without a login is never used. The user must match exactly, case included,
        // whereas the host is compared without regard to case; an empty user accepts any login.
        if (c.user.isEmpty() || (!user.isEmpty() && c.user != user))
            continue;
        if (isDefault) {
            if (!fallback)
                fallback = c;
        } else if (machine.compare(host, Qt::CaseInsensitive) == 0) {
            found.credentials = c;
            return found;
        }
    }
    found.credentials = fallback;
    return found;
}

namespace {

// Whether a Secret Service can be asked at all, without starting a bus for it.
QString noSecretService()
{
    const bool bus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                     (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
                      QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")));
    if (!bus)
        return QStringLiteral("no desktop session bus is running");
    GError* error = nullptr;
    // Reached only when a bus seems to exist already, because GLib may otherwise try to launch
    // one.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        const QString why = QString::fromUtf8(error->message);
        g_error_free(error);
        return QStringLiteral("the desktop session bus could not be reached (%1)").arg(why);
    }
    bool present = false;
    // The service counts as present if it is running now or if the bus can start it on demand. The
    // second question is asked only when the first gives no yes; a failed call, or one that takes
    // over five seconds, counts as no.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        GVariant* answer = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            qstrcmp(method, "NameHasOwner") == 0 ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!answer)
            continue;
        if (qstrcmp(method, "NameHasOwner") == 0) {
            // Must be a gboolean, which is as wide as an int: g_variant_get would write past the
            // end of a C++ bool.
            gboolean owned = false;
            g_variant_get(answer, "(b)", &owned);
            present = owned;
        } else {
            GVariantIter* names = nullptr;
            g_variant_get(answer, "(as)", &names);
            const gchar* name = nullptr;
            // "&s" lends a pointer into the answer, so name is not freed, and the answer must be
            // kept until the loop is done.
            while (g_variant_iter_next(names, "&s", &name))
                present = present || qstrcmp(name, "org.freedesktop.secrets") == 0;
            g_variant_iter_free(names);
        }
        g_variant_unref(answer);
        if (present)
            break;
    }
    g_object_unref(connection);
    // An empty string means the service can be asked. A reason has no capital or full stop, as
    // findCredentials sets it inside a sentence.
    return present ? QString() : QStringLiteral("no Secret Service (desktop keyring) is running");
}

const SecretSchema* loginSchema()
{
    // Static because callers are handed its address. Items are matched by their attributes alone,
    // whatever schema name they were stored under; the null name ends the attribute list.
    static const SecretSchema schema = {"org.tnvclock.Login",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

} // namespace

// Every call here blocks the calling thread, and unlocking the keyring may wait for the user to
// answer a prompt.
Found readSecretService(const QString& host, const QString& user)
{
    Found found;
    if (const QString why = noSecretService(); !why.isEmpty()) {
        found.problem = why;
        return found;
    }
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        found.problem = QStringLiteral("the Secret Service could not be asked (%1)")
                            .arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return found;
    }
    // The table owns neither keys nor values, so the two byte arrays must outlive the search.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray hostBytes = host.toUtf8(), userBytes = user.toUtf8();
    g_hash_table_insert(attributes, (gpointer) "host", (gpointer)hostBytes.constData());
    // Left out when empty, so that the search accepts any user; put in, it would match only items
    // whose user is empty.
    if (!user.isEmpty())
        g_hash_table_insert(attributes, (gpointer) "user", (gpointer)userBytes.constData());
    GList* items = secret_service_search_sync(
        service, loginSchema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    // No early return: the list is empty after an error, so the loop does nothing and the clean-up
    // below still runs.
    if (error) {
        found.problem = QStringLiteral("the Secret Service could not be searched (%1)")
                            .arg(QString::fromUtf8(error->message));
        g_error_free(error);
    }
    for (GList* i = items; i && !found.credentials; i = i->next) {
        SecretItem* item = SECRET_ITEM(i->data);
        GHashTable* held = secret_item_get_attributes(item);
        // This points into held, so it has to be copied into a QString before held is released.
        const char* itemUser = static_cast<const char*>(g_hash_table_lookup(held, "user"));
        SecretValue* value = secret_item_get_secret(item);
        if (itemUser && value) {
            Credentials c;
            c.user = QString::fromUtf8(itemUser);
            c.password = QString::fromUtf8(secret_value_get_text(value));
            c.source = QStringLiteral("the desktop's keyring (Secret Service)");
            found.credentials = c;
        }
        if (value)
            secret_value_unref(value);
        g_hash_table_unref(held);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return found;
}

// A login from the keyring ends the search, and the netrc file is then not even opened. Empty
// notes do not mean a login was found: a missing file or no matching entry adds none, so callers
// must look at the credentials.
Lookup findCredentials(const QString& host, const QString& user, const Sources& sources)
{
    Lookup lookup;
    if (sources.secretService) {
        const Found secret = readSecretService(host, user);
        if (secret.credentials) {
            lookup.credentials = *secret.credentials;
            lookup.credentials.host = host;
            return lookup;
        }
        // No problem here means the keyring was searched and simply had no match, which is not
        // worth a note.
        if (!secret.problem.isEmpty())
            lookup.notes << QStringLiteral("The desktop's keyring was not asked for the login at %1: %2; "
                                           "looking in ~/.netrc.")
                                .arg(host, secret.problem);
    }
    const QString path =
        sources.netrcPath.isEmpty() ? QDir::homePath() + QStringLiteral("/.netrc") : sources.netrcPath;
    const Found netrc =
        readNetrc(path, host, user,
                  sources.netrcPath.isEmpty() ? QStringLiteral("~/.netrc") : QDir::toNativeSeparators(path));
    if (netrc.credentials)
        lookup.credentials = *netrc.credentials;
    else if (!netrc.problem.isEmpty())
        lookup.notes << netrc.problem;
    // Neither reader fills in the host, so it is set on both ways out, even when no login was
    // found.
    lookup.credentials.host = host;
    return lookup;
}

} // namespace tnv::net
