#pragma once

namespace tnv::Screen {

// The screen-wide mouse pointer: it holds for every window of the program.
// The values are the toolkit's own numbers for the two pointers the program uses.
enum class MousePointerValue : int
{
    Default = 0,
    Hourglass = 11
};
using enum MousePointerValue;

MousePointerValue MousePointer();
void setMousePointer(MousePointerValue value);

} // namespace tnv::Screen
