/*
 * Reads a CSV file into a table of nullable texts, fits that table to one of two team tables, and
 * writes the rows to a new or an existing database. readCsv throws at the first thing it cannot
 * read, whereas planCsvImport gathers its findings in the plan so that they can be shown together.
 * The two writers take the plan as it is and do not look at its problems, so a caller has to find
 * that list empty before calling either.
 */
#include "tools/CsvImport.h"

#include "tools/Csv.h"
#include "tools/TeamFile.h"
#include "tools/TeamImport.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace tnv::tools {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Limits the row problems planCsvImport lists; header problems are listed in full.
constexpr qsizetype MostProblemsShown = 20;

} // namespace

// Goes through the bytes and decodes a field only when it is complete. This works because in UTF-8
// the bytes of a character outside ASCII are all above 127, so none can pass for a comma, a quote
// or a line end.
CsvTable readCsv(const QByteArray& bytes, const QString& fileName)
{
    CsvTable table;
    const QByteArray bom(Utf8ByteOrderMark);
    qsizetype i = bytes.startsWith(bom) ? bom.size() : 0;
    qsizetype line = 1;
    qsizetype recordLine = 1;
    QList<data::FieldValue> record;
    QByteArray field;
    // quoted is what later tells an empty text from Null; fieldStarted lets a quote open a field
    // only at its first byte.
    bool quoted = false;
    bool fieldStarted = false;
    const auto failAt = [&](qsizetype where, const QString& problem) -> ToolError {
        return ToolError(QStringLiteral("%1, line %2: %3; nothing was written.")
                             .arg(native(fileName))
                             .arg(where)
                             .arg(problem));
    };
    const auto fail = [&](const QString& problem) { return failAt(line, problem); };
    const auto takeField = [&] {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(field);
        if (utf8.hasError())
            throw fail(QStringLiteral("the text is not UTF-8 (save the file as CSV UTF-8)"));
        record << (quoted || !field.isEmpty() ? data::FieldValue(text) : std::nullopt);
        field.clear();
        quoted = false;
        fieldStarted = false;
    };
    const auto takeRecord = [&] {
        takeField();
        // A line with nothing on it gives one Null and is skipped. A line holding just "" gives
        // one empty text and counts as a record, and so does a lone comma, which gives two Nulls.
        const bool blank = record.size() == 1 && !record.first();
        if (!blank) {
            if (table.header.isEmpty() && table.rows.isEmpty() && table.lines.isEmpty()) {
                for (const data::FieldValue& name : record)
                    table.header << name.value_or(QString()).trimmed();
                table.lines << recordLine; // the header's line, dropped below
            } else {
                table.rows << record;
                table.lines << recordLine;
            }
        }
        record.clear();
    };
    // True from the first byte of a record to its line end. A file ending in a line end thus gives
    // no extra record, and a last line without one is still taken after the loop.
    bool any = false;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (!any) {
            any = true;
            recordLine = line;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            // Kept because line moves on inside the quotes, and the message has to point at where
            // the quote opened.
            const qsizetype opened = line;
            for (++i;; ++i) {
                if (i >= bytes.size())
                    throw failAt(opened, QStringLiteral("a quote opened here is never closed"));
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                // A CR followed by LF is passed over here and counted at the LF, so CRLF is one
                // line; the bytes themselves go into the field unchanged.
                if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
                    ++line;
                field += bytes[i];
            }
            if (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n')
                throw fail(QStringLiteral("text follows a closing quote"));
            continue;
        }
        if (c == ',') {
            takeField();
            ++i;
        } else if (c == '\r' || c == '\n') {
            takeRecord();
            i += c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            ++line;
            any = false;
        } else if (c == '"') {
            throw fail(QStringLiteral("a quote in the middle of a field that does not begin with one"));
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    if (any)
        takeRecord();
    // Once the header's entry is gone, lines[r] belongs to rows[r].
    if (!table.lines.isEmpty())
        table.lines.removeFirst();
    return table;
}

// Settles the header first and goes through the rows only if it raised no problem. FIXTURES is
// tried before PHONES, so a single header name that is a field of FIXTURES decides for it; names
// that FIXTURES lacks are then reported as unknown columns.
CsvImportPlan planCsvImport(const CsvTable& csv, const QString& fileName)
{
    CsvImportPlan plan;
    const QString file = native(fileName);
    if (csv.header.isEmpty()) {
        plan.problems
            << QStringLiteral("%1 is empty: it has not even a header line naming the fields.").arg(file);
        return plan;
    }
    // The table is the one whose fields the header names.
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()})
        for (const QString& name : csv.header)
            if (!plan.layout && layout->fields.contains(name, Qt::CaseInsensitive))
                plan.layout = layout;
    if (!plan.layout) {
        plan.problems << QStringLiteral(
                             "The header of %1 (%2) names no field of FIXTURES (%3) nor of PHONES (%4).")
                             .arg(file, csv.header.join(QStringLiteral(", ")),
                                  data::fixturesLayout().fields.join(QStringLiteral(", ")),
                                  data::phonesLayout().fields.join(QStringLiteral(", ")));
        return plan;
    }
    const data::TableLayout& layout = *plan.layout;
    // For each field of the table, the header column that holds it, or -1. With fields A, B, C and
    // the header C,A this ends as 1, -1, 0.
    QList<qsizetype> columnOf(layout.fields.size(), -1);
    for (qsizetype c = 0; c < csv.header.size(); ++c) {
        const QString& name = csv.header[c];
        // The search is case-sensitive on the uppercased name, so the layout has to spell its
        // fields in upper case.
        const qsizetype f = layout.fields.indexOf(name.toUpper());
        if (f < 0 || name.compare(layout.fields[f], Qt::CaseInsensitive) != 0) {
            plan.problems << QStringLiteral("Column %1 of the header, '%2', is not a field of %3 (%4).")
                                 .arg(c + 1)
                                 .arg(name, layout.name, layout.fields.join(QStringLiteral(", ")));
        } else if (columnOf[f] >= 0) {
            plan.problems << QStringLiteral("The header names the field %1 twice (columns %2 and %3).")
                                 .arg(layout.fields[f])
                                 .arg(columnOf[f] + 1)
                                 .arg(c + 1);
        } else {
            columnOf[f] = c;
        }
    }
    for (qsizetype f = 0; f < layout.fields.size(); ++f)
        if (columnOf[f] < 0)
            plan.missing << layout.fields[f];
    if (!plan.problems.isEmpty())
        return plan;

    qsizetype problemCount = 0;
    // Counts every row problem but keeps the first 20, so 23 of them give 20 lines and then "...
    // and 3 more."
    const auto problem = [&](const QString& text) {
        if (++problemCount <= MostProblemsShown)
            plan.problems << text;
    };
    for (qsizetype r = 0; r < csv.rows.size(); ++r) {
        const Row& from = csv.rows[r];
        const QString where = QStringLiteral("Row %1 (line %2)").arg(r + 1).arg(csv.lines.value(r));
        // A row of the wrong length is left out of the plan, as its values cannot be matched to
        // fields; a row with an overlong value is kept and only reported.
        if (from.size() != csv.header.size()) {
            problem(QStringLiteral("%1 has %2 values, but the header names %3 fields.")
                        .arg(where)
                        .arg(from.size())
                        .arg(csv.header.size()));
            continue;
        }
        Row row;
        for (qsizetype f = 0; f < layout.fields.size(); ++f) {
            data::FieldValue value = columnOf[f] >= 0 ? from[columnOf[f]] : std::nullopt;
            const QString& field = layout.fields[f];
            if (value && !data::isLongTextField(field) && characterCount(*value) > data::ShortTextLimit)
                problem(QStringLiteral("%1, field %2: %3 characters, more than the %4 the field holds.")
                            .arg(where, field)
                            .arg(characterCount(*value))
                            .arg(data::ShortTextLimit));
            // Only counted, and the value keeps its quote: '+44 counts, 'tis does not.
            if (value && value->size() > 1 && value->front() == QLatin1Char('\'') &&
                beginsLikeAFormula(value->mid(1)))
                ++plan.quotedFormulas;
            row << std::move(value);
        }
        plan.rows << std::move(row);
    }
    if (problemCount > MostProblemsShown)
        plan.problems << QStringLiteral("... and %1 more.").arg(problemCount - MostProblemsShown);
    return plan;
}

