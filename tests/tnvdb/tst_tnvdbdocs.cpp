// What the README, the manual pages and the help say of tnvdb, against the commands'
// declarations and the program itself: every command and option is in the README's
// examples, the installed pages as man shows them say what the declarations say and can be
// copied from, every README example runs as written on the example files in docs/examples/,
// and every output the README shows is what the program prints.
#include "tnvdb/Command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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
    void manualPagesAsManShowsThem_data();
    void manualPagesAsManShowsThem();
    void generalHelpListsTheFormsOnly();
    void readmeExamplesRunAsWritten();
    void readmeOutputsAreWhatTheProgramPrints();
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

namespace {

// A page as `man -l` shows it on a terminal 80 columns wide, in plain ASCII.
QString shownByMan(const QString& page)
{
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    env.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
    man.setProcessEnvironment(env);
    man.start(QStringLiteral("man"), {QStringLiteral("-l"), page});
    if (!man.waitForFinished(60000) || man.exitCode() != 0)
        return {};
    return QString::fromUtf8(man.readAllStandardOutput());
}

QString squeezed(const QString& text)
{
    return text.simplified();
}

// A line broken inside a word, or a line spread to the margin: the page does neither,
// so every path and command can be copied as it stands. Returns the first such line.
QString brokenOrSpreadLine(const QString& shown)
{
    static const QRegularExpression hyphenated(QStringLiteral("[A-Za-z]-$"));
    static const QRegularExpression gap(QStringLiteral("(\\S+)  +(?=\\S)"));
    const QStringList lines = shown.split(QLatin1Char('\n'));
    // The first and last lines are the page's header and footer, laid out in columns.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QString& line = lines[i];
        if (hyphenated.match(line).hasMatch())
            return line;
        // A short .TP tag and its text share a line, set apart by the page's indent.
        const qsizetype text = line.indexOf(QRegularExpression(QStringLiteral("\\S")));
        const qsizetype afterTag = text < 0 ? 0 : line.indexOf(QLatin1Char(' '), text);
        for (auto it = gap.globalMatch(line, afterTag < 0 ? 0 : afterTag); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Two spaces after a sentence are roff's own.
            if (!m.captured(1).contains(QRegularExpression(QStringLiteral("[.!?:][)\"']*$"))))
                return line;
        }
    }
    return {};
}

} // namespace

void TestTnvdbDocs::manualPagesAsManShowsThem_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("tnvdb(1)") << QStringLiteral(TNV_INSTALLED_PAGES "/tnvdb.1.gz");
    QTest::newRow("tnvclock(1)") << QStringLiteral(TNV_INSTALLED_PAGES "/tnvclock.1.gz");
}

void TestTnvdbDocs::manualPagesAsManShowsThem()
{
    QFETCH(QString, page);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty(),
             "man is not installed (Debian man-db; scripts/setup.sh test)");
    const QString shown = shownByMan(page);
    QVERIFY2(!shown.isEmpty(), qPrintable(page));
    const QString broken = brokenOrSpreadLine(shown);
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("%1 shows the line\n%2").arg(page, broken)));
    const QStringList lines = shown.split(QLatin1Char('\n'));
    const auto hasLine = [&](const QString& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.trimmed() == text; });
    };
    const QString all = squeezed(shown);
    if (page.endsWith(QLatin1String("tnvclock.1.gz"))) {
        QVERIFY(hasLine(QStringLiteral("gtk-launch io.github.tnvclock.tnvclock")));
        QVERIFY(
            all.contains(QLatin1String("through its menu entry as gtk-launch io.github.tnvclock.tnvclock")));
        QVERIFY(hasLine(QStringLiteral("SAVING")));
        QVERIFY(
            hasLine(QStringLiteral("tnvdb import fixtures.csv --into ~/.local/share/tnvclock/TEAM_DB.mdb")));
        return;
    }
    // What the page says of each command, as the reader sees it: every form on a line of
    // its own in the synopsis and as a heading, every option, and every description.
    for (const tnvdb::Command* command : tnvdb::commands()) {
        QVERIFY2(hasLine(command->name), qPrintable(command->name));
        QVERIFY2(all.contains(squeezed(command->summary)), qPrintable(command->summary));
        for (const tnvdb::CommandForm& form : command->forms) {
            const QString synopsis = QStringLiteral("tnvdb %1 %2").arg(command->name, form.synopsis);
            QVERIFY2(lines.count(QStringLiteral("       ") + synopsis) >= 2, qPrintable(synopsis));
            QVERIFY2(all.contains(squeezed(form.description)), qPrintable(form.description));
        }
        for (const tnvdb::Option& option : command->options) {
            const QString tag = option.valueName.isEmpty()
                                    ? QStringLiteral("--") + option.name
                                    : QStringLiteral("--%1 %2").arg(option.name, option.valueName);
            // A short tag shares its line with the description.
            QVERIFY2(hasLine(tag) ||
                         std::any_of(lines.begin(), lines.end(),
                                     [&](const QString& line) {
                                         return line.trimmed().startsWith(tag + QStringLiteral("  "));
                                     }),
                     qPrintable(tag));
            QVERIFY2(all.contains(squeezed(option.description)), qPrintable(option.description));
        }
        for (const QString& paragraph : command->details)
            QVERIFY2(all.contains(squeezed(paragraph)), qPrintable(paragraph));
    }
    QVERIFY(hasLine(
        QStringLiteral("tnvdb backup ~/.local/share/tnvclock/TEAM_DB.mdb ~/TEAM_DB-$(date +%F).mdb")));
}

