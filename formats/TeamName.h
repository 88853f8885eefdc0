#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Team names as calendars, league lists and supporters write them.
namespace tnv::formats {

// The name reduced to what tells one club from another: case folded, accents dropped
// ("Barça" is "Barca"), without blanks or full stops, and without a trailing "FC" or
// "AFC" or a country's code in brackets ("(ESP)"), so that "Kelsall Athletic F.C." and
// "KELSALL ATHLETIC" give the same key. A leading "AFC" stays: AFC Wimbledon is not
// Wimbledon FC.
QString teamKey(const QString& name);
bool sameTeam(const QString& a, const QString& b);

// The text without the marks that only steer the direction of writing (U+200E, U+200F,
// U+061C, U+202A to U+202E, U+2066 to U+2069) or are a stray byte-order mark (U+FEFF):
// copied with a name, they show nothing, yet would be stored and counted with it.
QString withoutDirectionMarks(const QString& text);

// Why team is not one of names, or "" when one of them is it (by key). Names that hold
// team's key make it ambiguous; otherwise the closest names are offered, at most five.
QString teamNotFound(const QString& team, const QStringList& names, const QString& where);

// The name without a country's code in brackets at its end: "Club Atlético de Madrid
// (ESP)" is "Club Atlético de Madrid". The code is two or three capital letters.
QString withoutCountryCode(const QString& name);

// The first control character of text other than a tab and line ends (an ESC of a
// terminal's escape sequence, a NUL), or nullopt: no name or number of ours holds one.
std::optional<char16_t> controlCharacter(const QString& text);
// "U+001B"
QString codePointText(char16_t c);
// The text for a message: each control character (tabs and line ends too) as "<U+001B>",
// so that nothing a file holds reaches a terminal raw.
QString printable(const QString& text);

// Names as a file gives them, each once (by its text, regardless of case and blanks).
class TeamNames
{
public:
    TeamNames& operator<<(const QString& name);
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
    QSet<QString> m_seen;
};

// Why the teams as typed do not choose one club among names, or "": a team written as
// none of the names, whose key is the start of two clubs' keys ("Paris" for "Paris FC"
// and "Paris Saint-Germain"), is ambiguous, as is one that only a part of two names holds.
QString teamAmbiguity(const QStringList& teams, const QStringList& names, const QString& where);

// The other names the file gives that look like one of the teams (one key holding the
// other: "Rotherham" and "Rotherham United"), which may be the same club written another way.
QStringList otherSpellings(const QStringList& teams, const QStringList& names);

// The names closest to team, nearest first: those that hold its key, then by edit distance.
QStringList closestTeamNames(const QString& team, const QStringList& names, qsizetype most = 5);

} // namespace tnv::formats
