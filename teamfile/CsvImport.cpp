/*
 * Brings CSV rows into the FIXTURES or PHONES table of a team database, and writes a table out as
 * CSV. The header alone decides the table and which column feeds which field; the rows are then
 * checked against it, their problems gathered so that one run reports them together. There are two
 * ways in: planCsvImport checks a table held in memory and leaves the writing to writeCsvImport or
 * appendCsvImport, while importCsvFile reads, checks and writes row by row and keeps nothing if a
 * row is refused. The way out streams the rows in pieces.
 */
#include "teamfile/CsvImport.h"

#include "core/AppError.h"
#include "core/NativePath.h"
#include "data/RowWrite.h"
#include "formats/Csv.h"
#include "teamfile/TeamFile.h"
#include "teamfile/TeamImport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace tnv::teamfile {

using namespace formats;

namespace {

// Limits the lines shown, not the count: 25 problems give 20 lines and then "... and 5 more."
constexpr qsizetype MostProblemsShown = 20;

} // namespace

namespace {

// The header's fields against the table whose fields it names.
struct HeaderPlan
{
    // Null until a name in the header matches a field. Whenever it stays null there is an entry in
    // problems, so code that has found problems empty may follow the pointer.
    const data::TableLayout* layout = nullptr;
    QList<qsizetype> columnOf; // per field of the table, its column in the file, or -1
    // Fields of the table that the header does not name. They are no problem: the import goes on
    // and the fields are written as null.
    QStringList missing;
    QStringList problems;
};

// Turns the header around, from names by column into columns by field. With the fields A, B, C and
// the header "C,A", columnOf becomes {1, -1, 0} and B is missing.
HeaderPlan planHeader(const QStringList& header, const QString& fileName)
{
    HeaderPlan plan;
    const QString file = native(fileName);
    if (header.isEmpty()) {
        plan.problems
            << QStringLiteral("%1 is empty: it has not even a header line naming the fields.").arg(file);
        return plan;
    }
    // One matching name is enough to choose the table, and FIXTURES is tried first, so a name
    // found in both chooses FIXTURES. The other names are then held against that table only.
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()})
        for (const QString& name : header)
            if (!plan.layout && layout->indexOf(name) >= 0)
                plan.layout = layout;
    if (!plan.layout) {
        plan.problems << QStringLiteral(
                             "The header of %1 (%2) names no field of FIXTURES (%3) nor of PHONES (%4).")
                             .arg(file, header.join(QStringLiteral(", ")),
                                  data::fixturesLayout().fields.join(QStringLiteral(", ")),
                                  data::phonesLayout().fields.join(QStringLiteral(", ")));
        return plan;
    }
    const data::TableLayout& layout = *plan.layout;
    plan.columnOf = QList<qsizetype>(layout.fields.size(), -1);
    for (qsizetype c = 0; c < header.size(); ++c) {
        const QString& name = header[c];
        const qsizetype f = layout.indexOf(name);
        if (f < 0) {
            plan.problems << QStringLiteral("Column %1 of the header, '%2', is not a field of %3 (%4).")
                                 .arg(c + 1)
                                 .arg(name, layout.name, layout.fields.join(QStringLiteral(", ")));
        } else if (plan.columnOf[f] >= 0) {
            // The first column keeps the field. The columns are counted from 0 here and from 1 in
            // the message.
            plan.problems << QStringLiteral("The header names the field %1 twice (columns %2 and %3).")
                                 .arg(layout.fields[f])
                                 .arg(plan.columnOf[f] + 1)
                                 .arg(c + 1);
        } else {
            plan.columnOf[f] = c;
        }
    }
    for (qsizetype f = 0; f < layout.fields.size(); ++f)
        if (plan.columnOf[f] < 0)
            plan.missing << layout.fields[f];
    return plan;
}