// Needs a plan with a layout, which a plan whose header names no known field does not have.
void writeCsvImport(const CsvImportPlan& plan, const QString& path)
{
    writeNewTeamDatabase(
        path, [&](data::Database& db) { insertRows(db, plan.layout->name, plan.layout->fields, plan.rows); });
}

qint64 appendCsvImport(const CsvImportPlan& plan, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ToolError(QStringLiteral("%1 does not exist; --into adds to an existing team database. Leave "
                                       "--into out to make a new one.")
                            .arg(native(path)));
    const QStringList problems = data::checkTeamDatabase(path);
    if (!problems.isEmpty())
        throw ToolError(QStringLiteral("%1 is not a usable team database (%2); nothing was written.")
                            .arg(native(path), problems.join(QLatin1Char(' '))));
    data::Database db = data::Database::open(path);
    const std::optional<QString> table = db.findTable(plan.layout->name);
    if (!table) // checked above; the file changed meanwhile
        throw ToolError(QStringLiteral("%1 has no %2 table.").arg(native(path), plan.layout->name));
    data::Transaction transaction(db);
    insertRows(db, *table, plan.layout->fields, plan.rows);
    // Counted inside the transaction, so the number includes the rows just inserted, and a failure
    // here comes before the commit.
    data::Statement count =
        db.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(data::quoteIdentifier(*table)));
    count.step();
    const qint64 rows = count.integer(0);
    transaction.commit();
    return rows;
}

} // namespace tnv::tools
