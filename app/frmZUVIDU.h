#pragma once

#include "app/Controls.h"
#include "forms/Form.h"

#include <memory>

class QAction;
class QMenuBar;

namespace tnv::app {

class ClockFace;
class Timer;

// The clock window: an analog clock in the club's colours under a menu bar that opens
// the record windows. Its controls are drawn straight onto the client area, the first
// listed on top.
class frmZUVIDU : public Form, private ControlSurface
{
    Q_OBJECT
public:
    frmZUVIDU();
    ~frmZUVIDU() override;

    // The white area below the menu bar that the controls are drawn on.
    QWidget* clientArea() const;
    QMenuBar* menuBar() const { return m_menuBar; }

    void Timer1_Timer();
    void UpdateClockHands(const qint16& Hours, const qint16& Minutes, const qint16& Seconds);

private:
    class ClientArea;
    ClientArea* m_client;

public:
    ImageControl Image5;
    ImageControl Image1;
    ImageControl Image3;
    LineControl lSec;
    ShapeControl Shape2;
    LineControl lMin;
    ShapeControl Shape1;
    LineControl lHrs;
    ImageControl Image2;

    Timer* Timer1;

    QAction* mnuT;
    QAction* mnuN;
    QAction* mnuV;
    QAction* mnuF;
    QAction* mnuC;

private:
    void createMenuBar();
    void createLayout();
    void loadPictures();

    void mnuN_Click();
    void mnuF_Click();

    void invalidate(const QRegion& region) override;
    void picturesChanged() override;

    void paintClient(QPainter& painter, const QRegion& region);

    QMenuBar* m_menuBar = nullptr;
    std::unique_ptr<ClockFace> m_face;
};

} // namespace tnv::app
