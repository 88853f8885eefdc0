#include "forms/Screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace tnv::Screen {

namespace {
bool hourglassUp()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}
} // namespace

MousePointerValue MousePointer()
{
    return hourglassUp() ? Hourglass : Default;
}

void setMousePointer(MousePointerValue value)
{
    // Only the hourglass is pushed, once however often it is asked for, so that taking
    // it down restores exactly the pointer it covered.
    const bool up = hourglassUp();
    if (value == Hourglass && !up)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (value != Hourglass && up)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace tnv::Screen
