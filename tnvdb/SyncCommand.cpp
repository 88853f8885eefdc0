/*
 * Runs tnvdb sync: lays the command line's addresses and user name over those remembered for the
 * team database, has sync::synchronise do the exchange through a network client, and prints the
 * report it brings back. syncCommand hands out the one record that ties the command's name, help
 * texts and options to the handler sync. Bad input leaves sync as an exception; its only return
 * value is Succeeded. The option names in the record and the strings sync asks for must stay the
 * same.
 */
#include "core/AppError.h"
#include "sync/Sync.h"
#include "tnvdb/Command.h"
#include "tnvdb/Network.h"

namespace tnv::tnvdb {

namespace {

// An absent option gives an empty QUrl, which sync takes to mean "keep the remembered address". An
// option given with an empty value does not pass for an absent one: the empty text has neither
// prefix and ends in the usage error.
QUrl collectionAddress(const Invocation& in, const char* option)
{
    const QString name = QString::fromLatin1(option);
    if (!in.isSet(name))
        return {};
    const QString text = in.value(name);
    if (!text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        throw usageError(
            QStringLiteral("--%1 takes the collection's https:// address, as the server's own pages "
                           "give it.")
                .arg(name));
    return addressOf(text);
}

// tnvdb sync TEAM_DB.mdb [--calendar URL] [--contacts URL] [--user NAME] [--insecure]
int sync(const Invocation& in)
{
    const QStringList args = in.arguments();
    if (args.size() != 1 || args.first().isEmpty())
        throw usageError(
            QStringLiteral("sync takes the team database: tnvdb sync TEAM_DB.mdb [--calendar URL] "
                           "[--contacts URL]"));
    const QString path = args.first();
    requireTeamDatabase(path);
    // The remembered settings are the base and each option given replaces just its own field, so a
    // new --contacts leaves the remembered calendar alone. Before :: the compiler looks only for
    // namespaces and types, so sync:: is the namespace although this function has the same name.
    sync::Settings settings = sync::remembered(path);
    if (const QUrl url = collectionAddress(in, "calendar"); !url.isEmpty())
        settings.calendar = url;
    if (const QUrl url = collectionAddress(in, "contacts"); !url.isEmpty())
        settings.contacts = url;
    // Tested with isSet, not by the value: an empty --user given on purpose replaces a remembered
    // name.
    if (in.isSet(QStringLiteral("user")))
        settings.user = in.value(QStringLiteral("user"));
    // Checked only after the merge, since one address from either source is enough. The choice of
    // first below relies on it.
    if (settings.calendar.isEmpty() && settings.contacts.isEmpty())
        throw usageError(QStringLiteral("%1 has not been synced before: give the calendar's address with "
                                        "--calendar URL, the address book's with --contacts URL, or both.")
                             .arg(native(path)));
    const bool insecure = in.isSet(QStringLiteral("insecure"));
    if (insecure)
        say(stderr,
            QStringLiteral("tnvdb: --insecure: a plain http:// server gets the password and the diary "
                           "unencrypted, readable and changeable by anyone on the way."));
    net::Options options = networkOptions(insecure);
    options.offersInsecure = true;
    net::Client client(options);
    // The login is looked up for a single address: the calendar's if there is one, otherwise the
    // address book's, which is then known not to be empty.
    const QUrl first = settings.calendar.isEmpty() ? settings.contacts : settings.calendar;
    const sync::Outcome outcome =
        withLogin(client, first, settings.user, [&] { return sync::synchronise(path, settings, client); });
    for (const QString& line : outcome.report)
        say(stdout, line);
    return Succeeded;
}

} // namespace

const Command& syncCommand()
{
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid.
    static const Command command{
        QStringLiteral("sync"),
        QStringLiteral(
            "keep the diary and the phone list in step with a calendar and an address book server"),
        {{QStringLiteral("TEAM_DB.mdb --calendar URL --contacts URL"),
          QStringLiteral("the first time: the fixtures to a CalDAV calendar, the phone list both ways with a "
                         "CardDAV address book (either may be left out); the addresses are remembered")},
         {QStringLiteral("TEAM_DB.mdb"), QStringLiteral("again, with the addresses remembered")}},
        {{QStringLiteral("calendar"), QStringLiteral("URL"), QStringLiteral("the CalDAV calendar's address")},
         {QStringLiteral("contacts"), QStringLiteral("URL"),
          QStringLiteral("the CardDAV address book's address")},
         {QStringLiteral("user"), QStringLiteral("NAME"),
          QStringLiteral(
              "the login's user name, when the keyring or ~/.netrc holds more than one for the server")},
         {QStringLiteral("insecure"),
          {},
          QStringLiteral(
              "take a plain http:// server on another computer (the password and the diary then go "
              "unencrypted)")}},
        {QStringLiteral(
             "The fixtures go out as export --ics writes them, one event each; an event changed or "
             "deleted on the server is put back from the diary and named. Phone entries go both "
             "ways: an entry changed on both sides keeps the phone list's value, with the server's "
             "in its contact text, and is named. Deletions on either side are remembered, so that "
             "nothing comes back by itself. A sync with nothing to do sends no change and writes "
             "nothing to the file; a stopped one is picked up by the next."),
         QStringLiteral(
             "The password comes from the desktop's keyring (Secret Service: secret-tool store "
             "--label=tnvClock host HOST user NAME) or from ~/.netrc, which must be yours alone (mode "
             "0600); never from the command line. Collections are made in the server's own pages; "
             "tnvdb never makes one.")},
        sync,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
