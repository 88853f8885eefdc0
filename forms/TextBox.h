#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tnv {

// A text box, single-line or multi-line, that a record source can bind by field name.
// DataChanged tells the record source what to write: it is set while the text differs
// from the value the record source last showed, so text put back as it was, or set to
// what it already holds, is no change. A single-line box shows its value from the
// first character; a multi-line one wraps at word boundaries, and anywhere while it
// holds a run too long to be a word (laying out such a run word by word takes minutes).
// The box's own document layout keeps that rule, however the text came or went.
class TextBox : public QWidget
{
    Q_OBJECT
public:
    enum class Lines
    {
        Single,
        Multi
    };

    explicit TextBox(QWidget* parent, Lines lines = Lines::Single);

    QString Text() const;
    void setText(const QString& text);

    bool DataChanged() const { return m_dataChanged; }
    void setDataChanged(bool changed) { m_dataChanged = changed; }

    // The binding: which record source (by name) and which field.
    QString DataSource;
    QString DataField;

    void setAlignment(Qt::Alignment alignment);
    void setVerticalScrollBar(bool on);
    bool isMultiLine() const { return m_multi != nullptr; }

    // The record source shows a row: the text is set without marking it changed. The
    // widget itself is updated once control returns to the event loop (or as soon as
    // anything touches the box), so a walk over many rows does not redraw it each time.
    void showValue(const QString& text);
    // The same, with the text asked for only when it is needed: a walk over many rows
    // then reads nothing for the box until it is shown or read.
    void showValue(std::function<QString()> text);
    // A value given by showValue(function) has not been asked for yet (the user has not
    // touched the box since, nor has anything read it).
    bool isValuePending() const { return m_hasPending && m_pendingSource; }
    // The text now differs from what the box showed for the last value it was given
    // (as the editor holds it: a multi-line box turns CR LF into LF, for instance).
    bool textDiffersFromShown() const;
    // The record source saved what the box holds, so the row now holds what it shows:
    // the box is left as a fresh show of the row would leave it, without reading the
    // row or redrawing it. A value still waiting to be shown stays waiting.
    void keepAsShown();

    // The name a screen reader says for the box: the caption of the label beside it (which
    // becomes the label's buddy), or a name of its own where no label names it alone.
    void setLabel(QLabel* label);
    void setSpokenName(const QString& name);

    // The editing widget inside, for focus and for tests; brings it up to date first.
    QWidget* editor() const;

    // A run of more than this many characters without a blank makes a multi-line box
    // wrap anywhere.
    static constexpr int LongestWord = 256;
    static bool holdsLongRun(QStringView text);

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onEdited();
    void flushPending() const;
    void setEditorText(const QString& text) const;
    QString editorText() const;
    void restAtStart() const;

    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    bool m_dataChanged = false;
    mutable bool m_showing = false;
    mutable bool m_hasPending = false;
    bool m_flushQueued = false;
    mutable QString m_pending;
    mutable bool m_atRest = false; // the caret was put at the start only to show the start
    mutable QString m_shown;       // the editor's text right after the last value was shown
    // A multi-line editor's text as last copied out of its document, until it changes: a
    // megabyte is copied out once, not at each look.
    mutable QString m_editorText;
    mutable bool m_editorTextKnown = false;
    mutable std::function<QString()> m_pendingSource;
};

} // namespace tnv
