#pragma once

#include "season/Summary.h"

// Head to head: every counted match against one opponent over all seasons, and the
// record against each opponent.
namespace tnv::season {

struct HeadToHead
{
    QString opponent;     // as the diary writes it, the first time
    QList<Match> matches; // in date order
    Record home, away, other, total;
    int notCounted = 0; // fixtures against them without a score (or a date) that is one
    SeasonStart start;  // the club's seasons, to name them
};

// Matches against opponent, named regardless of case, blanks and a trailing FC or AFC.
HeadToHead headToHead(const Summary& summary, const QString& opponent);
// One record per opponent, most played first, then by name.
QList<HeadToHead> headToHeads(const Summary& summary);

QString headToHeadText(const HeadToHead& h);
QString opponentsText(const QList<HeadToHead>& all);
// The opponents' records as CSV: opponent, venue, P W D L F A GD.
QByteArray opponentsCsv(const QList<HeadToHead>& all);

} // namespace tnv::season
