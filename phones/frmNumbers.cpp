#include "phones/frmNumbers.h"

#include "bound/DataControl.h"
#include "bound/DataGrid.h"
#include "forms/ErrorBoundary.h"
#include "forms/Forms.h"
#include "forms/MsgBox.h"
#include "forms/Program.h"
#include "forms/Screen.h"
#include "forms/SendKeys.h"
#include "forms/Twips.h"

#include <QPainter>
#include <QPushButton>

namespace tnv::phones {

namespace {

const QColor Red(0xFF, 0x00, 0x00); // &H000000FF&

// The picture box that holds the buttons: a red strip without a border. Painted: a red
// palette would pass to its buttons, whose outline the style draws from the window colour.
class ButtonStrip : public QWidget
{
public:
    explicit ButtonStrip(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Red); }
};

// Without a current row (an empty list, the only row just deleted, the blank row) the
// recordset refuses and nothing is written. That needs no message; but a Validate may
// have put up the hourglass and no Reposition follows to take it down.
template <class F> void unlessNoCurrentRow(F&& step)
{
    try {
        std::forward<F>(step)();
    } catch (const data::DataError& e) {
        if (e.number() != data::DataErr::NoCurrentRow)
            throw;
        Screen::setMousePointer(Screen::Default);
    }
}

QPushButton* makeButton(QWidget* strip, const char* name, const QString& caption, int left)
{
    auto* button = new QPushButton(caption, strip);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(twipsRect(left, 0, 1275, 300));
    return button;
}

} // namespace

std::optional<float> phoneGridHeight(float scaleHeight, float barHeight, float buttonsHeight)
{
    const float height = scaleHeight - barHeight - buttonsHeight - 30.0f;
    if (height < 0.0f)
        return std::nullopt;
    return height;
}

QString frmNumbers::storedDatabaseName()
{
    return Program::PhonesDatabase();
}

frmNumbers::frmNumbers(const QString& databaseName) : Form(Forms::nameOf<frmNumbers>())
{
    setWindowTitle(QStringLiteral("PHONES"));
    createControls(databaseName);
    createTabOrder();
    connectHandlers();
    setClientSizeTwips(5520, 4245);
    dockControls();
}

void frmNumbers::createControls(const QString& databaseName)
{
    datPrimaryRS = new bound::DataControl(this);
    datPrimaryRS->setObjectName(QStringLiteral("datPrimaryRS"));
    datPrimaryRS->setGeometry(twipsRect(0, 3900, 5520, 345));
    datPrimaryRS->setDatabaseName(databaseName);
    datPrimaryRS->setRecordSource(QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]"));
    datPrimaryRS->setCaption(QStringLiteral(" "));
    datPrimaryRS->setAlign(bound::DataControl::Alignment::Bottom);

    picButtons = new ButtonStrip(this);
    picButtons->setObjectName(QStringLiteral("picButtons"));
    picButtons->setGeometry(twipsRect(0, 3600, 5520, 300));
    cmdAdd = makeButton(picButtons, "cmdAdd", QStringLiteral("&Add"), 0);
    cmdDelete = makeButton(picButtons, "cmdDelete", QStringLiteral("&Delete"), 1440);
    cmdUpdate = makeButton(picButtons, "cmdUpdate", QStringLiteral("&Update"), 2820);
    cmdClose = makeButton(picButtons, "cmdClose", QStringLiteral("&Close"), 4260);

    grdDataGrid = new bound::DataGrid(this);
    grdDataGrid->setObjectName(QStringLiteral("grdDataGrid"));
    grdDataGrid->setGeometry(twipsRect(0, 0, 5520, 3435));
    grdDataGrid->setDataSource(datPrimaryRS);
    grdDataGrid->setAccessibleName(QStringLiteral("Phone list"));
}

void frmNumbers::createTabOrder()
{
    // The strip itself takes no focus; its buttons follow the grid.
    setTabOrder(grdDataGrid, cmdAdd);
    setTabOrder(cmdAdd, cmdDelete);
    setTabOrder(cmdDelete, cmdUpdate);
    setTabOrder(cmdUpdate, cmdClose);
    grdDataGrid->setFocus();
}

