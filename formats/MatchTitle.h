#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tnv::formats {

// The forms in which clubs, leagues and supporters name a match: "Home v Away" (v, V,
// vs, vs.), "Home - Away", optionally with the score between the names ("Home 2-1 Away",
// "Home 2 - 1 Away", "Home 2:1 Away") or after each ("Liverpool (0) v Spurs (0)"), the
// competition in brackets after them ("Home v Away (FA Cup)"), and details: bracketed
// notes ("[King 2, Keane 19]", "(Night)"), the ground ("at MCG") and a postponement
// ("- POSTPONED", "(postponed)", which also marks the match put off), none of which is
// part of a name.
struct MatchTitle
{
    QString home, away;
    std::optional<int> homeGoals, awayGoals;
    QString competition;    // the last round bracket closing the summary
    QStringList details;    // in the order written: "[King 2, Keane 19]" as "King 2, Keane 19", "at MCG"
    bool postponed = false; // a postponement among the details: the match is put off
    bool operator==(const MatchTitle&) const = default;
};
std::optional<MatchTitle> parseMatchTitle(const QString& summary);

} // namespace tnv::formats
