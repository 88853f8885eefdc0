// The table of formats import and export go through, against itself and the commands'
// declarations: each name, suffix and switch tells one format only, each option a format
// names is one the command declares (and each export option belongs to a format), refresh
// can read every feed, and import's help names every suffix.
#include "tnvdb/Command.h"
#include "tnvdb/FileFormats.h"

#include <QSet>
#include <QTest>

using namespace tnv;
using tnvdb::FileFormat;

namespace {

QSet<QString> declaredOptions(const tnvdb::Command& command)
{
    QSet<QString> names;
    for (const tnvdb::Option& option : command.options)
        names << option.name;
    return names;
}

QString shown(const FileFormat& format)
{
    return format.name.isEmpty() ? format.extensions.join(QLatin1Char('/')) : format.name;
}

} // namespace

class TestFileFormats : public QObject
{
    Q_OBJECT

private slots:
    void namesSuffixesAndFirstLinesTellOneFormat();
    void everyFeedIsFoundByItsName();
    void importHasOneFallbackEachWay();
    void importOptionsAreDeclared();
    void exportSwitchesAndOptionsAreDeclared();
};

void TestFileFormats::namesSuffixesAndFirstLinesTellOneFormat()
{
    QSet<QString> names, suffixes;
    QSet<QByteArray> heads;
    for (const FileFormat& format : tnvdb::fileFormats()) {
        QVERIFY2(format.import || format.exportRun, qPrintable(shown(format)));
        if (!format.name.isEmpty()) {
            QVERIFY2(!names.contains(format.name), qPrintable(format.name));
            names << format.name;
        }
        for (const QString& suffix : format.extensions) {
            QVERIFY2(!suffix.isEmpty() && suffix == suffix.toLower() && !suffix.contains(QLatin1Char('.')),
                     qPrintable(shown(format) + QStringLiteral(": ") + suffix));
            QVERIFY2(!suffixes.contains(suffix), qPrintable(suffix));
            suffixes << suffix;
        }
        for (const QByteArray& head : {format.firstLine, format.answerStart}) {
            if (head.isEmpty())
                continue;
            QVERIFY2(head == head.toUpper(), head.constData());
            QVERIFY2(!heads.contains(head), head.constData());
            heads << head;
        }
    }
}

void TestFileFormats::everyFeedIsFoundByItsName()
{
    for (const FileFormat& format : tnvdb::fileFormats()) {
        if (format.name.isEmpty())
            continue;
        QCOMPARE(tnvdb::formatNamed(format.name), &format);
        // refresh brings a feed's new copy into the team database in place.
        QVERIFY2(format.import && format.into, qPrintable(format.name));
    }
    QCOMPARE(tnvdb::formatNamed(QString()), nullptr);
    QCOMPARE(tnvdb::formatNamed(QStringLiteral("csv")), nullptr);
}

void TestFileFormats::importHasOneFallbackEachWay()
{
    qsizetype fallbacks = 0, intoFallbacks = 0;
    for (const FileFormat& format : tnvdb::fileFormats()) {
        if (format.fallback) {
            ++fallbacks;
            // It is the one --into turns away from: else the second fallback is never taken.
            QVERIFY2(format.import && !format.into, qPrintable(shown(format)));
        }
        if (format.intoFallback) {
            ++intoFallbacks;
            QVERIFY2(format.import && format.into, qPrintable(shown(format)));
        }
    }
    QCOMPARE(fallbacks, 1);
    QCOMPARE(intoFallbacks, 1);
}

void TestFileFormats::importOptionsAreDeclared()
{
    const QSet<QString> declared = declaredOptions(tnvdb::importCommand());
    const QString& told = tnvdb::importCommand().details.first();
    for (const FileFormat& format : tnvdb::fileFormats()) {
        if (!format.import)
            continue;
        const struct
        {
            bool taken;
            const char* option;
        } options[] = {{format.holds == tnvdb::Holds::Fixtures, "team"},
                       {format.into, "into"},
                       {format.explain, "explain"},
                       {format.bringBack, "bring-back"}};
        for (const auto& option : options)
            if (option.taken)
                QVERIFY2(declared.contains(QLatin1String(option.option)),
                         qPrintable(shown(format) + QStringLiteral(": --") + QLatin1String(option.option)));
        // --bring-back goes with --into.
        QVERIFY2(!format.bringBack || format.into, qPrintable(shown(format)));
        // The help says how a file is told: by its name's suffix first.
        QVERIFY2(told.contains(QLatin1Char('.') + format.extensions.value(0)), qPrintable(shown(format)));
    }
}

void TestFileFormats::exportSwitchesAndOptionsAreDeclared()
{
    const QSet<QString> declared = declaredOptions(tnvdb::exportCommand());
    QSet<QString> belonging;
    qsizetype defaults = 0;
    for (const FileFormat& format : tnvdb::fileFormats()) {
        if (!format.exportRun) {
            QVERIFY2(format.exportSwitch.isEmpty() && format.exportOptions.isEmpty(),
                     qPrintable(shown(format)));
            continue;
        }
        QVERIFY2(format.exportFiles > 0 && !format.exportWrongCount.isEmpty(), qPrintable(shown(format)));
        if (format.exportSwitch.isEmpty()) {
            ++defaults;
        } else {
            QVERIFY2(!belonging.contains(format.exportSwitch), qPrintable(format.exportSwitch));
            belonging << format.exportSwitch;
        }
        for (const tnvdb::ExportOption& option : format.exportOptions) {
            QVERIFY2(option.misplaced, qPrintable(option.name));
            QVERIFY2(!belonging.contains(option.name), qPrintable(option.name));
            belonging << option.name;
        }
    }
    // Exactly one export is what export writes when no switch asks for another.
    QCOMPARE(defaults, 1);
    // Every option export declares belongs to one format, and is checked against it.
    QCOMPARE(belonging, declared);
}

QTEST_GUILESS_MAIN(TestFileFormats)
#include "tst_fileformats.moc"