void frmNumbers::connectHandlers()
{
    connectClick(cmdAdd, this, &frmNumbers::cmdAdd_Click);
    connectClick(cmdDelete, this, &frmNumbers::cmdDelete_Click);
    connectClick(cmdUpdate, this, &frmNumbers::cmdUpdate_Click);
    connectClick(cmdClose, this, &frmNumbers::cmdClose_Click);
    connect(datPrimaryRS, &bound::DataControl::Error, this,
            [this](const data::DataError& e, int& Response) { datPrimaryRS_Error(e, Response); });
    connect(datPrimaryRS, &bound::DataControl::Reposition, this, [this] { datPrimaryRS_Reposition(); });
    connect(datPrimaryRS, &bound::DataControl::Validate, this,
            [this](int& Action, int& Save) { datPrimaryRS_Validate(Action, Save); });
}

// Aligned controls span the client width; the bar docks itself at the bottom and the
// strip sits just above it. The grid's height is Form_Resize's business.
void frmNumbers::dockControls()
{
    picButtons->setGeometry(0, datPrimaryRS->y() - picButtons->height(), width(), picButtons->height());
    // The layout's Close button ends a pixel past the strip (4260 + 1275 of 5520 twips).
    for (QPushButton* button : {cmdAdd, cmdDelete, cmdUpdate, cmdClose})
        button->setGeometry(keptInside(button->geometry(), picButtons->size()));
    grdDataGrid->setGeometry(0, 0, width(), grdDataGrid->height());
}

void frmNumbers::resizeEvent(QResizeEvent* event)
{
    dockControls();
    Form::resizeEvent(event);
}

void frmNumbers::paintEvent(QPaintEvent*)
{
    // Painted rather than a red palette on the window, which every child would inherit.
    QPainter(this).fillRect(rect(), Red);
}

void frmNumbers::cmdAdd_Click()
{
    // On an empty list there is no last row; the cursor is already on the blank row.
    unlessNoCurrentRow([this] { datPrimaryRS->recordset()->MoveLast(); });
    grdDataGrid->setFocus();
    SendKeys(QStringLiteral("{down}"));
}

void frmNumbers::cmdDelete_Click()
{
    unlessNoCurrentRow([this] {
        data::Recordset* rs = datPrimaryRS->recordset();
        const QString title = grdDataGrid->rowTitle(rs->AbsolutePosition());
        std::optional<data::DataError> gone;
        try {
            datPrimaryRS->deleteCurrent();
        } catch (const data::DataError& e) {
            // Another program deleted it first: it leaves the list as if deleted here,
            // and the user hears that this delete did nothing.
            if (e.number() != data::DataErr::RowDeleted)
                throw;
            gone = grdDataGrid->alreadyDeleted(title);
        }
        rs->MoveNext();
        if (rs->Eof())
            rs->MoveLast();
        if (gone)
            throw *gone;
    });
}

void frmNumbers::cmdUpdate_Click()
{
    unlessNoCurrentRow([this] {
        datPrimaryRS->UpdateRecord();
        data::Recordset* rs = datPrimaryRS->recordset();
        rs->setBookmark(rs->LastModified());
    });
}

void frmNumbers::cmdClose_Click()
{
    Screen::setMousePointer(Screen::Default);
    Unload();
}

void frmNumbers::datPrimaryRS_Error(const data::DataError& DataErr, int& Response)
{
    MsgBox(QStringLiteral("Data error event hit err:") + DataErr.text());
    Response = 0;
}

void frmNumbers::datPrimaryRS_Reposition()
{
    Screen::setMousePointer(Screen::Default);
    try {
        datPrimaryRS->setCaption(QStringLiteral("Record: ") +
                                 QString::number(datPrimaryRS->recordset()->AbsolutePosition() + 1));
    } catch (...) {
        // The caption keeps its previous text.
    }
}

void frmNumbers::datPrimaryRS_Validate(int& Action, int& Save)
{
    Q_UNUSED(Save)
    Screen::setMousePointer(Action == int(data::Action::Close) ? Screen::Default : Screen::Hourglass);
}

void frmNumbers::Form_Unload(int& Cancel)
{
    Q_UNUSED(Cancel)
    Screen::setMousePointer(Screen::Default);
}

void frmNumbers::Form_Resize()
{
    try {
        const float bar = float(datPrimaryRS->HeightTwips());
        const float buttons = float(pixelsToTwips(picButtons->height()));
        const float scale = float(ScaleHeight());
        if (const auto height = phoneGridHeight(scale, bar, buttons))
            grdDataGrid->setGeometry(grdDataGrid->x(), grdDataGrid->y(), grdDataGrid->width(),
                                     twipsToPixels(*height));
    } catch (...) {
        // The grid keeps its previous height.
    }
}

} // namespace tnv::phones
