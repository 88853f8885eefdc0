/*
 * Reads a record source in one pass from left to right, with a single index that each parser step
 * moves past what it accepted. parseRecordSource asks for the steps in grammar order and gives up
 * at the first that fails, so a caller gets a whole result or none.
 */
#include "data/RecordSource.h"

namespace tnv::data {

namespace {

// A tiny tokenizer for "select [a], b from [t]": names may be bracketed, quoted or bare.
struct SourceParser
{
    const QString& s;
    qsizetype i = 0;

    void space()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }
    // Matches whole words only: "selected" is not taken for "select". On a mismatch just the
    // leading spaces are consumed, so the same text can then be read as a name.
    bool keyword(QLatin1String word)
    {
        space();
        if (s.mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = i + word.size();
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'_'))
            return false;
        i = end;
        return true;
    }
    bool symbol(QChar c)
    {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::optional<QString> name()
    {
        space();
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == u'[' || s[i] == u'"' || s[i] == u'`') {
            const QChar close = s[i] == u'[' ? u']' : s[i];
            // The name ends at the first closing mark, and anything may stand before it, spaces
            // and keywords included.
            const qsizetype end = s.indexOf(close, i + 1);
            if (end < 0)
                return std::nullopt;
            QString n = s.mid(i + 1, end - i - 1);
            i = end + 1;
            return n;
        }
        const qsizetype start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_'))
            ++i;
        if (i == start)
            return std::nullopt;
        return s.mid(start, i - start);
    }
    bool atEnd()
    {
        symbol(u';');
        space();
        return i == s.size();
    }
};

} // namespace

std::optional<RecordSource> parseRecordSource(const QString& text)
{
    SourceParser p{text};
    RecordSource source;
    // A table whose name is select must be bracketed or quoted, as the bare word is taken for the
    // keyword.
    if (p.keyword(QLatin1String("select"))) {
        if (!p.symbol(u'*')) {
            do {
                const auto n = p.name();
                if (!n)
                    return std::nullopt;
                source.fields << *n;
            } while (p.symbol(u','));
        }
        if (!p.keyword(QLatin1String("from")))
            return std::nullopt;
    }
    const auto n = p.name();
    if (!n || !p.atEnd())
        return std::nullopt;
    source.table = *n;
    return source;
}

} // namespace tnv::data
