/*
 * Builds a test program whose class declares no test functions.
 */
#include <QTest>
class TestFormatCommands : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestFormatCommands)
#include "tst_formatcommands.moc"
