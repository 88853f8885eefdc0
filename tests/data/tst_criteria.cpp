/*
 * Feeds tables of strings to parseCriterion, LikePattern, escapeLike, quoteLiteral and
 * parseRecordSource and compares what comes back. A slot ending in _data fills the rows for the
 * slot of the same name, which Qt Test then runs once per row. The rows share no state and open no
 * database, so one can be added or moved without touching its neighbours. The escaping test joins
 * the pieces: it escapes and quotes a text, parses the criterion made from it, and matches with
 * the pattern that comes out.
 */
#include "data/Criteria.h"
#include "data/DataError.h"
#include "data/RecordSource.h"

#include <QTest>

using namespace tnv::data;

// Qt Test finds the tests through the meta-object, so a test moved out of the private slots
// section would still compile but would no longer run.
class TestCriteria : public QObject
{
    Q_OBJECT
private slots:
    void likePattern_data();
    void likePattern();
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void escapedTextMatchesOnlyItself_data();
    void escapedTextMatchesOnlyItself();
    void recordSource_data();
    void recordSource();
};

// A pattern has to cover the whole text, so the rows that search inside a value carry a star at
// both ends.
void TestCriteria::likePattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");

    QTest::newRow("star inside") << "*12/1998*"
                                 << "13/12/1998" << true;
    QTest::newRow("star needs the text") << "*12/1999*"
                                         << "13/12/1998" << false;
    QTest::newRow("empty star matches empty") << "**"
                                              << "" << true;
    QTest::newRow("case ignored") << "*rovers*"
                                  << "ROVERS FC" << true;
    QTest::newRow("case ignored beyond ASCII") << "*ÉTOILE*"
                                               << "l'étoile" << true;
    QTest::newRow("question is one char") << "1?/12"
                                          << "13/12" << true;
    // The ? must take one character, here the slash; the pattern's own slash then meets the 1 and
    // the match fails.
    QTest::newRow("question is not zero chars") << "1?/12"
                                                << "1/12" << false;
    QTest::newRow("hash is a digit") << "##/12"
                                     << "13/12" << true;
    QTest::newRow("hash is not a letter") << "#a"
                                          << "ba" << false;
    QTest::newRow("set") << "[abc]x"
                         << "bx" << true;
    QTest::newRow("set miss") << "[abc]x"
                              << "dx" << false;
    // The capital B falls in a-c because case is ignored inside a set too.
    QTest::newRow("range") << "[a-c]x"
                           << "Bx" << true;
    QTest::newRow("negated set") << "[!abc]x"
                                 << "dx" << true;
    QTest::newRow("negated set miss") << "[!abc]x"
                                      << "ax" << false;
    QTest::newRow("bracketed star is literal") << "a[*]b"
                                               << "a*b" << true;
    QTest::newRow("bracketed star is not a wildcard") << "a[*]b"
                                                      << "axb" << false;
    // Inside the set the second [ is an ordinary member, so the first ] closes the set.
    QTest::newRow("bracketed open bracket") << "[[]x"
                                            << "[x" << true;
    QTest::newRow("close bracket alone is literal") << "a]"
                                                    << "a]" << true;
    // The second star cannot stop at the first chance. Taking just y leaves a final "ab"
    // unmatched, so it must grow to "yab" before the last ab meets the end.
    QTest::newRow("backtracking star") << "*ab*ab"
                                       << "xabyabab" << true;
    QTest::newRow("anchored at both ends") << "ab"
                                           << "xab" << false;
    QTest::newRow("trailing blanks must be there") << "*1/1/99  *"
                                                   << "1/1/99" << false;
    // The search for text inside a value, as the fixture list makes it.
    QTest::newRow("inside, any case") << "*number 99*"
                                      << "OPPONENT NUMBER 99999" << true;
    QTest::newRow("inside, at the very end") << "*99999*"
                                             << "OPPONENT NUMBER 99999" << true;
    QTest::newRow("inside, one letter short") << "*NUMBER 999999*"
                                              << "OPPONENT NUMBER 99999" << false;
    // After NUMB the text has N where the pattern wants E. The search has to start again at that
    // same N, since a matcher that stepped past it would miss the real NUMBER 9.
    QTest::newRow("inside, after a false start") << "*NUMBER 9*"
                                                 << "NUMBNUMBER 9" << true;
    QTest::newRow("inside an empty value") << "*a*"
                                           << "" << false;
    // The set [*] asks for a real star; the stars around it take the two braces.
    QTest::newRow("signs are not letters") << "*[*]*"
                                           << "{*}" << true;
    // @ is 0x40 and ` is 0x60, the same distance apart as A and a, so folding case by that one bit
    // would match them wrongly.
    QTest::newRow("@ is not a capital of `") << "*`*"
                                             << "@" << false;
    // U+212A folds to k. The text is plain ASCII though the pattern is not, so matchesAscii has to
    // answer here as well, and with true.
    QTest::newRow("a Kelvin sign looks for k") << "*\u212A*"
                                               << "1 k" << true;
    QTest::newRow("k finds a Kelvin sign") << "*k*"
                                           << "1 \u212A" << true;
    QTest::newRow("a long s finds s") << "*S*"
                                      << "\u017F" << true;
}

