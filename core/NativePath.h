#pragma once

#include <QDir>
#include <QString>

namespace tnv {

// A path as the user's messages show it: with the system's own separators.
inline QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace tnv
