// tnvdb as a user runs it: each case starts the real binary and looks at its exit
// status, its output and the files it leaves behind.
#include "Programs.h"
#include "TeamFiles.h"

#include "data/Database.h"
#include "data/TeamDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tnv;
using data::FieldValue;
using Row = QList<FieldValue>;

namespace {

// The null value with the type FieldValue already on it. A test row's value must have exactly the
// type of its column, so a bare std::nullopt would not fit a column of FieldValue.
const FieldValue Null = std::nullopt;

// Gives a value that is present, even for "", which makes an empty text and not Null. The tests
// rely on that difference, because the CSV writes the two differently: nothing for Null and a pair
// of quotes for the empty text.
FieldValue v(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// These are the shared originals, used by many tests. A test that hands a file to an import under
// a name of its own, damages it or offers it as a target works on a copy made in a temporary
// folder.
QString accessFile(const char* name)
{
    return QStringLiteral(TNV_ACCESS_TESTDATA "/") + QLatin1String(name);
}

using Run = test::ProgramRun;

// inChild runs in the new process before the program starts, so a umask, a size limit or a change
// of user set there does not touch the test itself. Left out, it is an empty function and nothing
// is run.
Run runProgram(const QString& program, const QStringList& args, const std::function<void()>& inChild = {})
{
    return test::runProgram(program, args, {{}, inChild, {}});
}

Run tnvdb(const QStringList& args, const std::function<void()>& inChild = {})
{
    return runProgram(QStringLiteral(TNVDB_PATH), args, inChild);
}

// The same command as built on a machine without libmdb.
Run tnvdbWithoutAccess(const QStringList& args)
{
    return runProgram(QStringLiteral(TNVDB_WITHOUT_ACCESS_PATH), args);
}

// Opens the file read-only, so that counting can go on while another connection holds a change it
// has not committed. The table's name is pasted into the statement, so it has to be a plain name
// written in the test. The single result row must be stepped to before it is read.
qint64 rowCount(const QString& path, const char* table)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    data::Statement count = db.prepare(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
    count.step();
    return count.integer(0);
}

// A file that cannot be opened gives the same empty array as a file of no bytes. Where the
// difference matters, a test has to ask for the file's existence as well.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A strict RFC 4180 reader: records end with CRLF, a quoted field may hold anything, an
// unquoted empty field is Null and a quoted empty one the empty text. Bytes must be UTF-8.
std::optional<QList<Row>> parseCsv(const QByteArray& bytes, QString& error)
{
    QList<Row> records;
    Row record;
    QByteArray field;
    // Set by an opening quote and kept until take() has stored the field, because an empty field
    // no longer shows whether it was quoted. Take the record a,"", ended by CRLF: the first field
    // gives "a", the second is empty but quoted and gives the empty text, and the third is empty
    // without quotes and gives Null.
    bool quoted = false;
    qsizetype i = 0;
    // Ends one field: decodes its bytes, adds the value to the record and clears the state for the
    // next one. It is called at a comma and at CRLF, the two places where a field can end. It
    // returns false with the error set, and the parser then stops.
    const auto take = [&]() -> bool {
        // U+FEFF at the start of a field is the value's own.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = utf8.decode(field);
        if (utf8.hasError()) {
            error = QStringLiteral("not UTF-8 before byte %1").arg(i);
            return false;
        }
        record << (quoted || !field.isEmpty() ? FieldValue(text) : Null);
        field.clear();
        quoted = false;
        return true;
    };
    while (i < bytes.size()) {
        // A quote opens a quoted field only as the first byte of that field. Later in an unquoted
        // field it falls through to the last error below, since RFC 4180 allows no quote there.
        if (bytes[i] == '"' && field.isEmpty() && !quoted) {
            quoted = true;
            // Starts behind the opening quote and has no end condition of its own: the loop is
            // left by the closing quote, or by the return when the bytes run out. Commas, CR and
            // LF inside it are plain content.
            for (++i;; ++i) {
                if (i >= bytes.size()) {
                    error = QStringLiteral("quote not closed");
                    return std::nullopt;
                }
                // Two quotes in a row stand for one, so the byte after a quote decides what it
                // means. In "a""b" the first inner quote is followed by another, one quote is kept
                // and both are passed over; the last quote has none behind it and closes the
                // field.
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i];
            }
            // After the closing quote a comma or a line end has to follow. A CR is let through
            // here and judged below, where it must have its LF. The end of the bytes is let
            // through too, and is reported as a last record without CRLF.
            if (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r') {
                error = QStringLiteral("text after a closing quote at byte %1").arg(i);
                return std::nullopt;
            }
            // Goes back to the top with the field still held and quoted still set. The separator
            // that comes next is what stores it, so quoted and unquoted fields end on the same
            // path.
            continue;
        }
        const char c = bytes[i];
        if (c == ',') {
            if (!take())
                return std::nullopt;
            ++i;
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            if (!take())
                return std::nullopt;
            records << record;
            record.clear();
            // A CR is looked at here only after the test for CRLF has failed, so this branch sees
            // a CR without its LF. The order of the two branches matters for that reason.
            i += 2;
        } else if (c == '\r' || c == '\n' || c == '"') {
            error = QStringLiteral("bare CR, LF or quote in an unquoted field at byte %1").arg(i);
            return std::nullopt;
        } else {
            field += c;
            ++i;
        }
    }
    // Each of the three conditions catches a different unfinished end: values already stored, as
    // after "a,"; bytes not yet stored; and a quoted empty field, which leaves no bytes behind.
    // Bytes that end with CRLF leave all three false.
    if (!record.isEmpty() || !field.isEmpty() || quoted) {
        error = QStringLiteral("last record not ended by CRLF");
        return std::nullopt;
    }
    return records;
}

// A macro and not a function, because QFAIL returns from the function it stands in; from a helper,
// the test would carry on. Missing files are a failure and not a skip, so a run without them
// cannot pass unnoticed.
#define REQUIRE_ACCESS_FILES()                                                                               \
    do {                                                                                                     \
        if (!QFile::exists(accessFile("nwind.mdb")) || !QFile::exists(accessFile("DateTestDatabase.mdb")))   \
            QFAIL("The Access test files are missing from " TNV_ACCESS_TESTDATA);                            \
    } while (false)

// Parses tnvdb's CSV into header and rows, or fails the test.
#define PARSE_CSV(bytes, header, rows)                                                                       \
    QList<Row> rows;                                                                                         \
    QStringList header;                                                                                      \
    do {                                                                                                     \
        QString parseError;                                                                                  \
        const auto parsed = parseCsv(bytes, parseError);                                                     \
        QVERIFY2(parsed, qPrintable(parseError));                                                            \
        QVERIFY(!parsed->isEmpty());                                                                         \
        for (const FieldValue& name : parsed->first())                                                       \
            header << name.value_or(QString());                                                              \
        rows = parsed->mid(1);                                                                               \
        for (const Row& r : rows)                                                                            \
            QCOMPARE(r.size(), header.size());                                                               \
    } while (false)

// Builds one statement with a mark for each field and runs it once for each row. For PHONES it
// reads INSERT INTO PHONES (NAME,NUMBER,CONTACT) VALUES (?,?,?). The values are bound and not
// pasted in, so quotes, line breaks and Null arrive as they are. A row may not be longer than the
// list of fields.
void insert(data::Database& db, const QString& table, const QStringList& fields, const QList<Row>& rows)
{
    QStringList marks;
    for (qsizetype i = 0; i < fields.size(); ++i)
        marks << QStringLiteral("?");
    data::Statement st =
        db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(table, fields.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const Row& row : rows) {
        // SQLite numbers its marks from 1 and the row counts from 0. The reset after each step is
        // needed before the statement can take new values.
        for (qsizetype i = 0; i < row.size(); ++i)
            st.bind(int(i) + 1, row[i]);
        st.step();
        st.reset();
    }
}

// Gives the bytes for one kind of damage, chosen by its name. The names are those in
// damagedFiles_data() and have to match exactly: a name that fits no case runs through to the end
// and gives back a sound file, and the test then fails because the import does not report the
// damage it expects.
QByteArray jetFileWithDamage(const QString& name)
{
    const QByteArray nwind = contents(accessFile("nwind.mdb"));
    const QByteArray dateTest = contents(accessFile("DateTestDatabase.mdb"));
    // The two formats divide a file into pages of different sizes. Every cut and every flipped
    // byte below is placed by page, so the size has to belong to the file it is used on: nwind is
    // Jet 3 and DateTestDatabase is Jet 4.
    constexpr qsizetype Jet3Page = 2048;
    constexpr qsizetype Jet4Page = 4096;
    // The seed is fixed, so each run makes the same bytes and a failure can be repeated.
    QRandomGenerator random(4180);
    const auto randomBytes = [&](qsizetype count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        return bytes;
    };
    if (name == QLatin1String("empty"))
        return {};
    if (name == QLatin1String("first page only"))
        return nwind.left(Jet3Page);
    // Cut at a page boundary, the file still looks whole until the reader misses its pages.
    if (name == QLatin1String("Jet 3 cut in half"))
        return nwind.left(nwind.size() / 2 / Jet3Page * Jet3Page);
    if (name == QLatin1String("Jet 4 cut in half"))
        return dateTest.left(dateTest.size() / 2 / Jet4Page * Jet4Page);
    // A thousand bytes more than a whole number of pages, so the length alone already shows that
    // the file was cut.
    if (name == QLatin1String("cut in mid-page"))
        return dateTest.left(dateTest.size() / 2 / Jet4Page * Jet4Page + 1000);
    if (name == QLatin1String("random bytes"))
        return randomBytes(64 * 1024);
    // One true page and 63 of noise, 64 pages or 131072 bytes in all. The format is recognised
    // from the first page, and the fault is met only when a later page is read.
    if (name == QLatin1String("random pages after a sound header"))
        return nwind.left(Jet3Page) + randomBytes(63 * Jet3Page);
    // From here on the file keeps its length and a single byte is changed. The prefix of the name
    // picks the file and the page size together, so the two cannot disagree.
    QByteArray damaged = name.startsWith(QLatin1String("Jet 3")) ? nwind : dateTest;
    const qsizetype page = name.startsWith(QLatin1String("Jet 3")) ? Jet3Page : Jet4Page;
    // Page 2 holds the definition of the catalogue table, MSysObjects.
    if (name.endsWith(QLatin1String("catalogue page type flipped")))
        damaged[2 * page] = char(damaged[2 * page] ^ 0xff);
    else if (name.endsWith(QLatin1String("catalogue field count flipped"))) // libmdb 1.0.0 faults on this
        damaged[2 * page + 55] = char(damaged[2 * page + 55] ^ 0xff);
    return damaged;
}

// Everything in a folder, hidden files too.
QStringList entries(const QString& folder)
{
    // Hidden entries have to be listed because tnvdb's unfinished files begin with a dot. System
    // adds what is neither a file nor a folder, such as pipes and broken links. The order by name
    // lets two lists be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A program stopped dead in the middle of a save that has already begun to write the file
// itself, leaving its journal behind, as one that is killed or loses power does.
bool leaveUnfinishedSave(const QString& path)
{
    // The work is done in a child process because the save has to end without any clean-up. The
    // child leaves through _exit on both of its paths and so never returns into the test. No
    // destructor runs, and the transaction is neither committed nor rolled back.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            data::Database db = data::Database::open(path);
            // A cache of one page makes the engine write changed pages before the commit.
            db.exec("PRAGMA cache_size = 1");
            db.exec("BEGIN IMMEDIATE");
            // Three thousand characters in the COMMENTS of each row make the change far larger
            // than the one page of cache, so pages have to be written out while the transaction is
            // open.
            db.exec("UPDATE FIXTURES SET TEAM = 'HALF SAVED', COMMENTS = printf('%.3000c', 'y')");
            ::_exit(0); // with the file still open: no close rolls the save back
        } catch (...) {
            ::_exit(1);
        }
    }
    // Success takes three things: the child ended by itself, it reported no error, and a journal
    // with something in it lies beside the file. Without the last, the readers would find no save
    // to undo and the test would prove nothing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           QFileInfo(path + QStringLiteral("-journal")).size() > 0;
}

// Gives path the mark tnvdb gives its unfinished files: its own inode number as an
// extended attribute. False where the file system keeps none.
bool markAsOurs(const QString& path)
{
    struct stat st
    {
    };
    const QByteArray name = QFile::encodeName(path);
    // The mark is the inode number written in decimal. It binds the mark to one file: a copy has
    // another inode, so a mark copied along with the contents no longer agrees with the file that
    // carries it.
    const QByteArray mark = QByteArray::number(quint64(::stat(name.constData(), &st) == 0 ? st.st_ino : 0));
    return ::setxattr(name.constData(), "user.tnvdb.part", mark.constData(), size_t(mark.size()), 0) == 0;
}

// Copies from's mark onto to, as cp -a does.
bool copyMark(const QString& from, const QString& to)
{
    // Room for more than the 20 digits that the largest 64-bit number takes. getxattr does not end
    // the value with a zero byte, so the length it returns is what is passed on. The test n > 0
    // comes first, since a failure gives -1, which would become a huge size.
    char mark[32];
    const ssize_t n = ::getxattr(QFile::encodeName(from).constData(), "user.tnvdb.part", mark, sizeof mark);
    return n > 0 && ::setxattr(QFile::encodeName(to).constData(), "user.tnvdb.part", mark, size_t(n), 0) == 0;
}

// A process id that no process has: one that has just ended.
pid_t endedProcess()
{
    // The wait is part of the answer: until its parent has collected it, an ended child still
    // occupies its number. Afterwards the number belongs to nobody until the system hands it out
    // again.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and a slot whose name ends in _data
// supplies the rows of the slot without that ending. The order matters here:
// exportNamesTheTablesOfAFile() reads the database that exportRoundTrip() leaves in m_dir, so it
// has to come later.
class TestTnvdb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void exportDateTestKeepsEveryValue();
    void exportNwind_data();
    void exportNwind();
    void exportLeavesOutPictures();
    void importWithoutTeamTables_data();
    void importWithoutTeamTables();
    void damagedFiles_data();
    void damagedFiles();
    void exportRoundTrip();
    void exportNamesTheTablesOfAFile();
    void createRefusesExistingFile_data();
    void createRefusesExistingFile();
    void importRefusesExistingNew();
    void sampleReadsLikeADiary();
    void check_data();
    void check();
    void summary_data();
    void summary();
    void summaryPicture();
    void exportForASpreadsheet();
    void importCsvRefuses_data();
    void importCsvRefuses();
    void importCsvRoundTrip();
    void importCsvIntoExisting();
    void backupWhileAnotherProgramWrites();
    void backupRefuses_data();
    void backupRefuses();
    void withoutAccessSupport_data();
    void withoutAccessSupport();
    void faultsNamedForWhatTheyAre_data();
    void faultsNamedForWhatTheyAre();
    void newFilesAreWholeAndPrivate_data();
    void newFilesAreWholeAndPrivate();
    void leftoversOfAStoppedRun_data();
    void leftoversOfAStoppedRun();
    void onlyOurLeftoversAreRemoved_data();
    void onlyOurLeftoversAreRemoved();
    void unfinishedSaveIsUndone_data();
    void unfinishedSaveIsUndone();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();

private:
    // Shared by all slots for files that are costly to make or wanted again, such as the sample
    // database and the large sources. It goes with the test object. A test that counts the entries
    // of a folder uses a folder of its own instead, since other tests' files would be in its way.
    QTemporaryDir m_dir;
};

