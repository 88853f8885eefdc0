#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A match of the team as the formats carry it: the plain row between a file and the diary.
namespace tnv::formats {

struct Fixture
{
    qint64 id = 0; // the diary row's key, when it comes from the diary
    QDate date;    // the date where the match is played
    QString opponent;
    QString venue; // "H" or "A"; from the diary, as typed
    std::optional<int> goalsFor, goalsAgainst;
    QString scorer, comments;
    QString source; // how the file names the entry (summary and start), for messages
};

// An entry of a file that is no match of the team, or one that is but cannot be taken.
struct Passed
{
    QString source;
    QString reason;
};

// What a calendar or a league list holds for one team. refused, when not empty, says why
// nothing may be written; problem is a fault of the whole file.
struct FixtureRead
{
    QList<Fixture> fixtures; // in the file's order
    QList<Passed> skipped;   // not a match of the team (or cancelled, or listed twice)
    QList<Passed> refused;   // a match of the team that cannot become a fixture
    QString problem;
};

// The match as the team's side tells it: the team named first plays at home. Returns
// nullopt when neither side is the team; sets bothSides when both are.
struct MatchTitle;
std::optional<Fixture> teamFixture(const MatchTitle& title, const QString& team, bool* bothSides = nullptr);

// "23/08/2025": how the diary writes a date.
QString diaryDateText(const QDate& date);
// A date as the diary writes it: d/m/yyyy or d/m/yy (one or two digits for day and
// month), optionally followed by a time of day. Two-digit years follow the Windows
// short-date window: 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999.
std::optional<QDate> diaryDate(const QString& text);

// A score as the diary writes it: the whole text, digits only (blanks around allowed).
std::optional<int> diaryGoals(const QString& text);

// How a diary text field can hold the text: at most this many characters in one.
inline constexpr int ShortTextLimit = 255;
qsizetype characters(const QString& text); // Unicode characters, a pair of surrogates counting once

} // namespace tnv::formats
