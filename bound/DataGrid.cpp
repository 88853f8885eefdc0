#include "bound/DataGrid.h"

#include "bound/BusyPointer.h"

#include "forms/Fonts.h"
#include "forms/Twips.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace tnv::bound {

const QString DataGridModel::CurrentMarker = QStringLiteral("\u25B6");
const QString DataGridModel::EditingMarker = QStringLiteral("\u270E");
const QString DataGridModel::AddRowMarker = QStringLiteral("*");

namespace {

// The most of a cell's text that its tooltip shows.
constexpr int MaxToolTipChars = 1000;

} // namespace

// ---- DataGridModel

DataGridModel::DataGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DataGridModel::setSource(DataControl* source)
{
    m_source = source;
    resetFromSource();
}

const Recordset* DataGridModel::recordset() const
{
    if (!m_open || !m_source || !m_source->isOpen())
        return nullptr;
    return m_source->records();
}

int DataGridModel::editRow(const Recordset* rs) const
{
    return rs->isAdding() ? m_rows : rs->AbsolutePosition();
}

int DataGridModel::sourceRow() const
{
    const Recordset* rs = recordset();
    if (!rs)
        return -1;
    if (rs->AbsolutePosition() >= 0)
        return rs->AbsolutePosition();
    return rs->isAdding() || rs->Eof() ? m_rows : -1;
}

void DataGridModel::resetFromSource()
{
    beginResetModel();
    m_pending.clear();
    ++m_generation;
    m_readFailure.clear();
    m_failureReported = false;
    m_markedRow = -1;
    m_markedEditing = false;
    const Recordset* rs = m_source && m_source->isOpen() ? m_source->records() : nullptr;
    m_open = rs != nullptr;
    m_rows = 0;
    try {
        m_rows = rs ? rs->RecordCount() : 0;
    } catch (const DataError& e) {
        // The rows cannot be counted just now: the grid says so rather than show none.
        m_readFailure = e.text();
    }
    m_fields = rs ? rs->fieldNames() : QStringList();
    m_read.assign(size_t(m_rows), false);
    m_rowsRead = 0;
    endResetModel();
}

bool DataGridModel::inStepWith(const Recordset* rs) const
{
    if (!m_open || !rs || rs->fieldNames() != m_fields)
        return false;
    try {
        return rs->RecordCount() == m_rows;
    } catch (const DataError&) {
        return true; // nothing newer can be read to catch up with
    }
}

void DataGridModel::setReadFailure(const DataError& error, bool reported)
{
    if (m_readFailure.isEmpty())
        m_readFailure = error.text();
    m_failureReported = m_failureReported || reported;
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1)); // the view repaints
}

// Painting asked for a row that cannot be read: the grid shows that it cannot read,
// and the user hears why once, after the paint (no message box can open inside one).
void DataGridModel::noteReadFailure(const DataError& error) const
{
    const bool first = m_readFailure.isEmpty();
    if (first)
        m_readFailure = error.text();
    if (m_failureReported)
        return;
    m_failureReported = true;
    auto* self = const_cast<DataGridModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self, error, generation = m_generation] {
            if (self->m_generation == generation)
                if (self->m_source)
                    self->m_source->reportReadFailure(error);
        },
        Qt::QueuedConnection);
}

void DataGridModel::insertSourceRow(int row)
{
    beginInsertRows({}, row, row);
    ++m_rows;
    m_read.insert(m_read.begin() + row, false);
    endInsertRows();
    m_markedRow = -1; // the header repaints the rows that moved
}

void DataGridModel::removeSourceRow(int row)
{
    // Only the current row is ever deleted, and its edits go with it.
    m_pending.clear();
    beginRemoveRows({}, row, row);
    --m_rows;
    m_read.erase(m_read.begin() + row);
    endRemoveRows();
    m_markedRow = -1; // the header repaints the rows that moved
    markersChanged();
}