void TestTnvdb::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestTnvdb::commandLine_data()
{
    // The text in "says" is looked for on standard output when the row expects status 0 and on
    // standard error otherwise, so each row also checks that the words go to the right stream.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << "tnvdb import OLD.mdb NEW.mdb";
    QTest::newRow("help names backup")
        << QStringList{QStringLiteral("--help")} << 0 << "tnvdb backup FILE COPY";
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << "tnvdb " TNV_VERSION " (tnvClock " TNV_VERSION "), with Access support";
    // Status 2 stands for a command line that cannot be understood, and status 1 for a command
    // that was understood and failed. The rows here keep the two apart.
    QTest::newRow("backup without COPY")
        << QStringList{QStringLiteral("backup"), QStringLiteral("TEAM_DB.mdb")} << 2
        << "tnvdb backup FILE COPY";
    QTest::newRow("no command") << QStringList{} << 2 << "no command";
    QTest::newRow("unknown command") << QStringList{QStringLiteral("convert")} << 2 << "unknown command";
    QTest::newRow("import without NEW") << QStringList{QStringLiteral("import"), QStringLiteral("OLD.mdb")}
                                        << 2 << "tnvdb import OLD.mdb NEW.mdb";
    QTest::newRow("export without table")
        << QStringList{QStringLiteral("export"), QStringLiteral("x.mdb")} << 2 << "TABLE";
    // One row for each command, with the name put into the row's title. The space after the
    // command in the expected text keeps a longer word from passing for it.
    for (const char* command : {"create", "check", "backup", "import", "export", "summary"})
        QTest::addRow("%s --help", command)
            << QStringList{QLatin1String(command), QStringLiteral("--help")} << 0
            << QStringLiteral("Usage: tnvdb %1 ").arg(QLatin1String(command));
    // Neither the CSV file nor the target exists. The source is the one that is named, which also
    // shows that --into= was understood as an option with its value.
    QTest::newRow("--into=") << QStringList{QStringLiteral("import"), QStringLiteral("x.csv"),
                                            QStringLiteral("--into=/nonexistent/T.mdb")}
                             << 1 << "x.csv does not exist";
    QTest::newRow("export of a missing file")
        << QStringList{QStringLiteral("export"), QStringLiteral("/nonexistent/x.mdb"),
                       QStringLiteral("PHONES")}
        << 1 << "does not exist";
    // An unknown option is named as it was written.
    QTest::newRow("create -x.mdb")
        << QStringList{QStringLiteral("create"), QStringLiteral("-x.mdb")} << 2
        << "tnvdb: create knows no option -x.mdb. To name a file that begins with a "
           "dash, write ./-x.mdb.";
    QTest::newRow("summary -cvs") << QStringList{QStringLiteral("summary"), QStringLiteral("-cvs"),
                                                 QStringLiteral("x.mdb")}
                                  << 2 << "tnvdb: summary knows no option -cvs.";
    // The option is named without the value that was joined to it: --cvs=1 is reported as --cvs.
    QTest::newRow("summary --cvs=1") << QStringList{QStringLiteral("summary"), QStringLiteral("--cvs=1"),
                                                    QStringLiteral("x.mdb")}
                                     << 2 << "tnvdb: summary knows no option --cvs.";
}

void TestTnvdb::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run run = tnvdb(args);
    QCOMPARE(run.exitCode, exitCode);
    // Picks the stream in which the row expects its words. The other stream is not examined here.
    const QString said = QString::fromUtf8(exitCode == 0 ? run.out : run.err);
    QVERIFY2(said.contains(says), qPrintable(said));
}

void TestTnvdb::exportDateTestKeepsEveryValue()
{
    REQUIRE_ACCESS_FILES();
    const Run run =
        tnvdb({QStringLiteral("export"), accessFile("DateTestDatabase.mdb"), QStringLiteral("DateTest")});
    QCOMPARE(run.exitCode, 0);
    // Declares header and rows in this function, and fails the test if the output is not strict
    // CSV or a row has a different number of values from the header.
    PARSE_CSV(run.out, header, rows);
    QCOMPARE(header,
             QStringList({"IDCol", "DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"}));
    // The dates as the file stores them, worked out from its day counts (44532, 2958101,
    // -728, -363, 2, -463126, -462760, -462395), not as libmdb 1.0.0 prints them.
    const QList<Row> expected = {
        {v("1"), v("02/12/2021"), v("02/12/2021"), v("02/12/2021"), v("Hello"), v("Hello")},
        {v("2"), v("01/01/9999"), v("01/01/9999"), v("01/01/9999"), v("Year 9999"), v("Year 1999")},
        {v("3"), v("01/01/1898"), v("01/01/1899"), v("01/01/1900"), v("Pre-1900 years"), v("Pre-1900 years")},
        {v("4"), v("01/01/0632"), v("01/01/0633"), v("01/01/0634"), v("Pre-1000 years"), v("Pre-1000 years")},
        {v("5"), v("02/12/2021"), v("02/12/2021"), v("02/12/2021"), v("Escaped new line \\r\\n in field"),
         v("Escaped new line \\r\\n in field")},
        {v("6"), v("02/12/2021"), v("02/12/2021"), v("02/12/2021"), v("New line\r\nin field"),
         v("No new line")},
    };
    // Day 0 of the stored counts is 30/12/1899. So 2 gives 01/01/1900, -363 gives 01/01/1899 and
    // -728, 365 days earlier, gives 01/01/1898. Row 5 holds a backslash and letters typed as text,
    // which must stay as they are, while row 6 holds a true CR and LF inside one value.
    QCOMPARE(rows, expected);
}

void TestTnvdb::exportNwind_data()
{
    // Each row asks for one table and checks two things: the number of its rows, and one field of
    // the row whose key field has the given value. Several rows use the same table because each
    // looks at a different difficulty in the values.
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<FieldValue>("value");

    // Row counts as mdb-count gives them, values as mdb-export shows them (dates, money
    // and Yes/No in this program's own text).
    QTest::newRow("Customers: accents") << "Customers" << 91 << "CustomerID"
                                        << "ANATR"
                                        << "Address" << v("Avda. de la Constitución 2222");
    // The same customer as in the row above, with a field that was never filled in. It has to come
    // out as Null and not as an empty text.
    QTest::newRow("Customers: Null") << "Customers" << 91 << "CustomerID"
                                     << "ANATR"
                                     << "Region" << Null;
    QTest::newRow("Customers: å") << "Customers" << 91 << "CustomerID"
                                  << "BERGS"
                                  << "City" << v("Luleå");
    QTest::newRow("Customers: ä, two spaces") << "Customers" << 91 << "CustomerID"
                                              << "BERGS"
                                              << "Address" << v("Berguvsvägen  8");
    QTest::newRow("Suppliers: ß") << "Suppliers" << 29 << "SupplierID"
                                  << "11"
                                  << "CompanyName" << v("Heli Süßwaren GmbH & Co. KG");
    // The space at the end belongs to the stored value, so nothing on the way may trim it.
    QTest::newRow("Suppliers: trailing space") << "Suppliers" << 29 << "SupplierID"
                                               << "9"
                                               << "Country" << v("Sweden ");
    QTest::newRow("Orders: è") << "Orders" << 830 << "OrderID"
                               << "10332"
                               << "ShipName" << v("Mère Paillarde");
    QTest::newRow("Orders: date") << "Orders" << 830 << "OrderID"
                                  << "10330"
                                  << "OrderDate" << v("16/11/1994");
    QTest::newRow("Orders: money") << "Orders" << 830 << "OrderID"
                                   << "10330"
                                   << "Freight" << v("12.75");
    QTest::newRow("Products: á") << "Products" << 77 << "ProductID"
                                 << "24"
                                 << "ProductName" << v("Guaraná Fantástica");
    // The stored Yes and No become the words True and False, and the two rows for Products check
    // one of each.
    QTest::newRow("Products: Yes") << "Products" << 77 << "ProductID"
                                   << "24"
                                   << "Discontinued" << v("True");
    QTest::newRow("Products: No") << "Products" << 77 << "ProductID"
                                  << "22"
                                  << "Discontinued" << v("False");
    // The table's name has a space in it and reaches the program as one argument. There are 2155
    // lines of detail for 830 orders, so an order number is not unique; the search takes the first
    // match, and the expected 12 depends on the rows keeping the order they have in the file.
    QTest::newRow("Order Details: single") << "Order Details" << 2155 << "OrderID"
                                           << "10248"
                                           << "Quantity" << v("12");
    // Here the table's own name goes beyond ASCII, so it must survive the command line as well as
    // the file's catalogue.
    QTest::newRow("Umsätze: name and í")
        << "Umsätze" << 830 << "OrderID"
        << "10330"
        << "ShipAddress" << v("Carrera 52 con Ave. Bolívar #65-98 Llano Largo");
    QTest::newRow("Shippers") << "Shippers" << 3 << "ShipperID"
                              << "1"
                              << "CompanyName" << v("Speedy Express");
    QTest::newRow("Categories: memo") << "Categories" << 8 << "CategoryID"
                                      << "1"
                                      << "Description" << v("Soft drinks, coffees, teas, beers, and ales");
    // The value holds a CR and LF. The row count of 9 proves as well that the line break did not
    // split the record in two.
    QTest::newRow("Employees: line break") << "Employees" << 9 << "EmployeeID"
                                           << "1"
                                           << "Address" << v("507 - 20th Ave. E.\r\nApt. 2A");
    QTest::newRow("Employees: date") << "Employees" << 9 << "EmployeeID"
                                     << "1"
                                     << "BirthDate" << v("08/12/1948");
}

void TestTnvdb::exportNwind()
{
    REQUIRE_ACCESS_FILES();
    QFETCH(QString, table);
    QFETCH(int, rowCount);
    QFETCH(QString, keyField);
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(FieldValue, value);

    const Run run = tnvdb({QStringLiteral("export"), accessFile("nwind.mdb"), table});
    QCOMPARE(run.exitCode, 0);
    PARSE_CSV(run.out, header, rows);
    QCOMPARE(rows.size(), rowCount);
    // The place of each field is taken from the header and not assumed. indexOf gives -1 for a
    // name that is not there, and the two checks that follow stop the test before such a number is
    // used as an index.
    const qsizetype keyColumn = header.indexOf(keyField);
    const qsizetype column = header.indexOf(field);
    QVERIFY(keyColumn >= 0);
    QVERIFY(column >= 0);
    const auto row =
        std::find_if(rows.cbegin(), rows.cend(), [&](const Row& r) { return r[keyColumn] == key; });
    // The search ends at cend() if no key matches, and that must not be read from. A key that is
    // Null never equals the text looked for.
    QVERIFY(row != rows.cend());
    QCOMPARE((*row)[column], value);
}

void TestTnvdb::exportLeavesOutPictures()
{
    REQUIRE_ACCESS_FILES();
    // The name is given in small letters although the file has "Categories", so tables are found
    // without regard to case. The note on standard error below uses the name as the file spells
    // it.
    const Run run = tnvdb({QStringLiteral("export"), accessFile("nwind.mdb"), QStringLiteral("categories")});
    QCOMPARE(run.exitCode, 0);
    PARSE_CSV(run.out, header, rows);
    QCOMPARE(header, QStringList({"CategoryID", "CategoryName", "Description", "Picture"}));
    QCOMPARE(rows.size(), 8);
    // The column of pictures stays in the header so that the fields keep their number and order,
    // but its values are Null. The category's name is checked beside it, to show that the rest of
    // the row was read.
    for (const Row& row : rows) {
        QVERIFY(row[1]);
        QCOMPARE(row[3], Null);
    }
    // What was left out is told on standard error. The export still ends with status 0, and the
    // CSV on standard output stays free of remarks.
    QVERIFY2(run.errText().contains(QStringLiteral("Categories, field Picture")), run.err.constData());
}

void TestTnvdb::importWithoutTeamTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("tables");

    QTest::newRow("Jet 4") << "DateTestDatabase.mdb" << QStringList{QStringLiteral("DateTest")};
    // The order of the names counts: they are joined with commas and looked for as one piece of
    // text in the message.
    QTest::newRow("Jet 3") << "nwind.mdb"
                           << QStringList({"Order Details", "Orders", "Products", "Shippers", "Categories",
                                           "Customers", "Employees", "Suppliers", "Umsätze"});
}

void TestTnvdb::importWithoutTeamTables()
{
    REQUIRE_ACCESS_FILES();
    QFETCH(QString, file);
    QFETCH(QStringList, tables);

    QTemporaryDir dir;
    // The import works on a copy, whose bytes are compared before and after. That shows the old
    // file is read and not changed, without putting the shared test file at risk.
    const QString old =
        tnv::test::writeFile(dir.path(), file, contents(accessFile(file.toUtf8().constData())));
    const QByteArray before = contents(old);
    const QString target = dir.filePath(QStringLiteral("NEW.mdb"));

    const Run run = tnvdb({QStringLiteral("import"), old, target});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errText().contains(QStringLiteral("neither a FIXTURES nor a PHONES table")),
             run.err.constData());
    QVERIFY2(run.errText().contains(QStringLiteral("Its tables are: ") + tables.join(QStringLiteral(", "))),
             run.err.constData());
    QVERIFY(!QFile::exists(target));
    // Hidden files are listed too, so an unfinished file or a journal left after the refusal would
    // show here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    QCOMPARE(contents(old), before);
}

