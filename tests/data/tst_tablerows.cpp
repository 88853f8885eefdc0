#include "data/RowWrite.h"
#include "data/TeamDatabase.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tnv::data;

namespace {

FieldValue v(const char* text)
{
    return FieldValue(QString::fromUtf8(text));
}

// A layout of the tests' own, named T, with the fields given, all short text.
TableLayout layoutOf(const QStringList& fields)
{
    std::vector<FieldLayout> columns;
    for (const QString& f : fields)
        columns.push_back({f, FieldKind::Text});
    return TableLayout(QStringLiteral("T"), QStringLiteral("row"), std::move(columns));
}

// A file whose table T has these columns, in this order, as another program may have made it.
Database fileWith(const QString& path, const QStringList& columns)
{
    Database db = Database::create(path);
    QStringList declared;
    for (const QString& c : columns)
        declared << quoteIdentifier(c) + QStringLiteral(" TEXT");
    db.exec(QStringLiteral("CREATE TABLE T (%1)").arg(declared.join(u',')).toUtf8().constData());
    return db;
}

// Each row of T as the named columns hold it: the tests' own SQL, so that no value is
// read back through the code under test.
QList<TableRow> readNamed(const Database& db, const QStringList& columns)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted << QStringLiteral("\"%1\"").arg(c);
    Statement st = db.prepare(QStringLiteral("SELECT %1 FROM T ORDER BY rowid").arg(quoted.join(u',')));
    QList<TableRow> rows;
    while (st.step()) {
        TableRow row;
        for (int c = 0; c < columns.size(); ++c)
            row << st.text(c);
        rows << row;
    }
    return rows;
}

} // namespace

class TestTableRows : public QObject
{
    Q_OBJECT
private slots:
    void fieldIsFoundInAnyCase_data();
    void fieldIsFoundInAnyCase();
    void rowIsBuiltByName_data();
    void rowIsBuiltByName();
    void insertLandsEachValueInItsNamedColumn_data();
    void insertLandsEachValueInItsNamedColumn();
    void insertRefusesAFieldTheTableLacks();
    void selectReadsTheNamedFields();
};

void TestTableRows::fieldIsFoundInAnyCase_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qsizetype>("index");

    const QStringList team{"DATE", "TEAM", "VENUE"};
    QTest::newRow("as spelled") << team << "TEAM" << qsizetype(1);
    QTest::newRow("lower case") << team << "venue" << qsizetype(2);
    QTest::newRow("mixed case") << team << "dAtE" << qsizetype(0);
    QTest::newRow("a longer name is another") << team << "TEAMS" << qsizetype(-1);
    QTest::newRow("a shorter name is another") << team << "TEA" << qsizetype(-1);
    QTest::newRow("empty name") << team << "" << qsizetype(-1);
    // A field spelled in mixed case by the file: upper-casing the name asked for finds it not.
    const QStringList mixed{"Date", "Round", "ScoRer"};
    QTest::newRow("file's mixed case, asked in capitals") << mixed << "SCORER" << qsizetype(2);
    QTest::newRow("file's mixed case, asked in lower case") << mixed << "round" << qsizetype(1);
    QTest::newRow("file's mixed case, as spelled") << mixed << "ScoRer" << qsizetype(2);
}

void TestTableRows::fieldIsFoundInAnyCase()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, name);
    QFETCH(qsizetype, index);
    QCOMPARE(fieldIndex(fields, name), index);
    // The layout's own lookups agree, from a QString and from UTF-8 text alike.
    const TableLayout layout = layoutOf(fields);
    QCOMPARE(layout.indexOf(name), index);
    QCOMPARE(layout.indexOf(name.toUtf8().constData()), index);
    const FieldLayout* field = layout.field(name);
    QCOMPARE(field ? field->name : QString(), index < 0 ? QString() : fields[index]);
    // The file's spelling stands in for the name asked, which is named missing when none.
    QStringList missing;
    QCOMPARE(spelledAsIn(fields, {name}, &missing), QStringList{index < 0 ? name : fields[index]});
    QCOMPARE(missing, index < 0 ? QStringList{name} : QStringList{});
}

void TestTableRows::rowIsBuiltByName_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<TableRow>("row");

    // The same named values, whatever the layout's order and whatever it adds between them.
    QTest::newRow("the layout's order")
        << QStringList{"DATE", "TEAM", "VENUE"} << TableRow{v("1/9/2024"), v("Rovers"), v("H")};
    QTest::newRow("a field added in the middle")
        << QStringList{"DATE", "ROUND", "TEAM", "VENUE"}
        << TableRow{v("1/9/2024"), std::nullopt, v("Rovers"), v("H")};
    QTest::newRow("another order") << QStringList{"VENUE", "DATE", "TEAM"}
                                   << TableRow{v("H"), v("1/9/2024"), v("Rovers")};
    QTest::newRow("a field not named is Null") << QStringList{"DATE", "TEAM", "VENUE", "COMMENTS"}
                                               << TableRow{v("1/9/2024"), v("Rovers"), v("H"), std::nullopt};
}

void TestTableRows::rowIsBuiltByName()
{
    QFETCH(QStringList, fields);
    QFETCH(TableRow, row);
    const TableLayout layout = layoutOf(fields);
    QCOMPARE(layout.row({{"team", v("Rovers")}, {"VENUE", v("H")}, {u"Date", v("1/9/2024")}}), row);
}

