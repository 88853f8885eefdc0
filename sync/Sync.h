#pragma once

#include "net/Http.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// The diary and the phone list kept in step with a CalDAV calendar and a CardDAV address
// book. The fixtures go out, one event each, as the calendar export writes them; the phone
// list goes both ways as vCards. What was last sent or received is kept in tables of the
// sync's own in the team file (made by the first sync, with the first state it writes),
// each item's state in the same transaction as its row, so that a run stopped at any
// moment is picked up by the next with no double and nothing lost.
namespace tnv::sync {

struct Settings
{
    QUrl calendar; // empty: the one remembered, if any
    QUrl contacts;
    QString user; // empty: the one remembered, or the login's own
    QString team = QStringLiteral("TNV");
};

struct Outcome
{
    QStringList report; // lines a supporter reads: what went each way, conflicts, what was left
    int writes = 0;     // PUT and DELETE requests sent
};

// The addresses and user remembered by an earlier sync, for a run that gives none.
Settings remembered(const QString& path);

// Syncs the team file at path through client (whose login is set, or looked up on the
// server's first 401 by lookUp). Throws NetError or AppError, naming the address, when a
// server or the file fails; what was done up to then stays done.
Outcome synchronise(const QString& path, const Settings& settings, net::Client& client);

} // namespace tnv::sync
