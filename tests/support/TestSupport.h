#pragma once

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

// Copies a file or writes bytes into a fresh temporary folder that the test owns.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes);

// File permissions do not bind root, and the tests may run as root: while it lives, the
// test runs as an ordinary user. As root it gives the folder and everything in it to
// user and group 65534 (nobody), as the files of the user who runs the program, and
// takes that user and group as the effective ones; at its end it is root again.
// Otherwise it changes nothing.
class OrdinaryUser
{
public:
    explicit OrdinaryUser(const QString& folder);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    // False when root could not become the ordinary user (the test must then fail).
    bool ok() const { return m_ok; }

private:
    bool m_wasRoot = false;
    bool m_ok = true;
};

// Locks the file or folder against every change (its immutable attribute), which binds
// root too, or unlocks it; false when this process (not root) or its file system cannot.
bool setLocked(const QString& path, bool locked);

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
