#include "core/TextCells.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace tnv {

int clusterCells(const QChar* s, qsizetype n)
{
    // Below U+0300, where the combining marks begin, every character takes one cell, but
    // for a digit, # or * made a keycap picture (1 U+FE0F U+20E3) or © asked to show as one.
    if (s[0].unicode() < 0x300 && (n == 1 || s[1].unicode() != 0xFE0F))
        return 1;
    const char32_t first = s[0].isHighSurrogate() && n > 1 && s[1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(s[0], s[1])
                               : char32_t(s[0].unicode());
    if (u_hasBinaryProperty(UChar32(first), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return 0;
    const int width = u_getIntPropertyValue(UChar32(first), UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH ||
        u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI_PRESENTATION))
        return 2;
    // A text-style emoji asked to show as a picture (U+2764 U+FE0F).
    for (qsizetype i = 1; i < n; ++i)
        if (s[i].unicode() == 0xFE0F && u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI))
            return 2;
    return 1;
}

qsizetype textCells(const QString& text)
{
    qsizetype cells = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        cells += clusterCells(text.constData() + start, end - start);
        start = end;
    }
    return cells;
}

} // namespace tnv