void DataGridModel::changeSourceRow(int row)
{
    if (row >= 0 && row < m_rows && !m_fields.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_fields.size()) - 1));
}

// Only the rows whose marker changes are signalled, and only to the grid: a
// headerDataChanged over every row would have the header visit a million rows on every
// move, and any headerDataChanged makes the view lay itself out again.
void DataGridModel::markersChanged()
{
    const int rows = rowCount();
    const Recordset* rs = recordset();
    const int now = rs ? sourceRow() : -1;
    const bool nowEditing = rs && editing(rs);
    if (now == m_markedRow && nowEditing == m_markedEditing)
        return;
    const int before = m_markedRow;
    m_markedRow = now;
    m_markedEditing = nowEditing;
    for (const int row : {before, now})
        if (row >= 0 && row < rows)
            emit markerChanged(row);
}

bool DataGridModel::editing(const Recordset* rs) const
{
    return !m_pending.empty() || rs->isAdding();
}

void DataGridModel::dropPendingEdits()
{
    if (m_pending.empty())
        return;
    m_pending.clear();
    // Only the row they were typed into shows them (a saved new row stays where the
    // blank row was), and a repaint of every row costs a repaint of the whole list.
    const int columns = columnCount();
    const int rows = rowCount();
    for (const int row : {std::exchange(m_pendingRow, -1), sourceRow()})
        if (row >= 0 && row < rows && columns > 0)
            emit dataChanged(index(row, 0), index(row, columns - 1));
    markersChanged();
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_open ? 0 : m_rows + 1;
}

int DataGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Recordset* rs = recordset();
    if (!rs)
        return {};
    const int row = index.row();
    const int field = index.column();
    const QVariant empty = role == Qt::EditRole ? QVariant(QString()) : QVariant();
    if (!m_pending.empty() && row == editRow(rs)) {
        const auto it = m_pending.find(field);
        if (it != m_pending.end())
            return it->second ? QVariant(*it->second) : empty;
    }
    if (row >= m_rows)
        return empty;
    try {
        if (row >= rs->RecordCount())
            return empty;
        if (!m_read[size_t(row)]) {
            m_read[size_t(row)] = true;
            ++m_rowsRead;
        }
        const FieldValue v = rs->valueAt(row, field);
        return v ? QVariant(*v) : empty;
    } catch (const DataError& e) {
        // Painting must not fail: the cell stays blank and the grid says it cannot read,
        // unless the file is only waited for now (all is painted again after the wait).
        if (!waitingForLock())
            noteReadFailure(e);
        return empty;
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_fields.size())
            return m_fields[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    const Recordset* rs = recordset();
    if (!rs)
        return {};
    if (section == sourceRow())
        return editing(rs) ? EditingMarker : CurrentMarker;
    return section == m_rows ? AddRowMarker : QString();
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool DataGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const Recordset* rs = recordset();
    if (!rs)
        return false;
    const int row = index.row();
    const int field = index.column();
    const QString text = value.toString();
    const FieldValue typed = text.isEmpty() ? FieldValue() : FieldValue(text);
    try {
        if (isAddRow(row)) {
            if (!rs->isAdding()) {
                if (!typed)
                    return true; // nothing typed on the blank row: no new row
                m_source->addNew();
            }
        } else if (row != rs->AbsolutePosition()) {
            return false; // only the record source's current row takes edits
        }
        if (m_pending.find(field) == m_pending.end()) {
            const FieldValue stored = rs->isAdding() ? FieldValue() : rs->valueAt(row, field);
            if (stored == typed)
                return true;
        }
    } catch (const std::exception& e) {
        if (m_source)
            m_source->reportRefusal(e);
        return false;
    }
    m_pending[field] = typed;
    m_pendingRow = row;
    emit dataChanged(index, index);
    markersChanged();
    return true;
}

void DataGridModel::collectValues(std::vector<std::pair<QString, FieldValue>>& out) const
{
    if (!recordset())
        return;
    for (const auto& [field, value] : m_pending)
        out.emplace_back(m_fields[field], value);
}

