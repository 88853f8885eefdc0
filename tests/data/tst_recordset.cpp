#include "DataFixture.h"
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/TeamDatabase.h"
#include "forms/Form.h"
#include "forms/Screen.h"
#include "forms/TextBox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <sqlite3.h>
#include <unistd.h>

using namespace tnv;
using namespace tnv::data;
using tnv::test::Row;

namespace {

Row fixture(const char* date, const char* team, const char* comments = nullptr)
{
    auto v = [](const char* s) { return s ? FieldValue(QString::fromUtf8(s)) : FieldValue(); };
    return {v(date), v(team), FieldValue(QStringLiteral("H")), FieldValue(QStringLiteral("2")),
            FieldValue(QStringLiteral("1")), FieldValue(), v(comments)};
}

const QList<Row> fiveFixtures = {fixture("01/08/1998", "ROVERS"), fixture("08/08/1998", "O'BRIEN ATHLETIC"),
                                 fixture("15/08/1998", "Town*Stars"), fixture(nullptr, "NO DATE"),
                                 fixture("29/08/1998", "UNITED")};

// A window holding one record source, as the program's windows do.
class HostForm : public Form
{
public:
    HostForm() : Form(QStringLiteral("frmHost"))
    {
        data = new DataControl(this);
        data->setObjectName(QStringLiteral("Data1"));
        date = new TextBox(this);
        date->DataField = QStringLiteral("DATE");
        team = new TextBox(this);
        team->DataField = QStringLiteral("team");
        data->bind(date);
        data->bind(team);
        // Record every event as text, in order.
        QObject::connect(data, &DataControl::Validate, this, [this](int& action, int& save) {
            events << QStringLiteral("V%1%2").arg(action).arg(save ? QStringLiteral("s") : QString());
        });
        QObject::connect(data, &DataControl::Reposition, this, [this] { events << QStringLiteral("R"); });
        QObject::connect(data, &DataControl::Error, this, [this](const DataError& e, int& response) {
            events << QStringLiteral("E%1").arg(e.number());
            response = errorResponse;
        });
    }
    DataControl* data;
    TextBox* date;
    TextBox* team;
    QStringList events;
    int errorResponse = 0;
};

QStringList takeEvents(HostForm& f)
{
    return std::exchange(f.events, {});
}

} // namespace

class TestRecordset : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void positionsAtBothEnds();
    void emptyTable();
    void eventOrder_data();
    void eventOrder();
    void addUpdateAndBookmarks();
    void deleteThenMove();
    void deleteOnlyRow();
    void findFirst_data();
    void findFirst();
    void findFirstFailureLeavesRow();
    void namesInAnyCase();
    void selectOfNamedFields();
    void nullValues();
    void noCurrentRowRefusals_data();
    void noCurrentRowRefusals();
    void valueTooLongChangesNothing();
    void boundBoxesWriteBeforeMove();
    void pendingEditsWrittenAtUnload();
    void refusedEditAtUnloadKeepsWindow();
    void openFailures_data();
    void openFailures();
    void errorEventOnLoad();
    void barButtonsStayAtEnds();
    void twoSourcesOnOneFile();
    void busyFileReported();
    void readOnlyFileReported();
    void walkReadsInBlocks();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostForm> m_form;
    QString m_path;

    HostForm& open(const QList<Row>& rows = fiveFixtures, const QString& source = QStringLiteral("fixtures"))
    {
        m_path = test::makeTeamDb(m_dir->path(), rows);
        m_form = std::make_unique<HostForm>();
        m_form->data->setDatabaseName(m_path);
        m_form->data->setRecordSource(source);
        m_form->data->Refresh();
        takeEvents(*m_form);
        return *m_form;
    }
};

