#include "formats/Csv.h"

#include "core/AppError.h"
#include "core/Utf8.h"
#include "formats/AccessFile.h"
#include "formats/CsvReader.h"

#include <QDir>

#include <unicode/uchar.h>

namespace tnv::formats {

namespace {

// What a spreadsheet passes over before it looks for the start of a formula: blanks of
// every kind (NBSP, U+3000), control characters (NUL among them), format characters
// (U+200B, U+FEFF, bidi marks, U+E0001) and every other character that is never drawn
// (Unicode's Default_Ignorable_Code_Point: U+034F, U+3164), in every plane.
bool isPassedOver(char32_t c)
{
    if (QChar::isSpace(c))
        return true;
    const auto type = UCharCategory(u_charType(UChar32(c)));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ||
           u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// =, +, -, @ in any form that reads as one: full width (U+FF1D...), small (U+FE62...).
bool isFormulaStart(char32_t c)
{
    const auto plain = [](char32_t c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; };
    if (c < 0x80)
        return plain(c);
    if (QChar::decompositionTag(c) == QChar::NoDecomposition)
        return false;
    const QString folded = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 && plain(folded.front().unicode());
}

} // namespace

bool beginsLikeAFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    // A tab, a carriage return, NUL or another control character first is guarded as it
    // stands; a line feed first only when a formula follows.
    if (text.front().category() == QChar::Other_Control && text.front() != u'\n')
        return true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (isFormulaStart(c))
            return true;
        if (!isPassedOver(c))
            return false;
    }
    return false;
}

QString neutralised(const QString& text)
{
    return beginsLikeAFormula(text) ? QLatin1Char('\'') + text : text;
}

QByteArray csvField(const FieldValue& value, CsvFor reader)
{
    if (!value)
        return {};
    QByteArray bytes = (reader == CsvFor::Spreadsheet ? neutralised(*value) : *value).toUtf8();
    // A spreadsheet may be told to split at semicolons too: a value holding one is quoted.
    const bool quote = bytes.isEmpty() || bytes.contains(',') || bytes.contains('"') ||
                       bytes.contains('\r') || bytes.contains('\n') ||
                       (reader == CsvFor::Spreadsheet && bytes.contains(';'));
    if (!quote)
        return bytes;
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

void appendCsvField(QByteArray& out, std::optional<QByteArrayView> utf8, CsvFor reader)
{
    if (!utf8)
        return;
    QByteArrayView bytes = *utf8;
    QByteArray guarded;
    if (utf8Characters(bytes) < 0) {
        // Bytes that are not UTF-8 (a BLOB in the file) go out as text does: each bad sequence a U+FFFD.
        guarded = QString::fromUtf8(bytes).toUtf8();
        bytes = guarded;
    }
    if (reader == CsvFor::Spreadsheet && !bytes.isEmpty()) {
        // Only a value that begins with a byte of no plain letter, digit or mark is looked at closer.
        const auto first = static_cast<unsigned char>(bytes.front());
        const bool plain =
            first > 0x20 && first < 0x7F && first != '=' && first != '+' && first != '-' && first != '@';
        if (!plain) {
            if (beginsLikeAFormula(exactUtf8(bytes))) {
                guarded = '\'' + bytes.toByteArray();
                bytes = guarded;
            }
        }
    }
    bool quote = bytes.isEmpty();
    for (const char c : bytes)
        if (c == ',' || c == '"' || c == '\r' || c == '\n' || (c == ';' && reader == CsvFor::Spreadsheet)) {
            quote = true;
            break;
        }
    if (!quote) {
        out += bytes;
        return;
    }
    out += '"';
    for (qsizetype from = 0;;) {
        const qsizetype q = bytes.indexOf('"', from);
        if (q < 0) {
            out += bytes.sliced(from);
            break;
        }
        out += bytes.sliced(from, q + 1 - from);
        out += '"';
        from = q + 1;
    }
    out += '"';
}

QByteArray csvRecord(const QList<FieldValue>& values, CsvFor reader)
{
    QByteArray record;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            record += ',';
        record += csvField(values[i], reader);
    }
    return record + "\r\n";
}

QByteArray csvRecord(const QStringList& names, CsvFor reader)
{
    QList<FieldValue> values;
    for (const QString& name : names)
        values.append(name);
    return csvRecord(values, reader);
}

QByteArray accessTableCsv(const QString& path, const QString& table, CsvFor reader, QStringList* notes)
{
    const SourceData source = readAccessFile(path, {table});
    const TableData* found = source.table(table);
    if (source.tableNames.isEmpty())
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 lists no tables at all; its catalogue may be damaged.")
                           .arg(QDir::toNativeSeparators(path)));
    if (!found)
        throw AppError(err::CommandFailed, QStringLiteral("%1 has no table %2. Its tables are: %3.")
                                               .arg(QDir::toNativeSeparators(path), table,
                                                    source.tableNames.join(QStringLiteral(", "))));
    if (notes)
        *notes = source.notes;
    QByteArray csv = reader == CsvFor::Spreadsheet ? QByteArray(Utf8ByteOrderMark) : QByteArray();
    csv += csvRecord(found->fields, reader);
    for (const Row& row : found->rows)
        csv += csvRecord(row, reader);
    return csv;
}

} // namespace tnv::formats
