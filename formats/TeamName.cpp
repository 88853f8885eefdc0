#include "formats/TeamName.h"

#include <QSet>

#include <algorithm>

namespace tnv::formats {

namespace {

// Levenshtein distance over the keys; names are short, so the two-row table is enough.
qsizetype editDistance(const QString& a, const QString& b)
{
    QList<qsizetype> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

QStringList distinctNames(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& name : names) {
        const QString shown = name.simplified();
        if (!shown.isEmpty() && !seen.contains(shown.toCaseFolded())) {
            seen.insert(shown.toCaseFolded());
            out << shown;
        }
    }
    return out;
}

QString quoted(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << QLatin1Char('"') + n + QLatin1Char('"');
    return out.join(QStringLiteral(", "));
}

} // namespace

QString teamKey(const QString& name)
{
    // simplified() makes every kind of blank (tab, no-break space) one space.
    // Marks that show nothing (a right-to-left mark pasted with the name) are no part of it.
    QString text;
    text.reserve(name.size());
    for (const QChar c : name)
        if (c != u'.' && c.category() != QChar::Other_Format)
            text += c;
    QStringList words = text.toCaseFolded().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() > 1 && (words.last() == QLatin1String("fc") || words.last() == QLatin1String("afc")))
        words.removeLast();
    return words.join(QString());
}

QString withoutDirectionMarks(const QString& text)
{
    const auto isMark = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
    };
    if (std::none_of(text.begin(), text.end(), isMark))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isMark(c))
            out += c;
    return out;
}

bool sameTeam(const QString& a, const QString& b)
{
    const QString key = teamKey(a);
    return !key.isEmpty() && key == teamKey(b);
}

QStringList closestTeamNames(const QString& team, const QStringList& names, qsizetype most)
{
    const QString key = teamKey(team);
    struct Candidate
    {
        QString name;
        bool holds;
        qsizetype distance;
    };
    QList<Candidate> candidates;
    for (const QString& name : distinctNames(names)) {
        const QString other = teamKey(name);
        candidates << Candidate{name, !key.isEmpty() && other.contains(key), editDistance(key, other)};
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.holds != b.holds)
            return a.holds;
        return a.distance < b.distance;
    });
    QStringList out;
    for (qsizetype i = 0; i < candidates.size() && i < most; ++i)
        out << candidates[i].name;
    return out;
}

QString teamNotFound(const QString& team, const QStringList& names, const QString& where)
{
    for (const QString& name : names)
        if (sameTeam(name, team))
            return {};
    const QString key = teamKey(team);
    QStringList holding;
    for (const QString& name : distinctNames(names))
        if (!key.isEmpty() && teamKey(name).contains(key))
            holding << name;
    if (holding.size() > 1)
        return QStringLiteral("\"%1\" is ambiguous in %2: it could be %3. Name the team as the file does "
                              "with --team.")
            .arg(team, where, quoted(holding.mid(0, 5)));
    const QStringList closest = closestTeamNames(team, names);
    if (closest.isEmpty())
        return QStringLiteral("%1 names no team at all, so it holds no match of \"%2\".").arg(where, team);
    return QStringLiteral("%1 holds no match of \"%2\". The names it holds that come closest: %3. Name "
                          "the team as the file does with --team.")
        .arg(where, team, quoted(closest));
}

} // namespace tnv::formats
