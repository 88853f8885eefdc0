#include "forms/TextBox.h"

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
    setFocusProxy(editor());
    setFocusPolicy(Qt::StrongFocus);
}

QWidget* TextBox::editor() const
{
    return m_multi ? static_cast<QWidget*>(m_multi) : static_cast<QWidget*>(m_line);
}

QString TextBox::Text() const
{
    if (m_multi)
        return m_multi->toPlainText();
    return m_line->text();
}

void TextBox::setText(const QString& text)
{
    if (text == Text()) {
        m_dataChanged = true;
        return;
    }
    if (m_multi)
        m_multi->setPlainText(text);
    else
        m_line->setText(text);
}

void TextBox::showValue(const QString& text)
{
    m_showing = true;
    if (text != Text()) {
        if (m_multi)
            m_multi->setPlainText(text);
        else
            m_line->setText(text);
    }
    m_showing = false;
    m_dataChanged = false;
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
