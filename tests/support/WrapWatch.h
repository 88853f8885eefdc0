#pragma once

#include "forms/TextBox.h"

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace tnv::test {

// Watches the layouts a multi-line editor makes of its document: each layout reports
// itself, and at each the wrap in force is compared with the text. A long run laid out
// word by word is what takes minutes for a megabyte.
class WrapWatch : public QObject
{
public:
    explicit WrapWatch(QPlainTextEdit* edit) : m_doc(edit->document())
    {
        QAbstractTextDocumentLayout* layout = m_doc->documentLayout();
        connect(layout, &QAbstractTextDocumentLayout::update, this, &WrapWatch::look);
        connect(layout, &QAbstractTextDocumentLayout::updateBlock, this, &WrapWatch::look);
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &WrapWatch::look);
    }

    int layouts = 0;
    int longRunsWordByWord = 0;

private:
    void look()
    {
        ++layouts;
        if (m_doc->defaultTextOption().wrapMode() != QTextOption::WrapAnywhere &&
            TextBox::holdsLongRun(m_doc->toPlainText()))
            ++longRunsWordByWord;
    }

    QTextDocument* m_doc;
};

} // namespace tnv::test