// Checks both ways of matching against the same expected answer, so that they cannot drift apart.
void TestCriteria::likePattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, match);
    const LikePattern like(pattern);
    QCOMPARE(like.matches(text), match);
    // Matched as stored (UTF-8): the same answer for ASCII, none for the rest.
    const QByteArray bytes = text.toUtf8();
    const std::optional<bool> ascii = like.matchesAscii(bytes.constData(), bytes.size());
    // An empty text counts as ASCII, because the loop then has nothing to look at; matchesAscii
    // must answer for it.
    bool isAscii = true;
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for less than 0x80.
    for (const char c : bytes)
        isAscii = isAscii && static_cast<unsigned char>(c) < 0x80;
    QCOMPARE(ascii.has_value(), isAscii);
    if (ascii)
        QCOMPARE(*ascii, match);
}

// The pattern column holds the text with its quoting undone but its wildcards untouched.
void TestCriteria::parse_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("like");

    QTest::newRow("as the diary writes it") << "date like'*13/12/19*'"
                                            << "date"
                                            << "*13/12/19*" << true;
    QTest::newRow("blanks around") << "  DATE   LIKE   '*x*'  "
                                   << "DATE"
                                   << "*x*" << true;
    QTest::newRow("doubled quote") << "TEAM like '*O''Brien*'"
                                   << "TEAM"
                                   << "*O'Brien*" << true;
    QTest::newRow("bracketed field") << "[my field] like 'a'"
                                     << "my field"
                                     << "a" << true;
    // Between double quotes a single quote is ordinary text and needs no doubling.
    QTest::newRow("double-quoted text") << "TEAM like \"*it's*\""
                                        << "TEAM"
                                        << "*it's*" << true;
    // With = the text is compared as it stands, which the parser reports by leaving like false.
    QTest::newRow("equals") << "NAME = 'Bob'"
                            << "NAME"
                            << "Bob" << false;
}

// Nothing here catches a DataError, so a criterion refused by mistake fails the row.
void TestCriteria::parse()
{
    QFETCH(QString, criteria);
    const Criterion c = parseCriterion(criteria);
    QTEST(c.field, "field");
    QTEST(c.pattern, "pattern");
    QTEST(c.like, "like");
}

// The second column is a fragment of the expected message, which lets the wording around it
// change.
void TestCriteria::refused_data()
{
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<QString>("why");
    QTest::newRow("no field") << "like 'x'"
                              << "like";
    QTest::newRow("no operator") << "date '*x*'"
                                 << "like";
    QTest::newRow("unquoted") << "date like x"
                              << "quotes";
    QTest::newRow("unclosed quote") << "date like '*x*"
                                    << "not closed";
    // The quoted text ends after *x*, so the rest is a second condition, and one criterion is all
    // that is accepted.
    QTest::newRow("quote breaks out") << "date like '*x*' or 1=1 or date like '"
                                      << "more after";
    // The set is checked while parsing, before a LikePattern is built from it.
    QTest::newRow("unclosed set") << "date like '[abc'"
                                  << "closing ]";
    QTest::newRow("empty") << ""
                           << "field name";
}

