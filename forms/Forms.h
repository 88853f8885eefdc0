#pragma once

#include <QString>

#include <functional>

namespace tnv {

class Form;

// The program's windows, one instance each, reached by name. A window is created on
// first use and dropped when it unloads, so the next show loads a fresh one.
namespace Forms {

using Factory = std::function<Form*()>;

void registerForm(const QString& name, Factory factory);

// The loaded-or-created instance (created, not yet loaded, when there was none).
Form* get(const QString& name);
// The instance if one exists, else nullptr.
Form* find(const QString& name);
// get(name)->Show(): modeless, without an owner window.
void show(const QString& name);

} // namespace Forms
} // namespace tnv
