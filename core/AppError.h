#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tnv {

// An error the program can report: a number and a sentence a supporter understands
// (what failed, which file or field). Thrown up to the handler boundary.
class AppError : public std::exception
{
public:
    AppError(int number, QString text);

    int number() const noexcept { return m_number; }
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

    // The user has been told of this very failure already: it refuses, and says nothing.
    bool alreadySaid() const noexcept { return m_said; }
    AppError& markSaid() noexcept
    {
        m_said = true;
        return *this;
    }

private:
    bool m_said = false;
    int m_number;
    QString m_text;
    std::string m_utf8;
};

// Error numbers of the toolkit itself.
namespace err {
inline constexpr int Overflow = 6;
inline constexpr int InvalidProcedureCall = 5;
// A failure of tnvdb or of the code below it that its sentence alone tells (which file,
// what to do about it): the command says it and exits with status 1.
inline constexpr int CommandFailed = 1;
// tnvdb's command line is wrong: the sentence says why, the command's usage follows, and
// tnvdb exits with status 2.
inline constexpr int WrongCommandLine = 2;
} // namespace err

} // namespace tnv
