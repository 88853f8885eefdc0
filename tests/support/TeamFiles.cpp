/*
 * Makes small team database files for tests, reads them back and changes them behind the program,
 * and runs work without root's rights. The writers create a file with createTeamDatabase and fill
 * it through the statement insertSql builds from a table's layout, so the order of values in a row
 * is the layout's field order. The readers use a connection of their own and go by rowid, which
 * for a freshly filled table is the order of insertion. A DataError caught here ends in qFatal, so
 * a test stops at once rather than going on with half its data.
 */
#include "TeamFiles.h"

#include "data/TeamDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tnv::test {

using namespace tnv::data;

namespace {

// The table's fields, quoted, for a statement: "DATE", "TEAM", ...
QString columnList(const TableLayout& t)
{
    QStringList names;
    for (const QString& f : t.fields)
        names << quoteIdentifier(f);
    return names.join(QStringLiteral(", "));
}

// Naming the fields keeps column i of the result equal to field i of the layout. Without ORDER BY,
// SQL promises no order and lists could not be compared.
QString selectSql(const TableLayout& t)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columnList(t), quoteIdentifier(t.name));
}

} // namespace

QString makeTeamDb(const QString& folder, const QList<Row>& fixtures, const QList<Row>& phones,
                   const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    Database db = createTeamDatabase(path);
    auto insert = [&](const TableLayout& t, const QList<Row>& rows) {
        for (const Row& r : rows) {
            Statement st = db.prepare(insertSql(t));
            // Parameters count from 1, as insertSql numbers them. A short row is filled up with
            // Null: for a table of three fields, a row of two values binds Null to ?3.
            for (int i = 0; i < t.fields.size(); ++i)
                st.bind(i + 1, i < r.size() ? r[i] : FieldValue());
            st.step();
        }
    };
    insert(fixturesLayout(), fixtures);
    insert(phonesLayout(), phones);
    return path;
}

// Takes the columns from the file's own schema, not from the layout, so the result shows what the
// file really has. The table name goes into the SELECT unquoted and so must be a plain identifier.
QList<Row> readTable(const QString& path, const QString& table)
{
    try {
        Database db = Database::open(path, Database::Mode::ReadOnly, std::chrono::milliseconds(0));
        // Every column but the row id's.
        QString columns;
        {
            Statement info = db.prepare(
                QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk = 0 ORDER BY cid"));
            info.bind(1, FieldValue(table));
            // Builds the quoted list step by step: DATE gives "DATE", then TEAM makes it "DATE",
            // "TEAM".
            while (info.step())
                columns += (columns.isEmpty() ? QStringLiteral("\"") : QStringLiteral(", \"")) +
                           QString::fromUtf8(info.bytes(0)->data()) + u'"';
        }
        Statement st = db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns, table));
        QList<Row> rows;
        while (st.step()) {
            Row r;
            for (int c = 0; c < st.columnCount(); ++c) {
                // Null is asked for first, so that it stays distinct from an empty text.
                if (st.type(c) == Statement::Type::Null)
                    r << FieldValue();
                else
                    r << FieldValue(QString::fromUtf8(st.bytes(c)->data()));
            }
            rows << r;
        }
        return rows;
    } catch (const DataError& e) {
        qFatal("cannot read %s: %s", qPrintable(path), e.what());
    }
}

// A file that cannot be opened gives the same empty answer as an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

// A connection of its own, as another program would have, that waits for no lock.
Database openOther(const QString& path)
{
    try {
        return Database::open(path, Database::Mode::ReadWrite, std::chrono::milliseconds(0));
    } catch (const DataError& e) {
        qFatal("cannot open %s: %s", qPrintable(path), e.what());
    }
}

} // namespace

QString makeFixturesFile(const QString& folder, const QList<Fixture>& rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    data::createTeamDatabase(path);
    Database db = openOther(path);
    try {
        const qsizetype fields = fixturesLayout().fields.size();
        Statement st = db.prepare(insertSql(fixturesLayout()));
        // One transaction for all rows; otherwise SQLite would commit after each insert, which is
        // slow.
        db.exec("BEGIN");
        for (const Fixture& row : rows) {
            // Unlike makeTeamDb, this one pads nothing: row[i] is read for each field.
            Q_ASSERT(row.size() == fields);
            for (int i = 0; i < fields; ++i)
                st.bind(i + 1, row[i]);
            if (st.step())
                qFatal("cannot insert: the insert returned a row");
            // SQLite takes new values for a statement only after a reset.
            st.reset();
        }
        db.exec("COMMIT");
    } catch (const DataError& e) {
        qFatal("cannot insert: %s", e.what());
    }
    return path;
}

QList<Fixture> readFixtures(const QString& path)
{
    Database db = openOther(path);
    try {
        Statement st = db.prepare(selectSql(fixturesLayout()));
        QList<Fixture> rows;
        while (st.step()) {
            Fixture row;
            // The text comes as an optional, so Null and empty stay apart.
            for (int i = 0; i < st.columnCount(); ++i)
                row << st.text(i);
            rows << row;
        }
        return rows;
    } catch (const DataError& e) {
        qFatal("cannot read %s: %s", qPrintable(path), e.what());
    }
}

void execOnFile(const QString& path, const QString& sql)
{
    Database db = openOther(path);
    try {
        db.exec(sql.toUtf8().constData());
    } catch (const DataError& e) {
        qFatal("cannot run %s: %s", qPrintable(sql), e.what());
    }
}