// The checks of each row, the problems they find, at most MostProblemsShown of them said.
class RowChecks
{
public:
    // The header is kept by reference and its layout is followed at once, so it must outlive this
    // object and have a layout. Both callers return on header problems before they build one.
    RowChecks(const HeaderPlan& header, qsizetype columns) : m_header(header), m_columns(columns)
    {
        // One flag per field in the table's order, the same index that value() is given, not the
        // column in the file.
        for (const QString& field : header.layout->fields)
            m_limited << !data::isLongTextField(field);
    }
    // where: "Row 2 (line 3)". False when the row is of the wrong length.
    bool rowLength(const QString& where, qsizetype size)
    {
        // Measured against the columns of the header, not the fields of the table, since a header
        // may leave fields out.
        if (size == m_columns)
            return true;
        problem(QStringLiteral("%1 has %2 values, but the header names %3 fields.")
                    .arg(where)
                    .arg(size)
                    .arg(m_columns));
        return false;
    }
    // A length equal to the limit passes, and long text fields are not limited here. A quoted
    // formula is only counted for the result and does not refuse the row.
    void value(const QString& where, qsizetype field, qsizetype characters, bool quotedFormula)
    {
        if (m_limited[field] && characters > data::ShortTextLimit)
            problem(QStringLiteral("%1, field %2: %3 characters, more than the %4 the field holds.")
                        .arg(where, m_header.layout->fields[field])
                        .arg(characters)
                        .arg(data::ShortTextLimit));
        if (quotedFormula)
            ++quotedFormulas;
    }
    // A value that the file would keep otherwise than typed.
    void notAsTyped(const QString& where, const data::NotAsTypedError& e)
    {
        problem(QStringLiteral("%1, field %2: the team database declares the field as a number, so "
                               "\u201c%3\u201d would be saved as %4.")
                    .arg(where, e.field().toUpper(), e.typed(), e.stored()));
    }
    bool failed() const { return m_count > 0; }
    // Lets a caller compare the count before and after a row, to learn whether that row added a
    // problem.
    qsizetype count() const { return m_count; }
    QStringList problems() const
    {
        QStringList all = m_problems;
        if (m_count > MostProblemsShown)
            all << QStringLiteral("... and %1 more.").arg(m_count - MostProblemsShown);
        return all;
    }
    int quotedFormulas = 0;

private:
    void problem(const QString& text)
    {
        // Counts past the limit but stores no more text, so a file with a fault in each row does
        // not fill memory with messages.
        if (++m_count <= MostProblemsShown)
            m_problems << text;
    }
    const HeaderPlan& m_header;
    qsizetype m_columns;
    QList<bool> m_limited;
    QStringList m_problems;
    qsizetype m_count = 0;
};

// Rows are counted from 1 without the header. The line is given as well because a quoted CSV value
// may contain line breaks, which makes the two drift apart.
QString rowPlace(qsizetype row, qsizetype line)
{
    return QStringLiteral("Row %1 (line %2)").arg(row).arg(line);
}

// Whether a value begins with the quote that a spreadsheet export puts before a formula.
bool isQuotedFormula(QByteArrayView utf8)
{
    // The first byte is looked at before anything is decoded, so ordinary values cost next to
    // nothing. A lone quote is no quoted formula.
    return utf8.size() > 1 && utf8.front() == '\'' && beginsLikeAFormula(decodedField(utf8.sliced(1)));
}

// Thrown inside the transaction when a row is refused, so that nothing is kept.
struct Refused
{
};

} // namespace

// Header problems end the plan before a row is read. Later problems do not: a row of the wrong
// length is left out, but one with a value that is too long is still added to the rows. The caller
// must therefore find problems empty before writing the plan.
CsvImportPlan planCsvImport(const CsvTable& csv, const QString& fileName)
{
    CsvImportPlan plan;
    const HeaderPlan header = planHeader(csv.header, fileName);
    plan.layout = header.layout;
    plan.missing = header.missing;
    plan.problems = header.problems;
    if (!plan.problems.isEmpty())
        return plan;
    const data::TableLayout& layout = *plan.layout;
    RowChecks checks(header, csv.header.size());
    for (qsizetype r = 0; r < csv.rows.size(); ++r) {
        const Row& from = csv.rows[r];
        // value() gives 0 instead of failing if there is no line number for the row.
        const QString where = rowPlace(r + 1, csv.lines.value(r));
        if (!checks.rowLength(where, from.size()))
            continue;
        Row row;
        for (qsizetype f = 0; f < layout.fields.size(); ++f) {
            // Puts the values into the table's order; a field without a column becomes null.
            data::FieldValue value = header.columnOf[f] >= 0 ? from[header.columnOf[f]] : std::nullopt;
            if (value)
                checks.value(where, f, characterCount(*value),
                             value->size() > 1 && value->front() == QLatin1Char('\'') &&
                                 beginsLikeAFormula(value->mid(1)));
            row << std::move(value);
        }
        plan.rows << std::move(row);
    }
    plan.problems = checks.problems();
    plan.quotedFormulas = checks.quotedFormulas;
    return plan;
}

