/*
 * Maps tables read from an old file onto the team database's layouts and describes the result,
 * without writing to any database. planImport builds an ImportPlan from the source, and
 * importReport turns that plan into sentences. Values over the length limit are gathered in the
 * plan rather than thrown, and importReport does not print them, so a caller has to look at
 * tooLong itself.
 */
#include "teamfile/TeamImport.h"

#include "data/TeamDatabase.h"

namespace tnv::teamfile {

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    // A character outside the basic plane is a high and a low surrogate; skipping the low one
    // counts the pair once, so "a" plus an emoji is 3 units but 2 characters.
    for (const QChar c : text)
        if (!c.isLowSurrogate())
            ++count;
    return count;
}

namespace {

QString listed(const QStringList& names)
{
    return names.join(QStringLiteral(", "));
}

} // namespace

ImportPlan planImport(const SourceData& source)
{
    ImportPlan plan;
    QStringList imported;
    for (const data::TableLayout* layout : {&data::fixturesLayout(), &data::phonesLayout()}) {
        const TableData* table = source.table(layout->name);
        if (!table)
            continue;
        // Kept in the file's own spelling, because the search through tableNames below is
        // case-sensitive.
        imported << table->name;

        TeamTableRows out;
        out.target = layout->name;
        out.source = table->name;
        // Runs parallel to layout->fields, so index f below means the same field in both.
        QList<qsizetype> columnOf; // the old table's column for each team field, -1 when none
        for (const QString& field : layout->fields) {
            const qsizetype column = data::fieldIndex(table->fields, field);
            columnOf << column;
            if (column < 0)
                out.missing << field;
        }
        for (const QString& field : table->fields)
            if (layout->indexOf(field) < 0)
                out.extra << field;

        for (qsizetype r = 0; r < table->rows.size(); ++r) {
            const Row& from = table->rows[r];
            Row row;
            for (qsizetype f = 0; f < layout->fields.size(); ++f) {
                const qsizetype column = columnOf[f];
                // A row shorter than its table's field list gives Null for the columns it lacks,
                // as a missing field does.
                data::FieldValue value = column >= 0 && column < from.size() ? from[column] : std::nullopt;
                const QString& field = layout->fields[f];
                // Null and long text fields are not measured, and a value of exactly the limit
                // passes. A longer one is reported with rows counted from 1, yet still goes into
                // the row uncut.
                if (value && !data::isLongTextField(field) && characterCount(*value) > data::ShortTextLimit)
                    plan.tooLong << QStringLiteral("%1 row %2, field %3: %4 characters, more than the %5 the "
                                                   "field holds")
                                        .arg(table->name)
                                        .arg(r + 1)
                                        .arg(field)
                                        .arg(characterCount(*value))
                                        .arg(data::ShortTextLimit);
                row << std::move(value);
            }
            out.rows << std::move(row);
        }
        plan.tables << std::move(out);
    }
    for (const QString& name : source.tableNames)
        if (!imported.contains(name))
            plan.otherTables << name;
    plan.notes = source.notes;
    return plan;
}

QStringList importReport(const ImportPlan& plan)
{
    QStringList lines;
    for (const TeamTableRows& t : plan.tables) {
        QString line = QStringLiteral("%1: %2 %3")
                           .arg(t.target)
                           .arg(t.rows.size())
                           .arg(t.rows.size() == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
        // A difference in case alone counts: a table spelled Fixtures gives "FIXTURES: 1 row (from
        // the old table Fixtures)."
        if (t.source != t.target)
            line += QStringLiteral(" (from the old table %1)").arg(t.source);
        line += QLatin1Char('.');
        if (!t.missing.isEmpty())
            line += QStringLiteral(" Not in the old table, left empty: %1.").arg(listed(t.missing));
        if (!t.extra.isEmpty())
            line += QStringLiteral(" Left out, no such field in the team database: %1.").arg(listed(t.extra));
        lines << line;
    }
    if (!plan.otherTables.isEmpty())
        lines << QStringLiteral("Not imported (only FIXTURES and PHONES are): %1.")
                     .arg(listed(plan.otherTables));
    for (const QString& note : plan.notes)
        lines << QStringLiteral("Note: %1").arg(note);
    return lines;
}

} // namespace tnv::teamfile