namespace {

// Asks row for 0 to count - 1, one at a time, so a large file can be generated without holding all
// its rows in memory.
void insertRows(const QString& path, int count, const std::function<Phone(int)>& row)
{
    Database db = openOther(path);
    try {
        db.exec("BEGIN");
        Statement st = db.prepare(insertSql(phonesLayout()));
        for (int i = 0; i < count; ++i) {
            const Phone p = row(i);
            // QList::value gives an empty string past the end, so a short entry is not read out of
            // range.
            for (int f = 0; f < phonesLayout().fields.size(); ++f)
                st.bind(f + 1, FieldValue(p.value(f)));
            if (st.step())
                qFatal("cannot insert into %s: the insert returned a row", qPrintable(path));
            st.reset();
        }
        db.exec("COMMIT");
    } catch (const DataError& e) {
        qFatal("cannot insert into %s: %s", qPrintable(path), e.what());
    }
}

} // namespace

QString makePhonesFile(const QString& folder, const QList<Phone>& rows)
{
    const QString path = QDir(folder).filePath(QStringLiteral("TEAM_DB.mdb"));
    data::createTeamDatabase(path);
    insertRows(path, int(rows.size()), [&](int i) { return rows[i]; });
    return path;
}

QString makeLargePhonesFile(const QString& path, int count)
{
    data::createTeamDatabase(path);
    // Names count from 1 and the number is padded to six digits: i = 41 gives "Name 42", "01234
    // 000042" and "Contact 42".
    insertRows(path, count, [](int i) {
        return Phone{QStringLiteral("Name %1").arg(i + 1),
                     QStringLiteral("01234 %1").arg(i + 1, 6, 10, QLatin1Char('0')),
                     QStringLiteral("Contact %1").arg(i + 1)};
    });
    return path;
}

QList<Phone> readPhones(const QString& path)
{
    Database db = openOther(path);
    try {
        Statement st = db.prepare(selectSql(phonesLayout()));
        QList<Phone> rows;
        while (st.step()) {
            Phone p;
            // A Phone is a list of plain strings, which has no Null, so a marker text keeps Null
            // apart from empty.
            for (int f = 0; f < st.columnCount(); ++f)
                p << (st.type(f) == Statement::Type::Null ? QStringLiteral("<null>")
                                                          : QString::fromUtf8(st.bytes(f)->data()));
            rows << p;
        }
        return rows;
    } catch (const DataError& e) {
        qFatal("cannot read %s: %s", qPrintable(path), e.what());
    }
}

namespace {
constexpr uid_t OrdinaryId = 65534;
} // namespace

OrdinaryUser::OrdinaryUser(const QString& folder) : m_wasRoot(::geteuid() == 0)
{
    if (!m_wasRoot)
        return;
    // lchown changes a symbolic link itself and not its target, so a link in the folder cannot
    // give away a file outside it.
    const auto give = [this](const QString& path) {
        if (::lchown(QFile::encodeName(path).constData(), OrdinaryId, OrdinaryId) != 0)
            m_ok = false;
    };
    // Ownership is handed over while still root, since an ordinary user may not give files away.
    give(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
    // The group first: once the user is ordinary, it may not change its group.
    if (::setegid(OrdinaryId) != 0 || ::seteuid(OrdinaryId) != 0)
        m_ok = false;
}

OrdinaryUser::~OrdinaryUser()
{
    if (!m_wasRoot)
        return;
    // The user comes back first, because setting the group needs root again. Only the effective
    // ids were changed, so the way back is open. Going on with the wrong rights would spoil later
    // tests, hence qFatal.
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        qFatal("could not become root again after running as an ordinary user");
}

bool setLocked(const QString& path, bool locked)
{
    // A read-only descriptor is enough for the attribute calls, and O_NONBLOCK keeps the open from
    // waiting on a pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the one bit is changed; the other attributes just read are written back as they
        // were.
        flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

QByteArray answerFromChild(const std::function<QByteArray()>& work, bool asOrdinaryUser)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "-1\nno pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray answer = "-1\nthe child could not become an ordinary user";
        // Group before user, as in OrdinaryUser. Called as root, setgid and setuid change the real
        // and saved ids too, so the child cannot go back. When not asked to, or not root, it runs
        // work at once.
        if (!asOrdinaryUser || ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0))
            answer = work();
        const ssize_t written = ::write(fds[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent's writing end is closed before this: while it stayed open, read would never
    // report the end.
    QByteArray answer;
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waiting for the child. An answer larger than the pipe holds blocks
    // the child's write until it is read, so waiting first would hang both.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer;
}

QString insertSql(const TableLayout& table)
{
    QStringList names;
    QStringList params;
    for (const QString& f : table.fields) {
        names << quoteIdentifier(f);
        params << QStringLiteral("?%1").arg(params.size() + 1);
    }
    // The three texts are put in by one arg call, so a "%2" inside a name is not replaced in its
    // turn.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoteIdentifier(table.name), names.join(QStringLiteral(", ")),
             params.join(QStringLiteral(", ")));
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

quint32 testSeed()
{
    bool given = false;
    // given turns false when the variable is unset or not a number, and a fresh seed is drawn.
    quint32 seed = qEnvironmentVariable("TNV_TEST_SEED").toUInt(&given);
    if (!given)
        seed = QRandomGenerator::system()->generate();
    qInfo("random choices seeded with %u (run again with TNV_TEST_SEED=%u)", seed, seed);
    return seed;
}

} // namespace tnv::test
