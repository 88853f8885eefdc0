/*
 * Reads a search such as field like 'text' or field = 'text', and matches patterns against values
 * without regard to case. A pattern is cut into tokens once, with its letters already folded, and
 * both ways of matching walk those tokens while folding the value as they go. The parser also
 * builds a pattern just to test it, so a malformed one is refused before any row is looked at. The
 * two helpers at the end work the other way, making plain text fit for a pattern or a quoted
 * literal.
 */
#include "data/Criteria.h"

#include "data/DataError.h"

#include <algorithm>

namespace tnv::data {

namespace {

// The text is the whole criterion, or the pattern alone when the pattern's constructor calls this.
// Both values go into one arg() call, so a %2 typed by the user is shown as it is and not filled
// in.
[[noreturn]] void bad(const QString& text, const QString& why)
{
    throw DataError(DataErr::BadCriteria,
                    QStringLiteral("The search \u201c%1\u201d could not be understood: %2.").arg(text, why));
}

QChar fold(QChar c)
{
    return c.toCaseFolded();
}

// Decides where an unbracketed field name ends, and whether "like" stands as a word of its own. A
// name with a space or a hyphen therefore has to be in brackets.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

LikePattern::LikePattern(const QString& pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'*') {
            // A run of stars matches what one star does, so a**b gives the tokens a, Any, b.
            if (m_tokens.empty() || m_tokens.back().kind != Token::Any)
                m_tokens.push_back({Token::Any, {}});
        } else if (c == u'?') {
            m_tokens.push_back({Token::One, {}});
        } else if (c == u'#') {
            m_tokens.push_back({Token::Digit, {}});
        } else if (c == u'[') {
            // The first ] closes the set, so ] cannot be a member: []] is an empty set followed by
            // a literal ].
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0)
                bad(pattern, QStringLiteral("a [ has no closing ]"));
            QString body = pattern.mid(i + 1, close - i - 1);
            Token t{Token::Set, {}};
            // A lone ! is a member, so [!] matches an exclamation mark while [!a] matches any
            // character but a.
            if (body.startsWith(u'!') && body.size() > 1) {
                t.negated = true;
                body.remove(0, 1);
            }
            // Members are stored as pairs (from, to); a single character is a pair of itself.
            for (qsizetype k = 0; k < body.size(); ++k) {
                QChar from = fold(body[k]);
                QChar to = from;
                // A hyphen makes a range only with a character on both sides. [a-cx] is stored as
                // "acxx", and in [a-] the hyphen is a plain member.
                if (k + 2 < body.size() && body[k + 1] == u'-') {
                    to = fold(body[k + 2]);
                    k += 2;
                    // The ends are compared after folding, so [a-Z] is the range a to z and [z-A]
                    // is refused.
                    if (to < from)
                        bad(pattern, QStringLiteral("the range %1-%2 runs backwards").arg(from).arg(to));
                }
                t.chars += from;
                t.chars += to;
            }
            // An empty [] stands for nothing at all and so matches no character.
            if (!t.chars.isEmpty())
                m_tokens.push_back(std::move(t));
            i = close;
        } else {
            m_tokens.push_back({Token::Literal, QString(fold(c))});
        }
    }
    // *Abc* leaves "abc" here for a direct search. Any other kind of token between the stars, or a
    // letter outside ASCII, leaves the field unset, and matchesAscii() then uses the general
    // matcher.
    if (m_tokens.size() >= 2 && m_tokens.front().kind == Token::Any && m_tokens.back().kind == Token::Any) {
        std::string inside;
        for (size_t k = 1; k + 1 < m_tokens.size(); ++k) {
            const Token& t = m_tokens[k];
            if (t.kind != Token::Literal || t.chars[0].unicode() >= 0x80)
                return;
            inside += char(t.chars[0].unicode());
        }
        m_asciiInside = std::move(inside);
    }
}

// Expects c to be folded already, as the token's characters are. Any is dealt with by
// matchFolded() before it asks here.
bool LikePattern::matchOne(const Token& t, QChar c) const
{
    switch (t.kind) {
    case Token::Literal:
        return t.chars[0] == c;
    case Token::One:
        return true;
    case Token::Digit:
        return c >= u'0' && c <= u'9';
    case Token::Set: {
        bool in = false;
        for (qsizetype k = 0; k + 1 < t.chars.size() && !in; k += 2)
            in = c >= t.chars[k] && c <= t.chars[k + 1];
        return in != t.negated;
    }
    case Token::Any:
        break;
    }
    return false;
}

