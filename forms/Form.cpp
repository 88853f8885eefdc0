#include "forms/Form.h"

#include "forms/ErrorBoundary.h"
#include "forms/MsgBox.h"
#include "forms/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>

namespace tnv {

namespace {

// For a control on a window that is not a Form: the program's boxes over that window.
class BoxPrompts : public WindowPrompts
{
public:
    QPointer<QWidget> owner;
    void showMessage(const QString& text) override { MsgBox(text, owner); }
    bool confirmDropChanges(const QString& prompt) override
    {
        return AskDropChanges(prompt, CloseWithoutSavingCaption, owner);
    }
};

} // namespace

WindowPrompts& windowPrompts(QWidget* control)
{
    if (control)
        if (auto* prompts = dynamic_cast<WindowPrompts*>(control->window()))
            return *prompts;
    static BoxPrompts boxes;
    boxes.owner = control;
    return boxes;
}

Form::Form(const QString& name) : QWidget(nullptr)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose, false); // we delete ourselves in finishUnload()
}

void Form::Show()
{
    if (m_unloaded)
        return;
    const bool firstLoad = !m_loaded;
    const MessageOwnerScope scope(this);
    if (firstLoad) {
        m_loaded = true;
        try {
            Form_Load();
        } catch (...) {
            finishUnload();
            throw;
        }
    }
    // Shown again, a window the user had minimised comes back as it was.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (firstLoad) {
        for (QObject* child : findChildren<QObject*>())
            if (auto* listener = dynamic_cast<FormListener*>(child))
                runHandler(this, [listener] { listener->formLoaded(); });
    }
}

bool Form::Unload()
{
    if (m_unloaded)
        return true;
    close();
    return m_unloaded;
}

int Form::ScaleWidth() const
{
    return pixelsToTwips(width());
}

int Form::ScaleHeight() const
{
    return pixelsToTwips(height());
}

void Form::showMessage(const QString& text)
{
    MsgBox(text, this);
}

bool Form::confirmDropChanges(const QString& prompt)
{
    return AskDropChanges(prompt, CloseWithoutSavingCaption, this);
}

void Form::setClientSizeTwips(int width, int height)
{
    resize(twipsToPixels(width), twipsToPixels(height));
}

void Form::closeEvent(QCloseEvent* event)
{
    int cancel = 0;
    bool keepOpen = false;
    const MessageOwnerScope scope(this);
    runHandler(this, [&] { Form_Unload(cancel); });
    if (cancel == 0) {
        // Each control is asked inside the boundary: this runs inside the toolkit's close,
        // which must see the event come back. A control that fails keeps the window open,
        // with what is on screen still there.
        for (QObject* child : findChildren<QObject*>()) {
            if (auto* listener = dynamic_cast<FormListener*>(child)) {
                bool canGo = false;
                runHandler(this, [&] { canGo = listener->formUnloading(); });
                keepOpen = !canGo || keepOpen;
            }
        }
    }
    if (cancel != 0 || keepOpen) {
        event->ignore();
        return;
    }
    event->accept();
    finishUnload();
}

void Form::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_loaded)
        runHandler(this, [this] { Form_Resize(); });
}

void Form::finishUnload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    hide();
    emit unloaded();
    deleteLater();
}

} // namespace tnv
