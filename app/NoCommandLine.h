#pragma once

namespace tnv::app {

// The program takes no command line. Qt acts on options of its own among the arguments
// its application object is given (-reverse lays every window out right to left; -style,
// -platform, -geometry ...), so it is handed the program's name and nothing else.
// Lives as long as the application object, which keeps the pointers.
class NoCommandLine
{
public:
    NoCommandLine(int argc, char** argv) : m_argv{argc > 0 && argv && argv[0] ? argv[0] : m_name, nullptr} {}
    NoCommandLine(const NoCommandLine&) = delete;
    NoCommandLine& operator=(const NoCommandLine&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_argv; }

private:
    char m_name[9] = "tnvclock";
    int m_argc = 1;
    char* m_argv[2];
};

} // namespace tnv::app
