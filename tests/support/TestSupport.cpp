#include "TestSupport.h"

#include <QDir>
#include <QFile>

namespace tnv::test {

MessageCatcher::MessageCatcher()
{
    m_previous = setMsgBoxHook([this](const QString& prompt) { messages << prompt; });
    m_previousAsk = setAskHook([this](const QString& prompt, const QString&) {
        questions << prompt;
        return answers.isEmpty() ? false : answers.takeFirst();
    });
}

MessageCatcher::~MessageCatcher()
{
    setMsgBoxHook(std::move(m_previous));
    setAskHook(std::move(m_previousAsk));
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace tnv::test