// Content that is refused comes back as problems in the result, while a file that cannot be read
// throws. With into set, the rows are added to an existing team file; otherwise a new one is made.
CsvImportResult importCsvFile(const QString& from, const QString& to, bool into)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be read: %2.").arg(native(from), file.errorString()));
    CsvReader reader(file, from);
    QStringList names;
    // The first record is the header. If there is none, names stays empty and planHeader reports
    // the file as empty.
    if (reader.next())
        for (qsizetype f = 0; f < reader.size(); ++f)
            names << reader.value(f).value_or(QString()).trimmed();
    const HeaderPlan header = planHeader(names, from);
    CsvImportResult result;
    result.layout = header.layout;
    result.missing = header.missing;
    result.problems = header.problems;
    // Returns before the target is touched.
    if (!result.problems.isEmpty())
        return result;
    const data::TableLayout& layout = *header.layout;
    RowChecks checks(header, names.size());

    // Shared by both ways of writing. It uses up the reader, which already stands past the header,
    // so it can run only once per import.
    const auto fill = [&](data::Database& db, const QString& table) {
        data::RowWrite insert(db, data::RowWrite::Kind::Insert, table, layout.fields);
        qsizetype row = 0;
        while (reader.next()) {
            ++row;
            // A function, so that the text is built only for a row that may need it.
            const auto where = [&] { return rowPlace(row, reader.line()); };
            const qsizetype before = checks.count();
            if (reader.size() != names.size()) {
                checks.rowLength(where(), reader.size());
                // Skipped before its values are read, since a short row would not have all the
                // columns that columnOf points to.
                continue;
            }
            for (qsizetype f = 0; f < layout.fields.size(); ++f) {
                const qsizetype column = header.columnOf[f];
                const std::optional<QByteArrayView> bytes =
                    column >= 0 ? reader.bytes(column) : std::optional<QByteArrayView>();
                if (!bytes) {
                    // Null is bound explicitly, so each field is set anew for each row and none
                    // keeps the value of the row before.
                    insert.bind(f, std::nullopt);
                    continue;
                }
                const qsizetype characters = reader.characters(column);
                // A quick test that spares plain values the text of their place. It may let
                // through more than is wrong, such as a long value in a long text field; value()
                // makes the decision.
                if (characters > data::ShortTextLimit || (bytes->size() > 1 && bytes->front() == '\''))
                    checks.value(where(), f, characters, isQuotedFormula(*bytes));
                // Bound where the reader holds it, the NUL after it, so that the CHECK of its
                // length reads it without a copy; written before the reader moves on.
                insert.bindUtf8(f, QByteArray::fromRawData(bytes->data(), bytes->size()));
            }
            // Once a row is refused nothing is kept; the rest are still read for their problems,
            // and written, to be read back, only where a field may change what it is given.
            if (checks.count() != before || (checks.failed() && !insert.readsBack()))
                continue;
            // Whether a value is kept as typed shows only on writing. Turned into a problem here,
            // it lets the loop go on to the next row.
            try {
                insert.write();
            } catch (const data::NotAsTypedError& e) {
                checks.notAsTyped(where(), e);
            }
        }
        result.rows = row;
        // Leaves by exception so that the caller neither commits nor reports a total. The catch
        // below turns it back into a result, with rows, which counted the refused ones too, set to
        // 0.
        if (checks.failed())
            throw Refused();
    };

    try {
        if (!into) {
            writeNewTeamDatabase(to, [&](data::Database& db) { fill(db, layout.name); });
            // A new file starts without rows, so the total is what was just read.
            result.total = result.rows;
            result.quotedFormulas = checks.quotedFormulas;
            return result;
        }
        data::Database db = openForAdding(to);
        const QString table = tableIn(db, layout.name);
        data::Transaction transaction(db);
        // Counted before the rows go in, so that a large import is not read back to be
        // counted: inside the transaction, every row read was added.
        const qint64 before = countRows(db, table);
        fill(db, table);
        result.total = before + result.rows;
        transaction.commit();
    } catch (const Refused&) {
        result.problems = checks.problems();
        result.rows = 0;
    }
    result.quotedFormulas = checks.quotedFormulas;
    return result;
}

