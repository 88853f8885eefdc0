/*
 * Turns a league season held as JSON into one team's fixtures, told from that team's side.
 * footballJsonFixtures gathers the matches of both layouts into one list and goes over it twice:
 * first to count how often the team meets each opponent at each venue, then to build the fixtures,
 * because a match's key depends on that count. An entry that cannot be used is recorded as skipped
 * or refused and the loop goes on; only a file that cannot be parsed or holds no matches ends the
 * reading early. The small readers at the top judge single JSON values and leave it to the caller
 * to refuse the match.
 */
#include "formats/FootballJson.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace tnv::formats {

namespace {

// A team's name: a text, or an object with its "name"; nullopt for anything else (a number).
std::optional<QString> teamName(const QJsonValue& v)
{
    // An object without "name" yields an undefined value, which is no string either and so gives
    // nullopt. An empty text still counts as a name here.
    const QJsonValue name = v.isObject() ? v.toObject().value(QLatin1String("name")) : v;
    if (!name.isString())
        return std::nullopt;
    return name.toString();
}

// A count of goals: a whole number from 0 to 99.
std::optional<int> goals(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested first, so that int(d) is only taken of a value that fits. 2.5 becomes 2,
    // differs from it and is refused.
    if (d < 0 || d > 99 || d != int(d))
        return std::nullopt;
    return int(d);
}

// Home and away goals.
using GoalPair = std::pair<int, int>;

// A score as football.json gives it, [home, away]: nullopt when it is not two numbers of
// goals, an empty optional when there is none ([] or [null, null], not played yet).
std::optional<std::optional<GoalPair>> goalPair(const QJsonArray& a)
{
    // The outer optional says whether the array could be read, the inner one whether it holds a
    // score. in_place fills the outer with an empty inner; returning std::nullopt here would
    // instead mark the match as malformed.
    if (a.isEmpty() || (a.size() == 2 && a[0].isNull() && a[1].isNull()))
        return std::optional<std::optional<GoalPair>>(std::in_place);
    // The array is not empty at this point, so a[0] exists; a[1] is read only when there are
    // exactly two. A half-filled [null, 2] fails here, as one null is no number of goals.
    const std::optional<int> home = goals(a[0]), away = a.size() == 2 ? goals(a[1]) : std::nullopt;
    if (!home || !away)
        return std::nullopt;
    return std::optional<GoalPair>(GoalPair{*home, *away});
}

// One side's goals as scorer lines, a scorer a line in the order of their first goal:
// "Saka 23, 67". An own goal is the other side's player's: "Own goal (White) 40".
QString scorerLines(const QJsonArray& goals)
{
    // The hash has no order of its own, so this list keeps the scorers in the order they first
    // appear.
    QStringList order;
    QHash<QString, QStringList> minutes;
    for (const QJsonValue& g : goals) {
        const QJsonObject goal = g.toObject();
        QString name = goal.value(QLatin1String("name")).toString().simplified();
        if (name.isEmpty())
            continue;
        if (goal.value(QLatin1String("owngoal")).toBool())
            name = QStringLiteral("Own goal (%1)").arg(name);
        // The minute may be a number or a text; toString() of a JSON number is empty, hence the
        // two branches. Minute 45 with offset 2 and a penalty becomes "45+2 (pen)". Without a
        // minute, the offset and the penalty mark are dropped.
        QString minute;
        if (const QJsonValue m = goal.value(QLatin1String("minute")); m.isDouble())
            minute = QString::number(m.toInt());
        else
            minute = m.toString();
        if (const QJsonValue extra = goal.value(QLatin1String("offset"));
            extra.isDouble() && !minute.isEmpty())
            minute += QStringLiteral("+%1").arg(extra.toInt());
        if (goal.value(QLatin1String("penalty")).toBool() && !minute.isEmpty())
            minute += QStringLiteral(" (pen)");
        // This must come before minutes[name] below, which creates the entry that contains() looks
        // for.
        if (!minutes.contains(name))
            order << name;
        // The bare minutes[name] enters the scorer with no minutes. Without it, a second goal by
        // the same player would list the name again.
        if (!minute.isEmpty())
            minutes[name] << minute;
        else
            minutes[name];
    }
    QStringList lines;
    for (const QString& name : order)
        lines << (minutes[name].isEmpty()
                      ? name
                      : name + QLatin1Char(' ') + minutes[name].join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

FixtureRead footballJsonFixtures(const QByteArray& bytes, const QStringList& teams, const QString& where)
{
    FixtureRead read;
    const QString team = teams.join(QStringLiteral(" or "));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        read.problem = QStringLiteral("%1 is not JSON: %2 at character %3.")
                           .arg(where, error.errorString())
                           .arg(error.offset);
        return read;
    }
    // A document that is not an object gives an empty one here, so the steps below find no matches
    // and the test after them reports it.
    const QJsonObject season = doc.object();
    QJsonArray matches = season.value(QLatin1String("matches")).toArray();
    // Matches inside rounds are appended to the top-level ones, so the match number in messages
    // counts through the combined list.
    for (const QJsonValue& round : season.value(QLatin1String("rounds")).toArray())
        for (const QJsonValue& m : round.toObject().value(QLatin1String("matches")).toArray())
            matches.append(m);
    if (!doc.isObject() || matches.isEmpty()) {
        read.problem =
            QStringLiteral("%1 is not a season in the football.json form: it has no \"matches\".").arg(where);
        return read;
    }
    const QString competition = season.value(QLatin1String("name")).toString().simplified();
    // The league's own season, at the end of its name: "2020/21" runs over two years,
    // "2020" is the calendar year (Brazil, Japan, MLS).
    static const QRegularExpression seasonAtEnd(QStringLiteral("(?:^|\\s)(\\d{4}(?:[/-]\\d{2,4})?)$"));
    // "Premier League 2020/21" captures "2020/21", seven characters, and sets only the name. "J
    // League 2020" captures four, which also sets the season's start to 1 January.
    if (const QRegularExpressionMatch m = seasonAtEnd.match(competition); m.hasMatch()) {
        read.seasonName = m.captured(1);
        if (m.capturedLength(1) == 4)
            read.seasonStart = SeasonStart{1, 1};
    }
    TeamNames names;
    // How often each opponent is met at each venue, for the key of a match among several.
    QHash<QString, int> meetings, met;
    // The part of a key that names opponent and venue, empty when the match is not the team's. A
    // null round leaves the round out; the counting pass relies on that to count meetings across
    // rounds.
    const auto pairOf = [&](const QJsonObject& m, const QString& round) {
        MatchTitle t;
        t.home = teamName(m.value(QLatin1String("team1"))).value_or(QString()).simplified();
        t.away = teamName(m.value(QLatin1String("team2"))).value_or(QString()).simplified();
        const std::optional<Fixture> f = teamFixture(t, teams);
        if (!f)
            return QString();
        const QString pair =
            competition + QLatin1Char('|') + teamKey(f->opponent) + QLatin1Char('|') + f->venue;
        return round.isNull() ? pair : pair + QLatin1Char('|') + round;
    };
    // Counted over the whole file beforehand, as the first of two meetings must already know that
    // a second follows to get the longer key.
    for (const QJsonValue& m : matches)
        if (const QString pair = pairOf(m.toObject(), {}); !pair.isEmpty())
            ++meetings[pair];
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const QJsonObject m = matches[i].toObject();
        MatchTitle title;
        const std::optional<QString> home = teamName(m.value(QLatin1String("team1"))),
                                     away = teamName(m.value(QLatin1String("team2")));
        title.home = home.value_or(QString()).simplified();
        title.away = away.value_or(QString()).simplified();
        // Collected before any entry is passed over, since settle needs the names from matches of
        // other teams too.
        names << title.home << title.away;
        const QString dateText = m.value(QLatin1String("date")).toString();
        const auto shown = printable;
        const QString source = QStringLiteral("match %1, \"%2 v %3\" (%4)")
                                   .arg(i + 1)
                                   .arg(shown(title.home), shown(title.away),
                                        dateText.isEmpty() ? QStringLiteral("no date") : shown(dateText));
        if (!home || !away) {
            // A team that is a number or missing cannot be told from ours: the match is refused
            // when the other side is ours, skipped otherwise.
            MatchTitle known = title;
            (home ? known.away : known.home) = QString();
            if (teamFixture(known, teams))
                read.refused << Passed{source,
                                       QStringLiteral("its %1 is not a team's name")
                                           .arg(home ? QStringLiteral("team2") : QStringLiteral("team1"))};
            else
                read.skipped << Passed{source, QStringLiteral("not a match of %1").arg(team)};
            continue;
        }
        bool both = false;
        // No fixture comes back in two cases; both tells a match between two of the team's own
        // names from one that does not concern it.
        std::optional<Fixture> f = teamFixture(title, teams, &both);
        if (!f) {
            read.skipped << Passed{source, both ? QStringLiteral("both sides are %1").arg(team)
                                                : QStringLiteral("not a match of %1").arg(team)};
            continue;
        }
        f->source = source;
        {
            const QString pair = pairOf(m, {});
            const QString round = m.value(QLatin1String("round")).toString().simplified();
            f->key = pair;
            // The running number counts matches of the same pair and round, so two in one round
            // end in "|1" and "|2". It is raised before the date and score are checked, so a
            // refused match still uses up its number and later keys do not shift.
            if (meetings.value(pair) > 1) {
                const QString inRound = pairOf(m, round);
                f->key = inRound + QLatin1Char('|') + QString::number(++met[inRound]);
            }
        }
        // A missing or differently written time gives an invalid QTime, which kickOffTime is left
        // to judge; the match is not refused for it.
        f->kickOff =
            kickOffTime(QTime::fromString(m.value(QLatin1String("time")).toString(), QStringLiteral("H:mm")));
        f->postponed = m.value(QLatin1String("status"))
                           .toString()
                           .compare(QLatin1String("postponed"), Qt::CaseInsensitive) == 0;
        f->date = QDate::fromString(dateText, Qt::ISODate);
        // The length is checked as well because QDate can accept a date followed by more text,
        // such as a time of day.
        if (!f->date.isValid() || dateText.size() != 10) {
            read.refused << Passed{source, QStringLiteral("its date is not one (yyyy-mm-dd)")};
            continue;
        }
        const QJsonObject score = m.value(QLatin1String("score")).toObject();
        QJsonArray ft = score.value(QLatin1String("ft")).toArray();
        // The flat fields of the other layout are used only when "score" gives nothing. If just
        // one side is a number, goalPair turns the pair down and the match is refused.
        if (ft.isEmpty() && m.contains(QLatin1String("score1")))
            ft = QJsonArray{m.value(QLatin1String("score1")), m.value(QLatin1String("score2"))};
        QJsonArray et = score.value(QLatin1String("et")).toArray();
        if (et.isEmpty() && m.contains(QLatin1String("score1et")))
            et = QJsonArray{m.value(QLatin1String("score1et")), m.value(QLatin1String("score2et"))};
        QJsonArray pens = score.value(QLatin1String("p")).toArray();
        if (pens.isEmpty() && m.contains(QLatin1String("score1p")))
            pens = QJsonArray{m.value(QLatin1String("score1p")), m.value(QLatin1String("score2p"))};
        const bool atHome = f->venue == QLatin1String("H");
        // Scores in the file are home first. For an away match [2, 1] becomes 1 for and 2 against.
        const auto ours = [&](const GoalPair& g) { return atHome ? g : GoalPair{g.second, g.first}; };
        // All three scores are read before any is used, so one malformed score refuses the whole
        // match.
        const std::optional<std::optional<GoalPair>> full = goalPair(ft), extra = goalPair(et),
                                                     shootout = goalPair(pens);
        if (!full || !extra || !shootout) {
            read.refused << Passed{source, QStringLiteral("its %1 score is not two numbers of goals")
                                               .arg(!full    ? QStringLiteral("full-time")
                                                    : !extra ? QStringLiteral("extra-time")
                                                             : QStringLiteral("penalty shoot-out"))};
            continue;
        }
        // The score is the one the match ended with: after extra time when it went to extra
        // time (football.json's "et" counts the goals of the whole match). A shoot-out is
        // no goals: it is told in the comments, with the score at full time.
        f->comments = competition;
        // With 1-1 at full time and 2-1 after extra time, 2-1 is kept. When both are empty the
        // goals stay unset, which marks a match without a result.
        const std::optional<GoalPair> ended = *extra ? *extra : *full;
        if (ended) {
            f->goalsFor = ours(*ended).first;
            f->goalsAgainst = ours(*ended).second;
        }
        // Only the team's own side is listed; the opponent's scorers are not kept.
        f->scorer =
            scorerLines(m.value(atHome ? QLatin1String("goals1") : QLatin1String("goals2")).toArray());
        QStringList how;
        // An away match with ft [1, 1], et [2, 2] and p [4, 3] is kept as 2-2 with "after extra
        // time (1-1 at full time), lost 3-4 on penalties".
        if (*extra && *full)
            how << QStringLiteral("after extra time (%1-%2 at full time)")
                       .arg(ours(**full).first)
                       .arg(ours(**full).second);
        else if (*extra)
            how << QStringLiteral("after extra time");
        if (*shootout) {
            const GoalPair p = ours(**shootout);
            how << QStringLiteral("%1 %2-%3 on penalties")
                       .arg(p.first > p.second   ? QStringLiteral("won")
                            : p.first < p.second ? QStringLiteral("lost")
                                                 : QStringLiteral("level"))
                       .arg(p.first)
                       .arg(p.second);
        }
        // The line break is added only below a competition name, so the comments never start with
        // an empty line.
        if (!how.isEmpty())
            f->comments +=
                (f->comments.isEmpty() ? QString() : QStringLiteral("\n")) + how.join(QStringLiteral(", "));
        // The fixture is moved away here, so nothing may use f afterwards; take may still skip or
        // refuse it.
        read.take(std::move(*f), source, where);
    }
    // Runs last, because whether the team's name is ambiguous or absent can only be told from all
    // the names.
    read.settle(teams, names.names(), where);
    return read;
}

} // namespace tnv::formats
