#include "forms/TextBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tnv {

TextBox::TextBox(QWidget* parent, Lines lines) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (lines == Lines::Multi) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setTabChangesFocus(true);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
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
    if (m_multi)
        return m_multi->toPlainText();
    return m_line->text();
}

void TextBox::setText(const QString& text)
{
    flushPending();
    if (text == Text()) {
        m_dataChanged = true;
        return;
    }
    setEditorText(text);
}

void TextBox::setEditorText(const QString& text) const
{
    if (m_multi)
        m_multi->setPlainText(text);
    else
        m_line->setText(text);
}

void TextBox::showValue(const QString& text)
{
    showValue(std::function<QString()>());
    m_pending = text;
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
    const QString current = m_multi ? m_multi->toPlainText() : m_line->text();
    if (current != text)
        setEditorText(text);
    m_shown = m_multi ? m_multi->toPlainText() : m_line->text();
    m_showing = false;
}

bool TextBox::textDiffersFromShown() const
{
    // A value not yet put into the editor has not been touched since it was shown.
    if (m_hasPending)
        return false;
    return (m_multi ? m_multi->toPlainText() : m_line->text()) != m_shown;
}

bool TextBox::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever the user does to the box happens to the row now current.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::Paint:
        flushPending();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TextBox::onEdited()
{
    if (!m_showing)
        m_dataChanged = true;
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