void TestRecordset::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRecordset::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestRecordset::positionsAtBothEnds()
{
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    QCOMPARE(rs->RecordCount(), 5);
    QCOMPARE(rs->AbsolutePosition(), 0);
    QVERIFY(!rs->Bof() && !rs->Eof());
    QCOMPARE(f.date->Text(), QStringLiteral("01/08/1998"));

    rs->MovePrevious();
    QVERIFY(rs->Bof() && !rs->Eof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(f.date->Text(), QString());
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MovePrevious());

    rs->MoveNext();
    QCOMPARE(rs->AbsolutePosition(), 0);
    rs->MoveLast();
    QCOMPARE(rs->AbsolutePosition(), 4);
    QCOMPARE(f.team->Text(), QStringLiteral("UNITED"));
    rs->MoveNext();
    QVERIFY(rs->Eof() && !rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    takeEvents(f);
    try {
        rs->MoveNext();
        QFAIL("moved past the end");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::NoCurrentRow);
    }
    QVERIFY2(f.events.isEmpty(), "a refused move raises no events");
    rs->MovePrevious();
    QCOMPARE(rs->AbsolutePosition(), 4);
    rs->MoveFirst();
    QCOMPARE(rs->AbsolutePosition(), 0);
}

void TestRecordset::emptyTable()
{
    HostForm& f = open({});
    Recordset* rs = f.data->Recordset();
    QVERIFY(rs->Eof() && rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(rs->RecordCount(), 0);
    for (auto move : {&Recordset::MoveFirst, &Recordset::MoveNext, &Recordset::MovePrevious}) {
        try {
            (rs->*move)();
            QFAIL("moved in an empty table");
        } catch (const DataError& e) {
            QCOMPARE(e.number(), DataErr::NoCurrentRow);
        }
    }
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MoveLast(0));
    QVERIFY(f.events.isEmpty());

    // Reopening an empty table still reports the position.
    f.data->Refresh();
    QCOMPARE(takeEvents(f), QStringList{QStringLiteral("R")});
}

void TestRecordset::eventOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("events");
    const auto list = [](const char* s) { return QString::fromLatin1(s).split(u' ', Qt::SkipEmptyParts); };
    QTest::newRow("open") << "refresh" << list("R");
    QTest::newRow("first") << "first" << list("V1 R");
    QTest::newRow("previous") << "previous" << list("V2 R");
    QTest::newRow("next") << "next" << list("V3 R");
    QTest::newRow("last") << "last" << list("V4 R");
    QTest::newRow("add") << "add" << list("V5 R");
    QTest::newRow("update") << "update" << list("V6");
    QTest::newRow("delete") << "delete" << list("V7");
    QTest::newRow("find, found") << "find" << list("V8 R");
    QTest::newRow("find, not found") << "findnone" << list("V8");
    QTest::newRow("bookmark") << "bookmark" << list("V9 R");
    QTest::newRow("edited, then next") << "editnext" << list("V3s R");
    QTest::newRow("close") << "close" << list("V10");
}

void TestRecordset::eventOrder()
{
    QFETCH(QString, operation);
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    rs->MoveNext(); // start on the second row so every move really moves
    takeEvents(f);
    if (operation == QLatin1String("refresh"))
        f.data->Refresh();
    else if (operation == QLatin1String("first"))
        rs->MoveFirst();
    else if (operation == QLatin1String("previous"))
        rs->MovePrevious();
    else if (operation == QLatin1String("next"))
        rs->MoveNext();
    else if (operation == QLatin1String("last"))
        rs->MoveLast(0);
    else if (operation == QLatin1String("add"))
        rs->AddNew();
    else if (operation == QLatin1String("update"))
        f.data->UpdateRecord();
    else if (operation == QLatin1String("delete"))
        rs->Delete();
    else if (operation == QLatin1String("find"))
        rs->FindFirst(QStringLiteral("date like '*29/08*'"));
    else if (operation == QLatin1String("findnone"))
        rs->FindFirst(QStringLiteral("date like '*1999*'"));
    else if (operation == QLatin1String("bookmark"))
        rs->setBookmark(rs->getBookmark());
    else if (operation == QLatin1String("editnext")) {
        QTest::keyClicks(f.team->editor(), QStringLiteral("!"));
        rs->MoveNext();
    } else if (operation == QLatin1String("close")) {
        f.Show();
        takeEvents(f);
        QVERIFY(f.Unload());
        m_form.release(); // the window deletes itself once unloaded
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return;
    }
    QTEST(takeEvents(f), "events");
}

