#pragma once

#include "core/FieldValue.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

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
    // What a later copy of the same file finds the entry by: the event's UID (with
    // " RECURRENCE-ID " and its value for one instance of a series), or a league list's
    // "competition|opponent|venue" (with "|round|n" when they meet more than once at that
    // venue). Empty when the file gives none.
    QString key;
    int sequence = 0;             // the event's SEQUENCE
    std::optional<QTime> kickOff; // on the clock the date is on; none when not yet fixed
    bool postponed = false;       // cancelled or postponed: the date is no longer the match's
};

// "Postponed: no new date yet.": the line a postponed match's comments end with until the
// file gives it a new date.
extern const QLatin1String PostponedMark;

// The date as the diary's DATE holds it: "14/09/2025", or "14/09/2025 12:00" with a
// kick-off time.
QString fixtureDateText(const Fixture& fixture);
// A kick-off that is a time: a publisher's 00:00 means not yet fixed.
std::optional<QTime> kickOffTime(const QTime& time);
// The day a club's season starts; 1 July unless the diary says otherwise. A season that
// starts on 1 January is the calendar year and is named by it ("2025").
struct SeasonStart
{
    int month = 7, day = 1;
    bool isCalendarYear() const { return month == 1 && day == 1; }
    QString text() const; // "01/07", as it is kept and typed
    bool operator==(const SeasonStart&) const = default;
};
// "01/07" or "1/7": a day of the year (29 February is none: not every year has it).
std::optional<SeasonStart> parseSeasonStart(const QString& text);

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
    QList<Passed> skipped;   // not a match of the team (or a series, or listed twice)
    QList<Passed> refused;   // a match of the team that cannot become a fixture
    QString problem;
    QStringList otherNames;                 // other spellings the file holds that may be the same club
    QString seasonName;                     // the league list's own name of its season ("2020", "2020/21")
    std::optional<SeasonStart> seasonStart; // 1 January when that name is one calendar year

    // Takes the match f, found in the file where (as "in FILE") as the entry source:
    // refuses an opponent's name longer than the diary holds or holding a control
    // character, and skips a match listed before with the same date, opponent, venue and
    // score (two legs on one day are two matches), or with the same key.
    void take(Fixture&& f, const QString& source, const QString& where);

    // Once the whole file is read: the problem when the teams are ambiguous among the
    // names the file holds or are not there at all, and the other spellings of them.
    void settle(const QStringList& teams, const QStringList& names, const QString& where);

private:
    QSet<QString> m_seen; // date, opponent, venue and score of each match taken
};

// The match as the team's side tells it: the team named first plays at home. Returns
// nullopt when neither side is the team (any of teams, names of one club); sets
// bothSides when both are.
struct MatchTitle;
std::optional<Fixture> teamFixture(const MatchTitle& title, const QStringList& teams,
                                   bool* bothSides = nullptr);

// Text as the diary keeps it from a file: one kind of line break (CR LF, and a lone CR as
// an old Mac wrote it, are LF) and no other control character (they show nothing, or
// drive a terminal); tabs stay.
QString plainText(QString text);

// "23/08/2025": how the diary writes a date.
QString diaryDateText(const QDate& date);
// A date as the diary writes it: d/m/yyyy or d/m/yy (one or two digits for day and
// month), optionally followed by a time of day. Two-digit years follow the Windows
// short-date window: 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999.
std::optional<QDate> diaryDate(const QString& text);

// A score as the diary writes it: the whole text, digits only (blanks around allowed).
std::optional<int> diaryGoals(const QString& text);

// The same two readers over text already trimmed, as UTF-16 (QStringView) or as ASCII
// bytes straight from the file (QLatin1StringView), so that the summary need not decode
// every row's date and score.
template <typename View> std::optional<QDate> readDiaryDate(View t);
template <typename View> std::optional<int> readDiaryGoals(View t);

using tnv::ShortTextLimit;
// The years a match read from a file may be played in.
inline constexpr int FirstYear = 1850, LastYear = 2200;
qsizetype characters(const QString& text); // Unicode characters, a pair of surrogates counting once

// The readers, for both kinds of text.
inline bool isDiaryDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

template <typename View> std::optional<QDate> readDiaryDate(View t)
{
    // Read by hand rather than by a pattern: the summary reads every row's date.
    qsizetype pos = 0;
    const auto number = [&](int most, int& value) {
        int count = 0;
        value = 0;
        while (pos < t.size() && count < most && isDiaryDigit(QChar(t[pos]))) {
            value = value * 10 + (QChar(t[pos]).unicode() - u'0');
            ++pos;
            ++count;
        }
        return count;
    };
    const auto skip = [&](char16_t c) {
        if (pos >= t.size() || QChar(t[pos]) != c)
            return false;
        ++pos;
        return true;
    };
    int day = 0, month = 0, year = 0, part = 0;
    if (number(2, day) == 0 || !skip(u'/') || number(2, month) == 0 || !skip(u'/'))
        return std::nullopt;
    const int yearDigits = number(4, year);
    if (yearDigits != 2 && yearDigits != 4)
        return std::nullopt;
    if (pos < t.size()) {
        // A time of day after blanks, as an export of an Access date writes it.
        if (!QChar(t[pos]).isSpace())
            return std::nullopt;
        while (pos < t.size() && QChar(t[pos]).isSpace())
            ++pos;
        // An hour of the day, its minutes and seconds: 25:99 is no time.
        if (number(2, part) == 0 || part > 23 || !skip(u':') || number(2, part) != 2 || part > 59)
            return std::nullopt;
        if (skip(u':') && (number(2, part) != 2 || part > 59))
            return std::nullopt;
        if (pos != t.size())
            return std::nullopt;
    }
    if (yearDigits == 2)
        year += year < 30 ? 2000 : 1900;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

template <typename View> std::optional<int> readDiaryGoals(View t)
{
    if (t.isEmpty() || t.size() > 4)
        return std::nullopt;
    int goals = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c(t[i]);
        if (!isDiaryDigit(c))
            return std::nullopt;
        goals = goals * 10 + (c.unicode() - u'0');
    }
    return goals;
}

} // namespace tnv::formats
