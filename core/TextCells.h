#pragma once

#include <QChar>
#include <QString>

namespace tnv {

// The cells one grapheme cluster (n UTF-16 units at s) takes in a fixed-width font or a
// terminal: two for wide and full-width characters (East Asian Width W or F, as ICU
// reports it) and for emoji shown as pictures, none for a character that is never drawn
// (a zero-width space or a right-to-left mark on its own), one otherwise.
int clusterCells(const QChar* s, qsizetype n);

// The cells text takes: its grapheme clusters' cells added up.
qsizetype textCells(const QString& text);

} // namespace tnv