void TestRecordset::addUpdateAndBookmarks()
{
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    const Bookmark second = (rs->MoveNext(), rs->getBookmark());

    rs->AddNew();
    QVERIFY(rs->isAdding());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(f.date->Text(), QString());
    QTest::keyClicks(f.date->editor(), QStringLiteral("05/09/1998"));
    QTest::keyClicks(f.team->editor(), QStringLiteral("new town"));
    f.data->UpdateRecord();
    QVERIFY(!rs->isAdding());
    QCOMPARE(rs->RecordCount(), 6);
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.last()[0], FieldValue(QStringLiteral("05/09/1998")));
    QCOMPARE(rows.last()[1], FieldValue(QStringLiteral("new town")));
    QCOMPARE(rows.last()[2], FieldValue()); // an empty box is Null, not ""
    // The saved row is current and is the one LastModified names.
    QCOMPARE(rs->AbsolutePosition(), 5);
    QCOMPARE(rs->LastModified(), rs->getBookmark());

    rs->setBookmark(second);
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));

    // A change of an existing row moves LastModified to it.
    f.team->setText(QStringLiteral("O'BRIEN ATH."));
    f.data->UpdateRecord();
    QCOMPARE(rs->LastModified(), second);
    rs->MoveFirst();
    rs->setBookmark(rs->LastModified());
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATH."));
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[1][1], FieldValue(QStringLiteral("O'BRIEN ATH.")));

    QVERIFY_THROWS_EXCEPTION(DataError, rs->setBookmark(123456));
}

void TestRecordset::deleteThenMove()
{
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    rs->MoveNext(); // O'BRIEN ATHLETIC
    rs->Delete();
    QCOMPARE(rs->AbsolutePosition(), -1);
    QVERIFY_THROWS_EXCEPTION(DataError, rs->Fields(QStringLiteral("TEAM")));
    rs->MoveNext();
    QCOMPARE(rs->Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("Town*Stars")));
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES")).size(), 4);

    rs->MoveLast();
    rs->Delete();
    rs->MoveNext();
    QVERIFY(rs->Eof());
    rs->MoveLast();
    QCOMPARE(rs->Fields(QStringLiteral("TEAM")), FieldValue(QStringLiteral("NO DATE")));
    QCOMPARE(rs->RecordCount(), 3);

    // Another program's delete shows at the next reopen.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "DELETE FROM FIXTURES WHERE TEAM = 'ROVERS'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    f.data->Refresh();
    QCOMPARE(f.data->Recordset()->RecordCount(), 2);
    QCOMPARE(f.team->Text(), QStringLiteral("Town*Stars"));
}

void TestRecordset::deleteOnlyRow()
{
    // The next move after deleting the only row goes past the end and says so.
    HostForm& f = open({fixture("01/01/1999", "ONLY")});
    Recordset* rs = f.data->Recordset();
    rs->Delete();
    QCOMPARE(takeEvents(f), QStringList{QStringLiteral("V7")});
    rs->MoveNext();
    QVERIFY(rs->Eof() && rs->Bof());
    QCOMPARE(rs->AbsolutePosition(), -1);
    QCOMPARE(takeEvents(f), (QStringList{QStringLiteral("V3"), QStringLiteral("R")}));
    QVERIFY_THROWS_EXCEPTION(DataError, rs->MoveNext());
    QVERIFY(test::readTable(m_path, QStringLiteral("FIXTURES")).isEmpty());
}

