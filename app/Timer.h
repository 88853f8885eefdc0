#pragma once

#include "forms/Form.h"

#include <QTimer>

namespace tnv {

// A timer control: it runs from the moment its window is loaded until the window unloads.
class Timer : public QTimer, public FormListener
{
    Q_OBJECT
public:
    Timer(QObject* parent, int interval) : QTimer(parent) { setInterval(interval); }

    void formLoaded() override { start(); }
    bool formUnloading() override
    {
        stop();
        return true;
    }
};

} // namespace tnv
