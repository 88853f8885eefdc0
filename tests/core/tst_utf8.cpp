#include "core/Utf8.h"

#include <QTest>

using namespace tnv;

// Values decoded one by one keep every character they hold: the decoders Qt uses by
// default drop a leading U+FEFF and hold a broken last sequence back for more input.
class TestUtf8 : public QObject
{
    Q_OBJECT
private slots:
    void exactUtf8_data();
    void exactUtf8();
};

void TestUtf8::exactUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a leading U+FEFF is data")
        << QByteArray("\xEF\xBB\xBFTNV") << QStringLiteral(u"\uFEFFTNV");
    QTest::newRow("two of them") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << QStringLiteral(u"\uFEFF\uFEFF");
    QTest::newRow("a broken last sequence") << QByteArray("Fran\xE7") << QStringLiteral(u"Fran\uFFFD");
    // Each byte of a sequence cut short is replaced, none held back.
    QTest::newRow("a sequence cut short at the end")
        << QByteArray("\xE6\x9D") << QStringLiteral(u"\uFFFD\uFFFD");
    QTest::newRow("an invalid byte inside") << QByteArray("a\xFF"
                                                          "b")
                                            << QStringLiteral(u"a\uFFFDb");
    QTest::newRow("a right-to-left mark and CR LF") << QByteArray("\xE2\x80\x8F"
                                                                  "x\r\n")
                                                    << QStringLiteral(u"\u200Fx\r\n");
    QTest::newRow("a NUL is kept") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestUtf8::exactUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(tnv::exactUtf8(bytes), expected);
    // A decoder is used once per value: the second value is read as if it were the first.
    QStringDecoder decoder = exactUtf8Decoder();
    QCOMPARE(decoder.decode(bytes), expected);
    QCOMPARE(decoder.decode(bytes), expected);
}

QTEST_APPLESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
