/*
 * Decides when two spellings mean one team, and words the messages for a team that is missing or
 * could be several. The comparisons rest on teamKey, so a change to it shifts what sameTeam,
 * closestTeamNames, otherSpellings, teamAmbiguity and teamNotFound accept. The names offered to
 * the user are not keys but the file's own spellings with their blanks tidied, each listed once by
 * distinctNames. An empty key must match nothing, and since contains() and startsWith() hold for
 * an empty text, it is ruled out wherever one key is sought in another.
 */
#include "formats/TeamName.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tnv::formats {

namespace {

// Levenshtein distance over the keys; names are short, so the two-row table is enough.
qsizetype editDistance(const QString& a, const QString& b)
{
    QList<qsizetype> previous(b.size() + 1), current(b.size() + 1);
    // The row for an empty a: reaching the first j characters of b takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    // The swap has put the last finished row in previous; for an empty a it is still the first
    // row.
    return previous[b.size()];
}

QStringList distinctNames(const QStringList& names)
{
    // The first spelling of a name wins and the order is kept. Only case and blanks are levelled
    // here, so "Paris" and "Paris FC" both stay.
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

QString withoutCountryCode(const QString& name)
{
    if (!name.trimmed().endsWith(QLatin1Char(')')))
        return name; // most names: no pattern to match
    static const QRegularExpression code(QStringLiteral("\\s*\\(\\p{Lu}{2,3}\\)\\s*$"));
    const QRegularExpressionMatch m = code.match(name);
    // A name that is nothing but a bracketed code stays whole, as cutting it would leave no name.
    return m.hasMatch() && m.capturedStart() > 0 ? name.left(m.capturedStart()) : name;
}

std::optional<char16_t> controlCharacter(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The second range is DEL and the C1 controls, which some terminals obey as they do ESC.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u < 0xA0))
            return u;
    }
    return std::nullopt;
}