void TestRecordset::findFirst_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<int>("position"); // -1: no match

    QTest::newRow("date contains") << "date like '*15/08*'" << 2;
    QTest::newRow("first match wins") << "date like '*/08/1998*'" << 0;
    QTest::newRow("quote doubled") << "TEAM like '*O''BRIEN*'" << 1;
    QTest::newRow("case differs") << "team like '*united*'" << 4;
    QTest::newRow("question mark") << "date like '2?/08/1998'" << 4;
    QTest::newRow("digits") << "date like '##/08/1998'" << 0;
    QTest::newRow("set") << "date like '[2]*'" << 4;
    QTest::newRow("literal star") << "TEAM like '*[*]*'" << 2;
    QTest::newRow("Null never matches") << "date like '*'" << 0;
    QTest::newRow("no match") << "date like '*1999*'" << -1;
    QTest::newRow("equals") << "TEAM = 'rovers'" << 0;
}

void TestRecordset::findFirst()
{
    QFETCH(QString, criteria);
    QFETCH(int, position);
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    rs->MoveLast();
    rs->FindFirst(criteria);
    QCOMPARE(rs->NoMatch(), position < 0);
    QCOMPARE(rs->AbsolutePosition(), position < 0 ? 4 : position);
}

void TestRecordset::findFirstFailureLeavesRow()
{
    HostForm& f = open();
    Recordset* rs = f.data->Recordset();
    rs->MoveNext();
    rs->FindFirst(QStringLiteral("date like '*nothing*'"));
    QVERIFY(rs->NoMatch());
    QCOMPARE(rs->AbsolutePosition(), 1);
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));

    for (const char* bad : {"date like '*x", "nofield like '*x*'", "date between 1 and 2"}) {
        takeEvents(f);
        QVERIFY_THROWS_EXCEPTION(DataError, rs->FindFirst(QString::fromLatin1(bad)));
        QVERIFY2(f.events.isEmpty(), bad);
        QCOMPARE(rs->AbsolutePosition(), 1);
    }
}

void TestRecordset::namesInAnyCase()
{
    HostForm& f = open(fiveFixtures, QStringLiteral("fixtures"));
    Recordset* rs = f.data->Recordset();
    QCOMPARE(rs->table(), QStringLiteral("FIXTURES"));
    for (const char* name : {"Date", "DATE", "date", "dAtE"})
        QCOMPARE(rs->Fields(QString::fromLatin1(name)), FieldValue(QStringLiteral("01/08/1998")));
    try {
        rs->Fields(QStringLiteral("KICKOFF"));
        QFAIL("read a field that is not there");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::FieldNotFound);
        QVERIFY(e.text().contains(QLatin1String("KICKOFF")));
    }
}

void TestRecordset::selectOfNamedFields()
{
    m_path = test::makeTeamDb(m_dir->path(), {},
                              {{QStringLiteral("Ann"), QStringLiteral("0161 496 0000"), QStringLiteral("Ticket office")},
                               {QStringLiteral("Bob"), FieldValue(), QStringLiteral("Coach")}});
    Database db = Database::open(m_path);
    Recordset rs(db, QStringLiteral("select [NAME],[NUMBER],[CONTACT] from [PHONES]"));
    QCOMPARE(rs.fieldNames(), (QStringList{QStringLiteral("NAME"), QStringLiteral("NUMBER"), QStringLiteral("CONTACT")}));
    QCOMPARE(rs.valueAt(1, 0), FieldValue(QStringLiteral("Bob")));
    QCOMPARE(rs.valueAt(1, 1), FieldValue());

    Recordset lower(db, QStringLiteral("SELECT contact, name FROM phones;"));
    QCOMPARE(lower.fieldNames(), (QStringList{QStringLiteral("CONTACT"), QStringLiteral("NAME")}));
    QCOMPARE(lower.Fields(QStringLiteral("name")), FieldValue(QStringLiteral("Ann")));

    const struct
    {
        const char* source;
        int number;
    } refused[] = {{"select [NAME],[MOBILE] from [PHONES]", DataErr::FieldNotFound},
                   {"select [NAME] from [CONTACTS]", DataErr::TableNotFound},
                   {"NUMBERS", DataErr::TableNotFound},
                   {"select NAME from PHONES where 1=1", DataErr::BadRecordSource},
                   {"select NAME from PHONES; drop table PHONES", DataErr::BadRecordSource},
                   {"select from PHONES", DataErr::BadRecordSource}};
    for (const auto& r : refused) {
        try {
            Recordset bad(db, QString::fromLatin1(r.source));
            QFAIL(r.source);
        } catch (const DataError& e) {
            QCOMPARE(e.number(), r.number);
        }
    }
    QCOMPARE(test::readTable(m_path, QStringLiteral("PHONES")).size(), 2);
}