// ---- DataGrid

// Opens the editor only once the record source stands on the row: a row of the list
// becomes current, and the blank row starts a new record.
class DataGridDelegate : public QStyledItemDelegate
{
public:
    explicit DataGridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        if (!m_grid->prepareEdit(index))
            return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_grid->m_editor = editor;
        m_grid->m_editorIndex = index;
        return editor;
    }

    // An editor closed on the text it was given changes nothing: the editor may not
    // hold a value exactly (a line edit keeps at most 32,767 characters), and the value
    // in the file must then keep its bytes.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setProperty(ShownText, line->text());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor);
            line && line->property(ShownText).isValid() &&
            line->text() == line->property(ShownText).toString())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    static constexpr const char* ShownText = "tnvShownText";
    DataGrid* m_grid;
};

DataGrid::DataGrid(QWidget* parent) : QTableView(parent), m_model(new DataGridModel(this))
{
    setModel(m_model);
    connect(m_model, &DataGridModel::markerChanged, this, [this](int row) {
        QHeaderView* header = verticalHeader();
        const int top = header->sectionViewportPosition(row);
        const int height = header->sectionSize(row);
        if (top + height >= 0 && top < header->viewport()->height())
            header->viewport()->update(0, top, header->viewport()->width(), height);
    });
    setItemDelegate(new DataGridDelegate(this));
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(false); // Tab goes on to the next control
    setWordWrap(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: darkgray; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);

    const QFont font = msSansSerif();
    setFont(font);
    horizontalHeader()->setFont(font);
    // The dividers can be dragged; the last column takes whatever width is left.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        // The last column's width follows the grid's; any other change while the grid is
        // not fitting its columns itself is the user's.
        if (m_fitting || section == m_model->columnCount() - 1)
            return;
        m_sizedFields.clear();
        m_userWidths.clear();
        for (int c = 0; c < m_model->columnCount(); ++c) {
            m_sizedFields << m_model->headerData(c, Qt::Horizontal).toString();
            m_userWidths << horizontalHeader()->sectionSize(c);
        }
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::fitColumns);
    verticalHeader()->setFont(font);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setFixedWidth(twipsToPixels(300));
    // A record selector selects its row whole (the view itself selects nothing there in
    // single, cell-wise selection).
    connect(verticalHeader(), &QHeaderView::sectionPressed, this, &DataGrid::selectRecord);
}

DataGrid::~DataGrid()
{
    if (m_source)
        m_source->removeBoundControl(this);
}

