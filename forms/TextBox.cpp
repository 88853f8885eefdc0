#include "forms/TextBox.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

namespace tnv {

namespace {

constexpr auto AtWords = QTextOption::WrapAtWordBoundaryOrAnywhere;

// Marks a paragraph that holds a long run. The document deletes a paragraph's mark with
// the paragraph, so the count of marks is always that of such paragraphs, without a look
// at the paragraphs no change touched.
class LongRunMark : public QTextBlockUserData
{
public:
    explicit LongRunMark(std::shared_ptr<int> count) : m_count(std::move(count)) { ++*m_count; }
    ~LongRunMark() override { --*m_count; }

private:
    std::shared_ptr<int> m_count;
};

// The layout of a multi-line box's document. Laid out word by word, a run too long to
// be a word takes time that grows with the square of its length (minutes for a
// megabyte); wrapped anywhere, it is quick. The plain text layout takes every paragraph's
// wrap from the document (its layout of one paragraph is neither virtual nor reachable),
// so while any paragraph holds such a run the whole document wraps anywhere. The wrap is
// chosen here, before anything is laid out: a change of text (set, shown, pasted, dropped,
// typed, undone or redone) and a wrap set on the editor from outside all come through
// documentChanged, and only the paragraphs the change touched are looked at.
class LongRunLayout : public QPlainTextDocumentLayout
{
public:
    LongRunLayout(QTextDocument* document, QPlainTextEdit* edit)
        : QPlainTextDocumentLayout(document), m_edit(edit)
    {
    }

    // Text put in whole: the wrap is chosen from the new text, and changed while the
    // document holds nothing or the short text, so that no text is laid out twice.
    void setPlainText(const QString& text)
    {
        const bool run = TextBox::holdsLongRun(text);
        QScopedValueRollback<bool> held(m_held, true);
        if (run && m_edit->wordWrapMode() != QTextOption::WrapAnywhere) {
            m_edit->clear();
            setWrap(QTextOption::WrapAnywhere);
        }
        m_edit->setPlainText(text);
        mark(document()->begin(), QTextBlock());
        if (!run)
            setWrap(AtWords);
    }

    // The editor's own setPlainText lays a paragraph out before it reports the change that
    // will choose the wrap: a long run not laid out yet is given one line until then,
    // rather than laid out word by word.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        if (!m_held && block.isValid() && block.layout()->lineCount() == 0 &&
            m_edit->wordWrapMode() == AtWords && TextBox::holdsLongRun(block.text()))
            return QRectF(0, 0, document()->textWidth(),
                          QFontMetricsF(document()->defaultFont()).lineSpacing());
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        const QTextOption::WrapMode mode = m_edit->wordWrapMode();
        if (!m_held) {
            QTextDocument* doc = document();
            mark(doc->findBlock(from), doc->findBlock(from + charsAdded));
            if ((mode == QTextOption::WrapAnywhere || mode == AtWords) &&
                setWrap(*m_runs > 0 ? QTextOption::WrapAnywhere : AtWords))
                return;
        }
        m_laidOut = true;
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

private:
    // Marks the paragraphs from block to last (or to the end) that hold a long run, and
    // unmarks the others.
    void mark(QTextBlock block, const QTextBlock& last)
    {
        for (; block.isValid(); block = block.next()) {
            const bool run = TextBox::holdsLongRun(block.text());
            if (run != (block.userData() != nullptr))
                block.setUserData(run ? new LongRunMark(m_runs) : nullptr);
            if (block == last)
                break;
        }
    }

    // Through the editor, so that it reports the wrap the document has. A new wrap lays
    // the whole document out again (this change included): true when it did.
    bool setWrap(QTextOption::WrapMode mode)
    {
        if (m_edit->wordWrapMode() == mode)
            return false;
        m_laidOut = false;
        m_edit->setWordWrapMode(mode);
        return m_laidOut;
    }

    QPlainTextEdit* m_edit;
    std::shared_ptr<int> m_runs = std::make_shared<int>(0); // the paragraphs marked
    bool m_laidOut = false;
    bool m_held = false; // the text being set has had its wrap chosen
};

LongRunLayout* layoutOf(const QPlainTextEdit* edit)
{
    return static_cast<LongRunLayout*>(edit->document()->documentLayout());
}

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
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (lines == Lines::Multi) {
        m_multi = new QPlainTextEdit(this);
        auto* doc = new QTextDocument(m_multi);
        doc->setDefaultFont(m_multi->font());
        auto* layout = new LongRunLayout(doc, m_multi);
        layout->setPaintDevice(m_multi->viewport());
        doc->setDocumentLayout(layout);
        m_multi->setDocument(doc);
        m_multi->setTabChangesFocus(true);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_multi->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The document's own signal, as the editor does not relay changes while it sets text.
        connect(doc, &QTextDocument::contentsChanged, this, [this] { m_editorTextKnown = false; });
        connect(m_multi, &QPlainTextEdit::textChanged, this, &TextBox::onEdited);
        column->addWidget(m_multi);
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(true);
        // A bound field holds up to 255 characters; a longer value is refused when saved,
        // and the box must still hold it whole so nothing typed is lost.
        m_line->setMaxLength(32767);
        connect(m_line, &QLineEdit::textChanged, this, &TextBox::onEdited);
        column->addWidget(m_line);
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
    if (!m_multi)
        return m_line->text();
    if (!m_editorTextKnown) {
        m_editorText = m_multi->toPlainText();
        m_editorTextKnown = true;
    }
    return m_editorText;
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
        layoutOf(m_multi)->setPlainText(text);
        m_editorTextKnown = false;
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

void TextBox::keepAsShown()
{
    if (m_hasPending)
        return;
    m_dataChanged = false;
    m_shown = editorText();
    restAtStart();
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
    m_editorTextKnown = false;
    if (!m_showing) {
        m_dataChanged = editorText() != m_shown;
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
