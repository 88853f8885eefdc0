#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace tnv {

// Text as the team database and the files it meets hold it, in UTF-8, decoded value by
// value: every character is kept, a leading U+FEFF too (inside a value it is data, not
// a byte-order mark to skip), and a broken sequence becomes U+FFFD, also at the very end
// (nothing is held back for bytes that will never come).
inline QStringDecoder exactUtf8Decoder()
{
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

inline QString exactUtf8(QByteArrayView bytes)
{
    return exactUtf8Decoder().decode(bytes);
}

} // namespace tnv
