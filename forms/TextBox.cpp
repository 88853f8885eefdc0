#include "forms/TextBox.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tnv {

namespace {

void fitWrapTo(QPlainTextEdit* edit, QStringView text)
{
    const auto mode =
        TextBox::holdsLongRun(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (edit->wordWrapMode() != mode)
        edit->setWordWrapMode(mode);
}

// Text that comes in whole (a paste, a drop) may bring a long run; the wrap must be
// right before the editor lays it out.
class PlainTextEdit : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        if (source && source->hasText())
            fitWrapTo(this, source->text());
        QPlainTextEdit::insertFromMimeData(source);
    }
};

} // namespace

bool TextBox::holdsLongRun(QStringView text)
{
    if (text.size() <= LongestWord)
        return false;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWord)
            return true;
    }
    return false;
}

TextBox::TextBox(QWidget* parent, Lines lines) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (lines == Lines::Multi) {
        m_multi = new PlainTextEdit(this);
        m_multi->setTabChangesFocus(true);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_multi->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        connect(m_multi, &QPlainTextEdit::textChanged, this, &TextBox::onEdited);
        layout->addWidget(m_multi);
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(true);
        // A bound field holds up to 255 characters; a longer value is refused when saved,
        // and the box must still hold it whole so nothing typed is lost.
        m_line->setMaxLength(32767);
        connect(m_line, &QLineEdit::textChanged, this, &TextBox::onEdited);
        layout->addWidget(m_line);
    }
    QWidget* inner = m_multi ? static_cast<QWidget*>(m_multi) : static_cast<QWidget*>(m_line);
    setFocusProxy(inner);
    setFocusPolicy(Qt::StrongFocus);
    inner->installEventFilter(this);
    if (m_multi)
        m_multi->viewport()->installEventFilter(this);
}

void TextBox::setLabel(QLabel* label)
{
    label->setBuddy(this);
    QString caption = label->text();
    // An access key's ampersand is not spoken; a doubled one stands for itself.
    caption.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    setSpokenName(caption);
}

void TextBox::setSpokenName(const QString& name)
{
    setAccessibleName(name);
    // The editor inside is what takes focus and what a screen reader reaches.
    (m_multi ? static_cast<QWidget*>(m_multi) : static_cast<QWidget*>(m_line))->setAccessibleName(name);
}

QWidget* TextBox::editor() const
{
    flushPending();
    return m_multi ? static_cast<QWidget*>(m_multi) : static_cast<QWidget*>(m_line);
}

QString TextBox::Text() const
{
    if (m_hasPending) {
        if (m_pendingSource)
            m_pending = std::exchange(m_pendingSource, {})();
        return m_pending;
    }
    return editorText();
}

QString TextBox::editorText() const
{
    return m_multi ? m_multi->toPlainText() : m_line->text();
}

void TextBox::setText(const QString& text)
{
    flushPending();
    if (text != editorText())
        setEditorText(text);
}

void TextBox::setEditorText(const QString& text) const
{
    if (m_multi) {
        fitWrapTo(m_multi, text);
        m_multi->setPlainText(text);
    } else {
        m_line->setText(text);
        restAtStart();
    }
}

void TextBox::showValue(const QString& text)
{
    showValue(std::function<QString()>());
    m_pending = text;
    m_shown = text;
}

void TextBox::showValue(std::function<QString()> text)
{
    m_pendingSource = std::move(text);
    m_pending.clear();
    m_hasPending = true;
    m_dataChanged = false;
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                flushPending();
            },
            Qt::QueuedConnection);
    }
}

void TextBox::flushPending() const
{
    if (!m_hasPending)
        return;
    const QString text = Text();
    m_hasPending = false;
    m_showing = true;
    if (editorText() != text)
        setEditorText(text);
    else
        restAtStart();
    m_shown = editorText();
    m_showing = false;
}

bool TextBox::textDiffersFromShown() const
{
    // A value not yet put into the editor has not been touched since it was shown.
    if (m_hasPending)
        return false;
    return editorText() != m_shown;
}

bool TextBox::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever the user does to the box happens to the row now current.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        flushPending();
        // Typing goes on where it always did, after the text, unless the user placed
        // the caret or selected text.
        if (m_line && m_atRest && !m_line->hasSelectedText())
            m_line->end(false);
        m_atRest = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
        flushPending();
        m_atRest = false;
        break;
    case QEvent::ShortcutOverride:
    case QEvent::FocusIn:
    case QEvent::Paint:
        flushPending();
        break;
    case QEvent::FocusOut:
        // Left, a narrow box goes back to showing the start of what it holds.
        if (m_line && watched == m_line && !m_line->hasSelectedText())
            restAtStart();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// A single-line box keeps its view where its caret is, so the caret rests at the start
// while nobody types: a narrow box shows "A" of "AWAY", as the list does, not "Y".
void TextBox::restAtStart() const
{
    if (!m_line)
        return;
    m_line->setCursorPosition(0);
    m_atRest = true;
}

void TextBox::onEdited()
{
    if (!m_showing) {
        const QString text = editorText();
        if (m_multi)
            fitWrapTo(m_multi, text);
        m_dataChanged = text != m_shown;
    }
    emit textChanged();
}

void TextBox::setAlignment(Qt::Alignment alignment)
{
    if (m_line)
        m_line->setAlignment(alignment);
}

void TextBox::setVerticalScrollBar(bool on)
{
    if (m_multi)
        m_multi->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

} // namespace tnv
