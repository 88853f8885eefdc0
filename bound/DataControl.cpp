#include "bound/DataControl.h"

#include "bound/BusyPointer.h"

#include "data/TeamDatabase.h"
#include "forms/ErrorBoundary.h"
#include "forms/Screen.h"
#include "forms/TextBox.h"
#include "forms/Twips.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>

#include <cstring>

namespace tnv::bound {

namespace {

// Whether the text reads back from its UTF-8 as it is: true unless it holds a surrogate
// without its pair. The common case, no surrogate at all, is one quick pass over a
// megabyte: four characters at a time, a lane of 0xD800..0xDFFF masked to zero.
bool survivesUtf8(QStringView text)
{
    constexpr quint64 high = 0xF800F800F800F800ULL;
    constexpr quint64 surrogate = 0xD800D800D800D800ULL;
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 tops = 0x8000800080008000ULL;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    quint64 found = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        const quint64 t = (w & high) ^ surrogate; // zero in a lane that holds a surrogate
        found |= (t - ones) & ~t & tops;
    }
    for (; i < n; ++i)
        found |= (p[i] & 0xF800) == 0xD800;
    return !found || text.isValidUtf16();
}

// A text box shows its field of the current row; empty text is written as Null.
class TextBoxBinding : public BoundControl
{
public:
    TextBoxBinding(TextBox* box, DataControl* source) : m_box(box), m_source(source) {}

    // Text set to what it already was (the fixtures window's capitals step on a value
    // already in capitals) is no change.
    bool boundDataChanged() override
    {
        return m_box && m_box->DataChanged() && m_box->textDiffersFromShown();
    }

    void collectValues(std::vector<std::pair<QString, FieldValue>>& out) override
    {
        if (!boundDataChanged())
            return;
        const QString text = m_box->Text();
        out.emplace_back(m_box->DataField, text.isEmpty() ? FieldValue() : FieldValue(text));
    }

    void refreshUnchanged(const Recordset* rs) override
    {
        if (m_box && !boundDataChanged())
            showCurrentRow(rs);
    }

    // What the box holds is what was written, or what the row held and still holds (the
    // save checked it), so the box need not read it back. Text that UTF-8 cannot carry
    // (a lone surrogate) is stored otherwise than it shows: the box shows what was stored.
    void savedCurrentRow(const Recordset* rs) override
    {
        if (!m_box)
            return;
        if (m_box->isValuePending() || !survivesUtf8(m_box->Text()))
            showCurrentRow(rs);
        else
            m_box->keepAsShown();
    }

    QString placeOf(const QString& field) const override
    {
        if (!m_box || m_box->DataField.compare(field, Qt::CaseInsensitive) != 0)
            return {};
        const QString label = m_box->accessibleName();
        return label.isEmpty() ? field : QStringLiteral("the \u201C%1\u201D box").arg(label);
    }

    // The box reads the row that is current when it is shown, not on every move.
    void showCurrentRow(const Recordset*) override
    {
        // A value still waiting reads whatever row is current when it is shown.
        if (!m_box || m_box->isValuePending())
            return;
        m_box->showValue([source = m_source, field = m_box->DataField] {
            return source ? source->currentText(field) : QString();
        });
    }

private:
    QPointer<TextBox> m_box;
    QPointer<DataControl> m_source;
};

// The bar's buttons: an arrow, with a stop line for first and last.
class NavButton : public QToolButton
{
public:
    enum Kind
    {
        First,
        Previous,
        Next,
        Last
    };
    NavButton(Kind kind, QWidget* parent) : QToolButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(false);
        // The style draws the arrows, so they stay sharp at any scale.
        switch (kind) {
        case First:
            setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward, nullptr, this));
            break;
        case Previous:
            setArrowType(Qt::LeftArrow);
            break;
        case Next:
            setArrowType(Qt::RightArrow);
            break;
        case Last:
            setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward, nullptr, this));
            break;
        }
    }
};

// What going back can do about a save the file refused, for the closing question.
QString closingAdvice(int error)
{
    switch (error) {
    case DataErr::ValueTooLong:
    case DataErr::ValueNotAsTyped:
        return QStringLiteral("Go back to put it right, or close the window without saving.");
    case DataErr::FileBusy:
        return QStringLiteral("Go back to try again in a moment, or close the window without saving.");
    case DataErr::RowChanged:
        return QStringLiteral("Go back and save again to keep your changes, or close the window without "
                              "saving.");
    default:
        // Read-only, full, damaged, replaced, deleted: nothing in the window mends that.
        return QStringLiteral("Nothing in this window can put that right. Go back to keep the text on screen "
                              "(to copy it somewhere safe), or close the window without saving.");
    }
}

} // namespace