void TestTnvdb::damagedFiles_data()
{
    // Each row is used for an import and for an export. The table has to be one that the undamaged
    // file holds, so that the damage and not the name is what the export complains about.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("says");

    QTest::newRow("empty") << "empty"
                           << "Orders"
                           << "is empty";
    QTest::newRow("first page only") << "first page only"
                                     << "Orders"
                                     << "too short";
    QTest::newRow("Jet 3 cut in half") << "Jet 3 cut in half"
                                       << "Orders"
                                       << "is damaged";
    QTest::newRow("Jet 4 cut in half") << "Jet 4 cut in half"
                                       << "DateTest"
                                       << "is damaged";
    // Differs from the two rows above in where the cut lies. Inside a page, the length gives the
    // fault away; on a page boundary, it comes out only when a missing page is wanted.
    QTest::newRow("cut in mid-page") << "cut in mid-page"
                                     << "DateTest"
                                     << "cut short";
    QTest::newRow("random bytes") << "random bytes"
                                  << "Orders"
                                  << "is not an Access database file";
    QTest::newRow("random pages after a sound header") << "random pages after a sound header"
                                                       << "Orders"
                                                       << "is damaged";
    QTest::newRow("Jet 3 catalogue page type flipped") << "Jet 3 catalogue page type flipped"
                                                       << "Orders"
                                                       << "catalogue of tables cannot be read";
    QTest::newRow("Jet 4 catalogue page type flipped") << "Jet 4 catalogue page type flipped"
                                                       << "DateTest"
                                                       << "catalogue of tables cannot be read";
    // The expected word is short on purpose, since the fault may be met at more than one point of
    // the reading. What counts is that the program reports it with status 1 and does not crash.
    QTest::newRow("Jet 4 catalogue field count flipped") << "Jet 4 catalogue field count flipped"
                                                         << "DateTest"
                                                         << "damaged";
}

void TestTnvdb::damagedFiles()
{
    REQUIRE_ACCESS_FILES();
    QFETCH(QString, damage);
    QFETCH(QString, table);
    QFETCH(QString, says);

    QTemporaryDir dir;
    const QString old =
        tnv::test::writeFile(dir.path(), QStringLiteral("OLD.mdb"), jetFileWithDamage(damage));
    const QString target = dir.filePath(QStringLiteral("NEW.mdb"));

    const Run imported = tnvdb({QStringLiteral("import"), old, target});
    QCOMPARE(imported.exitCode, 1);
    // The message has to name the file as it was given on the command line, followed by what is
    // wrong with it.
    QVERIFY2(imported.errText().contains(old + QLatin1Char(' ')), imported.err.constData());
    QVERIFY2(imported.errText().contains(says), imported.err.constData());
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("OLD.mdb")});

    const Run exported = tnvdb({QStringLiteral("export"), old, table});
    QCOMPARE(exported.exitCode, 1);
    QVERIFY2(exported.errText().contains(says), exported.err.constData());
    // Even with damage deep in the file, nothing goes to standard output, so a redirected export
    // does not leave half a table that looks complete.
    QCOMPARE(exported.out, QByteArray());
}

void TestTnvdb::exportRoundTrip()
{
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), path}).exitCode, 0);
    // The values are the ones a CSV most easily spoils: separators and quotes alone in a field, CR
    // without LF and LF without CR, characters outside the basic plane, and Null beside the empty
    // text. One row is Null throughout and must come back as a row of seven Nulls, not as a
    // missing line.
    const QList<Row> fixtures = {
        {v("13/08/2025"), v("ASHBY ROVERS"), v("H"), v("2"), v("1"), v("Okafor 23\r\nBrennan 67 (pen)"),
         v("Ref said \"handball\", nobody else did, again.")},
        {Null, v("ST ALDRIC'S"), v(""), Null, Null, v("line feed\nonly"), v("carriage return\ronly")},
        {v(""), v(","), v("\""), v("\r\n"), v(" "), v("trailing comma,"), v("ends in a quote\"")},
        {Null, Null, Null, Null, Null, Null, Null},
        {v("26/12/2025"), v("THORNBURY COLTS ÆØÅ"), v("A"), v("3"), v("1"), v("Nwosu 15 ⚽\n🌟"),
         v("\"\"\n\n,,\r\r")},
    };
    // Two of these begin with U+FEFF, which many readers take for a byte order mark and drop. One
    // value consists of nothing else and would then turn into an empty text.
    const QList<Row> phones = {
        {v("Away travel"), v("07700 900 146"), v("Graham, coach bookings by Thursday")},
        {v("Taxi"), Null, v("")},
        {FieldValue(QChar(0xfeff) + QStringLiteral("Zero-width no-break space first")),
         FieldValue(QString(QChar(0xfeff))), v("Okafor; Brennan")},
    };
    {
        // The block closes the database before tnvdb opens it, so the program reads what is saved
        // in the file and no lock of the test's own stands in the way.
        data::Database db = data::Database::open(path);
        insert(db, QStringLiteral("FIXTURES"), data::fixturesLayout().fields, fixtures);
        insert(db, QStringLiteral("PHONES"), data::phonesLayout().fields, phones);
    }

    // The table names are given in letter cases that differ from the file's, "fixtures" and
    // "Phones". The header must still show the fields exactly as the layout lists them.
    for (const auto& [name, layout, stored] :
         {std::tuple{QStringLiteral("fixtures"), data::fixturesLayout(), fixtures},
          std::tuple{QStringLiteral("Phones"), data::phonesLayout(), phones}}) {
        const Run run = tnvdb({QStringLiteral("export"), path, name});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.endsWith("\r\n"));
        PARSE_CSV(run.out, header, rows);
        QCOMPARE(header, layout.fields);
        QCOMPARE(rows, stored);
    }
}

void TestTnvdb::exportNamesTheTablesOfAFile()
{
    // Uses the file that exportRoundTrip() left in the shared folder, so run by itself this slot
    // would meet a different error, that the file does not exist.
    const Run team = tnvdb({QStringLiteral("export"), m_dir.filePath(QStringLiteral("roundtrip.mdb")),
                            QStringLiteral("PLAYERS")});
    QCOMPARE(team.exitCode, 1);
    QVERIFY2(team.errText().contains(QStringLiteral("Its tables are: FIXTURES, PHONES")),
             team.err.constData());
    QCOMPARE(team.out, QByteArray());

    const Run access =
        tnvdb({QStringLiteral("export"), accessFile("DateTestDatabase.mdb"), QStringLiteral("FIXTURES")});
    QCOMPARE(access.exitCode, 1);
    QVERIFY2(access.errText().contains(QStringLiteral("Its tables are: DateTest")), access.err.constData());
    QCOMPARE(access.out, QByteArray());
}

void TestTnvdb::createRefusesExistingFile_data()
{
    // Two questions crossed into four rows: whether the new file was to be empty or the sample,
    // and whether what stands in the way is a team database or some other file. The refusal must
    // not depend on either.
    QTest::addColumn<bool>("sample");
    QTest::addColumn<bool>("teamDatabase");

    QTest::newRow("empty over a team database") << false << true;
    QTest::newRow("sample over a team database") << true << true;
    QTest::newRow("empty over another file") << false << false;
    QTest::newRow("sample over another file") << true << false;
}

void TestTnvdb::createRefusesExistingFile()
{
    QFETCH(bool, sample);
    QFETCH(bool, teamDatabase);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    if (teamDatabase)
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode, 0);
    else
        tnv::test::writeFile(dir.path(), QStringLiteral("TEAM_DB.mdb"), "a supporter's own notes\n");
    // Read after the file was made and before the refused command. The comparison at the end
    // covers the whole contents, so even a change that left the database usable would be noticed.
    const QByteArray before = contents(path);

    const Run run = tnvdb(sample ? QStringList{QStringLiteral("create"), QStringLiteral("--sample"), path}
                                 : QStringList{QStringLiteral("create"), path});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errText().contains(QStringLiteral("already exists")), run.err.constData());
    QCOMPARE(contents(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("TEAM_DB.mdb")});
}

void TestTnvdb::importRefusesExistingNew()
{
    REQUIRE_ACCESS_FILES();
    QTemporaryDir dir;
    const QString target = tnv::test::writeFile(dir.path(), QStringLiteral("NEW.mdb"), "keep me");
    const Run run = tnvdb({QStringLiteral("import"), accessFile("nwind.mdb"), target});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errText().contains(QStringLiteral("already exists")), run.err.constData());
    QCOMPARE(contents(target), QByteArray("keep me"));
}

void TestTnvdb::sampleReadsLikeADiary()
{
    const QString path = m_dir.filePath(QStringLiteral("sample.mdb"));
    const Run made = tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path});
    QCOMPARE(made.exitCode, 0);
    // checkTeamDatabase gives a list of what is wrong, so an empty list means that the file is a
    // usable team database.
    QVERIFY(data::checkTeamDatabase(path).isEmpty());

    const Run fixtures = tnvdb({QStringLiteral("export"), path, QStringLiteral("FIXTURES")});
    QCOMPARE(fixtures.exitCode, 0);
    PARSE_CSV(fixtures.out, header, rows);
    QCOMPARE(header, data::fixturesLayout().fields);
    QVERIFY(rows.size() >= 20);
    // This tests the form alone, two digits, two digits and four. A date such as 99/99/2025 would
    // pass it.
    const QRegularExpression date(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"));
    int noDate = 0, noTeam = 0, notPlayed = 0, multiLineScorers = 0, longComments = 0;
    for (const Row& r : rows) {
        if (r[0])
            QVERIFY2(date.match(*r[0]).hasMatch(), qPrintable(*r[0]));
        if (r[2])
            QVERIFY2(*r[2] == QLatin1String("H") || *r[2] == QLatin1String("A"), qPrintable(*r[2]));
        // A bool adds 0 or 1, so each of these lines counts the rows for which its condition
        // holds. An empty optional is false, and the tests of r[5] and r[6] come before the values
        // are used.
        noDate += !r[0];
        noTeam += !r[1];
        // A fixture still to come: it has a date and an opponent, and both scores are Null. Rows
        // without a date or a team are left to the two counts above.
        notPlayed += r[0] && r[1] && !r[3] && !r[4];
        multiLineScorers += r[5] && r[5]->contains(QLatin1Char('\n'));
        // Looks for a comment that is longer than the short text limit and also has a line break,
        // so the sample shows a value that a short text field could not hold.
        longComments += r[6] && r[6]->size() > data::ShortTextLimit && r[6]->contains(QLatin1Char('\n'));
    }
    // These are least numbers and not exact ones, so the sample may gain fixtures without a change
    // here. Each asks that one kind of unfinished or unusual entry, as found in a real diary, is
    // present.
    QVERIFY(noDate >= 1);
    QVERIFY(noTeam >= 1);
    QVERIFY(notPlayed >= 3);
    QVERIFY(multiLineScorers >= 5);
    QVERIFY(longComments >= 1);

    const Run phones = tnvdb({QStringLiteral("export"), path, QStringLiteral("PHONES")});
    QCOMPARE(phones.exitCode, 0);
    // The names differ from header and rows above because PARSE_CSV declares its variables in the
    // function that uses it.
    PARSE_CSV(phones.out, phoneHeader, phoneRows);
    QVERIFY(phoneRows.size() >= 3);
    for (const Row& r : phoneRows)
        QVERIFY(r[0] && r[1]);
}

void TestTnvdb::check_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("empty team database")
        << "empty" << 0 << "usable team database (FIXTURES 0 rows, PHONES 0 rows)";
    QTest::newRow("sample") << "sample" << 0 << "usable team database";
    // For an old Access file the answer has to be more than a refusal: the message names the
    // command that converts it.
    QTest::newRow("Access file") << "access" << 1 << "tnvdb import";
    QTest::newRow("missing") << "missing" << 1 << "does not exist";
    QTest::newRow("random bytes") << "random" << 1 << "not a usable team database";
    QTest::newRow("no PHONES table") << "noPhones" << 1 << "PHONES";
    QTest::newRow("FIXTURES without COMMENTS") << "noComments" << 1 << "COMMENTS";
    QTest::newRow("damaged pages") << "damaged" << 1 << "not a usable team database";
}

void TestTnvdb::check()
{
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    QTemporaryDir dir;
    // For the "missing" row no branch below makes a file, so this path stays without one.
    QString path = dir.filePath(file + QStringLiteral(".mdb"));
    if (file == QLatin1String("empty") || file == QLatin1String("sample")) {
        QStringList args{QStringLiteral("create"), path};
        // Index 1 puts the option between the command and the path: create --sample PATH.
        if (file == QLatin1String("sample"))
            args.insert(1, QStringLiteral("--sample"));
        QCOMPARE(tnvdb(args).exitCode, 0);
    } else if (file == QLatin1String("access")) {
        path = accessFile("DateTestDatabase.mdb");
    } else if (file == QLatin1String("random")) {
        QByteArray bytes(8192, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char& b : bytes)
            b = char(random.bounded(256));
        tnv::test::writeFile(dir.path(), QStringLiteral("random.mdb"), bytes);
    } else if (file == QLatin1String("noPhones") || file == QLatin1String("noComments")) {
        data::Database db = data::Database::create(path);
        // FOR is quoted because it is a word of the SQL language. The first file lacks a whole
        // table. The second has both tables, in other letter cases, and lacks the field COMMENTS;
        // the letter case must not hide which field is missing.
        db.exec(file == QLatin1String("noPhones")
                    ? "CREATE TABLE FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS)"
                    : "CREATE TABLE fixtures (Date, Team, Venue, \"For\", Against, Scorer);"
                      "CREATE TABLE phones (name, number, contact)");
    } else if (file == QLatin1String("damaged")) {
        const QString made = dir.filePath(QStringLiteral("made.mdb"));
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), made}).exitCode, 0);
        QByteArray bytes = contents(made);
        // Makes sure that there are pages behind the first 4096 bytes. Without them the loop below
        // would change nothing, and the file would pass the check.
        QVERIFY(bytes.size() > 4096);
        // Keep SQLite's header so that the damage lies in the tables' own pages.
        for (qsizetype i = 4096; i < bytes.size(); i += 7)
            bytes[i] = char(0xa5);
        tnv::test::writeFile(dir.path(), QStringLiteral("damaged.mdb"), bytes);
    }

    const Run run = tnvdb({QStringLiteral("check"), path});
    QCOMPARE(run.exitCode, exitCode);
    const QString said = QString::fromUtf8(exitCode == 0 ? run.out : run.err);
    QVERIFY2(said.contains(says), qPrintable(said));
}