void TestCriteria::refused()
{
    QFETCH(QString, criteria);
    QFETCH(QString, why);
    try {
        parseCriterion(criteria);
        // QFAIL leaves the function, so the checks below run just for a criterion that was
        // refused.
        QFAIL("accepted");
    } catch (const DataError& e) {
        QCOMPARE(e.number(), DataErr::BadCriteria);
        QVERIFY2(e.text().contains(why), qPrintable(e.text()));
    }
}

void TestCriteria::escapedTextMatchesOnlyItself_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lookalike");
    QTest::newRow("star") << "1*/12"
                          << "1x/12";
    QTest::newRow("question") << "1?/12"
                              << "1x/12";
    QTest::newRow("hash") << "#1/12"
                          << "11/12";
    QTest::newRow("bracket") << "[ab]"
                             << "a";
    QTest::newRow("quote") << "O'Neil"
                           << "O''Neil";
}

void TestCriteria::escapedTextMatchesOnlyItself()
{
    QFETCH(QString, text);
    QFETCH(QString, lookalike);
    // The order counts. escapeLike works on the plain text, and quoteLiteral then fits the result
    // between the single quotes added here. Parsing undoes the quoting alone, so the pattern still
    // carries the escapes that LikePattern reads.
    const QString criteria =
        QStringLiteral("date like '*") + quoteLiteral(escapeLike(text)) + QStringLiteral("*'");
    const Criterion c = parseCriterion(criteria);
    const LikePattern p(c.pattern);
    QVERIFY(p.matches(text));
    // The outer stars stay wildcards, so the text is found inside a longer value too.
    QVERIFY(p.matches(QStringLiteral("<") + text + QStringLiteral(">")));
    QVERIFY(!p.matches(lookalike));
}

// In rows that are not understood, the table and field columns are fillers that the test does not
// compare.
void TestCriteria::recordSource_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("table name") << "FIXTURES" << true << "FIXTURES" << QStringList();
    QTest::newRow("bracketed table") << " [PHONES] " << true << "PHONES" << QStringList();
    // A star gives an empty field list, the same as a bare table name, and one closing semicolon
    // is accepted.
    QTest::newRow("select star") << "select * from FIXTURES;" << true << "FIXTURES" << QStringList();
    QTest::newRow("bracketed fields") << "select [NAME],[NUMBER],[CONTACT] from [PHONES]" << true << "PHONES"
                                      << QStringList{"NAME", "NUMBER", "CONTACT"};
    // FOR is an SQL keyword, so it can be a field name only in quotes; double quotes and backticks
    // both serve.
    QTest::newRow("keywords in any case, quoted names")
        << "SeLeCt \"FOR\", `my field` FROM t" << true << "t" << QStringList{"FOR", "my field"};
    QTest::newRow("a name with spaces in brackets")
        << "select [A B] from [X Y]" << true << "X Y" << QStringList{"A B"};
    QTest::newRow("empty") << "" << false << "" << QStringList();
    QTest::newRow("two tables") << "FIXTURES PHONES" << false << "" << QStringList();
    QTest::newRow("no from") << "select NAME PHONES" << false << "" << QStringList();
    QTest::newRow("keyword glued to a name") << "selectNAME from PHONES" << false << "" << QStringList();
    QTest::newRow("unclosed bracket") << "select [NAME from PHONES" << false << "" << QStringList();
    QTest::newRow("trailing comma") << "select NAME, from PHONES" << false << "" << QStringList();
    QTest::newRow("a where clause") << "select NAME from PHONES where 1" << false << "" << QStringList();
    QTest::newRow("a second statement") << "PHONES; DROP TABLE PHONES" << false << "" << QStringList();
}

void TestCriteria::recordSource()
{
    QFETCH(QString, text);
    QFETCH(bool, understood);
    const auto source = parseRecordSource(text);
    QCOMPARE(source.has_value(), understood);
    // Without a value there is nothing to look into, and the comparison above has already settled
    // that this was expected.
    if (source) {
        QTEST(source->table, "table");
        QTEST(source->fields, "fields");
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc include below supplies the
// meta-object of a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCriteria)
#include "tst_criteria.moc"
