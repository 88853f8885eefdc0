#pragma once

#include "TeamFiles.h"

#include "data/Database.h"
#include "data/Recordset.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <utility>

// The recordset's owner with no widgets, for the engine's tests: it records the events
// the recordset raises, in order, as text ("V3" a Validate before a Next, "V3s" with
// typed text to save, "R" a Reposition), and keeps what is typed into a field until a
// Validate writes it, as the record source bar does with its bound boxes.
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

class EngineSource;

// What a bound box would show of one field, and what was typed into it.
class TypedField
{
public:
    TypedField(EngineSource* source, QString field) : m_source(source), field(std::move(field)) {}
    QString Text() const;
    void setText(const QString& text) { m_typed = text; }
    void type(const QString& keys) { m_typed = Text() + keys; }
    bool changed() const;
    void forget() { m_typed.reset(); }
    std::optional<QString> typed() const { return m_typed; }

private:
    EngineSource* m_source;
    std::optional<QString> m_typed;

public:
    const QString field;
};

class EngineSource : public RecordsetEvents
{
public:
    void setDatabaseName(const QString& path) { m_path = path; }
    void setRecordSource(const QString& source) { m_source = source; }
    void setBusyTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Opens anew: the file, then the record source; Reposition.
    void Refresh()
    {
        m_rs.reset();
        m_db.reset();
        auto db = std::make_unique<Database>(Database::open(m_path, Database::Mode::ReadWrite, m_timeout));
        auto rs = std::make_unique<Recordset>(*db, m_source, this);
        m_db = std::move(db);
        m_rs = std::move(rs);
        reposition();
    }
    bool isOpen() const { return m_rs != nullptr; }
    Recordset* recordset() const
    {
        if (!m_rs)
            throw DataError(DataErr::NotOpen, QStringLiteral("The file is not open."));
        return m_rs.get();
    }
    // Saves what was typed into the current or new row (a new row even with nothing typed).
    void UpdateRecord()
    {
        Recordset* rs = recordset();
        if (!rs->hasCurrentRow() && !rs->isAdding())
            throw DataError(DataErr::NoCurrentRow, QStringLiteral("There is no current record to save."));
        events << QStringLiteral("V%1%2")
                      .arg(int(Action::Update))
                      .arg(anyChanged() ? QStringLiteral("s") : QString());
        write(true);
    }
    QString currentText(const QString& field) const
    {
        if (!m_rs || !(m_rs->hasCurrentRow() || m_rs->isAdding()) || m_rs->fieldIndex(field) < 0)
            return {};
        try {
            return m_rs->Fields(field).value_or(QString());
        } catch (const DataError&) {
            return {};
        }
    }

    std::vector<TypedField*> fields;
    QStringList events;

    // The recordset's events.
    bool anyChanged() const
    {
        return std::any_of(fields.begin(), fields.end(), [](const TypedField* f) { return f->changed(); });
    }
    void write(bool always)
    {
        bool any = false;
        for (TypedField* f : fields)
            if (f->changed()) {
                const QString text = *f->typed();
                m_rs->setValue(f->field, text.isEmpty() ? FieldValue() : FieldValue(text));
                any = true;
            }
        if (!any && !always)
            return;
        m_rs->Update();
        for (TypedField* f : fields)
            f->forget();
    }
    void validate(Action action) override
    {
        const bool save = anyChanged();
        events << QStringLiteral("V%1%2").arg(int(action)).arg(save ? QStringLiteral("s") : QString());
        if (save && action != Action::Delete && (m_rs->hasCurrentRow() || m_rs->isAdding()) &&
            !m_rs->currentRowGone())
            write(false);
    }
    void reposition() override
    {
        for (TypedField* f : fields)
            f->forget();
        events << QStringLiteral("R");
    }

    QString m_path;
    QString m_source;
    std::chrono::milliseconds m_timeout = Database::DefaultBusyTimeout;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Recordset> m_rs;
};

inline QString TypedField::Text() const
{
    return m_typed ? *m_typed : m_source->currentText(field);
}

inline bool TypedField::changed() const
{
    return m_typed && *m_typed != m_source->currentText(field);
}

// A record source with three fields typed into, as a window with three bound boxes.
class EngineHost
{
public:
    EngineHost() : data(&m_source)
    {
        for (TypedField* f : {&m_date, &m_team, &m_comments})
            m_source.fields.push_back(f);
    }
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

private:
    EngineSource m_source;
    TypedField m_date{&m_source, QStringLiteral("DATE")};
    TypedField m_team{&m_source, QStringLiteral("team")};
    TypedField m_comments{&m_source, QStringLiteral("COMMENTS")};

public:
    EngineSource* const data;
    TypedField* const date = &m_date;
    TypedField* const team = &m_team;
    TypedField* const comments = &m_comments;
    QStringList& events = m_source.events;
};

inline QStringList takeEvents(EngineHost& f)
{
    return std::exchange(f.events, {});
}

// Another program: a connection of its own, which waits for no lock.
inline void otherProgram(const QString& path, const QByteArray& sql)
{
    QByteArray message;
    try {
        Database db = Database::open(path, Database::Mode::ReadWrite, std::chrono::milliseconds(0));
        db.exec(sql.constData());
    } catch (const DataError& e) {
        message = e.what();
    }
    QVERIFY2(message.isEmpty(), message.constData());
}

// A temporary folder per test and the host over a team database made in it.
class EngineHostFixture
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
    EngineHost& open(const QList<Row>& rows = fiveFixtures,
                     const QString& source = QStringLiteral("fixtures"))
    {
        m_path = makeTeamDb(m_dir->path(), rows);
        m_form = std::make_unique<EngineHost>();
        m_form->data->setDatabaseName(m_path);
        m_form->data->setRecordSource(source);
        m_form->data->Refresh();
        takeEvents(*m_form);
        return *m_form;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EngineHost> m_form;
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