void TestTnvdb::summary_data()
{
    QTest::addColumn<QStringList>("args"); // FILE stands for the sample database
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString file = QStringLiteral("FILE");
    // The figures hang together and can be checked by hand. At home 8 wins and 3 draws give 8 * 3
    // + 3 = 27 points, and 28 goals against 13 give +15. The 24 matches counted and the 14 that
    // were not make up the sample's 38 fixtures, so a change to the sample data changes this text.
    QTest::newRow("the sample season")
        << QStringList{"summary", file} << 0
        << "Season 2025/26\n"
           "            P   W   D   L    F    A    GD  Pts\n"
           "  Home     12   8   3   1   28   13   +15   27\n"
           "  Away     12   5   4   3   19   15    +4   19\n"
           "  Total    24  13   7   4   47   28   +19   46\n"
           "  Biggest win:          5-1 away to THORNBURY COLTS on 27/09/2025\n"
           "  Heaviest defeat:      1-3 away to DUNMORE CELTIC on 30/08/2025\n"
           "  Longest unbeaten run: 6 matches (4 won, 2 drawn), 06/12/2025 to 17/01/2026\n"
           "  Top scorers:          Okafor 13, Brennan 11, Nwosu 6, Priestley 6, Duffy 5, McAllister 5\n"
           "  Own goals for us:     1\n"
           "\n"
           "14 fixtures not counted: 13 without a score, 1 without a date.\n"
           "Run with --explain to list them.\n"
        << "";
    QTest::newRow("explain") << QStringList{"summary", "--explain", file} << 0
                             << "  25/10/2025  (no opponent)         without a score\n"
                             << "";
    QTest::newRow("explain lists the undated last")
        << QStringList{"summary", file, "--explain"} << 0
        << "  06/04/2026  COTTON VALE           without a score\n  (no date)   MILLBROOK TOWN        without "
           "a date\n"
        << "";
    // The season is asked for with both years in full and shown in the short form, so the two
    // spellings mean the same season.
    QTest::newRow("one season") << QStringList{"summary", file, "--season", "2025/2026"} << 0
                                << "Season 2025/26\n"
                                << "";
    // A season without matches is an answer and not an error: the command says so and ends with
    // status 0.
    QTest::newRow("a season with nothing") << QStringList{"summary", file, "--season", "2024/25"} << 0
                                           << "No fixture with a date and a score to count.\n"
                                           << "";
    // In the CSV the difference is a plain 15, not the +15 of the table, so that a program can
    // read it as a number. The remark about fixtures not counted goes to standard error, where it
    // cannot mix with the records.
    QTest::newRow("csv") << QStringList{"summary", "--csv", file} << 0
                         << "SEASON,VENUE,PLAYED,WON,DRAWN,LOST,FOR,AGAINST,DIFFERENCE,POINTS\r\n"
                            "2025/26,Home,12,8,3,1,28,13,15,27\r\n"
                            "2025/26,Away,12,5,4,3,19,15,4,19\r\n"
                            "2025/26,Total,24,13,7,4,47,28,19,46\r\n"
                         << "tnvdb: note: 14 fixtures not counted: 13 without a score, 1 without a date.\n";
    // The second year has to follow the first, so 2025/27 is refused as a mistake on the command
    // line.
    QTest::newRow("not a season") << QStringList{"summary", file, "--season", "2025/27"} << 2 << ""
                                  << "'2025/27' is not a season";
    QTest::newRow("unknown option") << QStringList{"summary", file, "--html"} << 2 << ""
                                    << "summary knows no option --html";
    QTest::newRow("no file") << QStringList{"summary"} << 2 << ""
                             << "tnvdb summary FILE";
    QTest::newRow("missing file") << QStringList{"summary", "/nonexistent/TEAM_DB.mdb"} << 1 << ""
                                  << "/nonexistent/TEAM_DB.mdb does not exist.";
    // The message has the file's path in its middle, and the path differs from run to run. This
    // row checks the words before it and the next one the words after it.
    QTest::newRow("FIXTURES without SCORER") << QStringList{"summary", "NOSCORER"} << 1 << ""
                                             << "The fixtures table of";
    QTest::newRow("FIXTURES without SCORER names it") << QStringList{"summary", "NOSCORER"} << 1 << ""
                                                      << "has no SCORER field.";
    QTest::newRow("an Access file") << QStringList{"summary", accessFile("DateTestDatabase.mdb")} << 1 << ""
                                    << "Convert it with: tnvdb import";
    QTest::newRow("help names the rules")
        << QStringList{"summary", "--help"} << 0 << "00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999"
        << "";
    QTest::newRow("help names the scorer rule") << QStringList{"summary", "--help"} << 0 << "\"Smith (2)\""
                                                << "";
    // Options as --option=value too, and each command's own help.
    QTest::newRow("one season, --season=")
        << QStringList{"summary", file, "--season=2025/26"} << 0 << "Season 2025/26\n"
        << "";
    QTest::newRow("summary --help")
        << QStringList{"summary", "--help"} << 0
        << "Usage: tnvdb summary FILE\n   or: tnvdb summary FILE --against OPPONENT"
        << "";
    QTest::newRow("summary FILE -h names its options")
        << QStringList{"summary", file, "-h"} << 0 << "  --season 2025/26             that season only\n"
        << "";
    QTest::newRow("help summary") << QStringList{"help", "summary"} << 0 << "\"Smith (2)\""
                                  << "";
    // The two seasons are written in the two forms an option can have, which shows that both forms
    // are counted together.
    QTest::newRow("a season given twice")
        << QStringList{"summary", file, "--season", "2025/26", "--season=2024/25"} << 2 << ""
        << "--season is given twice";
    QTest::newRow("--season without its value") << QStringList{"summary", file, "--season"} << 2 << ""
                                                << "--season takes a value: --season 2025/26.";
}

void TestTnvdb::summary()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Made by the first row that runs and used again by the others. That is sound because each row
    // compares the file's bytes before and after its command.
    const QString sample = m_dir.filePath(QStringLiteral("summary.mdb"));
    if (!QFile::exists(sample))
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), sample}).exitCode, 0);
    const QByteArray before = contents(sample);
    // The anchors make the replacement apply to an argument that is the word FILE and nothing
    // more, so a path that happens to contain the word is left alone.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), sample);
    const QString noScorer = m_dir.filePath(QStringLiteral("noscorer.mdb"));
    if (args.contains(QStringLiteral("NOSCORER")) && !QFile::exists(noScorer)) {
        data::Database db = data::Database::create(noScorer);
        // Has both tables, and every field of FIXTURES except SCORER, so the missing field is the
        // only thing to complain about.
        db.exec("CREATE TABLE fixtures (Date, Team, Venue, \"For\", Against, Comments);"
                "CREATE TABLE phones (name, number, contact)");
    }
    args.replaceInStrings(QRegularExpression(QStringLiteral("^NOSCORER$")), noScorer);

    const Run run = tnvdb(args);
    QCOMPARE(run.exitCode, exitCode);
    // An empty expected text is contained in any output, so the rows that expect a failure say
    // nothing here about standard output. The silence of standard error is tested on its own two
    // lines further down.
    QVERIFY2(QString::fromUtf8(run.out).contains(out), run.out.constData());
    QVERIFY2(run.errText().contains(err), run.err.constData());
    if (exitCode == 0 && err.isEmpty())
        QCOMPARE(run.err, QByteArray());
    QCOMPARE(contents(sample), before); // read only
}

void TestTnvdb::summaryPicture()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode, 0);
    const QString svg = dir.filePath(QStringLiteral("season.svg"));
    const Run run = tnvdb({QStringLiteral("summary"), path, QStringLiteral("--svg"), svg});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Drew the season's picture into"), run.out.constData());

    // One bar group per counted match, each with its opponent's name; the file is XML.
    QXmlStreamReader xml(contents(svg));
    int matches = 0;
    QStringList opponents;
    // atEnd() is also true after an error, so the loop ends on a broken file as well. The check of
    // hasError() after it is what tells the two apart.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto cls = xml.attributes().value(QLatin1String("class"));
        // The space after "match" is part of the test: the class holds a further word after it,
        // and a group with a class such as "matches" is not counted.
        if (xml.name() == QLatin1String("g") && cls.startsWith(QLatin1String("match ")))
            ++matches;
        // Reading the element's text moves the reader on to its end tag, so each name is taken
        // once.
        if (xml.name() == QLatin1String("text") && cls == QLatin1String("opponent"))
            opponents << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The same 24 as the matches played in the sample's summary: fixtures without a score or a
    // date get no bar. The first and the last name then check that the drawing runs in the order
    // of the season.
    QCOMPARE(matches, 24);
    QCOMPARE(opponents.first(), QStringLiteral("HARWOOD UNITED"));
    QCOMPARE(opponents.last(), QStringLiteral("COTTON VALE"));

    // Never over an existing file.
    const QByteArray drawn = contents(svg);
    const Run again = tnvdb({QStringLiteral("summary"), path, QStringLiteral("--svg"), svg});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.errText().contains(QStringLiteral("already exists")), again.err.constData());
    QCOMPARE(contents(svg), drawn);

    // Two seasons: the picture is of the one named.
    {
        // The block closes the database before the next command reads it. The year 99 is read as
        // 1999, and with a season that starts in July, 14 May 1999 belongs to 1998/99. The file
        // now has a second season far from the first.
        data::Database db = data::Database::open(path);
        insert(db, QStringLiteral("FIXTURES"), {"DATE", "TEAM", "VENUE", "FOR", "AGAINST"},
               {{v("14/05/99"), v("OLD BOYS"), v("H"), v("1"), v("0")}});
    }
    const QString other = dir.filePath(QStringLiteral("1998.svg"));
    const Run choose = tnvdb({QStringLiteral("summary"), path, QStringLiteral("--svg"), other});
    // Status 2, because the command line leaves open which season to draw. The message lists both,
    // and no file is made.
    QCOMPARE(choose.exitCode, 2);
    QVERIFY2(choose.errText().contains(QStringLiteral("the seasons 1998/99, 2025/26; choose")),
             choose.err.constData());
    QVERIFY(!QFile::exists(other));
    const Run chosen = tnvdb({QStringLiteral("summary"), path, QStringLiteral("--season"),
                              QStringLiteral("1998/99"), QStringLiteral("--svg"), other});
    QCOMPARE(chosen.exitCode, 0);
    QVERIFY(contents(other).contains("OLD BOYS"));
    // The picture holds the one match of the season that was named, and the opponents of the other
    // season do not appear in it.
    QVERIFY(!contents(other).contains("HARWOOD"));
}

void TestTnvdb::exportForASpreadsheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), path}).exitCode, 0);
    {
        data::Database db = data::Database::open(path);
        // The first two rows begin with the characters that a spreadsheet takes for the start of a
        // formula, =, +, -, @, and with a tab and a CR. The last two must stay unchanged in both
        // kinds of export: digits, an equals sign in the middle, a value that already begins with
        // a single quote, an empty text and a Null.
        insert(db, QStringLiteral("PHONES"), data::phonesLayout().fields,
               {{v("=HYPERLINK(\"http://x\",\"Taxi\")"), v("+44 1632 960418"), v("-ish, after six")},
                {v("@SUM(1)"), v("\t01632"), v("\rlate")},
                {v("Club"), v("01632 960 418"), Null},
                {v("a=b"), v("'+44"), v("")}});
    }
    const Run plain = tnvdb({QStringLiteral("export"), path, QStringLiteral("PHONES")});
    QCOMPARE(plain.exitCode, 0);
    // The plain export changes no value. Quotes are written where a field holds a comma, a quote
    // or a CR, and around the empty text; the tab needs none. CONTACT is Null for Club, so its
    // line ends right after the comma.
    QCOMPARE(
        plain.out,
        QByteArray("NAME,NUMBER,CONTACT\r\n"
                   "\"=HYPERLINK(\"\"http://x\"\",\"\"Taxi\"\")\",+44 1632 960418,\"-ish, after six\"\r\n"
                   "@SUM(1),\t01632,\"\rlate\"\r\n"
                   "Club,01632 960 418,\r\n"
                   "a=b,'+44,\"\"\r\n"));
    // The option may stand before or after the file and the table, and the two forms must give the
    // same bytes.
    for (const QStringList& args : {QStringList{"export", "--spreadsheet", path, "PHONES"},
                                    QStringList{"export", path, "PHONES", "--spreadsheet"}}) {
        const Run sheet = tnvdb(args);
        QCOMPARE(sheet.exitCode, 0);
        // Differs from the plain export in two ways: a byte order mark at the start, and a single
        // quote before each value that begins like a formula. The single quote is part of the
        // value and so stands inside the double quotes, as in "'-ish, after six".
        QCOMPARE(
            sheet.out,
            QByteArray(
                "\xEF\xBB\xBF"
                "NAME,NUMBER,CONTACT\r\n"
                "\"'=HYPERLINK(\"\"http://x\"\",\"\"Taxi\"\")\",'+44 1632 960418,\"'-ish, after six\"\r\n"
                "'@SUM(1),'\t01632,\"'\rlate\"\r\n"
                "Club,01632 960 418,\r\n"
                "a=b,'+44,\"\"\r\n"));
    }
    const Run help = tnvdb({QStringLiteral("export"), QStringLiteral("--help")});
    QVERIFY(help.out.contains("export --spreadsheet is for"));
    QVERIFY(help.out.contains("+44 1632 960418"));
}

void TestTnvdb::importCsvRefuses_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("says");

    QTest::newRow("a value too long")
        << (QByteArray("TEAM,DATE\r\nASHBY,13/08/2025\r\n") + QByteArray(256, 'X') + ",20/08/2025\r\n")
        << "Row 2 (line 3), field TEAM: 256 characters";
    QTest::newRow("an unknown field")
        << QByteArray("DATE,OPPONENT\r\n13/08/2025,ASHBY\r\n") << "'OPPONENT', is not a field of FIXTURES";
    // A row with more values than the header has no field to put the last one in. It is refused,
    // and the surplus is not dropped in silence.
    QTest::newRow("a row too long") << QByteArray("NAME,NUMBER\r\nTaxi,1\r\nClub,2,3\r\n")
                                    << "Row 2 (line 3) has 3 values";
    QTest::newRow("not UTF-8") << QByteArray("NAME\r\nBj\xf6rk\r\n") << "line 2: the text is not UTF-8";
    QTest::newRow("a quote not closed") << QByteArray("NAME\r\n\"Taxi\r\n") << "line 2: a quote opened";
    QTest::newRow("empty") << QByteArray() << "is empty";
}

void TestTnvdb::importCsvRefuses()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString from = tnv::test::writeFile(dir.path(), QStringLiteral("in.csv"), csv);
    const QString fresh = dir.filePath(QStringLiteral("NEW.mdb"));
    const Run made = tnvdb({QStringLiteral("import"), from, fresh});
    QCOMPARE(made.exitCode, 1);
    QVERIFY2(made.errText().contains(says), made.err.constData());
    QVERIFY2(made.errText().contains(QStringLiteral("nothing was")), made.err.constData());
    // The list holds the CSV file and nothing else, so the refused import left neither a new
    // database nor an unfinished one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("in.csv")});

    const QString existing = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), existing}).exitCode, 0);
    const QByteArray before = contents(existing);
    // The second half sends the same bad file to a database that exists. There the rows would be
    // added to someone's data, so the database has to be the same afterwards, byte for byte.
    const Run added = tnvdb({QStringLiteral("import"), from, QStringLiteral("--into"), existing});
    QCOMPARE(added.exitCode, 1);
    QVERIFY2(added.errText().contains(says), added.err.constData());
    QCOMPARE(contents(existing), before);
}

