#pragma once

#include <QString>

#include <optional>

namespace tnv {

using FieldValue = std::optional<QString>; // std::nullopt is Null

} // namespace tnv
