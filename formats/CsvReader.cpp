/*
 * Turns the bytes of a device into CSV records, holding one chunk of the file and one record at a
 * time. CsvReader::next pulls chunks in through peek and fill, copies each field's bytes into
 * m_record without the CSV quoting, and closes it with endField, which checks the UTF-8 and notes
 * where the field lies. value then makes text of a field, and readCsv loops over next to gather a
 * whole table in memory. The views that bytes returns point into m_record, so they must be used
 * before next is called again.
 */
#include "formats/CsvReader.h"

#include "core/AppError.h"
#include "core/NativePath.h"
#include "core/Utf8.h"
#include "formats/Csv.h"

#include <QBuffer>
#include <QDir>

#include <array>
#include <cstdint>
#include <cstring>

namespace tnv::formats {

// Counts code points, not bytes or UTF-16 units: E2 82 AC is one character. The count is 0 for
// empty input.
qsizetype utf8Characters(QByteArrayView bytes)
{
    // As strict as Qt's decoder: no overlong forms, no surrogates, nothing past U+10FFFF.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype characters = 0;
    for (qsizetype i = 0; i < n;) {
        // Plain ASCII, most of a fixtures file, eight bytes at a time.
        std::uint64_t word = 0;
        // A byte of 0x80 or more has its top bit set, so a zero mask means eight ASCII bytes,
        // which are eight characters. memcpy reads the word from an address that need not be
        // aligned.
        if (n - i >= 8) {
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                characters += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        ++characters;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        // Only the second byte's range depends on the first. E0 80 80 would be an overlong form,
        // so after E0 it starts at A0; ED A0 80 would be a surrogate, so after ED it stops at 9F.
        // F0 and F4 are narrowed alike.
        unsigned low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return -1;
        }
        // The length is tested first, so that a sequence cut off at the end is refused before its
        // missing bytes are read.
        if (i + length > n || p[i + 1] < low || p[i + 1] > high)
            return -1;
        for (int k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return -1;
        i += length;
    }
    return characters;
}

QString decodedField(QByteArrayView bytes)
{
    // A value that begins with U+FEFF keeps it: only the file's first bytes are its mark.
    return exactUtf8(bytes);
}

namespace {

constexpr qsizetype ChunkSize = 64 * 1024;

// The bytes that end a run of a field's bytes copied at once: a quote or a line end, and
// outside quotes a comma.
constexpr std::array<bool, 256> runStops(bool quoted)
{
    std::array<bool, 256> stops{};
    stops['"'] = stops['\r'] = stops['\n'] = true;
    stops[','] = !quoted;
    return stops;
}
constexpr std::array<bool, 256> PlainStops = runStops(false);
constexpr std::array<bool, 256> QuotedStops = runStops(true);

// Whether any byte of word is c.
inline bool hasByte(std::uint64_t word, unsigned char c)
{
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    const std::uint64_t x = word ^ (Ones * c);
    // A byte equal to c becomes 0 in x, and 0 - 1 borrows to set its top bit, while ~x drops bytes
    // whose top bit was already set. A borrow can mark a higher byte wrongly, but only above a
    // real match, so the yes or no is exact.
    return ((x - Ones) & ~x & (Ones << 7)) != 0;
}

// Where the run from at ends: eight bytes at a time past those that hold no stop, then
// byte by byte.
template <bool Quoted> const char* runEnd(const char* at, const char* end)
{
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (hasByte(word, '"') || hasByte(word, '\r') || hasByte(word, '\n') ||
            (!Quoted && hasByte(word, ',')))
            break;
        at += 8;
    }
    const std::array<bool, 256>& stops = Quoted ? QuotedStops : PlainStops;
    while (at < end && !stops[static_cast<unsigned char>(*at)])
        ++at;
    return at;
}

} // namespace

CsvReader::CsvReader(QIODevice& device, const QString& fileName) : m_device(device), m_fileName(fileName) {}

void CsvReader::fail(qsizetype line, const QString& problem) const
{
    throw AppError(err::CommandFailed, QStringLiteral("%1, line %2: %3; nothing was written.")
                                           .arg(native(m_fileName))
                                           .arg(line)
                                           .arg(problem));
}

// Replaces the whole buffer and sets m_pos to 0: unread bytes must be saved first, and pointers
// into the buffer are no longer good afterwards. Once a read gives nothing, the device is not
// asked again.
bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    m_buffer.resize(ChunkSize);
    const qint64 got = m_device.read(m_buffer.data(), ChunkSize);
    if (got < 0)
        throw AppError(
            err::CommandFailed,
            QStringLiteral("%1 could not be read: %2.").arg(native(m_fileName), m_device.errorString()));
    m_buffer.resize(got);
    m_pos = 0;
    if (got == 0)
        m_atEnd = true;
    return got > 0;
}

// The next byte, or -1 at the end of the file.
inline int CsvReader::peek()
{
    if (m_pos >= m_buffer.size() && !fill())
        return -1;
    return static_cast<unsigned char>(m_buffer.constData()[m_pos]);
}

