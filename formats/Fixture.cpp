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
    f.opponent = withoutDirectionMarks(home ? title.away : title.home).simplified().toUpper();
    f.venue = home ? QStringLiteral("H") : QStringLiteral("A");
    if (title.homeGoals && title.awayGoals) {
        f.goalsFor = home ? title.homeGoals : title.awayGoals;
        f.goalsAgainst = home ? title.awayGoals : title.homeGoals;
    }
    f.comments = title.competition;
    f.postponed = title.postponed;
    return f;
}

const QLatin1String PostponedMark("Postponed: no new date yet.");

QString fixtureDateText(const Fixture& f)
{
    return f.kickOff ? diaryDateText(f.date) + f.kickOff->toString(QStringLiteral(" hh:mm"))
                     : diaryDateText(f.date);
}

std::optional<QTime> kickOffTime(const QTime& time)
{
    if (!time.isValid() || (time.hour() == 0 && time.minute() == 0))
        return std::nullopt;
    return QTime(time.hour(), time.minute());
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

std::optional<QDate> diaryDate(const QString& text)
{
    return readDiaryDate(QStringView(text).trimmed());
}

std::optional<int> diaryGoals(const QString& text)
{
    return readDiaryGoals(QStringView(text).trimmed());
}

void FixtureRead::take(Fixture&& f, const QString& source, const QString& where)
{
    if (characters(f.opponent) > ShortTextLimit) {
        refused << Passed{source, QStringLiteral("the opponent's name is longer than the %1 characters the "
                                                 "diary holds")
                                      .arg(ShortTextLimit)};
        return;
    }
    const QString key = diaryDateText(f.date) + QLatin1Char('|') + teamKey(f.opponent);
    if (m_seen.contains(key) || (!f.key.isEmpty() && m_seen.contains(f.key))) {
        skipped << Passed{source, QStringLiteral("listed twice in %1").arg(where)};
        return;
    }
    m_seen.insert(key);
    if (!f.key.isEmpty())
        m_seen.insert(f.key);
    fixtures << std::move(f);
}

} // namespace tnv::formats
