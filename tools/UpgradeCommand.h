#pragma once

#include <QStringList>

#include <cstdio>
#include <functional>

namespace tnv::tools {

// tnvdb upgrade FILE: the arguments, and what the command says. say writes one line to a
// stream; usage reports a wrong command line and returns its exit status.
int upgradeCommand(const QStringList& args, const std::function<void(FILE*, const QString&)>& say,
                   const std::function<int(const QString&)>& usage);

} // namespace tnv::tools
