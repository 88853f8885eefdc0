#pragma once
// The fixture list's 36-character line ("date", "opponent", V, F-A in their columns) as
// a plain program builds it from a row's DATE, TEAM, VENUE, FOR and AGAINST: one QString
// made once, each value's ASCII bytes widened straight into its column (UTF-8 decoded
// only from a byte above 127 on), cut to it and the rest of it blanked. The floor for a
// line: one allocation, no string per value, no temporaries, none of our code.
#include <QString>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>

namespace tnv::bench {

// A connection one thread uses, as a lean program opens it: no lock around each call.
inline constexpr int LeanOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

inline QString leanLine(sqlite3_stmt* st, int firstColumn = 0)
{
    struct Column
    {
        int at, end;
    };
    static constexpr Column columns[] = {{0, 10}, {10, 30}, {30, 33}, {33, 34}, {35, 36}};
    QString line(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(line.data());
    out[34] = u'-';
    for (int k = 0; k < 5; ++k) {
        const auto* bytes = sqlite3_column_text(st, firstColumn + k);
        const int size = sqlite3_column_bytes(st, firstColumn + k);
        const int room = columns[k].end - columns[k].at;
        char16_t* cell = out + columns[k].at;
        int i = 0;
        for (; i < size && i < room && bytes[i] < 0x80; ++i)
            cell[i] = bytes[i];
        if (i < size && i < room) {
            // No more bytes than the rest of the column can show: a character is at most four.
            char16_t decoded[4 * 20];
            const auto* from = reinterpret_cast<const char*>(bytes + i);
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QChar* end = utf8.appendToBuffer(reinterpret_cast<QChar*>(decoded),
                                                   QByteArrayView(from, std::min(size - i, 4 * (room - i))));
            const int n = int(std::min<qsizetype>(end - reinterpret_cast<QChar*>(decoded), room - i));
            std::copy_n(decoded, n, cell + i);
            i += n;
        }
        std::fill(cell + i, cell + room, u' ');
    }
    return line;
}

} // namespace tnv::bench
