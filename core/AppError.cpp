/*
 * Keeps an error's sentence in UTF-16 and UTF-8.
 */
#include "core/AppError.h"

namespace tnv {

// m_utf8 reads m_text, so m_text must stay declared first.
AppError::AppError(int number, QString text)
    : m_number(number), m_text(std::move(text)), m_utf8(m_text.toStdString())
{
}

} // namespace tnv
