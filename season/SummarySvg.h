#pragma once

#include "season/Summary.h"

#include <QByteArray>

namespace tnv::season {

// The colours of the results in the season's picture.
inline constexpr char WonColour[] = "#2e7d32";
inline constexpr char DrawnColour[] = "#e8a200";
inline constexpr char LostColour[] = "#c62828";
inline constexpr char PointsColour[] = "#1a237e";

// The season's picture as SVG: one bar per match in date order, goals for above the
// line and against below, coloured by result, the opponent and H/A under each bar, and
// the running points total (3 for a win, 1 for a draw) as a line over the bars.
// Each match is a <g class="match won|drawn|lost">; its parts carry the classes "for",
// "against", "venue" and "opponent", the line the class "points".
QByteArray seasonSvg(const SeasonSummary& season);

} // namespace tnv::season
