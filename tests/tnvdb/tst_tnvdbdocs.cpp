// What the README and the manual page say of tnvdb, against the commands' declarations:
// every command and option is in the README's examples, the manual page is the one the
// declarations make, and the README's list of commands runs as written, line by line.
#include "tnvdb/Command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tnv;

namespace {

QString readme()
{
    QFile file(QStringLiteral(TNV_README));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The shell blocks of the README, each as its lines.
QList<QStringList> shellBlocks(const QString& text)
{
    QList<QStringList> blocks;
    QStringList* open = nullptr;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (open && line.startsWith(QLatin1String("```"))) {
            open = nullptr;
        } else if (open) {
            open->append(line);
        } else if (line == QLatin1String("```sh")) {
            blocks.append(QStringList());
            open = &blocks.last();
        }
    }
    return blocks;
}

// The README's lines that run a tnvdb command.
QStringList commandLines(const QString& text)
{
    QStringList lines;
    for (const QStringList& block : shellBlocks(text))
        for (const QString& line : block)
            if (line.startsWith(QLatin1String("tnvdb ")))
                lines << line.section(QStringLiteral(" #"), 0, 0).trimmed();
    return lines;
}

} // namespace

class TestTnvdbDocs : public QObject
{
    Q_OBJECT

private slots:
    void readmeNamesEveryCommandAndOption_data();
    void readmeNamesEveryCommandAndOption();
    void manualPageIsTheDeclarations();
    void readmeCommandListRunsAsWritten();
    void everyCommandDeclaresItsWork();
};

void TestTnvdbDocs::readmeNamesEveryCommandAndOption_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("option");
    for (const tnvdb::Command* command : tnvdb::commands()) {
        QTest::addRow("%s", qPrintable(command->name)) << command->name << QString();
        for (const tnvdb::Option& option : command->options)
            QTest::addRow("%s --%s", qPrintable(command->name), qPrintable(option.name))
                << command->name << option.name;
    }
}

void TestTnvdbDocs::readmeNamesEveryCommandAndOption()
{
    QFETCH(QString, command);
    QFETCH(QString, option);
    const QStringList lines = commandLines(readme());
    QVERIFY2(!lines.isEmpty(), "the README shows no tnvdb command");
    const QRegularExpression named(
        QStringLiteral("(^| )--%1($|[ =])").arg(QRegularExpression::escape(option)));
    bool found = false;
    for (const QString& line : lines)
        if (line.startsWith(QStringLiteral("tnvdb %1 ").arg(command)) &&
            (option.isEmpty() || named.match(line).hasMatch()))
            found = true;
    QVERIFY2(found,
             qPrintable(QStringLiteral("no example in the README runs tnvdb %1%2")
                            .arg(command, option.isEmpty() ? QString() : QStringLiteral(" --") + option)));
}

void TestTnvdbDocs::manualPageIsTheDeclarations()
{
    QFile page(QStringLiteral(TNV_TNVDB_MANUAL));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString text = QString::fromUtf8(page.readAll());
    QCOMPARE(text, tnvdb::manualPage());
    // What the page was made from: every command, every form and every option.
    for (const tnvdb::Command* command : tnvdb::commands()) {
        QVERIFY2(text.contains(QStringLiteral(".SS %1\n").arg(command->name)), qPrintable(command->name));
        for (const tnvdb::Option& option : command->options)
            QVERIFY2(text.contains(
                         QStringLiteral("\\fB\\-\\-%1\\fR")
                             .arg(QString(option.name).replace(QLatin1Char('-'), QStringLiteral("\\-")))),
                     qPrintable(option.name));
    }
}

// The first shell block of "The team database and tnvdb", run line by line in an empty
// folder, with the files a user brings: a club's calendar. The Access import needs an
// old diary of the user's own (the Access files among the test data hold none), so it is
// the one line left out.
void TestTnvdbDocs::readmeCommandListRunsAsWritten()
{
    const QString text = readme();
    const qsizetype section = text.indexOf(QLatin1String("## The team database and tnvdb"));
    QVERIFY(section >= 0);
    const QList<QStringList> blocks = shellBlocks(text.mid(section));
    QVERIFY(!blocks.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile calendar(dir.filePath(QStringLiteral("fixtures.ics")));
    QVERIFY(calendar.open(QIODevice::WriteOnly));
    calendar.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Club//Fixtures//EN\r\n"
                   "BEGIN:VEVENT\r\nUID:1@club\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20250906\r\n"
                   "SUMMARY:Thornbury Newtown Villa v Dunmore Celtic\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:2@club\r\nDTSTAMP:20250701T120000Z\r\nDTSTART;VALUE=DATE:20250913\r\n"
                   "SUMMARY:Club dinner\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    calendar.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"),
               QFileInfo(QStringLiteral(TNVDB_PATH)).absolutePath() + QLatin1Char(':') + env.value("PATH"));
    int run = 0;
    for (const QString& line : blocks.first()) {
        if (!line.startsWith(QLatin1String("tnvdb ")) || line.contains(QLatin1String("OLD.mdb")))
            continue;
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                 qPrintable(line + QStringLiteral("\n") + QString::fromUtf8(shell.readAllStandardError())));
        ++run;
    }
    QVERIFY(run >= 10);
    // What the lines made: the copies and exports, and rows added once.
    for (const char* made :
         {"TEAM_DB.mdb", "SAMPLE.mdb", "COPY.mdb", "fixtures.csv", "phones.csv", "tnv.ics", "season.svg"})
        QVERIFY2(QFileInfo(dir.filePath(QLatin1String(made))).size() > 0, made);
    QProcess check;
    check.start(QStringLiteral(TNVDB_PATH),
                {QStringLiteral("check"), dir.filePath(QStringLiteral("TEAM_DB.mdb"))});
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.readAllStandardOutput().contains("FIXTURES 1 rows, PHONES 6 rows"), "TEAM_DB.mdb");
}

// Whether a report that cannot be written fails the command follows from its work: a
// command added without saying which it is would fail after making its file.
void TestTnvdbDocs::everyCommandDeclaresItsWork()
{
    for (const tnvdb::Command* command : tnvdb::commands())
        QVERIFY2(command->work != tnvdb::Work::Undeclared, qPrintable(command->name));
}

QTEST_GUILESS_MAIN(TestTnvdbDocs)
#include "tst_tnvdbdocs.moc"
