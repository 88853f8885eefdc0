#include "formats/Fixture.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

namespace tnv::formats {

std::optional<Fixture> teamFixture(const MatchTitle& title, const QString& team, bool* bothSides)
{
    const bool home = sameTeam(title.home, team);
    const bool away = sameTeam(title.away, team);
    if (bothSides)
        *bothSides = home && away;
    if (home == away)
        return std::nullopt;
    Fixture f;
    f.opponent = (home ? title.away : title.home).simplified().toUpper();
    f.venue = home ? QStringLiteral("H") : QStringLiteral("A");
    if (title.homeGoals && title.awayGoals) {
        f.goalsFor = home ? title.homeGoals : title.awayGoals;
        f.goalsAgainst = home ? title.awayGoals : title.homeGoals;
    }
    f.comments = title.competition;
    return f;
}

QString diaryDateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

qsizetype characters(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<QDate> diaryDate(const QString& text)
{
    // Read by hand rather than by a pattern: the summary reads every row's date.
    const QStringView t = QStringView(text).trimmed();
    qsizetype pos = 0;
    const auto number = [&](int most, int& value) {
        int count = 0;
        value = 0;
        while (pos < t.size() && count < most && isAsciiDigit(t[pos])) {
            value = value * 10 + (t[pos].unicode() - u'0');
            ++pos;
            ++count;
        }
        return count;
    };
    const auto skip = [&](char16_t c) {
        if (pos >= t.size() || t[pos] != c)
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
        if (!t[pos].isSpace())
            return std::nullopt;
        while (pos < t.size() && t[pos].isSpace())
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

std::optional<int> diaryGoals(const QString& text)
{
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty() || t.size() > 4)
        return std::nullopt;
    int goals = 0;
    for (const QChar c : t) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        goals = goals * 10 + (c.unicode() - u'0');
    }
    return goals;
}

} // namespace tnv::formats
