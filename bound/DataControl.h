#pragma once

#include "data/DataError.h"
#include "data/Recordset.h"
#include "forms/Form.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;

namespace tnv {
class TextBox;
}

namespace tnv::bound {

// The record source's engine, which these controls show and edit.
using data::Action;
using data::Database;
using data::DataError;
using data::Recordset;
using data::RecordsetEvents;
namespace DataErr = data::DataErr;

// A control bound to the record source: it shows the current row and may hold edits
// of it that the record source writes before another row becomes current.
class BoundControl
{
public:
    virtual ~BoundControl() = default;
    // True when the user (or code) changed what the control shows: its text differs
    // from what it showed of the row. Asking may first commit an open editor's text
    // into the control's changes, so neither this nor collectValues is const.
    virtual bool boundDataChanged() = 0;
    // Appends a (field, value) pair for each changed value. Only these are written, so
    // a value nobody changed keeps its bytes in the file.
    virtual void collectValues(std::vector<std::pair<QString, FieldValue>>& out) = 0;
    // Shows the current row (or nothing) and forgets any change.
    virtual void showCurrentRow(const Recordset* rs) = 0;
    // Shows the current row anew where nothing was changed, keeping what was typed.
    virtual void refreshUnchanged(const Recordset* /*rs*/) {}
    // The current row was just saved from the controls' values (an update, not a new
    // row): it holds what they show, and they forget any change.
    virtual void savedCurrentRow(const Recordset* rs) { showCurrentRow(rs); }
    // Where the user sees field in this control, in words for a message (the box labelled
    // "Opponent", the CONTACT column); empty when the control does not show it.
    virtual QString placeOf(const QString& /*field*/) const { return {}; }
};

// Whether a click on the bar's button for action (First, Previous, Next or Last) leaves
// the row as it is: Next on the last row and Previous on the first. Any other click moves
// within the rows (Recordset::MoveWithin).
bool barStaysPut(const Recordset& rs, Action action);

// The bound record source: a bar with first, previous, next and last buttons around
// its caption, which opens the team database file and holds a recordset with a
// current row, keeps its bound controls showing that row and raises Validate,
// Reposition and Error.
class DataControl : public QWidget, public FormListener, private RecordsetEvents
{
    Q_OBJECT
public:
    enum class Alignment
    {
        None,
        Top,
        Bottom
    };

    explicit DataControl(QWidget* parent);
    ~DataControl() override;

    QString DatabaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& path) { m_databaseName = path; }
    QString RecordSource() const { return m_recordSource; }
    void setRecordSource(const QString& source) { m_recordSource = source; }
    // The file is always a team database, opened shared and writable: there is no
    // connection kind, exclusive or read-only setting to choose.
    // How long a read or write waits for another program's lock (from the next Refresh).
    void setBusyTimeout(std::chrono::milliseconds timeout) { m_busyTimeout = timeout; }

    // Opens the file and the record source anew: first row current (EOF if none).
    // Raises Reposition. Throws DataError.
    void Refresh();
    // The recordset; throws DataError NotOpen before the first successful Refresh.
    Recordset* recordset() const;
    bool isOpen() const { return m_rs != nullptr; }
    // The recordset for reading, as its views show it; they change it through the calls
    // below. Throws DataError NotOpen as recordset() does.
    const Recordset* records() const { return recordset(); }

    // The views' moves and edits (the grid's), each the recordset's own. Throw DataError.
    void moveTo(int row) { recordset()->setAbsolutePosition(row); }
    void moveNext() { recordset()->MoveNext(); }
    void moveLast() { recordset()->MoveLast(); }
    void addNew() { recordset()->AddNew(); }
    void cancelUpdate() { recordset()->CancelUpdate(); }
    // Deletes the current row; a refusal names fields where the controls show them.
    void deleteCurrent();
    // Writes the bound controls' changed values into the current or new row (a new row
    // is added even with nothing typed). Throws DataError: NoCurrentRow when there is no
    // row to write; RowChanged when another program changed the row since it was shown
    // (the unchanged controls then show the file's values); RowDeleted when it is gone.
    // A refused save changes nothing in the file, and the controls keep what was typed.
    void UpdateRecord();

    QString Caption() const;
    void setCaption(const QString& caption);
    // Bar height in twips, beside QWidget::height() in pixels.
    int HeightTwips() const;
    void setAlign(Alignment align);

