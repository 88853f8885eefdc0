#pragma once

#include <QString>

#include <optional>

namespace tnv {

using FieldValue = std::optional<QString>; // std::nullopt is Null

// A short text field of the team tables, and a diary text field of any format, holds at
// most this many characters.
inline constexpr int ShortTextLimit = 255;

} // namespace tnv