void TestTnvdb::importCsvRoundTrip()
{
    // The rows of the export test, exported, imported into a new file and exported again.
    const QString path = m_dir.filePath(QStringLiteral("roundtrip-csv.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), path}).exitCode, 0);
    {
        data::Database db = data::Database::open(path);
        // Beside the awkward values of the export test, this has =1+1, +3 and @1, which a plain
        // export must write unchanged, and a text that begins with the right-to-left mark U+200F.
        insert(db, QStringLiteral("FIXTURES"), data::fixturesLayout().fields,
               {{v("13/08/2025"), v("ASHBY ROVERS"), v("H"), v("2"), v("1"),
                 v("Okafor 23\r\nBrennan 67 (pen)"), v("Ref said \"handball\", nobody else did, again.")},
                {Null, v("ST ALDRIC'S"), v(""), Null, Null, v("line feed\nonly"), v("carriage return\ronly")},
                {v(""), v(","), v("\""), v("\r\n"), v(" "), v("trailing comma,"), v("ends in a quote\"")},
                {Null, Null, Null, Null, Null, Null, Null},
                {v("=1+1"), v("THORNBURY COLTS ÆØÅ"), v("-"), v("+3"), v("@1"), v("Nwosu 15 ⚽\n🌟"),
                 v("\xe2\x80\x8f\"\"\n\n,,\r\r")}});
        insert(db, QStringLiteral("PHONES"), data::phonesLayout().fields,
               {{v("Away travel"), v("+44 7700 900146"), v("Graham, coach bookings by Thursday")},
                {v("Taxi"), Null, v("")},
                {FieldValue(QChar(0xfeff) + QStringLiteral("BOM first")), v("1"), Null}});
    }
    QTemporaryDir dir;
    QStringList csvFiles;
    // The exports are kept as files and serve twice, as the input of the import and as the bytes
    // that the final export is compared with.
    for (const char* table : {"FIXTURES", "PHONES"}) {
        const Run run = tnvdb({QStringLiteral("export"), path, QLatin1String(table)});
        QCOMPARE(run.exitCode, 0);
        csvFiles << tnv::test::writeFile(dir.path(), QLatin1String(table) + QStringLiteral(".csv"), run.out);
    }
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    // Only a file is named, not a table. The import has to tell from the header whether the rows
    // belong to FIXTURES or PHONES. The first import makes the database and the second adds to it.
    const Run first = tnvdb({QStringLiteral("import"), csvFiles[0], copy});
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.out.contains("Imported 5 rows"), first.out.constData());
    const Run second = tnvdb({QStringLiteral("import"), csvFiles[1], QStringLiteral("--into"), copy});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains("which now holds 3"), second.out.constData());
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, and the B of "BOM" is one. The same text is looked for behind a CRLF, which shows
    // that the mark was written as part of the value and not at the top of the file.
    QVERIFY(contents(csvFiles[1])
                .contains("\r\n\xEF\xBB\xBF"
                          "BOM first,1,\r\n"));
    QVERIFY(data::checkTeamDatabase(copy).isEmpty());
    for (qsizetype t = 0; t < 2; ++t) {
        const QString table = t == 0 ? QStringLiteral("FIXTURES") : QStringLiteral("PHONES");
        // Comparing bytes is stricter than comparing values: the order of the rows, the quoting
        // and the difference between Null and the empty text must all come out the same a second
        // time.
        QCOMPARE(tnvdb({QStringLiteral("export"), copy, table}).out, contents(csvFiles[t]));
    }
}

void TestTnvdb::importCsvIntoExisting()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode, 0);
    // The file is untidy in several ways at once: a byte order mark, field names in mixed case,
    // CRLF after the header and LF after the rows, and two fields missing. The literal is split
    // after the mark because the d of "date" would be read as one more hexadecimal digit.
    const QString csv = tnv::test::writeFile(dir.path(), QStringLiteral("more.csv"),
                                             "\xEF\xBB\xBF"
                                             "date,Team,venue,for,against\r\n14/02/2026,KELSALL "
                                             "ATHLETIC,H,10,0\n21/02/2026,DUNMORE CELTIC,A,'-1,x\n");
    const Run run = tnvdb({QStringLiteral("import"), QStringLiteral("--into"), path, csv});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Added 2 rows"), run.out.constData());
    // Fields that the CSV does not have become Null in the new rows, and the command says which
    // they are.
    QVERIFY2(run.out.contains("left empty: SCORER, COMMENTS"), run.out.constData());
    // The value '-1 begins with a single quote, as a spreadsheet export writes it. The import
    // keeps the quote and gives a note about it, and does not guess what was meant.
    QVERIFY2(run.out.contains("Note: 1 value begins with a single quote"), run.out.constData());

    const Run fixtures = tnvdb({QStringLiteral("export"), path, QStringLiteral("FIXTURES")});
    PARSE_CSV(fixtures.out, header, rows);
    // The sample's 38 fixtures and the two new ones. New rows are placed behind the old, so they
    // are found at the indexes 38 and 39.
    QCOMPARE(rows.size(), 40);
    QCOMPARE(rows[38], Row({v("14/02/2026"), v("KELSALL ATHLETIC"), v("H"), v("10"), v("0"), Null, Null}));
    QCOMPARE(rows[39], Row({v("21/02/2026"), v("DUNMORE CELTIC"), v("A"), v("'-1"), v("x"), Null, Null}));
    // The summary counts the 10-0 as the biggest win, and the quoted score as no number.
    const Run summary = tnvdb({QStringLiteral("summary"), path});
    QVERIFY2(summary.out.contains("Biggest win:          10-0 at home to KELSALL ATHLETIC on 14/02/2026"),
             summary.out.constData());
    // The message puts the score between single quotes, and the score itself begins with one. So
    // the opening quote, then '-1, a dash and x give ''-1-x'.
    QVERIFY2(summary.out.contains("1 with the score ''-1-x'"), summary.out.constData());

    // Neither a missing file nor an Access file is added to.
    const Run missing = tnvdb(
        {QStringLiteral("import"), csv, QStringLiteral("--into"), dir.filePath(QStringLiteral("none.mdb"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.errText().contains(QStringLiteral("does not exist; --into adds to an existing")),
             missing.err.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.mdb"))));
    // A copy of the Access file is used as the target, because a fault in the program would change
    // it.
    const QString access = tnv::test::writeFile(dir.path(), QStringLiteral("old.mdb"),
                                                contents(accessFile("DateTestDatabase.mdb")));
    const QByteArray before = contents(access);
    const Run intoAccess = tnvdb({QStringLiteral("import"), csv, QStringLiteral("--into"), access});
    QCOMPARE(intoAccess.exitCode, 1);
    QVERIFY2(intoAccess.errText().contains(QStringLiteral("not a usable team database")),
             intoAccess.err.constData());
    QCOMPARE(contents(access), before);
}

void TestTnvdb::backupWhileAnotherProgramWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode, 0);
    // Counted before the writer begins, so this is the number of rows that are saved. Both copies
    // are compared with it.
    const qint64 fixtures = rowCount(path, "FIXTURES");

    // Another program has the file open, in the middle of a change it has not saved yet.
    data::Database writer = data::Database::open(path);
    // IMMEDIATE takes SQLite's write lock at once and not at the first change. Others may still
    // read at this point, so the backup has to succeed while the lock is held.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO FIXTURES (DATE, TEAM) VALUES ('01/05/2027', 'NOT SAVED')");
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    const Run run = tnvdb({QStringLiteral("backup"), path, copy});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Copied the team database"), run.out.constData());
    QVERIFY(data::checkTeamDatabase(copy).isEmpty());
    // The copy holds what was saved, not the change in progress.
    QCOMPARE(rowCount(copy, "FIXTURES"), fixtures);
    // Once the change is committed, a second backup has to hold exactly one fixture more. Without
    // it, a backup that missed recent rows altogether would also pass the check above.
    writer.exec("COMMIT");

    const QString second = dir.filePath(QStringLiteral("second.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("backup"), path, second}).exitCode, 0);
    QCOMPARE(rowCount(second, "FIXTURES"), fixtures + 1);
    // The exports are compared and not the files' bytes, since a copy may hold the same rows in
    // pages laid out differently.
    for (const char* table : {"FIXTURES", "PHONES"}) {
        const Run original = tnvdb({QStringLiteral("export"), path, QLatin1String(table)});
        const Run copied = tnvdb({QStringLiteral("export"), second, QLatin1String(table)});
        QCOMPARE(copied.exitCode, 0);
        QCOMPARE(copied.out, original.out);
    }
    // Nothing but the database, its two copies and the writer's journal: no temporary left.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The journal may or may not be there while the writer's connection is open. removeAll does
    // nothing if the name is missing, so both cases lead to the same list.
    files.removeAll(QStringLiteral("TEAM_DB.mdb-journal"));
    files.sort();
    QCOMPARE(files, (QStringList{QStringLiteral("TEAM_DB.mdb"), QStringLiteral("copy.mdb"),
                                 QStringLiteral("second.mdb")}));
}

void TestTnvdb::backupRefuses_data()
{
    // Both names are taken relative to the test's folder, except "access", which stands for the
    // shared Access file.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("says");

    QTest::newRow("existing copy") << "TEAM_DB.mdb"
                                   << "old-copy.mdb"
                                   << "already exists";
    // A copy onto the source itself would be the worst mistake, as it could destroy the data it
    // was to save. It is caught by the same rule as any other existing target.
    QTest::newRow("copy onto the file itself") << "TEAM_DB.mdb"
                                               << "TEAM_DB.mdb"
                                               << "already exists";
    QTest::newRow("folder of the copy missing") << "TEAM_DB.mdb"
                                                << "no/such/folder/copy.mdb"
                                                << "does not exist";
    QTest::newRow("missing file") << "missing.mdb"
                                  << "copy.mdb"
                                  << "does not exist";
    QTest::newRow("Access file") << "access"
                                 << "copy.mdb"
                                 << "is an Access file";
    QTest::newRow("not a database") << "old-copy.mdb"
                                    << "copy.mdb"
                                    << "not a team database";
}

void TestTnvdb::backupRefuses()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, says);

    QTemporaryDir dir;
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"),
                    dir.filePath(QStringLiteral("TEAM_DB.mdb"))})
                 .exitCode,
             0);
    tnv::test::writeFile(dir.path(), QStringLiteral("old-copy.mdb"), "last week's copy");
    // Taken after the two files are in place. The refused command may neither add to this list nor
    // remove from it, and the contents of both files are compared separately.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray database = contents(dir.filePath(QStringLiteral("TEAM_DB.mdb")));

    const QString source =
        from == QLatin1String("access") ? accessFile("DateTestDatabase.mdb") : dir.filePath(from);
    const Run run = tnvdb({QStringLiteral("backup"), source, dir.filePath(to)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errText().contains(says), run.err.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(contents(dir.filePath(QStringLiteral("old-copy.mdb"))), QByteArray("last week's copy"));
    QCOMPARE(contents(dir.filePath(QStringLiteral("TEAM_DB.mdb"))), database);
}

void TestTnvdb::withoutAccessSupport_data()
{
    // Most commands here are real names. "export team" is not: the test turns it into an export of
    // a team database, to keep it apart from the export of an Access file.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("import") << "import" << 1 << "built without Access support";
    QTest::newRow("export of an Access file") << "export" << 1 << "built without Access support";
    QTest::newRow("version") << "--version" << 0 << "built without Access support";
    QTest::newRow("create") << "create" << 0 << "Made the team database";
    QTest::newRow("backup") << "backup" << 0 << "Copied the team database";
    QTest::newRow("export of a team database") << "export team" << 0 << "DATE,TEAM,VENUE";
}

void TestTnvdb::withoutAccessSupport()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    REQUIRE_ACCESS_FILES();

    QTemporaryDir dir;
    const QString team = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), team}).exitCode, 0);
    const QString made = dir.filePath(QStringLiteral("made.mdb"));
    QStringList args;
    if (command == QLatin1String("import"))
        args = {command, accessFile("nwind.mdb"), made};
    else if (command == QLatin1String("export"))
        args = {command, accessFile("DateTestDatabase.mdb"), QStringLiteral("DateTest")};
    else if (command == QLatin1String("create"))
        args = {command, QStringLiteral("--sample"), made};
    else if (command == QLatin1String("backup"))
        args = {command, team, made};
    else if (command == QLatin1String("export team"))
        args = {QStringLiteral("export"), team, QStringLiteral("FIXTURES")};
    else
        args = {command};

    const Run run = tnvdbWithoutAccess(args);
    QCOMPARE(run.exitCode, exitCode);
    const QString said = QString::fromUtf8(exitCode == 0 ? run.out : run.err);
    QVERIFY2(said.contains(says), qPrintable(said));
    // A refusal has to tell the user what would help, so it names the package that the build
    // lacked. The output must be empty and no database may have been made.
    if (exitCode != 0) {
        QVERIFY2(said.contains(QStringLiteral("mdbtools-dev")), qPrintable(said));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFile::exists(made));
    } else if (QFile::exists(made)) {
        // Reached by create and backup, which write a new file. Both must work fully without
        // Access support.
        QVERIFY(data::checkTeamDatabase(made).isEmpty());
    }
}