void TestRecordset::nullValues()
{
    HostForm& f = open({{FieldValue(), FieldValue(QString()), FieldValue(), FieldValue(), FieldValue(), FieldValue(),
                         FieldValue()}});
    Recordset* rs = f.data->Recordset();
    QCOMPARE(rs->Fields(QStringLiteral("DATE")), FieldValue());
    QVERIFY(rs->Fields(QStringLiteral("TEAM")).has_value()); // "" is a value, not Null
    QCOMPARE(*rs->Fields(QStringLiteral("TEAM")), QString());
}

void TestRecordset::noCurrentRowRefusals_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("empty table") << "empty";
    QTest::newRow("just deleted") << "deleted";
    QTest::newRow("past the end") << "eof";
}

void TestRecordset::noCurrentRowRefusals()
{
    QFETCH(QString, where);
    HostForm& f = open(where == QLatin1String("empty") ? QList<Row>{} : fiveFixtures);
    Recordset* rs = f.data->Recordset();
    if (where == QLatin1String("deleted"))
        rs->Delete();
    else if (where == QLatin1String("eof"))
        while (!rs->Eof())
            rs->MoveNext();
    const QByteArray before = test::fileBytes(m_path);
    f.date->setText(QStringLiteral("typed"));
    takeEvents(f);
    const std::function<void()> refusals[] = {[&] { f.data->UpdateRecord(); }, [&] { rs->Delete(); },
                                              [&] { rs->getBookmark(); }, [&] { rs->Update(); }};
    for (const auto& attempt : refusals) {
        try {
            attempt();
            QFAIL("no current row, yet it went ahead");
        } catch (const DataError& e) {
            QCOMPARE(e.number(), DataErr::NoCurrentRow);
        }
    }
    QVERIFY(f.events.isEmpty());
    QCOMPARE(test::fileBytes(m_path), before);
    QCOMPARE(f.date->Text(), QStringLiteral("typed"));
}

void TestRecordset::valueTooLongChangesNothing()
{
    HostForm& f = open();
    const QByteArray before = test::fileBytes(m_path);
    const QString longTeam(256, u'X');
    f.team->setText(longTeam);
    try {
        f.data->UpdateRecord();
        QFAIL("a 256-character opponent was saved");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::ValueTooLong);
        QCOMPARE(e.field(), QStringLiteral("TEAM"));
        QVERIFY(e.text().contains(QLatin1String("255")));
    }
    QCOMPARE(test::fileBytes(m_path), before);
    QCOMPARE(f.team->Text(), longTeam);
    // Moving on tries the save again and is refused the same way, staying put.
    QVERIFY_THROWS_EXCEPTION(DataError, f.data->Recordset()->MoveNext());
    QCOMPARE(f.data->Recordset()->AbsolutePosition(), 0);
    QCOMPARE(f.team->Text(), longTeam);
    // 255 characters fit, and long text fields take more.
    f.team->setText(QString(255, u'Y'));
    f.data->UpdateRecord();
    auto* rs = f.data->Recordset();
    rs->setValue(QStringLiteral("COMMENTS"), QString(5000, u'c'));
    rs->Update();
    const Row saved = test::readTable(m_path, QStringLiteral("FIXTURES"))[0];
    QCOMPARE(saved[1]->size(), 255);
    QCOMPARE(saved[6]->size(), 5000);
}

