/*
 * Keeps two tables keyed by window name: factories, and the windows now alive. A name must be
 * registered before get() is asked for it; get() then hands out the same window until that one
 * unloads.
 */
#include "forms/Forms.h"

#include "core/AppError.h"
#include "forms/Form.h"

#include <QHash>
#include <QPointer>

namespace tnv::Forms {

namespace {
struct Registry
{
    QHash<QString, Factory> factories;
    // A QPointer turns null if its window is deleted some other way, so find() then reports none.
    QHash<QString, QPointer<Form>> instances;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

void registerForm(const QString& name, Factory factory)
{
    registry().factories.insert(name, std::move(factory));
}

Form* find(const QString& name)
{
    Form* form = registry().instances.value(name);
    return form && !form->isUnloaded() ? form : nullptr;
}

Form* get(const QString& name)
{
    if (Form* existing = find(name))
        return existing;
    const auto factory = registry().factories.value(name);
    if (!factory)
        throw AppError(err::InvalidProcedureCall,
                       QStringLiteral("The window %1 is not part of this program.").arg(name));
    Form* form = factory();
    registry().instances.insert(name, form);
    // The comparison keeps a newer window under the same name from being dropped.
    QObject::connect(form, &Form::unloaded, form, [name, form] {
        if (registry().instances.value(name) == form)
            registry().instances.remove(name);
    });
    return form;
}

void show(const QString& name)
{
    get(name)->Show();
}

} // namespace tnv::Forms