// The plan must have a layout and no problems; neither is checked here.
void writeCsvImport(const CsvImportPlan& plan, const QString& path)
{
    writeNewTeamDatabase(path, [&](data::Database& db) { data::insertRows(db, *plan.layout, plan.rows); });
}

// Returns the rows in the table afterwards: 100 before and 12 in the plan give 112. The count and
// the insert share one transaction, so no other writer can come between them. The plan must be
// free of problems, as for writeCsvImport.
qint64 appendCsvImport(const CsvImportPlan& plan, const QString& path)
{
    data::Database db = openForAdding(path);
    const QString table = tableIn(db, plan.layout->name);
    data::Transaction transaction(db);
    const qint64 before = countRows(db, table);
    data::insertRows(db, table, plan.layout->fields, plan.rows);
    transaction.commit();
    return before + plan.rows.size();
}

void writeTeamTableCsv(const QString& path, const QString& table, CsvFor reader,
                       const std::function<void(const QByteArray&)>& out)
{
    // Straight from the file's bytes into the CSV, a piece at a time, so that a table of
    // any length is never held whole; one statement reads the file as of one moment.
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const std::optional<QString> name = db.findTable(table);
    if (!name) {
        const QStringList tables = teamTableNames(db);
        const QString shown = QDir::toNativeSeparators(db.path());
        throw AppError(
            err::CommandFailed,
            tables.isEmpty()
                ? QStringLiteral("%1 has no table %2: it holds no tables at all.").arg(shown, table)
                : QStringLiteral("%1 has no table %2. Its tables are: %3.")
                      .arg(shown, table, tables.join(QStringLiteral(", "))));
    }
    // The fields are taken from the file itself, not from a layout, so the CSV has the columns
    // that this table really has.
    const QStringList fields = db.fields(*name);
    data::Statement select = db.prepare(data::selectSql(*name, fields));
    // The size is tested only after a whole record, so a piece ends at the end of a record and may
    // run past 64 KiB. The extra 4096 bytes reserved take up that overrun for rows of usual
    // length.
    constexpr qsizetype Piece = 64 * 1024;
    QByteArray csv = reader == CsvFor::Spreadsheet ? QByteArray(Utf8ByteOrderMark) : QByteArray();
    csv.reserve(Piece + 4096);
    csv += csvRecord(fields, reader);
    const int count = int(fields.size());
    while (select.step()) {
        for (int c = 0; c < count; ++c) {
            if (c > 0)
                csv += ',';
            appendCsvField(csv, select.bytes(c), reader);
        }
        csv += "\r\n";
        if (csv.size() >= Piece) {
            out(csv);
            // Unlike clear(), resize(0) keeps the reserved memory for the next piece.
            csv.resize(0);
        }
    }
    // Sends what is left. A table without rows still gives its header, and the piece is empty if
    // the last row had just filled one, so the receiver must accept an empty piece.
    out(csv);
}

// Joins the pieces into one array, so here the whole table is held in memory.
QByteArray teamTableCsv(const QString& path, const QString& table, CsvFor reader)
{
    QByteArray all;
    writeTeamTableCsv(path, table, reader, [&all](const QByteArray& piece) { all += piece; });
    return all;
}

} // namespace tnv::teamfile
