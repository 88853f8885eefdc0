#pragma once

#include <QString>

#include <exception>
#include <string>

namespace tnv::tools {

// A failure of the command-line companion, in a sentence a supporter understands
// (which file, which table, what to do about it).
class ToolError : public std::exception
{
public:
    explicit ToolError(QString text) : m_text(std::move(text)), m_utf8(m_text.toStdString()) {}
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
};

} // namespace tnv::tools