void TestTableRows::insertLandsEachValueInItsNamedColumn_data()
{
    QTest::addColumn<QStringList>("columns"); // T's columns in the file
    QTest::addColumn<QStringList>("layout");  // the fields the rows are built for
    QTest::addColumn<QStringList>("given");   // the order the values are handed in

    const QStringList team{"DATE", "TEAM", "VENUE"};
    QTest::newRow("the file as the layout") << team << team << team;
    QTest::newRow("the file has a field in the middle")
        << QStringList{"DATE", "ROUND", "TEAM", "VENUE"} << team << team;
    QTest::newRow("the file in another order and case")
        << QStringList{"venue", "Date", "team"} << team << team;
    QTest::newRow("the layout has a field in the middle")
        << QStringList{"DATE", "ROUND", "TEAM", "VENUE"} << QStringList{"DATE", "ROUND", "TEAM", "VENUE"}
        << team;
    QTest::newRow("values handed in another order")
        << QStringList{"DATE", "ROUND", "TEAM", "VENUE"} << team << QStringList{"VENUE", "DATE", "TEAM"};
    QTest::newRow("values handed in another case")
        << QStringList{"DATE", "TEAM", "VENUE"} << team << QStringList{"team", "Venue", "date"};
}

void TestTableRows::insertLandsEachValueInItsNamedColumn()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, layout);
    QFETCH(QStringList, given);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = fileWith(dir.filePath(QStringLiteral("t.db")), columns);

    // Through the layout: rows built by name, in its order.
    const TableLayout t = layoutOf(layout);
    insertRows(db, t,
               {t.row({{"DATE", v("1/9/2024")}, {"TEAM", v("Rovers")}, {"VENUE", v("H")}}),
                t.row({{"VENUE", v("A")}, {"TEAM", v("United")}, {"DATE", v("8/9/2024")}})});
    // And the same values handed in the order of given.
    const auto inOrder = [&](const TableRow& named) {
        TableRow row;
        for (const QString& f : given)
            row << named[fieldIndex({"DATE", "TEAM", "VENUE"}, f)];
        return row;
    };
    insertRows(db, QStringLiteral("T"), given, {inOrder({v("15/9/2024"), v("City"), v("H")})});

    const QList<TableRow> want{{v("1/9/2024"), v("Rovers"), v("H")},
                               {v("8/9/2024"), v("United"), v("A")},
                               {v("15/9/2024"), v("City"), v("H")}};
    QCOMPARE(readNamed(db, {"DATE", "TEAM", "VENUE"}), want);
    // A column no value was given for is left Null.
    if (fieldIndex(columns, u"ROUND") >= 0)
        QCOMPARE(readNamed(db, {"ROUND"}), QList<TableRow>(3, TableRow{std::nullopt}));
}

void TestTableRows::insertRefusesAFieldTheTableLacks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = fileWith(dir.filePath(QStringLiteral("t.db")), {"DATE", "VENUE"});
    const TableLayout t = layoutOf({"DATE", "TEAM", "VENUE"});
    try {
        insertRows(db, t, {t.row({{"DATE", v("1/9/2024")}, {"TEAM", v("Rovers")}})});
        QFAIL("rows for a field the table lacks were written");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::FieldNotFound);
        QCOMPARE(e.field(), QStringLiteral("TEAM"));
    }
    QCOMPARE(readNamed(db, {"DATE"}), QList<TableRow>{});
}

void TestTableRows::selectReadsTheNamedFields()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = fileWith(dir.filePath(QStringLiteral("t.db")), {"venue", "Round", "date", "team"});
    db.exec("INSERT INTO T (venue, Round, date, team) VALUES ('H', '1', '1/9/2024', 'Rovers')");
    db.exec("INSERT INTO T (venue, Round, date, team) VALUES ('A', '2', '8/9/2024', 'United')");
    const QStringList fields = spelledAsIn(db.fields(QStringLiteral("T")), {"DATE", "TEAM", "VENUE"});
    QCOMPARE(fields, QStringList({"date", "team", "venue"}));

    // Plain, with the row id first, and under an alias joined with another table.
    db.exec("CREATE TABLE NOTE (ROW_ID INTEGER, TEXT TEXT)");
    db.exec("INSERT INTO NOTE VALUES (2, 'cup')");
    struct Case
    {
        QString sql;
        int first; // the column of the first field
    };
    const Case cases[] = {
        {selectSql(QStringLiteral("T"), fields), 0},
        {selectSql(QStringLiteral("T"), fields, u"ORDER BY rowid", SelectRowId::First), 1},
        {selectSql(QStringLiteral("T"), fields, u"LEFT JOIN NOTE n ON n.ROW_ID = f.rowid ORDER BY f.rowid",
                   SelectRowId::First, u"f"),
         1},
    };
    for (const Case& c : cases) {
        Statement st = db.prepare(c.sql);
        QList<TableRow> rows;
        QList<qint64> ids;
        while (st.step()) {
            QCOMPARE(st.columnCount(), c.first + 3);
            if (c.first == 1)
                ids << st.integer(0);
            rows << TableRow{st.text(c.first), st.text(c.first + 1), st.text(c.first + 2)};
        }
        QCOMPARE(rows, QList<TableRow>(
                           {{v("1/9/2024"), v("Rovers"), v("H")}, {v("8/9/2024"), v("United"), v("A")}}));
        if (c.first == 1)
            QCOMPARE(ids, QList<qint64>({1, 2}));
    }
}

QTEST_GUILESS_MAIN(TestTableRows)
#include "tst_tablerows.moc"