// Takes as much as it can and, on a mismatch, goes back to the last star only; earlier stars
// already hold their shortest match, so they need no retry. With *ab on "aab", the star first
// takes nothing and b fails against the second a; it then takes one character and "ab" matches.
template <class Folded> bool LikePattern::matchFolded(Folded folded, qsizetype n) const
{
    const size_t m = m_tokens.size();
    size_t p = 0;
    qsizetype t = 0;
    size_t starP = m; // no star seen yet
    qsizetype starT = 0;
    while (t < n) {
        if (p < m && m_tokens[p].kind == Token::Any) {
            starP = p++;
            starT = t;
        } else if (p < m && matchOne(m_tokens[p], folded(t))) {
            ++p;
            ++t;
        } else if (starP != m) {
            // Let the last star swallow one more character and try again.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so only a star may be left over: ab* matches "ab", but ab? does not.
    while (p < m && m_tokens[p].kind == Token::Any)
        ++p;
    return p == m;
}

bool LikePattern::matches(const QChar* text, qsizetype n) const
{
    // Folded a character at a time, so a search over many rows allocates nothing.
    return matchFolded([text](qsizetype i) { return text[i].toCaseFolded(); }, n);
}

std::optional<bool> LikePattern::matchesAscii(const char* text, qsizetype n) const
{
    // The whole value is checked before matching, because ? must count characters and not bytes,
    // and folding beyond ASCII needs the decoded text.
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return std::nullopt;
    // An ASCII letter folds to its small letter, and nothing else in ASCII changes.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    if (m_asciiInside) {
        const char* end = text + n;
        return std::search(text, end, m_asciiInside->begin(), m_asciiInside->end(),
                           [&](char a, char b) { return fold(a) == b; }) != end ||
               m_asciiInside->empty();
    }
    return matchFolded([&](qsizetype i) { return QChar(char16_t(fold(text[i]))); }, n);
}

// Reads from left to right with one index, each step leaving it just past what it took. [Team
// Name] like 'it''s*' gives the field "Team Name" and the pattern "it's*".
Criterion parseCriterion(const QString& criteria)
{
    const QString s = criteria;
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < s.size() && s[i].isSpace())
            ++i;
    };
    Criterion c;
    skipSpace();
    if (i < s.size() && s[i] == u'[') {
        const qsizetype close = s.indexOf(u']', i + 1);
        if (close < 0)
            bad(s, QStringLiteral("the field name's [ has no closing ]"));
        c.field = s.mid(i + 1, close - i - 1);
        i = close + 1;
    } else {
        const qsizetype start = i;
        while (i < s.size() && isNameChar(s[i]))
            ++i;
        c.field = s.mid(start, i - start);
    }
    if (c.field.trimmed().isEmpty())
        bad(s, QStringLiteral("it does not start with a field name"));
    skipSpace();
    // The word must end here: "likely" is refused, while like'x' passes without a space.
    if (s.mid(i, 4).compare(QLatin1String("like"), Qt::CaseInsensitive) == 0 &&
        (i + 4 >= s.size() || !isNameChar(s[i + 4]))) {
        i += 4;
    } else if (i < s.size() && s[i] == u'=') {
        // After = the text is not checked as a pattern, so an unclosed [ is accepted in it.
        c.like = false;
        ++i;
    } else {
        bad(s, QStringLiteral(
                   "only \u201cfield like 'text'\u201d or \u201cfield = 'text'\u201d can be searched for"));
    }
    skipSpace();
    if (i >= s.size() || (s[i] != u'\'' && s[i] != u'"'))
        bad(s, QStringLiteral("the text to look for must be in quotes"));
    // Only the same kind of quote closes the text, so the other kind can stand inside it
    // undoubled.
    const QChar quote = s[i++];
    bool closed = false;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                c.pattern += quote;
                i += 2;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        c.pattern += s[i++];
    }
    if (!closed)
        bad(s, QStringLiteral("the quoted text is not closed"));
    skipSpace();
    // One condition is all that is accepted; a second one joined with "and" ends up here.
    if (i != s.size())
        bad(s, QStringLiteral("there is more after the quoted text"));
    if (c.like)
        LikePattern check(c.pattern); // reports a bad pattern now, not half-way through a search
    return c;
}

// Each special character becomes a set of one, so "50#" turns into "50[#]". A ] needs nothing,
// since outside a set it is a literal.
QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[') {
            out += u'[';
            out += c;
            out += u']';
        } else {
            out += c;
        }
    }
    return out;
}

// Fits single-quoted literals only; parseCriterion() undoes the doubling.
QString quoteLiteral(const QString& text)
{
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return out;
}

} // namespace tnv::data
