#pragma once

#include <QString>

#include <optional>

namespace tnv::formats {

// The forms in which clubs and leagues name a match: "Home v Away", "Home vs Away",
// "Home - Away", optionally with the score between the names ("Home 2-1 Away",
// "Home 2 - 1 Away", "Home 2:1 Away") and the competition in brackets after them
// ("Home v Away (FA Cup)"); "postponed" at the end ("Home v Away - POSTPONED",
// "Home v Away (postponed)") marks a match put off.
struct MatchTitle
{
    QString home, away;
    std::optional<int> homeGoals, awayGoals;
    QString competition;
    bool postponed = false; // "postponed" (or "POSTPONED") closing the title
    bool operator==(const MatchTitle&) const = default;
};
std::optional<MatchTitle> parseMatchTitle(const QString& summary);

} // namespace tnv::formats