void TestTnvdbDocs::generalHelpListsTheFormsOnly()
{
    QProcess tnvdbHelp;
    tnvdbHelp.start(QStringLiteral(TNVDB_PATH), {QStringLiteral("--help")});
    QVERIFY(tnvdbHelp.waitForFinished(60000));
    QCOMPARE(tnvdbHelp.exitCode(), 0);
    const QString help = QString::fromUtf8(tnvdbHelp.readAllStandardOutput());
    const QStringList lines = help.split(QLatin1Char('\n'));
    qsizetype forms = 0;
    for (const tnvdb::Command* command : tnvdb::commands()) {
        QVERIFY2(lines.contains(QStringLiteral("%1: %2").arg(command->name, command->summary)),
                 qPrintable(command->name));
        for (const tnvdb::CommandForm& form : command->forms) {
            ++forms;
            const QString line = QStringLiteral("  tnvdb %1 %2").arg(command->name, form.synopsis);
            QVERIFY2(lines.contains(line), qPrintable(line));
        }
        // The details are the command's own help's.
        for (const QString& paragraph : command->details)
            QVERIFY2(!squeezed(help).contains(squeezed(paragraph).section(QLatin1Char(' '), 0, 7)),
                     qPrintable(paragraph));
    }
    QVERIFY2(!help.contains(QLatin1String("\n  --")), "the help lists options");
    // A line for each command and each form, the three ways to get help, and a few more.
    QVERIFY2(lines.size() <= forms + 2 * tnvdb::commands().size() + 12, qPrintable(help));
}

namespace {

// A folder as a user's clone is: the example files in docs/examples/, tnvdb on the path,
// and a home of its own with the empty team database a first start makes.
struct UsersFolder
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    bool prepare()
    {
        if (!dir.isValid())
            return false;
        QDir top(dir.path());
        const QString examples = QStringLiteral(TNV_SOURCE_DIR "/docs/examples");
        if (!top.mkpath(QStringLiteral("docs/examples")) || !top.mkpath(QStringLiteral("home/.config")))
            return false;
        for (const QString& name : QDir(examples).entryList(QDir::Files))
            if (!QFile::copy(examples + QLatin1Char('/') + name,
                             top.filePath(QStringLiteral("docs/examples/") + name)))
                return false;
        const QString home = top.filePath(QStringLiteral("home"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(TNVDB_PATH)).absolutePath() +
                                               QLatin1Char(':') + env.value("PATH"));
        return run(QStringLiteral("mkdir -p ~/.local/share/tnvclock && tnvdb create "
                                  "~/.local/share/tnvclock/TEAM_DB.mdb >/dev/null"))
            .ok;
    }