void TestRecordset::boundBoxesWriteBeforeMove()
{
    HostForm& f = open();
    QTest::keyClicks(f.team->editor(), QStringLiteral(" fc"));
    QVERIFY(f.team->DataChanged());
    QVERIFY(!f.date->DataChanged());
    f.data->Recordset()->MoveNext();
    QCOMPARE(f.team->Text(), QStringLiteral("O'BRIEN ATHLETIC"));
    QVERIFY(!f.team->DataChanged());
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("ROVERS fc"))); // as typed, no capitals
    QCOMPARE(rows[0][0], FieldValue(QStringLiteral("01/08/1998")));

    // Nothing changed: nothing is written, the file stays byte for byte the same.
    const QByteArray before = test::fileBytes(m_path);
    f.data->Recordset()->MoveNext();
    QCOMPARE(test::fileBytes(m_path), before);
}

void TestRecordset::pendingEditsWrittenAtUnload()
{
    HostForm& f = open();
    f.Show();
    QTest::keyClicks(f.date->editor(), QStringLiteral(" (friendly)"));
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][0], FieldValue(QStringLiteral("01/08/1998 (friendly)")));
}

void TestRecordset::refusedEditAtUnloadKeepsWindow()
{
    test::MessageCatcher messages;
    HostForm& f = open();
    f.Show();
    f.team->setText(QString(300, u'Z'));
    QVERIFY(!f.Unload());
    QVERIFY(f.isVisible());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].contains(QLatin1String("TEAM")));
    QCOMPARE(f.team->Text(), QString(300, u'Z'));
    f.team->setText(QStringLiteral("ROVERS RESERVES"));
    QVERIFY(f.Unload());
    m_form.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][1], FieldValue(QStringLiteral("ROVERS RESERVES")));
}

void TestRecordset::openFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // empty name: no file at all
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << QByteArray() << DataErr::FileNotFound << "could not be found";
    QTest::newRow("empty file") << QByteArray("") << DataErr::NotADatabase << "empty";
    QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << DataErr::NotADatabase << "not a database";
    QTest::newRow("Access file") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21).leftJustified(4096, '\0')
                                 << DataErr::AccessFile << "tnvdb import";
    QTest::newRow("SQLite without the table") << QByteArray("sqlite") << DataErr::TableNotFound << "FIXTURES";
}

void TestRecordset::openFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QString, says);
    const QString path = m_dir->filePath(QStringLiteral("TEAM_DB.mdb"));
    if (content == "sqlite") {
        Database db = Database::create(path);
        db.exec("CREATE TABLE OTHER (X TEXT)");
    } else if (!content.isNull()) {
        test::writeFile(m_dir->path(), QStringLiteral("TEAM_DB.mdb"), content);
    }
    HostForm f;
    f.data->setDatabaseName(path);
    f.data->setRecordSource(QStringLiteral("fixtures"));
    try {
        f.data->Refresh();
        QFAIL("opened");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), number);
        QVERIFY2(e.text().contains(says), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QLatin1String("TEAM_DB.mdb")), qPrintable(e.text()));
    }
    QVERIFY(!f.data->isOpen());
    QVERIFY_THROWS_EXCEPTION(DataError, f.data->Recordset());
    if (content.isNull())
        QVERIFY2(!QFile::exists(path), "a missing file must stay missing");
}

void TestRecordset::errorEventOnLoad()
{
    // The record source opens itself once the window has loaded; a failure then goes to
    // its Error event, and to the bar's own box only if the handler leaves Response set.
    for (int response : {0, 1}) {
        test::MessageCatcher messages;
        HostForm f;
        f.errorResponse = response;
        f.data->setDatabaseName(m_dir->filePath(QStringLiteral("nowhere.mdb")));
        f.data->setRecordSource(QStringLiteral("FIXTURES"));
        f.Show();
        QCOMPARE(f.events, QStringList{QStringLiteral("E%1").arg(DataErr::FileNotFound)});
        QCOMPARE(messages.messages.size(), response);
        QVERIFY(f.isVisible());
        f.events.clear();
        f.data->nextButton()->click(); // a click on the bar with nothing open is an error event too
        QCOMPARE(f.events, QStringList{QStringLiteral("E%1").arg(DataErr::NotOpen)});
    }
}

