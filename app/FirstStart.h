#pragma once

#include <QString>

#include <functional>

class QDBusConnection;
class QObject;
class QWidget;

namespace tnv::app {

// The launcher leaves this note beside the team database it has just made for a new user,
// so that the program tells them once what it did and how to fill the file.
inline const QString FirstStartNoteName = QStringLiteral(".first-start");

struct FirstStartMessage
{
    QString title;
    QString text;
};
// What a new user is told: where the file is, and the steps to fill it, with database
// written in the commands as a shell takes it.
FirstStartMessage firstStartMessage(const QString& database);

// True once after the launcher made database: the note beside it was there and is now
// removed, so no later start says it again.
bool takeFirstStartNote(const QString& database);

// Sends a desktop notification through org.freedesktop.Notifications on bus, without
// waiting for it; done(true) once a notification service has taken it, done(false) when
// there is no bus, no service, an error or no answer within a few seconds. done runs in
// context's thread, never after context is gone.
void notifyDesktop(const QDBusConnection& bus, const FirstStartMessage& message, QObject* context,
                   std::function<void(bool shown)> done);

// On a user's first start (see takeFirstStartNote): the message as a desktop notification,
// or, when no notification service takes it, as a message box over window.
void tellFirstStart(QWidget* window, const QString& database, const QDBusConnection& bus);

} // namespace tnv::app
