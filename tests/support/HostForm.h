#pragma once

#include "EngineHost.h"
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

// A window with a record source bar and three boxes bound to it, for the tests of the bar
// and its views (the rows and helpers they share with the engine's tests are in EngineHost.h).
namespace tnv::test {

using namespace tnv::data;
using namespace tnv::bound;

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

} // namespace tnv::test