void TestTnvdb::faultsNamedForWhatTheyAre_data()
{
    // The setup is a name that faultsNamedForWhatTheyAre() takes apart by its beginning and its
    // end. "full, with a team database" limits the size of files and also makes a database; "path
    // 505, phone list" nests folders and also writes a CSV file. A new name must keep to these
    // beginnings and endings.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args"); // FILE stands for the file the case makes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");
    const QString file = QStringLiteral("FILE");
    // Opening a pipe for reading waits until somebody opens it for writing, and here nobody does.
    // A command that opened the file before looking at its kind would hang.
    QTest::newRow("check of a named pipe")
        << "fifo" << QStringList{QStringLiteral("check"), file} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb is a named pipe (FIFO)")};
    QTest::newRow("export of a named pipe")
        << "fifo" << QStringList{QStringLiteral("export"), file, QStringLiteral("PHONES")} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb is a named pipe (FIFO)")};
    QTest::newRow("import from a named pipe")
        << "fifo" << QStringList{QStringLiteral("import"), file, QStringLiteral("NEW.mdb")} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb is a named pipe (FIFO)")};
    QTest::newRow("check of links in a loop") << "loop" << QStringList{QStringLiteral("check"), file} << 1
                                              << QStringList{QStringLiteral("leads round in a loop")};
    QTest::newRow("check of a folder") << "folder" << QStringList{QStringLiteral("check"), file} << 1
                                       << QStringList{QStringLiteral("TEAM_DB.mdb is a folder")};
    QTest::newRow("export of a file that may not be read")
        << "unreadable" << QStringList{QStringLiteral("export"), file, QStringLiteral("PHONES")} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb cannot be read: permission denied")};
    // Backup and import --into name the same cause as check, not "not a team database" or
    // "does not exist".
    QTest::newRow("backup of a file that may not be read")
        << "unreadable" << QStringList{QStringLiteral("backup"), file, QStringLiteral("NEW.mdb")} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb cannot be read: permission denied")};
    QTest::newRow("import into a file that may not be read")
        << "unreadable, with a phone list"
        << QStringList{QStringLiteral("import"), QStringLiteral("PHONES.csv"), QStringLiteral("--into"), file}
        << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb cannot be read: permission denied"),
                       QStringLiteral("Nothing was written")};
    // Three commands against the same obstacle, with one expected message. "import --into" is
    // split at the space only to recognise the command; its arguments are then written out,
    // because the CSV file has to stand between the two words.
    for (const char* command : {"check", "backup", "import --into"}) {
        QStringList args = QString::fromLatin1(command).split(QLatin1Char(' '));
        if (args.first() == QLatin1String("import"))
            args = QStringList{QStringLiteral("import"), QStringLiteral("PHONES.csv"),
                               QStringLiteral("--into"), file};
        else if (args.first() == QLatin1String("backup"))
            args << file << QStringLiteral("NEW.mdb");
        else
            args << file;
        QTest::addRow("%s of a file in a folder closed to the user", command)
            << "unreadable in a closed folder, with a phone list" << args << 1
            << QStringList{QStringLiteral(
                   "TEAM_DB.mdb cannot be read: permission to open one of its folders is denied")};
    }
    QTest::newRow("export from a file without tables")
        << "no tables" << QStringList{QStringLiteral("export"), file, QStringLiteral("PHONES")} << 1
        << QStringList{QStringLiteral("has no table PHONES: it holds no tables at all")};
    // An empty name is a mistake on the command line, so the status is 2 and not 1.
    QTest::newRow("create with an empty name") << "" << QStringList{QStringLiteral("create"), QString()} << 2
                                               << QStringList{QStringLiteral("empty one names no file")};
    QTest::newRow("import into an empty name")
        << "" << QStringList{QStringLiteral("import"), accessFile("nwind.mdb"), QString()} << 2
        << QStringList{QStringLiteral("empty one names no file")};
    // A disk that fills up, as a limit on the size of the files the command may write.
    QTest::newRow("create on a full disk")
        << "full" << QStringList{QStringLiteral("create"), QStringLiteral("--sample"), file} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb cannot grow any further"),
                       QStringLiteral("Nothing was saved")};
    QTest::newRow("backup on a full disk")
        << "full, with a team database"
        << QStringList{QStringLiteral("backup"), file, QStringLiteral("NEW.mdb")} << 1
        << QStringList{QStringLiteral("NEW.mdb cannot grow any further"),
                       QStringLiteral("Nothing was saved")};
    // The same limit with its signal left as it is: by default, SIGXFSZ ends a program.
    QTest::newRow("create past the file-size limit")
        << "limit" << QStringList{QStringLiteral("create"), QStringLiteral("--sample"), file} << 1
        << QStringList{QStringLiteral("TEAM_DB.mdb cannot grow any further"),
                       QStringLiteral("Nothing was saved")};
    QTest::newRow("import past the file-size limit")
        << "limit, with a phone list"
        << QStringList{QStringLiteral("import"), QStringLiteral("PHONES.csv"), QStringLiteral("NEW.mdb")} << 1
        << QStringList{QStringLiteral("NEW.mdb cannot grow any further"),
                       QStringLiteral("Nothing was saved")};
    QTest::newRow("backup past the file-size limit")
        << "limit, with a team database"
        << QStringList{QStringLiteral("backup"), file, QStringLiteral("NEW.mdb")} << 1
        << QStringList{QStringLiteral("NEW.mdb cannot grow any further"),
                       QStringLiteral("Nothing was saved")};
    // 252 letters and the four of ".mdb" make 256 bytes, one more than a file's name may have.
    const QString tooLong = QString(252, u'n') + QStringLiteral(".mdb");
    QTest::newRow("summary --svg past the file-size limit")
        << "limit, with a team database"
        << QStringList{QStringLiteral("summary"), file, QStringLiteral("--svg"), QStringLiteral("NEW.svg")}
        << 1 << QStringList{QStringLiteral("NEW.svg could not be written: it cannot grow any further")};
    QTest::newRow("summary --svg on a full disk")
        << "full, with a team database"
        << QStringList{QStringLiteral("summary"), file, QStringLiteral("--svg"), QStringLiteral("NEW.svg")}
        << 1 << QStringList{QStringLiteral("NEW.svg could not be written: it cannot grow any further")};
    QTest::newRow("create with a name of 256 bytes")
        << "" << QStringList{QStringLiteral("create"), tooLong} << 1
        << QStringList{tooLong + QStringLiteral(" cannot be made: its name is 256 bytes long"),
                       QStringLiteral("at most 255")};
    QTest::newRow("backup with a name of 256 bytes")
        << "team database" << QStringList{QStringLiteral("backup"), file, tooLong} << 1
        << QStringList{tooLong + QStringLiteral(" cannot be made: its name is 256 bytes long")};
    // Names and paths that the file takes but its journal does not: refused before any work.
    const auto nameOf = [](int bytes) -> QString {
        // Four of the bytes are the ending ".mdb", so 248 gives 244 letters in front of it. All of
        // them are ASCII, so characters and bytes are the same number.
        return QString(bytes - 4, u'n') + QStringLiteral(".mdb");
    };
    const QString journalRoom = QStringLiteral("the journal file that a save writes beside it");
    // A save writes a journal under the file's name with "-journal" added, eight bytes more. With
    // 255 as the limit, 247 is the longest name that leaves room for it. 248 is the first that
    // does not, and 255 the longest that the folder itself would still take.
    for (const int bytes : {248, 255}) {
        const QString name = nameOf(bytes);
        const QStringList says{name + QStringLiteral(" cannot be made: its name is %1 bytes long").arg(bytes),
                               journalRoom, QStringLiteral("at most 247 bytes")};
        QTest::addRow("create with a name of %d bytes", bytes)
            << "" << QStringList{QStringLiteral("create"), name} << 1 << says;
        QTest::addRow("import with a name of %d bytes", bytes)
            << "phone list" << QStringList{QStringLiteral("import"), QStringLiteral("PHONES.csv"), name} << 1
            << says;
        QTest::addRow("backup with a name of %d bytes", bytes)
            << "team database" << QStringList{QStringLiteral("backup"), file, name} << 1 << says;
    }
    // The database is moved to this name after it was made, since tnvdb would refuse to create it
    // there. Such a file could be read, but a save in it could not write its journal.
    QTest::newRow("check of a file with a name of 250 bytes")
        << "team database named 250" << QStringList{QStringLiteral("check"), file} << 1
        << QStringList{QStringLiteral("cannot be changed: its name is 250 bytes long"), journalRoom};
    // The same reckoning for a whole path: 504 bytes and the eight of "-journal" come to 512. 505
    // is the first length that is refused.
    for (const int bytes : {505, 512}) {
        const QStringList says{
            QStringLiteral("TEAM_DB.mdb cannot be made: its path is %1 bytes long").arg(bytes), journalRoom,
            QStringLiteral("at most 504 bytes")};
        QTest::addRow("create at a path of %d bytes", bytes)
            << QStringLiteral("path %1").arg(bytes) << QStringList{QStringLiteral("create"), file} << 1
            << says;
        QTest::addRow("import at a path of %d bytes", bytes)
            << QStringLiteral("path %1, phone list").arg(bytes)
            << QStringList{QStringLiteral("import"), QStringLiteral("PHONES.csv"), file} << 1 << says;
        QTest::addRow("check at a path of %d bytes", bytes)
            << QStringLiteral("path %1, team database").arg(bytes)
            << QStringList{QStringLiteral("check"), file} << 1
            << QStringList{
                   QStringLiteral("TEAM_DB.mdb cannot be opened: its path is %1 bytes long").arg(bytes),
                   journalRoom};
    }
    // A short name in a deep folder: the temporary file tnvdb builds it as is what does not fit.
    for (const int bytes : {494, 504})
        QTest::addRow("create at a path of %d bytes, a short name", bytes)
            << QStringLiteral("path %1").arg(bytes) << QStringList{QStringLiteral("create"), file} << 1
            << QStringList{QStringLiteral("TEAM_DB.mdb cannot be made: its folder's path is %1 bytes long")
                               .arg(bytes - 12),
                           QStringLiteral("under a temporary name")};
}

// Each failure is named for what it is, with the file the user gave, and nothing hangs.
void TestTnvdb::faultsNamedForWhatTheyAre()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool closedFolder = setup.contains(QLatin1String("closed folder"));
    // The folder is made now and closed later, after the database has been put into it.
    if (closedFolder)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("closed")));
    QString path =
        dir.filePath(closedFolder ? QStringLiteral("closed/TEAM_DB.mdb") : QStringLiteral("TEAM_DB.mdb"));
    // Opens the folder again on every way out, also when a check fails and returns early.
    // Otherwise the temporary folder could not empty itself. The guard is declared after dir and
    // so runs before dir is removed.
    const auto reopen = qScopeGuard([&] {
        if (closedFolder)
            ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0700);
    });
    if (setup.startsWith(QLatin1String("path "))) {
        // FILE is TEAM_DB.mdb in folders nested deep enough that its path has that many bytes.
        const int bytes = setup.section(u' ', 1, 1).section(u',', 0, 0).toInt();
        QString folder = dir.path();
        // The length left for the folder once "/TEAM_DB.mdb", 12 bytes, is taken off: 493 for a
        // path of 505 bytes.
        const qsizetype want = bytes - qsizetype(qstrlen("/TEAM_DB.mdb"));
        // Adds folders of at most 60 letters until the length is reached, well below the limit for
        // a single name. If exactly one byte is missing, the slash uses it up and the name behind
        // it is empty; the check that follows stops the test in that case.
        while (folder.size() < want)
            folder += u'/' + QString(std::min<qsizetype>(want - folder.size() - 1, 60), u'f');
        QVERIFY(folder.size() == want && !folder.endsWith(u'/'));
        QVERIFY(QDir().mkpath(folder));
        path = folder + QStringLiteral("/TEAM_DB.mdb");
        // Measured in bytes as the file system sees the path, since the limits tested here count
        // bytes and not characters.
        QCOMPARE(QFile::encodeName(path).size(), qsizetype(bytes));
    }
    const QByteArray name = QFile::encodeName(path);
    std::function<void()> inChild;
    QString program = QStringLiteral(TNVDB_PATH);
    if (setup == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (setup == QLatin1String("loop")) {
        const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other.mdb")));
        // Two links that point at each other. The first is made before its target exists, which a
        // symbolic link allows.
        QCOMPARE(::symlink(other.constData(), name.constData()), 0);
        QCOMPARE(::symlink(name.constData(), other.constData()), 0);
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (setup.startsWith(QLatin1String("unreadable"))) {
        // The database is made first, while its folder is still open, and is a sound one. Reading
        // it is the only thing that fails.
        QCOMPARE(tnvdb({QStringLiteral("create"), path}).exitCode, 0);
        // Another user's file and folder as root sees them; the user's own, closed, otherwise.
        const bool root = ::geteuid() == 0;
        QVERIFY(::chmod(name.constData(), root ? 0600 : 0) == 0);
        // A temporary folder starts out closed to everyone but its owner. It is opened for others
        // here, so that the command gets past it and meets the obstacle that the row is about.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        if (closedFolder)
            QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("closed"))).constData(),
                            root ? 0700 : 0) == 0);
        // Permissions do not bind root: as root the command runs as an ordinary user, from
        // a copy in the test's folder, since the build folder may be closed to other users.
        if (::geteuid() == 0) {
            program = dir.filePath(QStringLiteral("tnvdb"));
            QVERIFY(QFile::copy(QStringLiteral(TNVDB_PATH), program));
            inChild = [] {
                // The group has to be changed first, because once the user id has been given up
                // the process may no longer change it. The status 99 is one that no row expects,
                // so a failure here cannot pass for an answer of tnvdb's.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            };
        }
    } else if (setup == QLatin1String("no tables")) {
        // Making a table and dropping it again writes a real database file in which no table is
        // left. It is different from an empty file, which has no header at all.
        data::Database::create(path).exec("CREATE TABLE X (A); DROP TABLE X");
    } else if (setup.startsWith(QLatin1String("full")) || setup.startsWith(QLatin1String("limit"))) {
        const bool ignored = setup.startsWith(QLatin1String("full"));
        // The flag is captured by value because the function is called later, after this block has
        // ended. It runs in the child, so neither the signal's setting nor the limit applies to
        // the test.
        inChild = [ignored] {
            // Past the limit a write fails (EFBIG) instead of killing the command.
            // Set aside, or as a program starts with it (this test's own opens set it aside).
            ::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
            // Both the soft and the hard limit are 8192 bytes, so a process without privileges
            // cannot raise it again. The sample database and the phone list below are too large
            // for it, and the write has to fail part of the way through.
            const rlimit size{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &size);
        };
    }
    // The ending decides here and the beginning was looked at above, so one setup can combine
    // both. The database is made under a short path first, since the path or name under test is
    // one that create refuses.
    if (setup.endsWith(QLatin1String("team database")) || setup == QLatin1String("team database named 250")) {
        // Made where tnvdb can, then moved into place.
        const QString made = dir.filePath(QStringLiteral("made.mdb"));
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), made}).exitCode, 0);
        QVERIFY(QFile::rename(made, path));
    }
    if (setup == QLatin1String("team database named 250")) {
        // 246 letters and ".mdb" make the 250 bytes of the setup's name.
        const QString named = dir.filePath(QString(246, u'n') + QStringLiteral(".mdb"));
        QVERIFY(QFile::rename(path, named));
        path = named;
    }
    if (setup.endsWith(QLatin1String("phone list"))) {
        // Each line is at least 29 bytes long, so 500 of them come to more than 14000 bytes,
        // beyond the limit of 8192 set for the "limit" rows.
        QByteArray csv = "NAME,NUMBER,CONTACT\r\n";
        for (int i = 0; i < 500; ++i)
            csv +=
                "Name " + QByteArray::number(i) + ",01632 " + QByteArray::number(960000 + i) + ",Contact\r\n";
        tnv::test::writeFile(dir.path(), QStringLiteral("PHONES.csv"), csv);
    }
    for (QString& arg : args)
        if (arg == QLatin1String("FILE"))
            arg = path;
        else if (arg == QLatin1String("NEW.mdb") || arg == QLatin1String("NEW.svg") ||
                 arg == QLatin1String("PHONES.csv") || arg.endsWith(QLatin1String("nnnn.mdb")))
            arg = dir.filePath(arg);
    // Listed only now, when every file of the setup is in place, so whatever is new at the end
    // comes from the command.
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const Run run = runProgram(program, args, inChild);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& words : says)
        QVERIFY2(run.errText().contains(words), qPrintable(run.errText()));
    // The user knows nothing of the temporary name a new file is built under, so a message has to
    // name the file that was asked for.
    QVERIFY2(!run.errText().contains(QLatin1String(".part")), qPrintable(run.errText()));
    // Nothing is left behind: no new file, no temporary, no journal.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        before);
}