void TestRecordset::barButtonsStayAtEnds()
{
    HostForm& f = open();
    f.Show();
    f.data->lastButton()->click();
    QCOMPARE(f.data->Recordset()->AbsolutePosition(), 4);
    takeEvents(f);
    f.data->nextButton()->click();
    QCOMPARE(f.data->Recordset()->AbsolutePosition(), 4);
    QVERIFY(f.events.isEmpty());
    f.data->previousButton()->click();
    QCOMPARE(f.team->Text(), QStringLiteral("NO DATE"));
    f.data->firstButton()->click();
    f.data->previousButton()->click();
    QCOMPARE(f.data->Recordset()->AbsolutePosition(), 0);
}

void TestRecordset::twoSourcesOnOneFile()
{
    HostForm& a = open();
    HostForm b;
    b.data->setDatabaseName(m_path);
    b.data->setRecordSource(QStringLiteral("FIXTURES"));
    b.data->Refresh();
    a.team->setText(QStringLiteral("saved by A"));
    a.data->UpdateRecord();
    b.data->Recordset()->MoveLast();
    b.team->setText(QStringLiteral("saved by B"));
    b.data->UpdateRecord();
    b.data->Recordset()->AddNew();
    b.date->setText(QStringLiteral("12/09/1998"));
    b.data->UpdateRecord();
    const QList<Row> rows = test::readTable(m_path, QStringLiteral("FIXTURES"));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[0][1], FieldValue(QStringLiteral("saved by A")));
    QCOMPARE(rows[4][1], FieldValue(QStringLiteral("saved by B")));
    // A's keyset does not know B's new row until it is reopened, but A still reads its own rows.
    QCOMPARE(a.data->Recordset()->RecordCount(), 5);
    a.data->Refresh();
    QCOMPARE(a.data->Recordset()->RecordCount(), 6);
}

void TestRecordset::busyFileReported()
{
    HostForm& f = open();
    f.data->setBusyTimeout(std::chrono::milliseconds(50));
    f.data->Refresh();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    f.team->setText(QStringLiteral("waits, then gives up"));
    try {
        f.data->UpdateRecord();
        QFAIL("saved into a locked file");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::FileBusy);
        QVERIFY(e.text().contains(QLatin1String("TEAM_DB.mdb")));
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(f.team->Text(), QStringLiteral("waits, then gives up"));
    f.data->UpdateRecord();
    QCOMPARE(test::readTable(m_path, QStringLiteral("FIXTURES"))[0][1], FieldValue(QStringLiteral("waits, then gives up")));
}

void TestRecordset::readOnlyFileReported()
{
    if (geteuid() == 0)
        QSKIP("file permissions do not bind root");
    HostForm& f = open();
    QFile::setPermissions(m_path, QFileDevice::ReadOwner);
    f.data->Refresh();
    f.team->setText(QStringLiteral("nope"));
    try {
        f.data->UpdateRecord();
        QFAIL("wrote into a read-only file");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::ReadOnly);
    }
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestRecordset::walkReadsInBlocks()
{
    // A walk over many rows sees every row once, in table order, across block edges.
    QList<Row> rows;
    for (int i = 0; i < 1300; ++i)
        rows << fixture(qPrintable(QStringLiteral("%1").arg(i)), "T");
    HostForm& f = open(rows);
    Recordset* rs = f.data->Recordset();
    int n = 0;
    while (!rs->Eof()) {
        QCOMPARE(rs->Fields(QStringLiteral("DATE")), FieldValue(QString::number(n)));
        ++n;
        rs->MoveNext();
    }
    QCOMPARE(n, 1300);
    QCOMPARE(rs->valueAt(1299, 0), FieldValue(QStringLiteral("1299")));
    QCOMPARE(rs->valueAt(511, 0), FieldValue(QStringLiteral("511")));
    QCOMPARE(rs->valueAt(512, 0), FieldValue(QStringLiteral("512")));
}

TNV_TEST_MAIN(TestRecordset)
#include "tst_recordset.moc"
