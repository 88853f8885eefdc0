#pragma once

namespace tnv::Screen {

// The screen-wide mouse pointer: it holds for every window of the program.
enum MousePointerValue
{
    Default = 0,
    Hourglass = 11
};

int MousePointer();
void setMousePointer(int value);

} // namespace tnv::Screen
