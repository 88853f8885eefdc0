#include "formats/FootballJson.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace tnv::formats {

namespace {

QString teamName(const QJsonValue& v)
{
    return v.isObject() ? v.toObject().value(QLatin1String("name")).toString() : v.toString();
}

// A count of goals: a whole number from 0 to 99.
std::optional<int> goals(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d < 0 || d > 99 || d != int(d))
        return std::nullopt;
    return int(d);
}

} // namespace

FixtureRead footballJsonFixtures(const QByteArray& bytes, const QString& team, const QString& where)
{
    FixtureRead read;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        read.problem = QStringLiteral("%1 is not JSON: %2 at character %3.")
                           .arg(where, error.errorString())
                           .arg(error.offset);
        return read;
    }
    const QJsonObject season = doc.object();
    QJsonArray matches = season.value(QLatin1String("matches")).toArray();
    for (const QJsonValue& round : season.value(QLatin1String("rounds")).toArray())
        for (const QJsonValue& m : round.toObject().value(QLatin1String("matches")).toArray())
            matches.append(m);
    if (!doc.isObject() || matches.isEmpty()) {
        read.problem =
            QStringLiteral("%1 is not a season in the football.json form: it has no \"matches\".").arg(where);
        return read;
    }
    const QString competition = season.value(QLatin1String("name")).toString().simplified();
    QStringList names;
    QSet<QString> seen;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const QJsonObject m = matches[i].toObject();
        MatchTitle title;
        title.home = teamName(m.value(QLatin1String("team1"))).simplified();
        title.away = teamName(m.value(QLatin1String("team2"))).simplified();
        names << title.home << title.away;
        const QString dateText = m.value(QLatin1String("date")).toString();
        const QString source =
            QStringLiteral("match %1, \"%2 v %3\" (%4)")
                .arg(i + 1)
                .arg(title.home, title.away, dateText.isEmpty() ? QStringLiteral("no date") : dateText);
        bool both = false;
        std::optional<Fixture> f = teamFixture(title, team, &both);
        if (!f) {
            read.skipped << Passed{source, both ? QStringLiteral("both sides are %1").arg(team)
                                                : QStringLiteral("not a match of %1").arg(team)};
            continue;
        }
        f->source = source;
        f->date = QDate::fromString(dateText, Qt::ISODate);
        if (!f->date.isValid() || dateText.size() != 10) {
            read.refused << Passed{source, QStringLiteral("its date is not one (yyyy-mm-dd)")};
            continue;
        }
        const QJsonValue score = m.value(QLatin1String("score"));
        QJsonArray ft = score.toObject().value(QLatin1String("ft")).toArray();
        if (ft.isEmpty() && m.contains(QLatin1String("score1")))
            ft = QJsonArray{m.value(QLatin1String("score1")), m.value(QLatin1String("score2"))};
        if (!ft.isEmpty() && !(ft.size() == 2 && ft[0].isNull() && ft[1].isNull())) {
            const std::optional<int> home = goals(ft[0]), away = ft.size() == 2 ? goals(ft[1]) : std::nullopt;
            if (!home || !away) {
                read.refused << Passed{source,
                                       QStringLiteral("its full-time score is not two numbers of goals")};
                continue;
            }
            const bool atHome = f->venue == QLatin1String("H");
            f->goalsFor = atHome ? home : away;
            f->goalsAgainst = atHome ? away : home;
        }
        f->comments = competition;
        if (characters(f->opponent) > ShortTextLimit) {
            read.refused << Passed{source, QStringLiteral("the opponent's name is longer than the %1 "
                                                          "characters the diary holds")
                                               .arg(ShortTextLimit)};
            continue;
        }
        const QString key = diaryDateText(f->date) + QLatin1Char('|') + teamKey(f->opponent);
        if (seen.contains(key)) {
            read.skipped << Passed{source, QStringLiteral("listed twice in %1").arg(where)};
            continue;
        }
        seen.insert(key);
        read.fixtures << std::move(*f);
    }
    if (read.fixtures.isEmpty() && read.refused.isEmpty())
        read.problem = teamNotFound(team, names, where);
    return read;
}

} // namespace tnv::formats
