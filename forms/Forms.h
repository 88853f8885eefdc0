#pragma once

#include <QString>

#include <functional>

namespace tnv {

class Form;

// The program's windows, one instance each, reached by type (or by the type's name
// where the caller does not link the window). A window is created on first use and
// dropped when it unloads, so the next show loads a fresh one.
namespace Forms {

using Factory = std::function<Form*()>;

// The name a window type is reached by: its class name without the namespace.
template <class W> QString nameOf()
{
    const QString name = QString::fromLatin1(W::staticMetaObject.className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

void registerForm(const QString& name, Factory factory);
// Registers W; without a factory, W is made with its default constructor.
template <class W> void registerForm(Factory factory = [] { return new W; })
{
    registerForm(nameOf<W>(), std::move(factory));
}

// The loaded-or-created instance (created, not yet loaded, when there was none).
Form* get(const QString& name);
// The instance if one exists, else nullptr.
Form* find(const QString& name);
// get(name)->Show(): modeless, without an owner window.
void show(const QString& name);

template <class W> Form* get()
{
    return get(nameOf<W>());
}
template <class W> Form* find()
{
    return find(nameOf<W>());
}
template <class W> void show()
{
    show(nameOf<W>());
}

} // namespace Forms
} // namespace tnv
