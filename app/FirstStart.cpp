/*
 * Tells a new user, once, where the team database is and how to fill it. tellFirstStart first uses
 * up the note beside the database, then builds the message and sends it over D-Bus without
 * blocking. The answer comes back later through a callback, which falls back to a message box when
 * the notification failed.
 */
#include "app/FirstStart.h"

#include "forms/MsgBox.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>
#include <QWidget>

namespace tnv::app {

namespace {

// A path as a shell takes it: as it stands when it holds nothing a shell would read,
// else in single quotes.
QString shellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./~+-]+$"));
    // A shell expands a tilde only where a word begins, so a path such as ~old/team.db is quoted
    // while team~1.db can stand as it is.
    if (plain.match(path).hasMatch() && !path.startsWith(QLatin1Char('~')))
        return path;
    // Nothing can be escaped inside single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: o'b becomes 'o'\''b'.
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

QString notePath(const QString& database)
{
    // The note is looked for in the database's own folder: /data/team.db gives /data/.first-start.
    return QFileInfo(database).absolutePath() + QLatin1Char('/') + FirstStartNoteName;
}

// A notification service gets a few seconds before the clock says it instead.
constexpr int NotifyTimeoutMs = 5000;

} // namespace

FirstStartMessage firstStartMessage(const QString& database)
{
    // One arg() call fills every %1 in the text, so the path shown and the path in the commands
    // are the same quoted word.
    const QString file = shellWord(QDir::toNativeSeparators(database));
    return {QStringLiteral("tnvClock made you an empty team database"),
            QStringLiteral(
                "Your fixtures and phone list are kept in the file\n"
                "  %1\n"
                "Click N. on the clock to type in phone numbers, and F. to type in the fixtures.\n"
                "\n"
                "To fill the diary in one go, open a terminal and type one of these:\n"
                "- your club's fixtures, from the calendar file (.ics) saved from its website, "
                "with the club named as the calendar names it:\n"
                "  tnvdb import FIXTURES.ics --team \"YOUR CLUB\" --into %1\n"
                "- fixtures or phone numbers from a spreadsheet saved as CSV:\n"
                "  tnvdb import FILE.csv --into %1\n"
                "- an old Access diary: close tnvClock, delete the empty file, then type\n"
                "  tnvdb import OLD.mdb %1\n"
                "\n"
                "To try tnvClock on a sample season first: close it, delete the empty file, then type\n"
                "  tnvdb create --sample %1\n"
                "\"man tnvclock\" says more.")
                .arg(file)};
}

bool takeFirstStartNote(const QString& database)
{
    QFile note(notePath(database));
    // A note that cannot be removed counts as no note; otherwise the message would come back at
    // every start.
    return note.exists() && note.remove();
}

void notifyDesktop(const QDBusConnection& bus, const FirstStartMessage& message, QObject* context,
                   std::function<void(bool shown)> done)
{
    if (!bus.isConnected()) {
        // Queued, so that done never runs before this function returns, just as with a real reply,
        // and is dropped if context is destroyed first.
        QMetaObject::invokeMethod(
            context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // Notify matches its arguments by order and D-Bus type: the 0u after the name must stay
    // unsigned (it replaces no earlier notification) and the last 0 a signed integer.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString appId = QStringLiteral(TNV_APP_ID);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), appId);
    // Most services read the body as simple markup.
    call << QStringLiteral("tnvClock") << 0u << appId << message.title << message.text.toHtmlEscaped()
         << QStringList()
         << hints
         // 0: until the user dismisses it; the steps take a while to follow.
         << 0;
    // The timeout limits the wait for the reply, not how long the notification is shown. As a
    // child of context, the watcher goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, NotifyTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done](QDBusPendingCallWatcher* finished) {
                         // The watcher is still emitting its signal here, so it is deleted later,
                         // from the event loop.
                         finished->deleteLater();
                         done(!QDBusPendingReply<uint>(*finished).isError());
                     });
}

void tellFirstStart(QWidget* window, const QString& database, const QDBusConnection& bus)
{
    if (!takeFirstStartNote(database))
        return;
    const FirstStartMessage message = firstStartMessage(database);
    QPointer<QWidget> owner(window);
    // The message and the guarded pointer are captured by value because the reply arrives after
    // this function has returned.
    notifyDesktop(bus, message, window, [owner, message](bool shown) {
        if (!shown && owner)
            MsgBox(message.title + QStringLiteral(".\n\n") + message.text, owner);
    });
}

} // namespace tnv::app
