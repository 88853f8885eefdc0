#pragma once

#include "TeamFiles.h"

#include "forms/ErrorBoundary.h"
#include "forms/MsgBox.h"

#include <QStringList>
#include <QTest>

namespace tnv::test {

// Collects every message box shown while it lives, instead of showing them. Each
// question (go back, or drop the changes) is collected in questions and answered from
// answers in turn (true: drop them); with no answer left the user goes back.
class MessageCatcher
{
public:
    MessageCatcher();
    ~MessageCatcher();
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    QStringList messages;
    QStringList questions;
    QList<bool> answers;

private:
    MsgBoxHook m_previous;
    AskHook m_previousAsk;
};

} // namespace tnv::test

// Like QTEST_MAIN, but with the program's own application object, so events in the
// tests pass through the same error boundary as in the program.
#define TNV_TEST_MAIN(TestObject)                                                                            \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        tnv::Application app(argc, argv);                                                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
