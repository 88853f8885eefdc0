#pragma once
// The fixture list's 36-character line ("date", "opponent", V, F-A in their columns) as
// a plain program builds it from a row's DATE, TEAM, VENUE, FOR and AGAINST: one QString
// of blanks, each value decoded straight into its column and cut to it. The floor for a
// line: one allocation, no temporaries, none of our code.
#include <QString>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>

namespace tnv::bench {

inline QString leanLine(sqlite3_stmt* st, int firstColumn = 0)
{
    struct Column
    {
        int at, end;
    };
    static constexpr Column columns[] = {{0, 10}, {10, 30}, {30, 33}, {33, 34}, {35, 36}};
    QString line(36, u' ');
    QChar* out = line.data();
    out[34] = u'-';
    char16_t decoded[4 * 20];
    for (int k = 0; k < 5; ++k) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, firstColumn + k));
        const int room = columns[k].end - columns[k].at;
        // No more bytes than the column can show: a character is at most four of them.
        const int length = std::min(sqlite3_column_bytes(st, firstColumn + k), 4 * room);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar* end =
            utf8.appendToBuffer(reinterpret_cast<QChar*>(decoded), QByteArrayView(bytes, length));
        const qsizetype n = std::min<qsizetype>(end - reinterpret_cast<QChar*>(decoded), room);
        std::copy_n(reinterpret_cast<QChar*>(decoded), n, out + columns[k].at);
    }
    return line;
}

} // namespace tnv::bench
