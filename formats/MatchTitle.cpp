#include "formats/MatchTitle.h"

#include "formats/TeamName.h"

#include <QRegularExpression>

namespace tnv::formats {

std::optional<MatchTitle> parseMatchTitle(const QString& summary)
{
    MatchTitle title;
    // A direction mark pasted beside a name or the "v" would hide the form.
    QString text = withoutDirectionMarks(summary).simplified();
    static const QRegularExpression postponed(
        QStringLiteral("(?:\\s*[-\\x{2013}:]\\s*|\\s+)(?:postponed|POSTPONED|"
                       "Postponed|\\((?:postponed|POSTPONED|Postponed)\\))$"));
    if (const QRegularExpressionMatch m = postponed.match(text); m.hasMatch()) {
        title.postponed = true;
        text.truncate(m.capturedStart());
    }
    // The competition: a bracket closing the summary, after a blank.
    if (text.endsWith(QLatin1Char(')'))) {
        int depth = 0;
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (text[i] == u')')
                ++depth;
            else if (text[i] == u'(' && --depth == 0) {
                if (i > 0 && text[i - 1] == u' ') {
                    title.competition = text.mid(i + 1, text.size() - i - 2).trimmed();
                    text = text.left(i).trimmed();
                }
                break;
            }
        }
    }
    // The score first: its dash would otherwise read as the dash between two names.
    static const QRegularExpression scored(
        QStringLiteral("^(.+?) (\\d{1,2}) ?[-\\x{2013}:] ?(\\d{1,2}) (.+)$"));
    static const QRegularExpression plain(
        QStringLiteral("^(.+?) (?:v|vs|vs\\.|v\\.|-|\\x{2013}|\\x{2014}) (.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = scored.match(text); m.hasMatch()) {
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
    return title;
}

} // namespace tnv::formats
