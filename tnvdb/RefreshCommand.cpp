/*
 * Reads again each feed that a team database remembers and hands the new content to
 * updateFromFeed. refresh checks its one argument, loads the whole list through rememberedFeeds,
 * then gives the feeds one at a time to refreshFeed, which reads a file from disk or an address
 * from the network. A problem with one feed reaches the loop in refresh as an exception or a
 * status; it is counted there, and the count decides the exit status.
 */
#include "core/AppError.h"
#include "data/Database.h"
#include "data/TeamDatabase.h"
#include "net/Http.h"
#include "tnvdb/Command.h"
#include "tnvdb/FeedImport.h"
#include "tnvdb/Network.h"

#include <QFile>
#include <QFileInfo>

namespace tnv::tnvdb {

namespace {

// Every feed the file remembers, as TNV_FEEDS holds it; none for a file of the
// layout before feeds were kept.
QList<teamfile::Feed> rememberedFeeds(const QString& path)
{
    // The feeds are copied into a list, and this read-only handle goes out of scope on return,
    // before refreshFeed starts to update the same file.
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    QList<teamfile::Feed> feeds;
    if (!db.findTable(QLatin1String(data::FeedsTable)))
        return feeds;
    data::Statement s = db.prepare(QStringLiteral("SELECT SOURCE, KIND, TEAM, ETAG, "
                                                  "LAST_MODIFIED FROM TNV_FEEDS ORDER BY FEED"));
    while (s.step()) {
        // A NULL column becomes an empty string, so a feed without a stored ETag is asked for with
        // an empty one. remote is not stored: it follows from the prefix of the source, and
        // refreshFeed chooses between network and disk by it.
        teamfile::Feed f{s.text(0).value_or(QString()), s.text(1).value_or(QString()),
                         s.text(2).value_or(QString())};
        f.remote = isAddress(f.source);
        f.etag = s.text(3).value_or(QString());
        f.lastModified = s.text(4).value_or(QString());
        feeds << f;
    }
    return feeds;
}

QByteArray readFeedFile(const QString& path)
{
    QFile file(path);
    // Tested before open, so that a missing file, or a directory of that name, gets advice on what
    // to do instead of the system's error text.
    if (!QFileInfo(path).isFile())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 is no longer there. Put the file back, or import its new copy "
                                      "with --into.")
                           .arg(native(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got even when reading breaks off midway. Without this test a
    // calendar cut short would be imported as the new copy.
    if (file.error() != QFileDevice::NoError)
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(path), file.errorString()));
    return bytes;
}

// What a supporter does about a feed that could not be read.
QString whatToDo(const AppError& e)
{
    // The cast gives null for an AppError that did not come from the network, such as an
    // unreadable file. The empty string then lets refresh append the result without a test; the
    // sentences below begin with a blank for the same reason.
    const auto* net = dynamic_cast<const net::NetError*>(&e);
    if (!net)
        return {};
    switch (net->failure()) {
    case net::Failure::NotFound:
        return QStringLiteral(" If the club has moved its calendar, import the new "
                              "address with --into.");
    case net::Failure::NoNetwork:
    case net::Failure::HostNotFound:
    case net::Failure::ServerDown:
    case net::Failure::TimedOut:
    case net::Failure::ServerError:
        return QStringLiteral(" Run tnvdb refresh again later.");
    default:
        return {};
    }
}

// One feed read again: an address with the validators of its last answer, so
// that an unchanged one is a 304 and writes nothing; a changed copy updates the
// rows in place, with its new validators, in one transaction.
int refreshFeed(const QString& path, teamfile::Feed feed)
{
    // A file has no validators to compare, so it is read in full and passed on each time, changed
    // or not.
    if (!feed.remote)
        return updateFromFeed(feed.source, readFeedFile(feed.source), feed, path);
    const net::Fetched fetched =
        fetchAddress(feed.source, {feed.etag.toLatin1(), feed.lastModified.toLatin1()});
    if (fetched.notModified) {
        say(stdout, QStringLiteral("%1 is unchanged since it was last read.").arg(feed.source));
        return Succeeded;
    }
    // feed is a copy, so the new validators reach the database only through updateFromFeed,
    // together with the body they belong to. Latin-1 maps each byte to one character and back, so
    // the header text goes out next time as it came in.
    feed.etag = QString::fromLatin1(fetched.validators.etag);
    feed.lastModified = QString::fromLatin1(fetched.validators.lastModified);
    return updateFromFeed(feed.source, fetched.body, feed, path);
}

// tnvdb refresh TEAM_DB.mdb
int refresh(const Invocation& in)
{
    const QStringList args = in.arguments();
    if (args.size() != 1 || args.first().isEmpty())
        throw usageError(QStringLiteral("refresh takes the team database: tnvdb refresh TEAM_DB.mdb"));
    const QString path = args.first();
    requireTeamDatabase(path);
    const QList<teamfile::Feed> feeds = rememberedFeeds(path);
    if (feeds.isEmpty()) {
        say(stdout, QStringLiteral("%1 remembers no feed to read again: a calendar, league list or "
                                   "vCard file brought in with tnvdb import --into is remembered.")
                        .arg(native(path)));
        return Succeeded;
    }
    int failed = 0;
    // A failure's sentence names the feed itself when it came from the network.
    const auto fail = [&](const teamfile::Feed& feed, const QString& text) {
        ++failed;
        say(stderr, text.contains(feed.source)
                        ? QStringLiteral("tnvdb: not read again: %1").arg(text)
                        : QStringLiteral("tnvdb: %1 was not read again: %2").arg(native(feed.source), text));
    };
    for (const teamfile::Feed& feed : feeds) {
        // The try stands inside the loop, so a feed that fails does not keep the ones after it
        // from being read.
        try {
            if (refreshFeed(path, feed) != Succeeded)
                ++failed;
        } catch (const AppError& e) {
            fail(feed, e.number() == err::WrongCommandLine ? e.text() : e.text() + whatToDo(e));
        } catch (const std::exception& e) {
            fail(feed, QString::fromLocal8Bit(e.what()));
        }
    }
    if (failed > 0) {
        // With three feeds and one failure this says 1 of 3. When all three fail, or the only one
        // does, the words about the others would be untrue, so the first form is used.
        say(stderr, failed == feeds.size()
                        ? QStringLiteral("tnvdb: no feed of %1 could be read again.").arg(native(path))
                        : QStringLiteral("tnvdb: %1 of %2 could not be read again; the others were.")
                              .arg(failed)
                              .arg(plural(feeds.size(), "feed", "feeds")));
        return Failed;
    }
    return Succeeded;
}

} // namespace

const Command& refreshCommand()
{
    static const Command command{
        QStringLiteral("refresh"),
        QStringLiteral("read again every calendar, league list and vCard file "
                       "the team database was filled from"),
        {{QStringLiteral("TEAM_DB.mdb"),
          QStringLiteral("each feed that import --into brought in (a file, or an "
                         "https:// address) read again "
                         "and its later copy brought in as import --into does")}},
        {},
        {QStringLiteral("An address is asked with the ETag and Last-Modified of its last "
                        "answer (If-None-Match, "
                        "If-Modified-Since), so an unchanged feed costs one small request "
                        "and writes nothing; a "
                        "changed one updates its fixtures or entries in place, in one "
                        "transaction with its new "
                        "ETag and Last-Modified. A feed that cannot be read is named with "
                        "what to do, the others "
                        "are still read again, and refresh then exits with status 1.")},
        refresh,
        Work::File};
    return command;
}

} // namespace tnv::tnvdb