void DataGrid::setDataSource(DataControl* source)
{
    if (m_source) {
        m_source->removeBoundControl(this);
        disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    {
        const QScopedValueRollback guard(m_syncing, m_syncing + 1);
        m_model->setSource(source);
    }
    if (!source)
        return;
    source->addBoundControl(this);
    connect(source, &DataControl::rowsReset, this, [this] {
        {
            const QScopedValueRollback guard(m_syncing, m_syncing + 1);
            m_model->resetFromSource();
        }
        syncCursor();
    });
    connect(source, &DataControl::rowInserted, this, [this](int row) {
        const QScopedValueRollback guard(m_syncing, m_syncing + 1);
        m_model->insertSourceRow(row);
    });
    connect(source, &DataControl::rowRemoved, this, [this](int row) {
        const QScopedValueRollback guard(m_syncing, m_syncing + 1);
        m_model->removeSourceRow(row);
    });
    connect(source, &DataControl::rowChanged, m_model, &DataGridModel::changeSourceRow);
    connect(source, &DataControl::Reposition, this, &DataGrid::syncCursor);
    // The record source could not open the file: the grid says it cannot read, and the
    // Error event has told the user why.
    connect(source, &DataControl::Error, this, [this](const DataError& error, int&) {
        if (m_source && !m_source->isOpen())
            m_model->setReadFailure(error, true);
    });
    syncCursor();
}

void DataGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QString& failure = m_model->readFailure();
    if (failure.isEmpty())
        return;
    // Over the rows, in the window's text colour on its base: the list cannot be read,
    // which is not the same as an empty list.
    QPainter p(viewport());
    const QRect area = viewport()->rect().adjusted(8, 8, -8, -8);
    const QString text = QStringLiteral("The list cannot be read.\n\n") + failure +
                         QStringLiteral("\n\nClose this window and open it again to read the list anew.");
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QRect box = p.boundingRect(area, flags, text).adjusted(-6, -6, 6, 6) & viewport()->rect();
    p.fillRect(box, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(area, flags, text);
}

void DataGrid::syncCursor()
{
    if (!m_source || !m_source->isOpen())
        return;
    // Refresh repositions before it announces the new rows; catch up at once.
    if (!m_model->inStepWith(m_source->records())) {
        const QScopedValueRollback guard(m_syncing, m_syncing + 1);
        m_model->resetFromSource();
    }
    m_model->markersChanged();
    const int row = m_model->sourceRow();
    if (row < 0 || m_model->columnCount() == 0)
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const QModelIndex target = m_model->index(row, current.isValid() ? current.column() : 0);
    const QScopedValueRollback guard(m_syncing, m_syncing + 1);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base commits an open editor into the row being left before anything moves.
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid() || (previous.isValid() && previous.row() == current.row()))
        return;
    moveSourceTo(current.row());
}

void DataGrid::moveSourceTo(int row)
{
    if (!m_source || !m_source->isOpen())
        return;
    try {
        const Recordset* rs = m_source->records();
        if (m_model->isAddRow(row)) {
            if (!rs->isAdding())
                goPastEnd(rs);
        } else if (rs->AbsolutePosition() != row) {
            m_source->moveTo(row);
        }
    } catch (const std::exception& e) {
        refused(e);
    }
}

// The blank row stands for "past the last row": the record source has no current row
// there until typing starts a new one.
void DataGrid::goPastEnd(const Recordset* rs)
{
    if (rs->Eof() && !rs->isAdding())
        return;
    if (rs->AbsolutePosition() != rs->RecordCount() - 1)
        m_source->moveLast();
    m_source->moveNext();
}

bool DataGrid::prepareEdit(const QModelIndex& index)
{
    if (!m_source || !m_source->isOpen() || !index.isValid())
        return false;
    try {
        const Recordset* rs = m_source->records();
        if (m_model->isAddRow(index.row())) {
            if (!rs->isAdding()) {
                goPastEnd(rs);
                m_source->addNew();
            }
        } else if (rs->AbsolutePosition() != index.row()) {
            m_source->moveTo(index.row());
        }
        return true;
    } catch (const std::exception& e) {
        refused(e);
        return false;
    }
}

void DataGrid::refused(const std::exception& e)
{
    // A refusal because the rows cannot be read tells the user what painting would.
    if (const auto* error = dynamic_cast<const DataError*>(&e);
        error && m_source && m_source->isOpen() && m_source->records()->readFailure())
        m_model->setReadFailure(*error, true);
    if (m_source)
        m_source->reportRefusal(e);
    // Back to the row the record source is on, where what was typed still shows. Later,
    // not from inside the selection change that led here.
    QTimer::singleShot(0, this, &DataGrid::syncCursor);
}

void DataGrid::commitEditor()
{
    if (m_flushing || !m_editor)
        return;
    QScopedValueRollback<bool> flushing(m_flushing, true);
    QWidget* editor = m_editor;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool onAddRow = m_editorIndex.isValid() && m_model->isAddRow(m_editorIndex.row());
    m_editor = nullptr;
    m_editorIndex = QPersistentModelIndex();
    const bool tab =
        hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, tab ? QAbstractItemDelegate::NoHint : hint);
    // An editor opened on the blank row and left without typing leaves no new row behind.
    if (onAddRow && !m_model->hasPendingEdits() && m_source && m_source->isOpen()) {
        if (m_source->records()->isAdding()) {
            m_source->cancelUpdate();
            m_model->markersChanged();
        }
    }
    if (tab)
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