    struct Result
    {
        bool ok;
        QString out, err;
    };
    Result run(const QString& line) const
    {
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
        const bool finished = shell.waitForFinished(60000);
        return {finished && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                QString::fromUtf8(shell.readAllStandardOutput()),
                QString::fromUtf8(shell.readAllStandardError())};
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

bool needsServer(const QString& line)
{
    static const QRegularExpression server(QStringLiteral("^tnvdb sync |(https?|webcal)://"));
    return server.match(line).hasMatch();
}

} // namespace

// Every tnvdb line of the README's shell blocks, in order, in one folder as a user's clone
// is, with the example files. An old Access diary is the one file no example brings (no
// Access file we may ship holds one), so the lines that import one are left out; so are
// the lines that need a server (an address, or sync), which tst_netimport and tst_sync run
// against servers of their own.
void TestTnvdbDocs::readmeExamplesRunAsWritten()
{
    const QString text = readme();
    UsersFolder folder;
    QVERIFY(folder.prepare());
    int run = 0;
    for (const QStringList& block : shellBlocks(text)) {
        for (const QString& line : block) {
            if (!line.startsWith(QLatin1String("tnvdb ")) || line.contains(QLatin1String("OLD.mdb")) ||
                needsServer(line))
                continue;
            const UsersFolder::Result result = folder.run(line);
            QVERIFY2(result.ok, qPrintable(line + QStringLiteral("\n") + result.err));
            ++run;
        }
    }
    QVERIFY(run >= 20);
    // What the lines made: the copies and exports, and rows added once.
    for (const char* made :
         {"TEAM_DB.mdb", "SAMPLE.mdb", "COPY.mdb", "fixtures.csv", "phones.csv", "tnv.ics", "season.svg"})
        QVERIFY2(QFileInfo(folder.path(QLatin1String(made))).size() > 0, made);
    const UsersFolder::Result clone = folder.run(QStringLiteral("tnvdb check TEAM_DB.mdb"));
    QVERIFY2(clone.out.contains(QLatin1String("FIXTURES 8 rows, PHONES 6 rows")), qPrintable(clone.out));
    // The user's own file: the club's calendar, the league's one match more, the vCards.
    const UsersFolder::Result own =
        folder.run(QStringLiteral("tnvdb check ~/.local/share/tnvclock/TEAM_DB.mdb"));
    QVERIFY2(own.out.contains(QLatin1String("FIXTURES 5 rows, PHONES 3 rows")), qPrintable(own.out));
}

// Every output the README shows is what the program prints: each block of output follows
// the command that prints it, in a comment "<!-- output: COMMAND -->", run where the
// sample season is SAMPLE.mdb.
void TestTnvdbDocs::readmeOutputsAreWhatTheProgramPrints()
{
    const QStringList lines = readme().split(QLatin1Char('\n'));
    static const QRegularExpression comment(QStringLiteral("^<!-- output: (.*) -->$"));
    UsersFolder folder;
    QVERIFY(folder.prepare());
    QVERIFY(folder.run(QStringLiteral("tnvdb create --sample SAMPLE.mdb")).ok);
    int shown = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("```")) && lines[i].size() > 3) {
            // A block of commands: skip to its end.
            while (++i < lines.size() && !lines[i].startsWith(QLatin1String("```"))) {
            }
            continue;
        }
        if (lines[i] != QLatin1String("```"))
            continue;
        QStringList block;
        const qsizetype at = i;
        while (++i < lines.size() && lines[i] != QLatin1String("```"))
            block << lines[i];
        const QRegularExpressionMatch m = at > 0 ? comment.match(lines[at - 1]) : QRegularExpressionMatch();
        QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("README.md line %1: the output shown follows no "
                                                         "\"<!-- output: COMMAND -->\"")
                                              .arg(at + 1)));
        const QString command = m.captured(1);
        if (command.contains(QLatin1String("calcurse")))
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("calcurse")).isEmpty(),
                     "calcurse is not installed (scripts/setup.sh test)");
        const UsersFolder::Result result = folder.run(command);
        QVERIFY2(result.ok, qPrintable(command + QStringLiteral("\n") + result.err));
        QCOMPARE(result.out, block.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        ++shown;
    }
    QVERIFY(shown >= 3);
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
