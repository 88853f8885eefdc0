#include "forms/Screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace tnv::Screen {

namespace {
int g_pointer = Default;
}

int MousePointer()
{
    return g_pointer;
}

void setMousePointer(int value)
{
    if (value == g_pointer)
        return;
    if (g_pointer != Default)
        QGuiApplication::restoreOverrideCursor();
    g_pointer = value;
    if (value == Hourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (value != Default)
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

} // namespace tnv::Screen