QList<int> fittedColumnWidths(const QList<int>& wanted, const QList<int>& least, int room)
{
    const qsizetype n = wanted.size();
    const auto sumAt = [&](int cap) {
        qint64 sum = 0;
        for (qsizetype c = 0; c < n; ++c)
            sum += std::min(wanted[c], std::max(cap, least.value(c)));
        return sum;
    };
    if (n == 0)
        return wanted;
    int cap = *std::max_element(wanted.begin(), wanted.end());
    if (sumAt(cap) <= room)
        return wanted;
    // The widest cap at which everything fits, found by halving.
    int lo = 0, hi = cap;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (sumAt(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    cap = lo;
    QList<int> widths;
    for (qsizetype c = 0; c < n; ++c)
        widths << std::min(wanted[c], std::max(cap, least.value(c)));
    // What the halving left over goes to the columns that were made narrower, one pixel each.
    qint64 spare = room - sumAt(cap);
    for (qsizetype c = 0; c < n && spare > 0; ++c)
        if (widths[c] < wanted[c] && widths[c] == cap) {
            ++widths[c];
            --spare;
        }
    return widths;
}

// The width a column's cells want, from the rows that fill the grid's first screen: the
// rows further down are not read for it.
int DataGrid::contentWidth(int column)
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int rows = std::min(m_model->rowCount(), viewport()->height() / rowHeight + 1);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row, column);
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return width + (showGrid() ? 1 : 0);
}

void DataGrid::fitColumns()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    QStringList fields;
    for (int c = 0; c < columns; ++c)
        fields << m_model->headerData(c, Qt::Horizontal).toString();
    const QScopedValueRollback fitting(m_fitting, m_fitting + 1);
    if (fields == m_sizedFields) {
        for (int c = 0; c + 1 < columns; ++c)
            horizontalHeader()->resizeSection(c, m_userWidths.value(c));
        return;
    }
    // Until the user sizes them, each column is as wide as its heading and the rows read
    // want, within the grid's width; the last takes what is left over.
    QHeaderView* header = horizontalHeader();
    QList<int> wanted, least;
    for (int c = 0; c < columns; ++c) {
        least << std::max(header->minimumSectionSize(), header->sectionSizeHint(c));
        wanted << std::max(least.last(), contentWidth(c));
    }
    const int room = viewport()->width();
    const QList<int> widths = fittedColumnWidths(wanted, least, room);
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    header->setStretchLastSection(total <= room);
    for (int c = 0; c < columns; ++c)
        header->resizeSection(c, widths[c]);
}

void DataGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (m_sizedFields.isEmpty())
        fitColumns();
}

void DataGrid::selectRecord(int row)
{
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0)
        return;
    setFocus(Qt::MouseFocusReason);
    const QModelIndex current = currentIndex();
    selectionModel()->setCurrentIndex(m_model->index(row, current.isValid() ? current.column() : 0),
                                      QItemSelectionModel::NoUpdate);
    // A move the record source refused selects nothing: the grid goes back to its row.
    if (m_model->sourceRow() != row)
        return;
    selectionModel()->select(
        QItemSelection(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

bool DataGrid::isCurrentRowSelected() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex());
}

QString DataGrid::cellToolTip(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    // The room for the text: the cell less the margin the style leaves on either side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = visualRect(index).width() - 2 * margin;
    const bool oneLine = !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
    // A text with more characters than the cell has pixels is taken as cut without being
    // measured: a value of a megabyte is not laid out to learn that.
    if (oneLine && text.size() <= room && fontMetrics().horizontalAdvance(text) <= room)
        return {};
    return text;
}