    // The current row's field as a bound box shows it: empty for Null, no row or no such field.
    QString currentText(const QString& field) const;

    // Binds a text box by its DataField; sets its DataSource to this control's name.
    void bind(TextBox* box);
    void addBoundControl(BoundControl* control);
    void removeBoundControl(BoundControl* control);

    // Reports an engine error that arose while none of the window's code ran: raises
    // Error, and has the window show the bar's message when Response is left non-zero.
    void raiseError(const DataError& error);
    // Reports that a view could not read the rows (the grid, as it paints): said unless it
    // is the failure that refused the user's last operation here, still standing. Each
    // refusal is said; this drops only the same failure met again by the paint after it.
    void reportReadFailure(const DataError& error);
    // Where the user sees field in the bound controls (the box labelled "Opponent", the
    // CONTACT column), in words for a message; empty when no control shows it.
    QString placeOf(const QString& field) const;
    // The error told by where its field is shown, when a bound control shows it.
    DataError inWindowsWords(const DataError& error) const;
    // Reports an operation of the record source's own views (the grid) that failed:
    // the pointer comes back, and the window hears of it as of a failed button.
    void reportRefusal(const std::exception& e);

    // The window's own walk over the rows, with nothing shown between the moves: while
    // one is open, each move still raises Validate and Reposition and the bound text
    // boxes end as every move leaves them, but once they wait for the row to show, a
    // move does not visit them again, and whether they hold a change is asked again
    // only after one of them was touched (by a handler). Walks do not nest.
    class Walk
    {
    public:
        explicit Walk(DataControl* source);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        DataControl* m_source;
    };

    // Asked before a click on the bar's buttons moves; false leaves the row and the
    // boxes as they are. The window decides (it may hold text no row will take).
    void setMoveGuard(std::function<bool()> guard) { m_moveGuard = std::move(guard); }

    // The navigation buttons, for tests and for the keyboard.
    QToolButton* firstButton() const { return m_first; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* lastButton() const { return m_last; }

signals:
    void Validate(int& Action, int& Save);
    void Reposition();
    void Error(const tnv::data::DataError& error, int& Response);
    // For views over the rows (the grid).
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);

protected:
    void formLoaded() override;
    bool formUnloading() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void validate(Action action) override;
    void reposition() override;
    void insertedRow(int row) override { emit rowInserted(row); }
    void removedRow(int row) override { emit rowRemoved(row); }
    void changedRow(int row) override;
    void writeValues(bool always);
    bool anyChanged();
    void showRowInBoundControls();
    void refreshUnchangedControls();
    void clickMove(int which);
    void dock();
    // Whether a refusal is still to be said: not when the paint of a view said this very
    // failure since the last operation succeeded. Remembered until one does.
    bool sayRefusal(const DataError& error);
    // A refusal to throw to the window, worded by its controls and marked when said already.
    DataError refusal(const DataError& error);

    QString m_databaseName;
    QString m_recordSource;
    Alignment m_align = Alignment::None;
    std::chrono::milliseconds m_busyTimeout = Database::DefaultBusyTimeout;

    std::unique_ptr<Database> m_db;
    std::unique_ptr<Recordset> m_rs;
    std::vector<BoundControl*> m_bound;
    std::vector<std::unique_ptr<BoundControl>> m_ownedBindings;
    bool m_refreshed = false; // Refresh was tried, by the window's code or by ourselves
    std::function<bool()> m_moveGuard;
    bool m_walking = false;        // inside a Walk
    bool m_walkUnchanged = false;  // inside a Walk: no bound control changed since it was asked
    bool m_walkShown = false;      // inside a Walk: no box touched since the last move showed them
    bool m_untracked = false;      // a bound control other than a text box, whose changes are not heard
    bool m_saving = false;         // inside the recordset's Update, called from here
    bool m_savedRowReread = false; // the row changed during that Update, to be shown if it fails
    struct Told
    {
        int number;
        QString field;
        bool byRead; // said by a view's paint, not yet by an operation's refusal
    };
    std::optional<Told> m_told; // the failure last said, until an operation succeeds

    QLabel* m_caption;
    QToolButton* m_first;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_last;
};

} // namespace tnv::bound