DataControl::DataControl(QWidget* parent) : QWidget(parent)
{
    showWaitsForLocks();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_first = new NavButton(NavButton::First, this);
    m_previous = new NavButton(NavButton::Previous, this);
    m_next = new NavButton(NavButton::Next, this);
    m_last = new NavButton(NavButton::Last, this);
    m_first->setObjectName(QStringLiteral("first"));
    m_previous->setObjectName(QStringLiteral("previous"));
    m_next->setObjectName(QStringLiteral("next"));
    m_last->setObjectName(QStringLiteral("last"));
    // The buttons show only arrows: their names say what they do.
    m_first->setAccessibleName(QStringLiteral("First record"));
    m_previous->setAccessibleName(QStringLiteral("Previous record"));
    m_next->setAccessibleName(QStringLiteral("Next record"));
    m_last->setAccessibleName(QStringLiteral("Last record"));
    for (QToolButton* b : {m_first, m_previous, m_next, m_last})
        b->setToolTip(b->accessibleName());
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFrameShape(QFrame::Panel);
    m_caption->setFrameShadow(QFrame::Sunken);
    m_caption->setAutoFillBackground(true);
    m_caption->setBackgroundRole(QPalette::Base);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_first);
    layout->addWidget(m_previous);
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_last);
    for (QToolButton* b : {m_first, m_previous, m_next, m_last})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(m_first, &QToolButton::clicked, this, [this] { clickMove(NavButton::First); });
    connect(m_previous, &QToolButton::clicked, this, [this] { clickMove(NavButton::Previous); });
    connect(m_next, &QToolButton::clicked, this, [this] { clickMove(NavButton::Next); });
    connect(m_last, &QToolButton::clicked, this, [this] { clickMove(NavButton::Last); });
    setFocusPolicy(Qt::NoFocus);
    resize(twipsToPixels(1200), twipsToPixels(300));
}

DataControl::~DataControl()
{
    // The recordset calls back into us; drop it first.
    m_rs.reset();
    m_db.reset();
}

void DataControl::Refresh()
{
    m_refreshed = true;
    m_rs.reset();
    m_db.reset();
    m_told.reset(); // opened afresh: what was said of the old connection stands no more
    // Views hear of the new set whether the open worked or not.
    const auto notice = qScopeGuard([this] { emit rowsReset(); });
    auto db =
        std::make_unique<Database>(Database::open(m_databaseName, Database::Mode::ReadWrite, m_busyTimeout));
    auto rs = std::make_unique<Recordset>(*db, m_recordSource, static_cast<RecordsetEvents*>(this));
    m_db = std::move(db);
    m_rs = std::move(rs);
    reposition();
}

Recordset* DataControl::recordset() const
{
    if (!m_rs)
        throw DataError(DataErr::NotOpen, m_databaseName.isEmpty()
                                              ? data::errorText(DataErr::NotOpen)
                                              : QStringLiteral("The team database file %1 is not open.")
                                                    .arg(QDir::toNativeSeparators(m_databaseName)));
    return m_rs.get();
}

void DataControl::UpdateRecord()
{
    Recordset* rs = recordset();
    if (!rs->hasCurrentRow() && !rs->isAdding())
        throw DataError(
            DataErr::NoCurrentRow,
            QStringLiteral("There is no current record to save: no row is selected. Nothing was saved."));
    int action = int(Action::Update);
    int save = anyChanged() ? 1 : 0;
    emit Validate(action, save);
    writeValues(true);
}

bool DataControl::anyChanged()
{
    if (m_walking) {
        if (m_walkUnchanged)
            return false;
        m_walkUnchanged = std::none_of(m_bound.begin(), m_bound.end(),
                                       [](BoundControl* c) { return c->boundDataChanged(); });
        return !m_walkUnchanged;
    }
    return std::any_of(m_bound.begin(), m_bound.end(), [](BoundControl* c) { return c->boundDataChanged(); });
}

