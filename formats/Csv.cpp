#include "tools/Csv.h"

#include "tools/CsvImport.h"
#include "tools/TeamFile.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QStringDecoder>

namespace tnv::tools {

namespace {

// What a spreadsheet passes over before it looks for the start of a formula: blanks of
// every kind (NBSP, U+3000), control characters (NUL among them) and invisible format
// characters (U+200B, U+FEFF, bidi marks).
bool isPassedOver(QChar c)
{
    const QChar::Category category = c.category();
    return c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format;
}

// =, +, -, @ in any form that reads as one: full width (U+FF1D...), small (U+FE62...).
bool isFormulaStart(QChar c)
{
    const auto plain = [](QChar c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; };
    if (c.unicode() < 0x80)
        return plain(c);
    if (c.decompositionTag() == QChar::NoDecomposition)
        return false;
    const QString folded = QString(c).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 && plain(folded.front());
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
    for (const QChar c : text) {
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

QByteArray csvField(const data::FieldValue& value, CsvFor reader)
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
            QStringDecoder utf8(QStringDecoder::Utf8,
                                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            if (beginsLikeAFormula(utf8.decode(bytes))) {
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

QByteArray teamTableCsv(const data::Database& db, const QString& table, CsvFor reader)
{
    const std::optional<QString> name = db.findTable(table);
    if (!name) {
        const QStringList tables = teamTableNames(db);
        const QString path = QDir::toNativeSeparators(db.path());
        throw ToolError(
            tables.isEmpty()
                ? QStringLiteral("%1 has no table %2: it holds no tables at all.").arg(path, table)
                : QStringLiteral("%1 has no table %2. Its tables are: %3.")
                      .arg(path, table, tables.join(QStringLiteral(", "))));
    }
    const QStringList fields = db.fields(*name);
    QStringList columns;
    for (const QString& field : fields)
        columns << data::quoteIdentifier(field);
    data::Statement select =
        db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                       .arg(columns.join(QLatin1Char(',')), data::quoteIdentifier(*name)));
    QByteArray csv = reader == CsvFor::Spreadsheet ? QByteArray(Utf8ByteOrderMark) : QByteArray();
    csv += csvRecord(fields, reader);
    const int count = int(fields.size());
    while (select.step()) {
        for (int c = 0; c < count; ++c) {
            if (c > 0)
                csv += ',';
            appendCsvField(csv, select.bytes(c), reader);
        }
        csv += "\r\n";
    }
    return csv;
}

QByteArray csvRecord(const QList<data::FieldValue>& values, CsvFor reader)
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
    QList<data::FieldValue> values;
    for (const QString& name : names)
        values.append(name);
    return csvRecord(values, reader);
}

} // namespace tnv::tools
