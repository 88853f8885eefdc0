#pragma once

#include <QApplication>

#include <exception>
#include <utility>

namespace tnv {

// The one place where an error that escapes an event handler is turned into a
// message box titled "tnvClock"; the program then carries on.
void reportError(const std::exception& e);
void reportUnknownError();

// Runs one event handler inside the boundary.
template <class F>
void runHandler(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        reportUnknownError();
    }
}

// The application object: every event delivered through it runs inside the boundary,
// so no handler's error can end the program.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tnv
