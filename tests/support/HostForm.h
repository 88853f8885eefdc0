#pragma once

#include "TeamFiles.h"

#include "bound/DataControl.h"
#include "data/Database.h"
#include "data/Recordset.h"
#include "forms/Form.h"
#include "forms/TextBox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <utility>

// A window with a record source bar and three boxes bound to it, shared by the tests of
// the recordset and of the bar.
namespace tnv::test {

using namespace tnv::data;

inline Row fixture(const char* date, const char* team, const char* comments = nullptr)
{
    auto v = [](const char* s) { return s ? FieldValue(QString::fromUtf8(s)) : FieldValue(); };
    return {v(date),
            v(team),
            FieldValue(QStringLiteral("H")),
            FieldValue(QStringLiteral("2")),
            FieldValue(QStringLiteral("1")),
            FieldValue(),
            v(comments)};
}

inline const QList<Row> fiveFixtures = {
    fixture("01/08/1998", "ROVERS"), fixture("08/08/1998", "O'BRIEN ATHLETIC"),
    fixture("15/08/1998", "Town*Stars"), fixture(nullptr, "NO DATE"), fixture("29/08/1998", "UNITED")};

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
        comments = new TextBox(this, TextBox::Lines::Multi);
        comments->DataField = QStringLiteral("COMMENTS");
        data->bind(date);
        data->bind(team);
        data->bind(comments);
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
    TextBox* comments;
    QStringList events;
    int errorResponse = 0;
};

inline QStringList takeEvents(HostForm& f)
{
    return std::exchange(f.events, {});
}

// Another program: a connection of its own, which waits for no lock.
inline void otherProgram(const QString& path, const QByteArray& sql)
{
    QByteArray message;
    try {
        data::Database db =
            data::Database::open(path, data::Database::Mode::ReadWrite, std::chrono::milliseconds(0));
        db.exec(sql.constData());
    } catch (const data::DataError& e) {
        message = e.what();
    }
    QVERIFY2(message.isEmpty(), message.constData());
}

// A temporary folder per test and the host window over a team database made in it.
class HostFormFixture
{
protected:
    bool makeFolder()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        return m_dir->isValid();
    }
    void closeAll()
    {
        m_form.reset();
        m_dir.reset();
    }
    HostForm& open(const QList<Row>& rows = fiveFixtures, const QString& source = QStringLiteral("fixtures"))
    {
        m_path = makeTeamDb(m_dir->path(), rows);
        m_form = std::make_unique<HostForm>();
        m_form->data->setDatabaseName(m_path);
        m_form->data->setRecordSource(source);
        m_form->data->Refresh();
        takeEvents(*m_form);
        return *m_form;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostForm> m_form;
    QString m_path;
};

// Puts the record source at a named place: bof, first, middle, last or eof.
inline void goTo(Recordset* rs, const QString& where)
{
    if (where == QLatin1String("bof"))
        rs->MovePrevious();
    else if (where == QLatin1String("middle"))
        rs->MoveNext();
    else if (where == QLatin1String("last"))
        rs->MoveLast();
    else if (where == QLatin1String("eof") && rs->RecordCount() > 0) {
        rs->MoveLast();
        rs->MoveNext();
    }
}

} // namespace tnv::test
