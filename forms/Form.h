#pragma once

#include <QWidget>

namespace tnv {

// A control that takes part in its window's life: told when the window has loaded,
// and asked before it unloads (a record source writes pending edits then).
class FormListener
{
public:
    virtual ~FormListener() = default;
    virtual void formLoaded() = 0;
    // Returns false to keep the window open (something could not be saved).
    virtual bool formUnloading() = 0;
};

// What a control has to tell or ask the user goes to the window it is on, which decides
// how it is shown: a control never opens a message box itself.
class WindowPrompts
{
public:
    virtual ~WindowPrompts() = default;
    // An error or notice the user must read before going on.
    virtual void showMessage(const QString& text) = 0;
    // Going on would drop changes that cannot be saved; true when the user chose to drop them.
    virtual bool confirmDropChanges(const QString& prompt) = 0;
};

// The prompts of the window that control is on: the window's own when it answers them
// (every Form does), else the program's message boxes over that window.
WindowPrompts& windowPrompts(QWidget* control);

// A top-level window that is created, then loaded (Form_Load) when first shown, and
// unloaded when closed: an unloaded window is gone, and the next show makes a new one.
class Form : public QWidget, public WindowPrompts
{
    Q_OBJECT
public:
    explicit Form(const QString& name);

    // Loads the window if it is not loaded, then shows it and brings it forward.
    // An error in Form_Load unloads the half-made window and is thrown on.
    void Show();
    // Unloads the window as its close box does.
    bool Unload();

    bool isLoaded() const { return m_loaded; }
    bool isUnloaded() const { return m_unloaded; }

    // The client area in twips.
    int ScaleWidth() const;
    int ScaleHeight() const;

    // The program's message box and closing question, over this window.
    void showMessage(const QString& text) override;
    bool confirmDropChanges(const QString& prompt) override;

signals:
    void unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload(int& Cancel) { Q_UNUSED(Cancel) }
    virtual void Form_Resize() {}

    void setClientSizeTwips(int width, int height);

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishUnload();

    bool m_loaded = false;
    bool m_unloaded = false;
};

} // namespace tnv
