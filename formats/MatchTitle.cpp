#include "formats/MatchTitle.h"

#include "formats/TeamName.h"

#include <QRegularExpression>

#include <algorithm>

namespace tnv::formats {

namespace {

// The bracket that closes text after a blank ("(FA Cup)", "[King 2]"): where it opens,
// or -1. Brackets inside it nest: "(Cup (2nd round))".
qsizetype closingBracket(const QString& text)
{
    if (text.isEmpty())
        return -1;
    const QChar close = text.back();
    if (close != u')' && close != u']')
        return -1;
    const QChar open = close == u')' ? u'(' : u'[';
    int depth = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == close)
            ++depth;
        else if (text[i] == open && --depth == 0)
            return i > 0 && text[i - 1] == u' ' ? i : -1;
    }
    return -1;
}

bool isGoals(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
    return !text.isEmpty() && text.size() <= 4 && digits.match(text).hasMatch(); // 4: two digits past U+FFFF
}

bool isPostponed(const QString& text)
{
    return text.compare(QLatin1String("postponed"), Qt::CaseInsensitive) == 0;
}

// A name's own score after it, in brackets: "Liverpool (0)" gives Liverpool and 0.
std::optional<std::pair<QString, int>> scoredName(const QString& name)
{
    static const QRegularExpression scored(QStringLiteral("^(.+) \\((\\d{1,2})\\)$"));
    if (!name.endsWith(u')'))
        return std::nullopt;
    const QRegularExpressionMatch m = scored.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair{m.captured(1), m.captured(2).toInt()};
}

} // namespace

std::optional<MatchTitle> parseMatchTitle(const QString& summary)
{
    MatchTitle title;
    // A direction mark pasted beside a name or the "v" would hide the form.
    QString text = withoutDirectionMarks(summary).simplified();
    // What closes the summary, from the end: a postponement, bracketed details and the
    // competition. A bracketed number is a score, a country's code part of a name.
    static const QRegularExpression postponed(QStringLiteral("(?:^| *[-\\x{2013}\\x{2014}:] *| )postponed$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression code(QStringLiteral("^\\p{Lu}{2,3}$"));
    QStringList closing; // details from the end backwards
    bool competitionTaken = false;
    // Each expression runs only on text that can match it: a title is read for every event.
    while (true) {
        if (const QRegularExpressionMatch m = text.endsWith(QLatin1String("postponed"), Qt::CaseInsensitive)
                                                  ? postponed.match(text)
                                                  : QRegularExpressionMatch();
            m.hasMatch() && m.capturedStart() > 0) {
            static const QRegularExpression lead(QStringLiteral("^[ :\\-\\x{2013}\\x{2014}]+"));
            closing.prepend(text.mid(m.capturedStart()).remove(lead));
            text = text.left(m.capturedStart()).trimmed();
            continue;
        }
        const qsizetype open = closingBracket(text);
        if (open < 0)
            break;
        const QString inside = text.mid(open + 1, text.size() - open - 2).trimmed();
        const bool round = text.back() == u')';
        if (round && (isGoals(inside) || code.match(inside).hasMatch()))
            break;
        if (round && !competitionTaken && !isPostponed(inside)) {
            title.competition = inside;
            competitionTaken = true;
        } else {
            closing.prepend(inside);
        }
        text = text.left(open).trimmed();
    }
    // The competition is the last round bracket; any before it are details.
    title.details = closing;
    title.postponed = std::any_of(closing.cbegin(), closing.cend(), isPostponed);

    // The score first: its dash would otherwise read as the dash between two names.
    static const QRegularExpression scored(
        QStringLiteral("^(.+?) (\\d{1,2}) ?[-\\x{2013}:] ?(\\d{1,2}) (.+)$"));
    static const QRegularExpression plain(
        QStringLiteral("^(.+?) (?:v|vs|vs\\.|v\\.|-|\\x{2013}|\\x{2014}) (.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    // A score needs a digit and one of the signs between its numbers.
    const bool mayBeScored =
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || c.isSurrogate(); }) &&
        (text.contains(u'-') || text.contains(u'\x2013') || text.contains(u':'));
    if (const QRegularExpressionMatch m = mayBeScored ? scored.match(text) : QRegularExpressionMatch();
        m.hasMatch()) {
        title.home = m.captured(1);
        title.homeGoals = m.captured(2).toInt();
        title.awayGoals = m.captured(3).toInt();
        title.away = m.captured(4);
    } else if (const QRegularExpressionMatch p = plain.match(text); p.hasMatch()) {
        title.home = p.captured(1);
        title.away = p.captured(2);
    } else {
        return std::nullopt;
    }
    // The ground, written after the second name: "Melbourne v Richmond at MCG".
    static const QRegularExpression ground(QStringLiteral("^(.+?) (?:at|AT|At) (.+)$"));
    if (const QRegularExpressionMatch g = title.away.contains(QLatin1String(" at "), Qt::CaseInsensitive)
                                              ? ground.match(title.away)
                                              : QRegularExpressionMatch();
        g.hasMatch()) {
        title.away = g.captured(1);
        title.details.prepend(QStringLiteral("at ") + g.captured(2));
    }
    // A score after each name: "Liverpool (0) v Spurs (0)".
    if (!title.homeGoals) {
        const std::optional<std::pair<QString, int>> home = scoredName(title.home),
                                                     away = scoredName(title.away);
        if (home && away) {
            title.home = home->first;
            title.homeGoals = home->second;
            title.away = away->first;
            title.awayGoals = away->second;
        } else if (away && !competitionTaken) {
            // One number alone is the competition's, as it always was: "TNV v Ashby (2)".
            title.away = away->first;
            title.competition = QString::number(away->second);
        }
    }
    if (title.home.isEmpty() || title.away.isEmpty())
        return std::nullopt;
    return title;
}

} // namespace tnv::formats