void TestTnvdb::newFilesAreWholeAndPrivate_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    const auto ofBytes = [](int bytes) -> QString {
        // The lengths below include the four bytes of ".mdb": 247 gives 243 letters and the
        // ending.
        return QString(bytes - 4, u'm') + QStringLiteral(".mdb");
    };
    QTest::newRow("create") << "create"
                            << "TEAM_DB.mdb";
    QTest::newRow("create --sample, a name of 246 bytes") << "create --sample" << ofBytes(246);
    // The longest name that leaves room for the journal beside it.
    QTest::newRow("create, a name of 247 bytes") << "create" << ofBytes(247);
    QTest::newRow("import, a name of 247 bytes") << "import" << ofBytes(247);
    QTest::newRow("backup") << "backup"
                            << "copy.mdb";
    QTest::newRow("backup, a name of 247 bytes") << "backup" << ofBytes(247);
    // 121 letters of two bytes each and five of one.
    QTest::newRow("summary --svg") << "summary --svg"
                                   << "season.svg";
    // 121 * 2 + 5 = 247 bytes, in only 126 characters. A program that counted characters would
    // judge the room for the journal wrongly.
    QTest::newRow("backup, 247 bytes of accented letters") << "backup" << QString(121, QChar(0xe9)) + "x.mdb";
}

// A file tnvdb makes holds a person's phone list: its owner alone may read it. Any name
// the folder takes is made as named, and nothing else is left beside it.
void TestTnvdb::newFilesAreWholeAndPrivate()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    // Guards the test's own data: a longer name would fail for another reason than the one tested.
    QVERIFY(QFile::encodeName(name).size() <= 255);
    // Made once and used by the rows that copy or draw from it. onlyOurLeftoversAreRemoved() looks
    // for the same file and makes its own if it is not there.
    const QString team = m_dir.filePath(QStringLiteral("private-source.mdb"));
    const QString csv = m_dir.filePath(QStringLiteral("private-source.csv"));
    if (!QFile::exists(team))
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), team}).exitCode, 0);
    if (!QFile::exists(csv))
        tnv::test::writeFile(m_dir.path(), QStringLiteral("private-source.csv"),
                             "NAME,NUMBER,CONTACT\r\nClub shop,01632 960 111,Sue\r\n");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QStringList args;
    if (command == QLatin1String("create"))
        args = {command, path};
    else if (command == QLatin1String("create --sample"))
        args = {QStringLiteral("create"), QStringLiteral("--sample"), path};
    else if (command == QLatin1String("import"))
        args = {command, csv, path};
    else if (command == QLatin1String("summary --svg"))
        args = {QStringLiteral("summary"), team, QStringLiteral("--svg"), path};
    else
        args = {command, team, path};
    // The usual umask, which lets everyone read what the engine makes by itself.
    const Run run = tnvdb(args, [] { ::umask(022); });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(!run.out.contains(".part") && !run.out.contains(".tnvdb"), run.out.constData());
    // The folder holds the one new file, under exactly the name that was asked for.
    QCOMPARE(entries(dir.path()), QStringList{name});
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the bits that tell the kind of file, and keeps the permissions together
    // with the set-id and sticky bits. Those have to be clear as well.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    if (command == QLatin1String("summary --svg")) {
        QVERIFY(contents(path).contains("<svg"));
        return;
    }
    QCOMPARE(data::checkTeamDatabase(path), QStringList());
    // It no longer carries the mark of an unfinished file.
    char mark[32];
    // getxattr gives -1 when the attribute is not there. A finished file that still carried the
    // mark could later be taken for a leftover.
    QCOMPARE(::getxattr(QFile::encodeName(path).constData(), "user.tnvdb.part", mark, sizeof mark),
             ssize_t(-1));
}

void TestTnvdb::leftoversOfAStoppedRun_data()
{
    // "killed" decides more than the signal. After a kill the next command has to clear the files
    // away; after a pause it must leave them, and the paused command has to be able to finish.
    QTest::addColumn<QString>("stopped"); // the command stopped in the middle of its work
    QTest::addColumn<bool>("killed");     // or only paused, as a process still at work
    QTest::addColumn<QString>("next");    // the command run meanwhile in the same folder
    QTest::newRow("killed backup, then backup") << "backup" << true << "backup";
    QTest::newRow("killed backup, then create") << "backup" << true << "create";
    QTest::newRow("killed import, then import") << "import" << true << "import";
    QTest::newRow("killed import, then backup") << "import" << true << "backup";
    QTest::newRow("backup at work, then create") << "backup" << false << "create";
    QTest::newRow("import at work, then backup") << "import" << false << "backup";
    // A file of a process on another machine that shares the folder: its number means
    // nothing here, but it holds its lock.
    QTest::newRow("file held elsewhere, then create") << "elsewhere" << false << "create";
}

// A tnvdb killed in the middle of its work leaves its unfinished file and journal; the next
// one to make a file in that folder removes them, and never touches the files of a tnvdb
// that is still at work.
void TestTnvdb::leftoversOfAStoppedRun()
{
    QFETCH(QString, stopped);
    QFETCH(bool, killed);
    QFETCH(QString, next);
    // Sources large enough that the work takes a while, kept outside the folder watched.
    const QString big = m_dir.filePath(QStringLiteral("big.mdb"));
    const QString bigCsv = m_dir.filePath(QStringLiteral("big.csv"));
    if (!QFile::exists(big)) {
        QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), big}).exitCode, 0);
        data::Database db = data::Database::open(big);
        // The recursion counts from 1 to 400 and stores 100000 bytes for each number, about 40 MB.
        // A backup of that takes long enough to be caught in the middle.
        db.exec(
            "CREATE TABLE BIG (B); INSERT INTO BIG WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < 400) SELECT zeroblob(100000) FROM n");
    }
    if (!QFile::exists(bigCsv)) {
        QByteArray bytes = "NAME,NUMBER,CONTACT\r\n";
        for (int i = 0; i < 100000; ++i)
            bytes +=
                "Name " + QByteArray::number(i) + ",01632 " + QByteArray::number(100000 + i) + ",Contact\r\n";
        tnv::test::writeFile(m_dir.path(), QStringLiteral("big.csv"), bytes);
    }
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    QProcess first;
    // Also the condition that ends the loop below: as long as it is empty, no command has been
    // caught at work. The "elsewhere" case fills it beforehand and so skips the loop.
    QStringList held; // the files of the stopped command, as it left them
    int heldLock = -1;
    if (stopped == QLatin1String("elsewhere")) {
        // The process number in the name belongs to nobody on this machine, so by its name the
        // file looks abandoned. Its mark is right too. What has to save it is the lock taken on it
        // below.
        const QString part = dir.filePath(QStringLiteral(".tnvdb-%1-x7k2qa.part").arg(endedProcess()));
        QVERIFY(QFile::copy(big, part));
        QVERIFY(markAsOurs(part));
        // The descriptor is closed in programs started from here, so the lock belongs to the test
        // alone and does not pass to the tnvdb that is to find it taken.
        heldLock = ::open(QFile::encodeName(part).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(heldLock >= 0 && ::flock(heldLock, LOCK_EX) == 0);
        held = entries(dir.path());
    }
    // Stops the command as soon as it has begun its file; a fast machine may finish first.
    for (int attempt = 0; held.isEmpty() && attempt < 20; ++attempt) {
        // An earlier attempt may have run to its end, and tnvdb refuses to write over a file that
        // exists.
        QFile::remove(copy);
        first.start(QStringLiteral(TNVDB_PATH), stopped == QLatin1String("backup")
                                                    ? QStringList{QStringLiteral("backup"), big, copy}
                                                    : QStringList{QStringLiteral("import"), bigCsv, copy});
        QVERIFY(first.waitForStarted());
        // A wait of one millisecond serves as the clock: it returns false while the command still
        // runs, and the folder is looked at each time. The loop ends when something appears in it
        // or when the command is done.
        while (!first.waitForFinished(1)) {
            if (!entries(dir.path()).isEmpty()) {
                ::kill(pid_t(first.processId()), killed ? SIGKILL : SIGSTOP);
                break;
            }
        }
        // Read after the signal was sent and not taken from the check before it, because the
        // command may have gone a little further in between.
        held = entries(dir.path());
        // A killed process has to be collected, so that its number no longer counts as in use. A
        // paused one must not be waited for here, as it does not end before it is continued.
        if (killed || held.isEmpty())
            first.waitForFinished();
        // The finished name alone in the folder means that the work was over. Then there is
        // nothing to study, and held is cleared so that the loop tries again.
        if (held == QStringList{QStringLiteral("copy.mdb")}) {
            // It finished its work before the stop: let it end, and try again.
            if (first.processId() > 0)
                ::kill(pid_t(first.processId()), SIGCONT);
            first.waitForFinished();
            held.clear();
        }
    }
    QVERIFY2(!held.isEmpty(), "the command always finished before it could be stopped");
    // The finished name may not be there yet: a new file gets its own name only when it is
    // complete.
    QVERIFY2(!held.contains(QStringLiteral("copy.mdb")), qPrintable(held.join(u' ')));

    const QString made = dir.filePath(QStringLiteral("next.mdb"));
    QStringList args;
    if (next == QLatin1String("backup"))
        args = {next, big, made};
    else if (next == QLatin1String("create"))
        args = {next, QStringLiteral("--sample"), made};
    else
        args = {next, m_dir.filePath(QStringLiteral("big.csv")), made};
    // The second command runs while the first is dead, paused or only imitated, and has to succeed
    // in each case.
    const Run run = tnvdb(args);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(data::checkTeamDatabase(made), QStringList());

    if (killed) {
        // Nothing of the killed command is left.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("next.mdb")});
        return;
    }
    // The other's files are as they were, and it finishes its work.
    for (const QString& name : held)
        QVERIFY2(entries(dir.path()).contains(name), qPrintable(name));
    // In this case no command was started, so there is none to continue. Closing the descriptor
    // releases the lock.
    if (heldLock >= 0) {
        ::close(heldLock);
        return;
    }
    ::kill(pid_t(first.processId()), SIGCONT);
    // Continues the paused command and gives it up to a minute. That it ends with status 0 and a
    // usable copy proves that its unfinished file was not disturbed, not merely that the names
    // were still there.
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("copy.mdb"), QStringLiteral("next.mdb")}));
    QCOMPARE(data::checkTeamDatabase(copy), QStringList());
}

void TestTnvdb::onlyOurLeftoversAreRemoved_data()
{
    // A file is removed only if its name, its mark and its process all say that it is a leftover.
    // Most rows break one of these conditions and keep the others as good as they can, and the
    // last two satisfy them all.
    QTest::addColumn<QString>("name"); // PID stands for a process that has ended
    QTest::addColumn<QString>("mark"); // the mark it carries: none, its own, another file's
    QTest::addColumn<bool>("journal"); // with a journal beside it
    QTest::addColumn<bool>("removed");
    // A user's own files that look like ours, with an SQLite file's header.
    QTest::newRow("a user's .mydiary.99999-1.part") << ".mydiary.99999-1.part"
                                                    << "none" << false << false;
    QTest::newRow("a user's .mydiary.PID-1.part, with its journal") << ".mydiary.PID-1.part"
                                                                    << "none" << true << false;
    QTest::newRow("our name without our mark") << ".tnvdb-PID-x7k2qa.part"
                                               << "none" << true << false;
    // The mark is well formed but holds the inode of a different file, as after a copy that keeps
    // extended attributes.
    QTest::newRow("a copy of a leftover of ours") << ".tnvdb-PID-x7k2qa.part"
                                                  << "another" << false << false;
    // The mark is right and the name is longer than ours by three letters, so a comparison of the
    // beginning alone would remove it.
    QTest::newRow("our mark on another name") << ".tnvdb-PID-x7k2qa.partial"
                                              << "own" << false << false;
    QTest::newRow("a journal without its file") << ".tnvdb-PID-x7k2qa.part-journal"
                                                << "own" << false << false;
    // What a killed tnvdb left: it goes, with its journal.
    QTest::newRow("a leftover of ours") << ".tnvdb-PID-x7k2qa.part"
                                        << "own" << false << true;
    QTest::newRow("a leftover of ours, with its journal") << ".tnvdb-PID-x7k2qa.part"
                                                          << "own" << true << true;
}

// The next tnvdb to make a file in a folder removes only what is provably a leftover of
// a tnvdb that was stopped: our exact name and our mark. A user's file that looks alike,
// whatever it holds, is never touched.
void TestTnvdb::onlyOurLeftoversAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, mark);
    QFETCH(bool, journal);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Marks the test's folder as a trial, to find out whether the file system keeps such
    // attributes. Without them no file could be recognised, and the rows that expect a removal
    // could not pass.
    if (!markAsOurs(dir.path()))
        QSKIP("this file system keeps no extended attributes");
    name.replace(QStringLiteral("PID"), QString::number(endedProcess()));
    const QString path = dir.filePath(name);
    // Copies the database left by newFilesAreWholeAndPrivate(), or makes a new one if this slot is
    // run alone. The || lets the second half run only when the copy failed.
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("private-source.mdb")), path) ||
            tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode == 0);
    const QByteArray held = contents(path);
    // Confirms that the file really is an SQLite database, so that its contents cannot be the
    // reason why it is kept.
    QVERIFY(held.startsWith("SQLite format 3"));
    if (mark == QLatin1String("own")) {
        QVERIFY(markAsOurs(path));
    } else if (mark == QLatin1String("another")) {
        // The other file is removed only after its mark has been copied. While both exist they
        // cannot share an inode number, so the mark is certain to be wrong for path.
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(QFile::copy(path, other) && markAsOurs(other));
        QVERIFY(copyMark(other, path));
        QVERIFY(QFile::remove(other));
    }
    if (journal)
        tnv::test::writeFile(dir.path(), name + QStringLiteral("-journal"), QByteArray(512, '\xd9'));
    // Taken before the command and without new.mdb. That name is removed from the later list, so
    // the two can be compared directly.
    QStringList before = entries(dir.path());

    const Run run = tnvdb({QStringLiteral("create"), dir.filePath(QStringLiteral("new.mdb"))});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QStringList after = entries(dir.path());
    // Gives false if the name is not in the list, so this also checks that the command made its
    // own file.
    QVERIFY(after.removeOne(QStringLiteral("new.mdb")));
    if (removed) {
        QCOMPARE(after, QStringList());
        return;
    }
    // Where nothing may be removed, the journal has to be there still as well, and the file's
    // contents are compared in addition to its name.
    QCOMPARE(after, before);
    QCOMPARE(contents(path), held);
}