// With always, the row is saved even when nothing changed (a new row is added blank).
void DataControl::writeValues(bool always)
{
    std::vector<std::pair<QString, FieldValue>> values;
    for (BoundControl* c : m_bound)
        c->collectValues(values);
    if (values.empty() && !always)
        return;
    for (const auto& [field, value] : values)
        m_rs->setValue(field, value);
    // An update that wrote values leaves the row holding what the controls show (or is
    // refused when another program changed it). A new row is shown as the file made it
    // (a field's default), and a save that wrote nothing shows the row anew.
    const bool keep = !values.empty() && !m_rs->isAdding();
    try {
        QScopedValueRollback<bool> saving(m_saving, true);
        m_savedRowReread = false;
        m_rs->Update();
    } catch (const DataError& e) {
        if (std::exchange(m_savedRowReread, false))
            refreshUnchangedControls();
        throw refusal(e);
    }
    m_savedRowReread = false;
    m_told.reset();
    for (BoundControl* c : m_bound) {
        if (keep)
            c->savedCurrentRow(m_rs.get());
        else
            c->showCurrentRow(m_rs.get());
    }
}

void DataControl::validate(Action action)
{
    int a = int(action);
    int save = anyChanged() ? 1 : 0;
    emit Validate(a, save);
    // Edits of a row that is about to be deleted are dropped with it, and so are those
    // of a row that another program deleted (the user has been told, and has seen them).
    if (save && action != Action::Delete && (m_rs->hasCurrentRow() || m_rs->isAdding()) &&
        !m_rs->currentRowGone())
        writeValues(false);
}

// A row changed: by a save here, or read again after another program changed it. Its
// new values show at once where nothing was typed; what was typed stays.
void DataControl::changedRow(int row)
{
    // During a save from here, the row is shown once the save has ended: not at all when
    // it wrote what the controls show, anew when it found another program's change.
    if (m_rs && row == m_rs->AbsolutePosition()) {
        if (m_saving)
            m_savedRowReread = true;
        else
            refreshUnchangedControls();
    }
    emit rowChanged(row);
}

void DataControl::refreshUnchangedControls()
{
    for (BoundControl* c : m_bound)
        c->refreshUnchanged(m_rs.get());
}

void DataControl::reposition()
{
    // In a walk, once every box waits for the row it will show, a move changes nothing
    // in them until one of them is touched again.
    m_told.reset();
    if (!m_walking || !m_walkShown || m_untracked)
        showRowInBoundControls();
    m_walkShown = m_walking;
    emit Reposition();
}

void DataControl::showRowInBoundControls()
{
    for (BoundControl* c : m_bound)
        c->showCurrentRow(m_rs.get());
}

DataControl::Walk::Walk(DataControl* source) : m_source(source)
{
    m_source->m_walking = true;
    m_source->m_walkUnchanged = false;
    m_source->m_walkShown = false;
}

DataControl::Walk::~Walk()
{
    m_source->m_walking = false;
    m_source->m_walkUnchanged = false;
    m_source->m_walkShown = false;
}

QString DataControl::currentText(const QString& field) const
{
    if (!m_rs || !(m_rs->hasCurrentRow() || m_rs->isAdding()) || m_rs->fieldIndex(field) < 0)
        return QString();
    try {
        return m_rs->Fields(field).value_or(QString());
    } catch (const DataError&) {
        return QString(); // a row another program deleted shows as empty
    }
}

QString DataControl::Caption() const
{
    return m_caption->text();
}

void DataControl::setCaption(const QString& caption)
{
    m_caption->setText(caption);
}

int DataControl::HeightTwips() const
{
    return pixelsToTwips(height());
}

void DataControl::setAlign(Alignment align)
{
    m_align = align;
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    dock();
}

void DataControl::dock()
{
    QWidget* p = parentWidget();
    if (!p || m_align == Alignment::None)
        return;
    const int h = height();
    setGeometry(0, m_align == Alignment::Bottom ? p->height() - h : 0, p->width(), h);
}

bool DataControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        dock();
    return QWidget::eventFilter(watched, event);
}

void DataControl::bind(TextBox* box)
{
    box->DataSource = objectName();
    // A change to the box inside a walk is seen at the next move.
    connect(box, &TextBox::textChanged, this, [this] {
        m_walkUnchanged = false;
        m_walkShown = false;
    });
    auto binding = std::make_unique<TextBoxBinding>(box, this);
    m_bound.push_back(binding.get());
    m_ownedBindings.push_back(std::move(binding));
    if (m_rs)
        m_bound.back()->showCurrentRow(m_rs.get());
}

void DataControl::addBoundControl(BoundControl* control)
{
    m_untracked = true; // a control of another kind: a walk refreshes it at every move
    m_bound.push_back(control);
}

void DataControl::removeBoundControl(BoundControl* control)
{
    m_bound.erase(std::remove(m_bound.begin(), m_bound.end(), control), m_bound.end());
}

QString DataControl::placeOf(const QString& field) const
{
    for (const BoundControl* c : m_bound)
        if (QString place = c->placeOf(field); !place.isEmpty())
            return place;
    return {};
}