QString codePointText(char16_t c)
{
    // Four digits padded with zeros: 0x1b gives "001b", which toUpper() makes "U+001B".
    return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString printable(const QString& text)
{
    const auto control = [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString out;
    for (const QChar c : text)
        out += control(c) ? QLatin1Char('<') + codePointText(c.unicode()) + QLatin1Char('>') : QString(c);
    return out;
}

TeamNames& TeamNames::operator<<(const QString& name)
{
    // The same rule as distinctNames, applied as names arrive; m_seen holds the folded form of
    // each entry in m_names.
    const QString shown = name.simplified();
    const QString key = shown.toCaseFolded();
    if (!shown.isEmpty() && !m_seen.contains(key)) {
        m_seen.insert(key);
        m_names << shown;
    }
    return *this;
}

QString teamKey(const QString& name)
{
    // simplified() makes every kind of blank (tab, no-break space) one space.
    // Marks that show nothing (a right-to-left mark pasted with the name) are no part of
    // it, and nor are accents: supporters type "Atletico" for "Atlético".
    const QString bare = withoutCountryCode(name);
    // Both branches must give the same key for the same name, so a rule changed in one has to
    // change in the other.
    const bool ascii = std::all_of(bare.begin(), bare.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // The same in one pass, as most names are: no marks, no accents, only A-Z to fold.
        QString text;
        text.reserve(bare.size());
        qsizetype lastWord = 0, words = 0;
        bool inWord = false;
        for (const QChar c : bare) {
            const char16_t u = c.unicode();
            // A full stop does not end a word, so "F.C." is gathered as the single word "fc".
            if (u == u'.')
                continue;
            if (u == u' ' || (u >= u'\t' && u <= u'\r')) {
                inWord = false;
                continue;
            }
            if (!inWord) {
                // Blanks are not copied, so the start of the last word is remembered here.
                // "Kelsall Athletic F.C." becomes "kelsallathleticfc" with lastWord at 15, and is
                // cut there to "kelsallathletic".
                lastWord = text.size();
                ++words;
                inWord = true;
            }
            text += QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
        }
        const QStringView last = QStringView(text).sliced(lastWord);
        // With one word there is nothing else to tell the club by, so a team called just "FC"
        // keeps its key.
        if (words > 1 && (last == QLatin1String("fc") || last == QLatin1String("afc")))
            text.truncate(lastWord);
        return text;
    }
    // Decomposing splits "é" into "e" and a combining accent, which the loop below can then drop.
    const QString decomposed = ascii ? bare : bare.normalized(QString::NormalizationForm_KD);
    QString text;
    text.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c != u'.' && c.category() != QChar::Other_Format && c.category() != QChar::Mark_NonSpacing)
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
    // Names that reduce to nothing, such as blanks or full stops, are the same as no team, not
    // even each other.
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
    // Holding the key outranks distance: for "Paris", "Paris Saint-Germain" at 13 edits comes
    // before "Parma" at 2. The sort is stable, so equal candidates keep the order of names.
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

namespace {

// A name as typed, to tell "Paris FC" typed whole from "Paris": case and accents folded.
QString asWritten(const QString& name)
{
    // Unlike teamKey, this keeps blanks, full stops and a closing "FC", the very things that tell
    // the two names apart.
    QString out;
    for (const QChar c : withoutDirectionMarks(name).normalized(QString::NormalizationForm_KD))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded().simplified();
}

} // namespace

QString teamAmbiguity(const QStringList& teams, const QStringList& names, const QString& where)
{
    for (const QString& team : teams) {
        const QString key = teamKey(team);
        // Every name starts with an empty key, so a blank team would look ambiguous among them
        // all.
        if (key.isEmpty())
            continue;
        bool written = false;
        for (const QString& name : names)
            written = written || asWritten(name) == asWritten(team);
        // A name typed in full is a choice, even where its key begins another's: "Paris FC" has
        // the key "paris", which also starts "parissaint-germain".
        if (written)
            continue;
        QStringList starting;
        for (const QString& name : distinctNames(names)) {
            const QString other = teamKey(name);
            if (other.startsWith(key) && !starting.contains(name))
                starting << name;
        }
        // Two clubs whose names begin so, not one club written two ways.
        QSet<QString> keys;
        for (const QString& name : starting)
            keys.insert(teamKey(name));
        // One key or none passes: a team that no name begins with is not ambiguous, and
        // teamNotFound words that case. arg() with three texts fills the places in one pass, so a
        // "%1" inside a name is left alone.
        if (keys.size() > 1)
            return QStringLiteral("\"%1\" is ambiguous in %2: it could be %3. Name the team as the file does "
                                  "with --team.")
                .arg(team, where, quoted(starting.mid(0, 5)));
    }
    return {};
}

QStringList otherSpellings(const QStringList& teams, const QStringList& names)
{
    QStringList out;
    for (const QString& name : distinctNames(names)) {
        const QString other = teamKey(name);
        bool chosen = false, alike = false;
        for (const QString& team : teams) {
            const QString key = teamKey(team);
            // A name that is one of the teams by key is never reported, even if it resembles
            // another of them.
            chosen = chosen || (!key.isEmpty() && key == other);
            // Keys under four characters are too short to judge by, as they turn up inside
            // unrelated names.
            alike = alike ||
                    (key.size() >= 4 && other.size() >= 4 && (other.contains(key) || key.contains(other)));
        }
        if (alike && !chosen)
            out << name;
    }
    return out;
}

QString teamNotFound(const QString& team, const QStringList& names, const QString& where)
{
    for (const QString& name : names)
        if (sameTeam(name, team))
            return {};
    const QString key = teamKey(team);
    QStringList holding;
    // Here the key may stand anywhere in the name, while teamAmbiguity looks only at its start.
    for (const QString& name : distinctNames(names))
        if (!key.isEmpty() && teamKey(name).contains(key))
            holding << name;
    if (holding.size() > 1)
        return QStringLiteral("\"%1\" is ambiguous in %2: it could be %3. Name the team as the file does "
                              "with --team.")
            .arg(team, where, quoted(holding.mid(0, 5)));
    // A single name that holds the key is not ambiguous; it comes first in this list, ahead of
    // those that are only close in spelling.
    const QStringList closest = closestTeamNames(team, names);
    // The list is empty only when names has no entry besides blank ones, as otherwise even a
    // distant name is offered.
    if (closest.isEmpty())
        return QStringLiteral("%1 names no team at all, so it holds no match of \"%2\".").arg(where, team);
    return QStringLiteral("%1 holds no match of \"%2\". The names it holds that come closest: %3. Name "
                          "the team as the file does with --team.")
        .arg(where, team, quoted(closest));
}

} // namespace tnv::formats