// Closes the field that began at m_fieldStart. It is kept as an offset, since m_record may move as
// it grows.
void CsvReader::endField(bool quoted)
{
    Field f;
    f.offset = m_fieldStart;
    f.size = qsizetype(m_record.size()) - m_fieldStart;
    f.null = !quoted && f.size == 0;
    f.characters = utf8Characters(QByteArrayView(m_record.data() + f.offset, f.size));
    if (f.characters < 0)
        fail(m_line, QStringLiteral("the text is not UTF-8 (save the file as CSV UTF-8)"));
    m_fields.push_back(f);
    m_record += '\0';
    m_fieldStart = qsizetype(m_record.size());
}

bool CsvReader::next()
{
    if (!m_started) {
        m_started = true;
        // A UTF-8 byte-order mark at the very start is the file's own, not data.
        const QByteArray bom(Utf8ByteOrderMark);
        // A device may hand over fewer than three bytes at a time, so what has arrived is kept and
        // put before the next chunk. A file shorter than the mark gets its bytes back when fill
        // finds no more.
        while (m_buffer.size() - m_pos < bom.size() && !m_atEnd) {
            const QByteArray rest = m_buffer.mid(m_pos);
            if (!fill()) {
                m_buffer = rest;
                break;
            }
            m_buffer.prepend(rest);
        }
        if (QByteArrayView(m_buffer).sliced(m_pos).startsWith(bom))
            m_pos += bom.size();
    }
    for (;;) {
        m_record.clear();
        m_fields.clear();
        m_fieldStart = 0;
        int c = peek();
        if (c < 0)
            return false;
        m_recordLine = m_line;
        bool quoted = false;
        bool fieldStarted = false;
        for (;;) {
            c = peek();
            if (c == '"' && !fieldStarted) {
                quoted = true;
                fieldStarted = true;
                // m_line moves on through a value of several lines; the message names the line
                // where the quote opened.
                const qsizetype opened = m_line;
                ++m_pos;
                for (;;) {
                    // Copy the run up to the next quote or line end at once.
                    if (m_pos >= m_buffer.size() && !fill())
                        fail(opened, QStringLiteral("a quote opened here is never closed"));
                    const char* from = m_buffer.constData() + m_pos;
                    const char* end = m_buffer.constData() + m_buffer.size();
                    const char* at = runEnd<true>(from, end);
                    m_record.append(from, size_t(at - from));
                    m_pos += at - from;
                    if (at == end)
                        continue;
                    if (*at == '"') {
                        ++m_pos;
                        // Two quotes stand for one in the value: "a""b" gives a"b. peek may refill
                        // the buffer here, so at is not used after it.
                        if (peek() == '"') {
                            m_record += '"';
                            ++m_pos;
                            continue;
                        }
                        break;
                    }
                    // A line end inside the quotes is part of the value, and a line of the file.
                    const char lineEnd = *at;
                    m_record += lineEnd;
                    ++m_pos;
                    // CR LF counts as one line: the CR is passed over when an LF follows, and the
                    // LF counts. A CR alone counts itself.
                    if (lineEnd == '\n' || peek() != '\n')
                        ++m_line;
                }
                c = peek();
                if (c >= 0 && c != ',' && c != '\r' && c != '\n')
                    fail(m_line, QStringLiteral("text follows a closing quote"));
                // Both flags stay set, so the next round ends the field at the comma, line end or
                // end of file just seen.
                continue;
            }
            if (c < 0) {
                // The last record needs no line end. The next call then finds no byte and returns
                // false.
                endField(quoted);
                break;
            }
            if (c == ',') {
                endField(quoted);
                quoted = false;
                fieldStarted = false;
                ++m_pos;
            } else if (c == '\r' || c == '\n') {
                // The field is closed before m_line goes up, so a UTF-8 error names the line it
                // ends on.
                endField(quoted);
                ++m_pos;
                if (c == '\r' && peek() == '\n')
                    ++m_pos;
                ++m_line;
                break;
            } else if (c == '"') {
                fail(m_line, QStringLiteral("a quote in the middle of a field that does not begin with one"));
            } else {
                // The run of plain bytes at once.
                const char* from = m_buffer.constData() + m_pos;
                const char* end = m_buffer.constData() + m_buffer.size();
                const char* at = runEnd<false>(from, end);
                m_record.append(from, size_t(at - from));
                m_pos += at - from;
                fieldStarted = true;
            }
        }
        // A line holding only "" is not blank: its field is quoted, so it is not Null.
        if (m_fields.size() == 1 && m_fields.front().null)
            continue; // a blank line
        return true;
    }
}

FieldValue CsvReader::value(qsizetype field) const
{
    const std::optional<QByteArrayView> b = bytes(field);
    if (!b)
        return std::nullopt;
    return decodedField(*b);
}

CsvTable readCsv(const QByteArray& bytes, const QString& fileName)
{
    CsvTable table;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(buffer, fileName);
    bool header = true;
    while (reader.next()) {
        Row record;
        for (qsizetype f = 0; f < reader.size(); ++f)
            record << reader.value(f);
        // The first record that is not blank gives the column names, trimmed, with a Null name as
        // empty text. Later records keep their values as read, whatever their number of fields.
        if (header) {
            for (const FieldValue& name : record)
                table.header << name.value_or(QString()).trimmed();
            header = false;
        } else {
            table.rows << std::move(record);
            table.lines << reader.line();
        }
    }
    return table;
}

} // namespace tnv::formats
