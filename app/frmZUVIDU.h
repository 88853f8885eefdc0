#pragma once

#include "app/Controls.h"
#include "forms/Form.h"

#include <QImage>
#include <QList>
#include <QPixmap>

class QAction;
class QMenuBar;

namespace tnv {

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
    void buildLayers(qreal ratio);

    QMenuBar* m_menuBar = nullptr;
    // What lies below the hands and hubs (white and the crest) and what lies above them
    // (banner and dial letters) is drawn once at the screen's resolution, so that a tick
    // only copies pixels. Above the hands only the tiles that show something are kept.
    struct Tile
    {
        QRect rect;
        QPixmap pixmap;
    };
    qreal m_layersRatio = 0;
    QPixmap m_crest;
    QList<Tile> m_above;
    // The hubs never move: each is drawn once, like the layers.
    QPixmap m_shape1;
    QPixmap m_shape2;
    // Each hand drawn once per place it takes: the hour and minute hands move once a
    // minute, yet are painted again on every tick where the second hand crosses them.
    struct HandSprite
    {
        QLine line;
        qreal ratio = 0;
        QRect box;
        QImage image;
        QImage end; // the round end
    };
    HandSprite m_hrsSprite;
    HandSprite m_minSprite;
    HandSprite m_secSprite;
    static const HandSprite& sprite(HandSprite& cache, const LineControl& hand, qreal ratio);
};

} // namespace tnv
