#pragma once

#include "diary/FixtureLine.h"

#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace tnv::diary {

// Draws a fixture line column by column, each from the left edge of its own first cell
// of the list's font: whatever width the font (or the font standing in for a missing
// character) gives a letter, the date, the opponent and "V F A" line up from line to
// line, and no column is drawn over the next.
class FixtureLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width of one cell of font: the advance of its letters.
    static qreal cellWidth(const QFont& font);
    // The width sizeHint gives every line of view, drawn in its own font.
    static int lineWidth(const QWidget* view);
    // The line's six columns laid out left to right in font, each placed at its first
    // cell (x from 0, the line's left edge).
    static std::vector<std::unique_ptr<QTextLayout>> layoutColumns(const QString& line, const QFont& font);
    // The same for a line whose columns its builder gave.
    static std::vector<std::unique_ptr<QTextLayout>>
    layoutColumns(const QString& line, const FixtureColumns& columns, const QFont& font);
};

} // namespace tnv::diary
