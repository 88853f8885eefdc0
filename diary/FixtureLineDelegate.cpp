/*
 * Cuts a line of text into columns, lays out each as a single line of text and paints them over
 * the item background the style draws. The layouts carry their own horizontal offsets in cells of
 * the font, so painting adds one common left edge and clips each column to its cells. The size
 * hint and the view's line width come from one helper and so agree while the item uses the view's
 * font. Nothing is kept between calls: each paint builds its layouts anew.
 */
#include "diary/FixtureLineDelegate.h"

#include "diary/FixtureListModel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace tnv::diary {

namespace {

// The blank a style leaves between an item's edge and its text.
int textMargin(const QWidget* widget)
{
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

int textMargin(const QStyleOptionViewItem& option)
{
    return textMargin(option.widget);
}

int widthOfLine(const QFont& font, const QWidget* widget)
{
    // Rounded up so that a fraction of a pixel is not lost: were FixtureLineWidth 51, cells of
    // 7.25 and a margin of 3 would give 369.75, then 370 + 6 + 1 = 377.
    return qCeil(FixtureLineWidth * FixtureLineDelegate::cellWidth(font)) + 2 * textMargin(widget) + 1;
}

} // namespace

qreal FixtureLineDelegate::cellWidth(const QFont& font)
{
    // Kept as a fraction: a rounded cell would put later columns further and further off.
    return QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
}

int FixtureLineDelegate::lineWidth(const QWidget* view)
{
    return widthOfLine(view->font(), view);
}

std::vector<std::unique_ptr<QTextLayout>> FixtureLineDelegate::layoutColumns(const QString& line,
                                                                             const QFont& font)
{
    return layoutColumns(line, fixtureLineColumnsOf(line), font);
}

std::vector<std::unique_ptr<QTextLayout>>
FixtureLineDelegate::layoutColumns(const QString& line, const FixtureColumns& columns, const QFont& font)
{
    const qreal cell = cellWidth(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    // Only one line is created below, so text that wrapped would lose its rest.
    option.setWrapMode(QTextOption::NoWrap);
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    layouts.reserve(FixtureColumnCount);
    for (int c = 0; c < FixtureColumnCount; ++c) {
        // The end is exclusive: a column from 11 to 15 takes the four characters 11 to 14.
        auto layout = std::make_unique<QTextLayout>(
            line.mid(columns.begin(c), columns.end(c) - columns.begin(c)), font);
        layout->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, so that draw need not shape the text again.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine text = layout->createLine();
        if (text.isValid())
            text.setPosition(QPointF(0, 0));
        layout->endLayout();
        layout->setPosition(QPointF(fixtureColumnCell(c) * cell, 0));
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

void FixtureLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString line = item.text;
    item.text.clear();
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // Background, selection and focus as the style draws them, without the text.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
    const QColor ink = item.palette.color(
        group, (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);

    const qreal cell = cellWidth(item.font);
    const qreal left = textRect.left() + textMargin(item);
    // Where the columns lie, as the builder of the line said: never worked out again here.
    const auto* lines = qobject_cast<const FixtureListModel*>(index.model());
    // A row number means something only to the model the index belongs to; with any other model
    // the cast gives null and the columns are found from the text.
    const auto layouts =
        layoutColumns(line, lines ? lines->columnsOf(index.row()) : fixtureLineColumnsOf(line), item.font);
    painter->save();
    painter->setPen(ink);
    for (size_t c = 0; c < layouts.size(); ++c) {
        const QTextLayout& layout = *layouts[c];
        if (layout.lineCount() == 0)
            continue;
        const qreal height = layout.lineAt(0).height();
        // Centres the line in the row: a height of 14 in a row of 20 starts 3 pixels down. The
        // column's x is left out because draw adds the layout's own position.
        const QPointF origin(left, textRect.top() + (textRect.height() - height) / 2);
        // A character wider than its cells stops at the column's end.
        const QRectF columnBox(origin.x() + layout.position().x(), textRect.top(),
                               fixtureColumnCells(int(c)) * cell, textRect.height());
        // Clips intersect, so without this pair each column would also be cut to the boxes of
        // those before it.
        painter->save();
        painter->setClipRect(columnBox, Qt::IntersectClip);
        layout.draw(painter, origin);
        painter->restore();
    }
    painter->restore();
}

QSize FixtureLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // The base class's height stays, but the width ignores the text, so short and long lines ask
    // for the same.
    size.setWidth(widthOfLine(item.font, item.widget));
    return size;
}

} // namespace tnv::diary
