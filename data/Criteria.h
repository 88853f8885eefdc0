#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tnv::data {

// A find criterion as the windows write it: a field, `like` (or `=`), and a quoted
// text. The pattern language: * any text, ? one character, # one digit, [abc] [a-z]
// [!abc] one character of (or not of) a set, so [*] is a literal star; a quote inside
// the literal is doubled. Matching ignores case.
class LikePattern
{
public:
    explicit LikePattern(const QString& pattern); // throws DataError BadCriteria
    bool matches(const QString& text) const { return matches(text.constData(), text.size()); }
    bool matches(const QChar* text, qsizetype size) const;
    // The same match over UTF-8 bytes when they are all ASCII (the usual value), which
    // needs no decoding and folds case by arithmetic; nullopt when a byte is not ASCII.
    std::optional<bool> matchesAscii(const char* text, qsizetype size) const;

private:
    struct Token
    {
        enum Kind
        {
            Literal,
            Any,
            One,
            Digit,
            Set
        } kind;
        QString chars; // Literal: one char; Set: the members, ranges expanded as pairs
        bool negated = false;
    };
    bool matchOne(const Token& t, QChar c) const;
    template <class Folded> bool matchFolded(Folded folded, qsizetype n) const;
    std::vector<Token> m_tokens;
    // For the usual search, * then ASCII letters then *: the letters folded, so that an
    // ASCII value is searched for them directly.
    std::optional<std::string> m_asciiInside;
};

struct Criterion
{
    QString field;
    QString pattern;  // the literal's text, quotes undoubled
    bool like = true; // false for `=`
};

// Parses `field like 'pattern'`; throws DataError BadCriteria with a clear text.
Criterion parseCriterion(const QString& criteria);

// Escapes text so that it matches only itself inside a like pattern.
QString escapeLike(const QString& text);
// Doubles single quotes, for putting text inside a '...' literal.
QString quoteLiteral(const QString& text);

} // namespace tnv::data
