#pragma once

#include "bound/DataControl.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <map>
#include <vector>

namespace tnv::bound {

// The rows of a record source for a table view: one row per record of its recordset
// and a blank add-row after the last. Values are read through Recordset::valueAt only
// for the rows the view asks for, so a large list opens without reading every row.
// Edits of the row being edited (the record source's current row, or the new row that
// AddNew started) are held here until the record source writes them.
class DataGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataGridModel(QObject* parent = nullptr);

    void setSource(DataControl* source);
    DataControl* source() const { return m_source; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Holds the value for the row being edited. Typing on the add-row starts a new row
    // (AddNew) first. A refusal by the record source goes to its Error event.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The blank row after the last record; -1 while the record source is not open.
    int addRow() const { return m_open ? m_rows : -1; }
    bool isAddRow(int row) const { return m_open && row == m_rows; }
    // The grid row that the record source's position stands for: its current row, the
    // add-row when it is adding or past its end, or -1 (before the first row, or on a
    // row just deleted).
    int sourceRow() const;

    bool hasPendingEdits() const { return !m_pending.empty(); }
    void dropPendingEdits();
    void collectValues(std::vector<std::pair<QString, FieldValue>>& out) const;

    // How many distinct rows the view has had read so far (since the last reset).
    int rowsRead() const { return m_rowsRead; }

    // False while the record source has been reopened and the rows not yet re-read.
    bool inStepWith(const Recordset* rs) const;

    // Why the rows cannot be read (the record source could not be opened, or a read of
    // rows failed since it was); empty while they can. A failure that painting ran into
    // is reported once, through the record source's Error event, once painting is over.
    const QString& readFailure() const { return m_readFailure; }
    void setReadFailure(const DataError& error, bool reported);

    // The view keeps these in step with the record source's signals.
    void resetFromSource();
    void insertSourceRow(int row);
    void removeSourceRow(int row);
    void changeSourceRow(int row);
    void markersChanged();

signals:
    // The record selector of this row shows another marker. The markers are drawn
    // from headerData, but a headerDataChanged would make the view lay out all its
    // rows again; the grid repaints the row's selector itself.
    void markerChanged(int row);

public:
    // Record selector markers.
    static const QString CurrentMarker;
    static const QString EditingMarker;
    static const QString AddRowMarker;

private:
    const Recordset* recordset() const;
    int editRow(const Recordset* rs) const;
    bool editing(const Recordset* rs) const;
    void noteReadFailure(const DataError& error) const;

    QPointer<DataControl> m_source;
    bool m_open = false;
    int m_rows = 0;
    QStringList m_fields;
    std::map<int, FieldValue> m_pending; // field index -> value, for the row being edited
    int m_pendingRow = -1;               // the grid row they were typed into
    mutable std::vector<bool> m_read;
    mutable int m_rowsRead = 0;
    mutable QString m_readFailure;
    mutable bool m_failureReported = false;
    int m_generation = 0; // counts resets, so that a late report of an old failure is dropped
    // The row whose record selector shows the current or editing marker, as last signalled.
    int m_markedRow = -1;
    bool m_markedEditing = false;
};

// The widths of a grid's columns in room pixels: each column as wide as it wants when
// all fit; else the widest made narrower, alike, until all fit, but none narrower than
// its least (its heading). When even the least do not fit, the least (the grid scrolls).
QList<int> fittedColumnWidths(const QList<int>& wanted, const QList<int>& least, int room);

// A grid over a record source, in the manner of a data-bound grid: the source's rows
// plus a blank row where typing adds a new one, editing in place, arrow keys that do not
// wrap, Tab leaving the grid, and a record selector column marking the current row. A
// click on a record selector selects its row whole, and only then does the Delete key
// delete the row; on a cell, Delete edits the cell's text. The column dividers can be
// dragged (until then the columns are sized to their contents within the grid, which
// scrolls for the rest), and a cell too narrow for its text shows all of it on hover. A move in the
// grid moves the record source (Validate, then Reposition), and a Reposition moves the
// grid.
class DataGrid : public QTableView, public BoundControl
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataSource(DataControl* source);
    DataControl* dataSource() const { return m_source; }
    DataGridModel* gridModel() const { return m_model; }

    // Writes what the open editor holds into the row's pending edits and closes it.
    void commitEditor();

    // BoundControl
    bool boundDataChanged() override;
    void collectValues(std::vector<std::pair<QString, FieldValue>>& out) override;
    void showCurrentRow(const Recordset* rs) override;
    QString placeOf(const QString& field) const override;

    // What the user knows a row by: its first column's text as the grid shows it.
    QString rowTitle(int row) const;
    // What to say when a delete finds that another program deleted the row already:
    // the row as the grid showed it (the file no longer can) and the file.
    DataError alreadyDeleted(const QString& title) const;

    // Called by the editor delegate before an editor opens on a row: moves the record
    // source there (AddNew on the add-row). False when the source refused.
    bool prepareEdit(const QModelIndex& index);

    // Makes a row current and selects it whole, as a click on its record selector does.
    void selectRecord(int row);
    // True when the current row is selected whole.
    bool isCurrentRowSelected() const;
    // The text a cell shows in full on hover; empty when it fits its cell.
    QString cellToolTip(const QModelIndex& index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncCursor();
    void moveSourceTo(int row);
    void goPastEnd(const Recordset* rs);
    void deleteCurrentRow();
    void saveNewRowAndGoOn();
    void refused(const std::exception& e);
    void fitColumns();
    int contentWidth(int column);

    friend class DataGridDelegate;

    QPointer<DataControl> m_source;
    DataGridModel* m_model;
    QPointer<QWidget> m_editor;
    QPersistentModelIndex m_editorIndex;
    int m_syncing = 0; // >0 while the grid follows the record source: no moves back
    bool m_flushing = false;
    // Column widths: fitted to the contents until the user drags a divider, then the
    // user's, kept across a refresh that brings the same fields.
    QStringList m_sizedFields;
    QList<int> m_userWidths;
    int m_fitting = 0;
};

} // namespace tnv::bound
