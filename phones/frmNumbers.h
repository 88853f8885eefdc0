#pragma once

#include "forms/Form.h"

#include <optional>

class QPushButton;

namespace tnv {
namespace data {
class DataError;
}
namespace bound {
class DataControl;
class DataGrid;
} // namespace bound
} // namespace tnv

namespace tnv::phones {

// The grid's height when the window's client area is scaleHeight twips high: what is
// left above the record source bar and the button strip, less a 30-twip band. Nullopt
// when that is negative (a window too low, or minimised): the grid keeps its height.
std::optional<float> phoneGridHeight(float scaleHeight, float barHeight, float buttonsHeight);

// The phone list: a grid over the PHONES table of TEAM_DB.mdb, with Add, Delete,
// Update and Close, and the record counter in the record source's caption.
class frmNumbers : public Form
{
    Q_OBJECT
public:
    // Where the window's record source looks for TEAM_DB.mdb: fixed when the program
    // is built. Tests pass a file of their own.
    static QString storedDatabaseName();

    explicit frmNumbers(const QString& databaseName = storedDatabaseName());

    // The controls, by their names in the window's layout.
    bound::DataControl* datPrimaryRS;
    QWidget* picButtons;
    QPushButton* cmdAdd;
    QPushButton* cmdDelete;
    QPushButton* cmdUpdate;
    QPushButton* cmdClose;
    bound::DataGrid* grdDataGrid;

protected:
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createControls(const QString& databaseName);
    void createTabOrder();
    void connectHandlers();
    void dockControls();

    void cmdAdd_Click();
    void cmdDelete_Click();
    void cmdUpdate_Click();
    void cmdClose_Click();
    void datPrimaryRS_Error(const data::DataError& DataErr, int& Response);
    void datPrimaryRS_Reposition();
    void datPrimaryRS_Validate(int& Action, int& Save);
};

} // namespace tnv::phones