void TestTnvdb::unfinishedSaveIsUndone_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("setup"); // who may write what
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");
    const QString unfinished = QStringLiteral("holds a save that was never finished");
    QTest::newRow("check") << "check"
                           << "" << 0 << QStringList{QStringLiteral("is a usable team database")};
    QTest::newRow("export") << "export"
                            << "" << 0 << QStringList{};
    QTest::newRow("export --spreadsheet") << "export --spreadsheet"
                                          << "" << 0 << QStringList{};
    QTest::newRow("summary") << "summary"
                             << "" << 0 << QStringList{};
    QTest::newRow("backup") << "backup"
                            << "" << 0 << QStringList{QStringLiteral("Copied the team database")};
    // The engine undoes the save in the file, and then cannot remove the journal.
    const QStringList undone{QStringLiteral("held a save that was never finished"),
                             QStringLiteral("That save has now been undone"),
                             QStringLiteral("could not be removed afterwards: its folder"),
                             QStringLiteral("Remove JOURNAL")};
    QTest::newRow("check, folder that may not be written") << "check"
                                                           << "folder read-only" << 1 << undone;
    QTest::newRow("export, folder that may not be written") << "export"
                                                            << "folder read-only" << 1 << undone;
    QTest::newRow("backup, file that may not be written")
        << "backup"
        << "file read-only" << 1
        << QStringList{unfinished, QStringLiteral("the file itself"), QStringLiteral("Nothing was changed")};
}

// A program stopped in the middle of a save leaves its journal beside the file. Reading
// the file puts it back as it was before that save, as the engine does for any reader
// that may write, and goes on; where that cannot be done, the message says why.
void TestTnvdb::unfinishedSaveIsUndone()
{
    QFETCH(QString, command);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    const QString journal = path + QStringLiteral("-journal");
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), path}).exitCode, 0);
    // A second folder for the saved copy, the backup's target and the copied program. The first
    // folder may be closed to writing, and nothing but the database and its journal should lie in
    // it.
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QStringLiteral("saved.mdb"));
    // Copied before the save is broken off, so this is the state that undoing the save has to
    // bring back.
    QVERIFY(QFile::copy(path, saved));
    QVERIFY(leaveUnfinishedSave(path));

    const QString copy = elsewhere.filePath(QStringLiteral("copy.mdb"));
    // Builds the same command for different files. It is used once on the damaged file and once on
    // the saved copy, so that the two outputs can be compared.
    const auto argsFor = [&](const QString& file, const QString& to) {
        if (command == QLatin1String("backup"))
            return QStringList{command, file, to};
        if (command == QLatin1String("export"))
            return QStringList{command, file, QStringLiteral("FIXTURES")};
        if (command == QLatin1String("export --spreadsheet"))
            return QStringList{QStringLiteral("export"), QStringLiteral("--spreadsheet"), file,
                               QStringLiteral("FIXTURES")};
        return QStringList{command, file};
    };
    QString program = QStringLiteral(TNVDB_PATH);
    std::function<void()> inChild;
    if (!setup.isEmpty()) {
        // Permissions do not bind root: as root the command runs as an ordinary user, from
        // a copy of its own, since the build folder may be closed to other users.
        const bool folder = setup == QLatin1String("folder read-only");
        // The two setups close different things to a user who is not the owner. With a read-only
        // folder the file itself may be written, so the save can be undone but the journal cannot
        // be removed. With a read-only file the undoing cannot even begin.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), folder ? 0666 : 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(journal).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), folder ? 0755 : 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777) == 0);
        if (::geteuid() == 0) {
            // The copy lies in the folder that was opened to everyone just above, so the ordinary
            // user can start it.
            program = elsewhere.filePath(QStringLiteral("tnvdb"));
            QVERIFY(QFile::copy(QStringLiteral(TNVDB_PATH), program));
            inChild = [] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            };
        }
    }
    // The bytes with the half-made save in them. If the command says that nothing was changed, the
    // file must still be exactly this.
    const QByteArray unfinishedBytes = contents(path);
    const Run run = runProgram(program, argsFor(path, copy), inChild);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    for (QString& words : says)
        words.replace(QStringLiteral("JOURNAL"), QDir::toNativeSeparators(journal));
    // The status is compared inside QVERIFY2 and not with QCOMPARE, so that a failure prints the
    // command's own message next to the number.
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + u' ' + run.errText()));
    const QString said = QString::fromUtf8(exitCode == 0 ? run.out : run.err);
    for (const QString& words : says)
        QVERIFY2(said.contains(words), qPrintable(said));
    if (exitCode != 0) {
        QVERIFY2(said.contains(QDir::toNativeSeparators(path)), qPrintable(said));
        // The engine would merely call the database read-only. The user has to be told what cannot
        // be written, and the plain phrase of the engine may not come through.
        QVERIFY(!said.contains(QLatin1String("read-only")));
        QVERIFY(QFile::exists(journal));
        // Two outcomes share status 1, and the message itself says which one it was. Here the file
        // has to be untouched, and there is nothing further to test.
        if (said.contains(QLatin1String("Nothing was changed"))) {
            QCOMPARE(contents(path), unfinishedBytes);
            return;
        }
        // Undone, as it says: without the journal, the file reads as it was saved.
        QVERIFY(QFile::remove(journal));
        for (const char* table : {"FIXTURES", "PHONES"})
            QCOMPARE(tnvdb({QStringLiteral("export"), path, QLatin1String(table)}).out,
                     tnvdb({QStringLiteral("export"), saved, QLatin1String(table)}).out);
        return;
    }
    // The file is as it was saved, and the journal has gone.
    QVERIFY(!QFile::exists(journal));
    QVERIFY(!run.out.contains("HALF SAVED"));
    // The expected output is not written out but made by running the same command on the copy
    // saved earlier. What the user sees has to be the same as if no save had been broken off.
    const Run before = tnvdb(argsFor(saved, elsewhere.filePath(QStringLiteral("copy of saved.mdb"))));
    QCOMPARE(before.exitCode, 0);
    // The two runs name different files, so the paths of the second are changed into those of the
    // first. The name of the copy is replaced first, and then the path of the database.
    QCOMPARE(run.out, QByteArray(before.out)
                          .replace("copy of saved.mdb", "copy.mdb")
                          .replace(QFile::encodeName(saved), QFile::encodeName(path)));
    for (const char* table : {"FIXTURES", "PHONES"}) {
        // For a backup the copy is examined, and for the other commands the file that was repaired
        // in place. Both must give the rows that were saved.
        const Run now = tnvdb({QStringLiteral("export"), command == QLatin1String("backup") ? copy : path,
                               QLatin1String(table)});
        QCOMPARE(now.out, tnvdb({QStringLiteral("export"), saved, QLatin1String(table)}).out);
    }
}

void TestTnvdb::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("into"); // where standard output goes
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on standard error, once
    // Made here because the data slot runs before the rows it supplies. Each row then works on a
    // copy of its own, since some of the commands change the database.
    const QString made = m_dir.filePath(QStringLiteral("full-output.mdb"));
    if (!QFileInfo::exists(made))
        tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), made});
    // SAMPLE is a copy of a sample team database, CSVFILE a phone list of one row, NEW a new file.
    const QString sample = QStringLiteral("SAMPLE"), fresh = QStringLiteral("NEW");
    // %1 is left open and filled with the system's own words for the fault, which depend on where
    // the output goes.
    const QString output = QStringLiteral("could not be written to standard output (%1)");
    const QString report = QStringLiteral("; this report could not be written to standard output (%1).");
    for (const QString& into : {QStringLiteral("a full disk"), QStringLiteral("a closed pipe")}) {
        const QString why = into == QLatin1String("a full disk") ? QStringLiteral("No space left on device")
                                                                 : QStringLiteral("Broken pipe");
        // Gives each row a title made of the command and the place its output goes to, and returns
        // the row so that its values can be streamed into it.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", name, qPrintable(into));
        };
        // Where the output is the work, the command failed.
        row("help") << into << QStringList{QStringLiteral("--help")} << 1 << output.arg(why);
        row("version") << into << QStringList{QStringLiteral("--version")} << 1 << output.arg(why);
        row("check") << into << QStringList{QStringLiteral("check"), sample} << 1 << output.arg(why);
        row("summary") << into << QStringList{QStringLiteral("summary"), sample} << 1
                       << QStringLiteral("The summary ") + output.arg(why);
        row("summary --csv") << into
                             << QStringList{QStringLiteral("summary"), QStringLiteral("--csv"), sample} << 1
                             << QStringLiteral("The CSV ") + output.arg(why);
        row("export") << into << QStringList{QStringLiteral("export"), sample, QStringLiteral("FIXTURES")}
                      << 1 << QStringLiteral("The CSV ") + output.arg(why);
        row("export --spreadsheet") << into
                                    << QStringList{QStringLiteral("export"), QStringLiteral("--spreadsheet"),
                                                   sample, QStringLiteral("PHONES")}
                                    << 1 << QStringLiteral("The CSV ") + output.arg(why);
        row("export --ics") << into << QStringList{QStringLiteral("export"), QStringLiteral("--ics"), sample}
                            << 1 << QStringLiteral("The calendar ") + output.arg(why);
        // Where the work is a file, it is done: the report goes to standard error instead.
        row("create") << into << QStringList{QStringLiteral("create"), fresh} << 0
                      << QStringLiteral("tnvdb: Made the empty team database NEW") + report.arg(why);
        // The numbers are those of the sample, 38 fixtures and 6 phone entries. The import --into
        // row below adds one entry and therefore expects 7.
        row("create --sample") << into
                               << QStringList{QStringLiteral("create"), QStringLiteral("--sample"), fresh}
                               << 0
                               << QStringLiteral("tnvdb: Made the team database NEW with 38 fixtures and 6 "
                                                 "phone entries") +
                                      report.arg(why);
        row("backup") << into << QStringList{QStringLiteral("backup"), sample, fresh} << 0
                      << QStringLiteral("tnvdb: Copied the team database SAMPLE into NEW") + report.arg(why);
        row("import") << into << QStringList{QStringLiteral("import"), QStringLiteral("CSVFILE"), fresh} << 0
                      << QStringLiteral(
                             "tnvdb: Imported 1 row of CSVFILE into the PHONES table of the new team "
                             "database NEW") +
                             report.arg(why);
        row("import --into")
            << into
            << QStringList{QStringLiteral("import"), QStringLiteral("CSVFILE"), QStringLiteral("--into"),
                           sample}
            << 0
            << QStringLiteral(
                   "tnvdb: Added 1 row of CSVFILE to the PHONES table of SAMPLE, which now holds 7") +
                   report.arg(why);
        row("upgrade") << into << QStringList{QStringLiteral("upgrade"), sample} << 0 << report.arg(why);
    }
}

// What a command could not write on standard output is said once on standard error, and
// the exit status follows the work: a file made or changed stays made, and is told so.
// A closed pipe ends no command without a word.
void TestTnvdb::outputThatCannotBeWritten()
{
    QFETCH(QString, into);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    if (into == QLatin1String("a full disk") && !QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sample = dir.filePath(QStringLiteral("sample.mdb"));
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("full-output.mdb")), sample));
    const QString csv = tnv::test::writeFile(dir.path(), QStringLiteral("taxi.csv"),
                                             QByteArray("NAME,NUMBER,CONTACT\r\nTaxi,1,Ann\r\n"));
    const QString made = dir.filePath(QStringLiteral("new.mdb"));
    const QMap<QString, QString> names{
        {QStringLiteral("SAMPLE"), sample}, {QStringLiteral("CSVFILE"), csv}, {QStringLiteral("NEW"), made}};
    for (QString& arg : args)
        arg = names.value(arg, arg);
    for (auto it = names.begin(); it != names.end(); ++it)
        says.replace(it.key(), QDir::toNativeSeparators(it.value()));

    QProcess process;
    int pipeEnds[2] = {-1, -1};
    if (into == QLatin1String("a full disk")) {
        // Opening /dev/full succeeds and every write to it fails with "No space left on device",
        // which is how a full disk looks to a program.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else {
        // A reader that has gone before the first byte is written.
        QCOMPARE(::pipe(pipeEnds), 0);
        ::close(pipeEnds[0]);
        // With the reading end closed, a write gives EPIPE and also raises SIGPIPE, which by
        // default ends the program. The number is copied out of the array so that the function
        // below can hold it by value.
        const int writeEnd = pipeEnds[1];
        // Runs in the child after QProcess has set up its own channels, so the broken pipe
        // replaces the standard output that QProcess had given it.
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    }
    process.start(QStringLiteral(TNVDB_PATH), args);
    QVERIFY(process.waitForFinished(60000));
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // A program ended by SIGPIPE counts as crashed here, so this line shows that tnvdb lived to
    // report the fault itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(QString::number(process.exitCode()) + u' ' + err));
    QVERIFY2(err.contains(says), qPrintable(err));
    // Exactly once: the message may not be repeated for every line of output that failed.
    QCOMPARE(err.count(QLatin1String("could not be written")), 1);
    // The work was done once, whole.
    if (args.first() == QLatin1String("create") || args.first() == QLatin1String("backup") ||
        (args.first() == QLatin1String("import") && args.last() == made))
        QCOMPARE(data::checkTeamDatabase(made), QStringList());
    // Six entries of the sample and the one from the CSV file. Eight would mean that the import
    // was done a second time after its report had failed.
    if (args.contains(QStringLiteral("--into")))
        QCOMPARE(rowCount(sample, "PHONES"), 7);
}

// Runs the slots with a core application and no display. The moc output is included behind it
// because the class is declared in this source file.
QTEST_GUILESS_MAIN(TestTnvdb)
#include "tst_tnvdb.moc"
