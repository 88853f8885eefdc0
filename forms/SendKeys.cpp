/*
 * Turns a string into key presses and releases for the widget that has the focus. SendKeys()
 * splits the string into plain characters and names in braces, and post() queues the events, so
 * the widget handles them only once the event loop runs again.
 */
#include "forms/SendKeys.h"

#include "core/AppError.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tnv {

namespace {
int keyForName(const QString& name)
{
    static const struct
    {
        const char* name;
        int key;
    } keys[] = {
        {"down", Qt::Key_Down}, {"up", Qt::Key_Up},        {"left", Qt::Key_Left}, {"right", Qt::Key_Right},
        {"tab", Qt::Key_Tab},   {"enter", Qt::Key_Return}, {"home", Qt::Key_Home}, {"end", Qt::Key_End},
    };
    for (const auto& k : keys)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.key;
    throw AppError(err::InvalidProcedureCall, QStringLiteral("Unknown key name {%1}.").arg(name));
}

void post(int key, const QString& text)
{
    // Nothing is delivered during the call, so a queued {tab} does not move the keys after it to
    // another widget.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return;
    // The event queue takes ownership and deletes each event.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}
} // namespace

void SendKeys(const QString& keys)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == u'{') {
            // For "{tab}" at i = 0, end is 4 and the name is the 3 characters from 1.
            const qsizetype end = keys.indexOf(u'}', i + 1);
            if (end < 0)
                throw AppError(err::InvalidProcedureCall, QStringLiteral("Unclosed { in keystrokes."));
            post(keyForName(keys.mid(i + 1, end - i - 1)), QString());
            i = end;
        } else {
            // Qt names a letter's key by its capital; the text carries the case.
            post(keys[i].toUpper().unicode(), QString(keys[i]));
        }
    }
}

} // namespace tnv
