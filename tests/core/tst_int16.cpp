/*
 * Table-driven checks of CInt16, which rounds a double to a qint16 with halves going to the even
 * neighbour, and of Add16, which adds two qint16 values. Qt Test runs each test slot once per row
 * of the _data slot named after it. A result outside -32768..32767 must arrive as an AppError
 * numbered err::Overflow, not as a wrapped value.
 */
#include "core/AppError.h"
#include "core/Int16.h"

#include <QTest>

#include <limits>

using namespace tnv;

class TestInt16 : public QObject
{
    Q_OBJECT
private slots:
    void cint16_data();
    void cint16();
    void add16_data();
    void add16();
};

void TestInt16::cint16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<int>("expected");
    QTest::newRow("160.5 to even below") << 160.5 << false << 160;
    QTest::newRow("148.5 to even below") << 148.5 << false << 148;
    QTest::newRow("3.5 to even above") << 3.5 << false << 4;
    QTest::newRow("-0.5 to zero") << -0.5 << false << 0;
    QTest::newRow("-1.5 to -2") << -1.5 << false << -2;
    QTest::newRow("just under a half") << 49.4999 << false << 49;
    QTest::newRow("just over a half") << -49.5001 << false << -50;
    QTest::newRow("top") << 32767.49 << false << 32767;
    // The tie lies between -32769 and -32768; the even one is still in range, so nothing is
    // thrown.
    QTest::newRow("bottom half goes to even -32768") << -32768.5 << false << -32768;
    // Here the even neighbour is 32768, one past the top, so this tie overflows. The 0 is only a
    // filler: expected is not compared when a throw is due.
    QTest::newRow("over the top") << 32767.5 << true << 0;
    QTest::newRow("under the bottom") << -32769.0 << true << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << true << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << true << 0;
}

void TestInt16::cint16()
{
    QFETCH(double, value);
    QFETCH(bool, overflows);
    QFETCH(int, expected);
    try {
        const qint16 r = CInt16(value);
        QVERIFY2(!overflows, qPrintable(QString::number(r)));
        QCOMPARE(int(r), expected);
    } catch (const AppError& e) {
        QVERIFY2(overflows, qPrintable(e.text()));
        QCOMPARE(e.number(), err::Overflow);
    }
}

void TestInt16::add16_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("fold of the hour") << 23 << -12 << false;
    QTest::newRow("to the top") << 32766 << 1 << false;
    QTest::newRow("past the top") << 32767 << 1 << true;
    QTest::newRow("to the bottom") << -32767 << -1 << false;
    QTest::newRow("past the bottom") << -32768 << -1 << true;
}

void TestInt16::add16()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(bool, overflows);
    try {
        // Every row's operands fit in 16 bits, so these casts lose nothing and only the sum can go
        // out of range.
        const qint16 r = Add16(qint16(a), qint16(b));
        QVERIFY(!overflows);
        QCOMPARE(int(r), a + b);
    } catch (const AppError& e) {
        QVERIFY(overflows);
        QCOMPARE(e.number(), err::Overflow);
    }
}

QTEST_GUILESS_MAIN(TestInt16)
#include "tst_int16.moc"