// The engine names a field by its name in the file; the user knows it by where it is
// shown (the box labelled "Opponent", the CONTACT column).
DataError DataControl::inWindowsWords(const DataError& error) const
{
    return error.naming([this](const QString& field) { return placeOf(field); });
}

void DataControl::deleteCurrent()
{
    try {
        recordset()->Delete();
    } catch (const DataError& e) {
        throw refusal(e);
    }
}

bool DataControl::sayRefusal(const DataError& error)
{
    const bool said =
        m_told && m_told->byRead && m_told->number == error.number() && m_told->field == error.field();
    m_told = Told{error.number(), error.field(), false};
    return !said;
}

DataError DataControl::refusal(const DataError& error)
{
    DataError named = inWindowsWords(error);
    if (!sayRefusal(error))
        named.markSaid();
    return named;
}
void DataControl::raiseError(const DataError& error)
{
    if (error.alreadySaid() || !sayRefusal(error))
        return;
    const DataError named = inWindowsWords(error);
    int response = 1;
    emit Error(named, response);
    if (response != 0)
        windowPrompts(this).showMessage(named.text());
}

void DataControl::reportReadFailure(const DataError& error)
{
    if (m_told && m_told->number == error.number() && m_told->field == error.field())
        return;
    m_told = Told{error.number(), error.field(), true};
    const DataError named = inWindowsWords(error);
    int response = 1;
    emit Error(named, response);
    if (response != 0)
        windowPrompts(this).showMessage(named.text());
}

void DataControl::reportRefusal(const std::exception& e)
{
    // A refused operation never reaches its Reposition, so the hourglass that its
    // Validate put up would stay; the pointer comes back before the user is told.
    Screen::setMousePointer(Screen::Default);
    if (const auto* dataError = dynamic_cast<const DataError*>(&e))
        raiseError(*dataError);
    else
        windowPrompts(this).showMessage(userMessage(e));
}

// The bar's buttons always end on a row when there is one, and at either end they stay
// put: Next on the last row and Previous on the first do nothing (no Validate, nothing
// saved). From before the first row or past the last, every button goes to the nearest
// row: Next and Previous from past the end to the last row, from before the start to
// the first. A pending new row always moves on, as Validate saves it first.
bool barStaysPut(const Recordset& rs, Action action)
{
    if (rs.isAdding() || !rs.hasCurrentRow())
        return false;
    return (action == Action::Next && rs.isOnLastRow()) ||
           (action == Action::Previous && rs.AbsolutePosition() == 0);
}

void DataControl::clickMove(int which)
{
    static constexpr Action actions[] = {Action::First, Action::Previous, Action::Next, Action::Last};
    try {
        if (m_moveGuard && !m_moveGuard())
            return;
        Recordset* rs = recordset();
        if (!barStaysPut(*rs, actions[which]))
            rs->MoveWithin(actions[which]);
    } catch (const DataError& e) {
        raiseError(e);
    }
}

void DataControl::formLoaded()
{
    if (m_refreshed)
        return;
    try {
        Refresh();
    } catch (const DataError& e) {
        raiseError(e);
    }
}

bool DataControl::formUnloading()
{
    if (!m_rs)
        return true;
    std::vector<std::pair<QString, FieldValue>> changes;
    for (BoundControl* c : m_bound)
        c->collectValues(changes);
    try {
        validate(Action::Close);
    } catch (const DataError& e) {
        sayRefusal(e); // the question is asked all the same
        // Nothing is lost unless the user says so, and nothing keeps the window open
        // against the user's choice. The changes are named where the user sees them.
        QStringList places;
        for (const auto& [field, value] : changes) {
            QString place;
            for (const BoundControl* c : m_bound)
                if (place.isEmpty())
                    place = c->placeOf(field);
            if (place.isEmpty())
                place = field;
            if (!places.contains(place))
                places << place;
        }
        const QString what =
            places.isEmpty() ? QStringLiteral("The changes on screen could not be saved.")
            : places.size() == 1
                ? QStringLiteral("The change to %1 could not be saved.").arg(places.first())
                : QStringLiteral("The changes to %1 and %2 could not be saved.")
                      .arg(places.mid(0, places.size() - 1).join(QStringLiteral(", ")), places.last());
        const QString why = inWindowsWords(e).text();
        return windowPrompts(this).confirmDropChanges(what + QStringLiteral("\n\n") + why +
                                                      QStringLiteral("\n\n") + closingAdvice(e.number()));
    }
    return true;
}

} // namespace tnv::bound
