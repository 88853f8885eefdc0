#include "formats/Fixture.h"

#include "formats/MatchTitle.h"
#include "formats/TeamName.h"

#include <QRegularExpression>

#include <algorithm>

namespace tnv::formats {

std::optional<Fixture> teamFixture(const MatchTitle& title, const QStringList& teams, bool* bothSides)
{
    const auto ours = [&](const QString& name) {
        return std::any_of(teams.begin(), teams.end(), [&](const QString& t) { return sameTeam(name, t); });
    };
    const bool home = ours(title.home);
    const bool away = ours(title.away);
    if (bothSides)
        *bothSides = home && away;
    if (home == away)
        return std::nullopt;
    Fixture f;
    f.opponent =
        withoutCountryCode(withoutDirectionMarks(home ? title.away : title.home)).simplified().toUpper();
    // The opponent as the export names it ("TNV v OPPONENT") must read back as itself: what
    // would not (a bracket or a ground left at its end) is a detail of the title too.
    QStringList more;
    static const QRegularExpression mayHoldMore(
        QStringLiteral("[()\\[\\]\\d:\\x{2013}\\x{2014}]| - | VS?\\.? | AT |POSTPONED"));
    while (mayHoldMore.match(f.opponent).hasMatch()) { // each round leaves less of the name, so it ends
        const std::optional<MatchTitle> again = parseMatchTitle(QStringLiteral("X v ") + f.opponent);
        if (!again || again->away.isEmpty() || again->away.toUpper() == f.opponent ||
            again->away.size() >= f.opponent.size())
            break;
        f.postponed = f.postponed || again->postponed;
        QStringList parts = again->details;
        if (!again->competition.isEmpty())
            parts.prepend(again->competition);
        more = parts + more;
        f.opponent = withoutCountryCode(again->away).simplified().toUpper();
    }
    f.venue = home ? QStringLiteral("H") : QStringLiteral("A");
    if (title.homeGoals && title.awayGoals) {
        f.goalsFor = home ? title.homeGoals : title.awayGoals;
        f.goalsAgainst = home ? title.awayGoals : title.homeGoals;
    }
    // The competition, then the details the title gives (scorers, the ground, "(Night)");
    // a postponement is the fixture's flag, which the diary marks in its own words.
    QStringList comments = more + title.details;
    comments.removeIf(
        [](const QString& d) { return d.compare(QLatin1String("postponed"), Qt::CaseInsensitive) == 0; });
    if (!title.competition.isEmpty())
        comments.prepend(title.competition);
    f.comments = comments.join(QLatin1Char('\n'));
    f.postponed = f.postponed || title.postponed;
    return f;
}

QString plainText(QString text)
{
    // Most text is plain already: it is looked through once before anything is copied.
    const auto unwanted = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u < 0xA0);
    };
    if (std::none_of(text.cbegin(), text.cend(), unwanted))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.removeIf([](QChar c) { return c != u'\n' && c != u'\t' && controlCharacter(QString(c)); });
    return text;
}

QString SeasonStart::text() const
{
    return QStringLiteral("%1/%2").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

std::optional<SeasonStart> parseSeasonStart(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[0].size() > 2 || parts[1].size() > 2)
        return std::nullopt;
    bool dayOk = false, monthOk = false;
    const int day = parts[0].toInt(&dayOk), month = parts[1].toInt(&monthOk);
    if (!dayOk || !monthOk || !QDate(2001, month, day).isValid())
        return std::nullopt;
    return SeasonStart{month, day};
}

const QLatin1String PostponedMark("Postponed: no new date yet.");

QString fixtureDateText(const Fixture& f)
{
    if (!f.kickOff || !f.kickOff->isValid())
        return diaryDateText(f.date);
    const int h = f.kickOff->hour(), m = f.kickOff->minute();
    const char16_t time[] = {u' ', char16_t(u'0' + h / 10), char16_t(u'0' + h % 10),
                             u':', char16_t(u'0' + m / 10), char16_t(u'0' + m % 10)};
    return diaryDateText(f.date) + QStringView(time, 6);
}

std::optional<QTime> kickOffTime(const QTime& time)
{
    if (!time.isValid() || (time.hour() == 0 && time.minute() == 0))
        return std::nullopt;
    return QTime(time.hour(), time.minute());
}

QString diaryDateText(const QDate& date)
{
    // Written digit by digit: an import writes it for every row, and QDate::toString reads
    // its format each time. Years of other than four digits go through QDate's own.
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (!date.isValid() || y < 1 || y > 9999)
        return date.toString(QStringLiteral("dd/MM/yyyy"));
    const auto digit = [](int n) { return char16_t(u'0' + n); };
    const char16_t text[] = {digit(d / 10),   digit(d % 10),       u'/',
                             digit(m / 10),   digit(m % 10),       u'/',
                             digit(y / 1000), digit(y / 100 % 10), digit(y / 10 % 10),
                             digit(y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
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
    // A match of football's time: a year far off is a typing slip, and no calendar holds it.
    if (f.date.year() < FirstYear || f.date.year() > LastYear) {
        refused << Passed{source, QStringLiteral("its date is in the year %1, not between %2 and %3")
                                      .arg(f.date.year())
                                      .arg(FirstYear)
                                      .arg(LastYear)};
        return;
    }
    if (const std::optional<char16_t> c = controlCharacter(f.opponent)) {
        refused << Passed{source, QStringLiteral("the opponent's name holds a control character (%1), which "
                                                 "no name in the diary may hold")
                                      .arg(codePointText(*c))};
        return;
    }
    for (QString* text : {&f.scorer, &f.comments})
        *text = plainText(*text);
    f.venue = f.venue.trimmed();
    const auto goals = [](const std::optional<int>& n) { return n ? QString::number(*n) : QString(); };
    const QString key = diaryDateText(f.date) + u'|' + teamKey(f.opponent) + u'|' +
                        f.venue.trimmed().toUpper() + u'|' + goals(f.goalsFor) + u'|' + goals(f.goalsAgainst);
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

namespace tnv::formats {

void FixtureRead::settle(const QStringList& teams, const QStringList& names, const QString& where)
{
    if (!problem.isEmpty())
        return;
    problem = teamAmbiguity(teams, names, where);
    // Every team given must be in the file: a second name mistyped would lose its matches.
    if (problem.isEmpty() && (teams.size() > 1 || (fixtures.isEmpty() && refused.isEmpty())))
        for (const QString& team : teams)
            if (problem.isEmpty())
                problem = teamNotFound(team, names, where);
    if (problem.isEmpty())
        otherNames = otherSpellings(teams, names);
}

} // namespace tnv::formats