bool DataGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = cellToolTip(index);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // As wrapped text, so that a long value stays on the screen; a very long one in part.
    QString shown = text.left(MaxToolTipChars).toHtmlEscaped();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
        .replace(QLatin1Char('\n'), QStringLiteral("<br>"))
        .replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    if (text.size() > MaxToolTipChars)
        shown += QStringLiteral("\u2026");
    QToolTip::showText(help->globalPos(), QStringLiteral("<p>") + shown + QStringLiteral("</p>"), viewport(),
                       visualRect(index));
    return true;
}

void DataGrid::keyPressEvent(QKeyEvent* event)
{
    if (state() != EditingState) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const QModelIndex current = currentIndex();
        if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            // Only a row selected whole is deleted from the keyboard. On a cell, Delete
            // acts on its text as in any editor: the editor opens with the text selected
            // and the key takes it away; Escape brings it back, and nothing is written
            // before the row is left.
            if (isCurrentRowSelected())
                deleteCurrentRow();
            else if (current.isValid() && !current.data(Qt::EditRole).toString().isEmpty())
                edit(current, AnyKeyPressed, event);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down && mods == Qt::NoModifier && current.isValid() &&
            m_model->isAddRow(current.row()) && m_model->hasPendingEdits()) {
            saveNewRowAndGoOn();
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::deleteCurrentRow()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_source || !m_source->isOpen() || m_model->isAddRow(current.row()))
        return;
    try {
        const Recordset* rs = m_source->records();
        if (rs->AbsolutePosition() != current.row())
            m_source->moveTo(current.row());
        const QString title = rowTitle(current.row());
        std::optional<DataError> gone;
        try {
            m_source->deleteCurrent();
        } catch (const DataError& e) {
            // Deleted by another program: it leaves the list all the same.
            if (e.number() != DataErr::RowDeleted)
                throw;
            gone = alreadyDeleted(title);
        }
        // The row that followed takes its place; after the last one, the new last row.
        m_source->moveNext();
        if (rs->Eof() && rs->RecordCount() > 0)
            m_source->moveLast();
        if (gone)
            throw *gone;
    } catch (const std::exception& e) {
        refused(e);
    }
}

QString DataGrid::rowTitle(int row) const
{
    return m_model->index(row, 0).data(Qt::DisplayRole).toString();
}

DataError DataGrid::alreadyDeleted(const QString& title) const
{
    const QString file = QDir::toNativeSeparators(m_source ? m_source->DatabaseName() : QString());
    const QString what = title.trimmed().isEmpty()
                             ? QStringLiteral("This entry")
                             : QStringLiteral("The entry \u201C%1\u201D").arg(title.trimmed().left(80));
    return DataError(DataErr::RowDeleted,
                     QStringLiteral("%1 had already been deleted from %2 by another program. Nothing more "
                                    "was deleted.")
                         .arg(what, file));
}

// Down on a new row that has values saves it and opens the next blank row.
void DataGrid::saveNewRowAndGoOn()
{
    try {
        m_source->UpdateRecord();
        m_source->moveNext();
    } catch (const std::exception& e) {
        refused(e);
    }
}

bool DataGrid::boundDataChanged()
{
    // The record source asks before it writes or moves: what the open editor holds
    // belongs to the row being left, so it goes into the pending edits now.
    commitEditor();
    return m_model->hasPendingEdits();
}

void DataGrid::collectValues(std::vector<std::pair<QString, FieldValue>>& out)
{
    commitEditor();
    m_model->collectValues(out);
}

QString DataGrid::placeOf(const QString& field) const
{
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const QString heading = m_model->headerData(c, Qt::Horizontal).toString();
        if (heading.compare(field, Qt::CaseInsensitive) == 0)
            return QStringLiteral("the %1 column").arg(heading);
    }
    return {};
}

void DataGrid::showCurrentRow(const Recordset*)
{
    m_model->dropPendingEdits();
    m_model->markersChanged();
}

} // namespace tnv::bound
