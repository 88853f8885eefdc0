/*
 * Turns message boxes and questions into lists while a catcher lives, then restores the previous
 * hooks, so nested catchers must end in reverse order.
 */
#include "TestSupport.h"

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

} // namespace tnv::test
