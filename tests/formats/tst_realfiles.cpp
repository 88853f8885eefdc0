// Files as other programs write them: titles as clubs and supporters give them, names
// written several ways, control characters, calendars read as they stream, vCards as
// phones write them, and the corpus of real files in tests/data/corpus with the rows each
// must give.
#include "formats/Calendar.h"
#include "formats/FootballJson.h"
#include "formats/MatchTitle.h"
#include "formats/TeamName.h"
#include "formats/VCard.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace tnv::formats;

namespace {

// Builds a small calendar with one event per title. The events share one start, an all-day 23
// August 2025 unless the caller gives another, which is why the expected rows below begin with
// 23/08/2025. Titles go in raw, neither escaped nor folded, so control characters reach the reader
// as they stand.
QByteArray calendar(const QStringList& summaries,
                    const QString& start = QStringLiteral("DTSTART;VALUE=DATE:20250823"))
{
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//A club//EN\r\n";
    int n = 0;
    // The UIDs run e1, e2 and so on in the order of the titles. commentsAreText() finds an event
    // by its whole UID line, so changing this form would leave its replacements without effect.
    for (const QString& s : summaries)
        out += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(++n) + "\r\nSUMMARY:" + s.toUtf8() + "\r\n" +
               start.toUtf8() + "\r\nEND:VEVENT\r\n";
    return out + "END:VCALENDAR\r\n";
}

// Flattens fixtures to one line so that a single comparison covers date, opponent, venue, score,
// comments and postponement. A missing score leaves the bare hyphen, as in "HOTEL H - []
// postponed", while a real 0-0 prints its digits. Line breaks in the comments show as "|".
QString fixturesText(const QList<Fixture>& fixtures)
{
    QStringList out;
    // The strings are handed to one arg() call, which fills the places in a single pass, so a "%1"
    // inside an opponent or a comment is not taken for a place to fill.
    for (const Fixture& f : fixtures)
        out << QStringLiteral("%1 %2 %3 %4-%5 [%6]%7")
                   .arg(diaryDateText(f.date), f.opponent, f.venue,
                        f.goalsFor ? QString::number(*f.goalsFor) : QString(),
                        f.goalsAgainst ? QString::number(*f.goalsAgainst) : QString(),
                        QString(f.comments).replace(QLatin1Char('\n'), QLatin1Char('|')),
                        f.postponed ? QStringLiteral(" postponed") : QString());
    return out.join(QStringLiteral(" / "));
}

// Serves both the skipped and the refused lists: each entry becomes "source: reason", so a test
// checks how the match is described as well as why it was passed over.
QString reasons(const QList<Passed>& passed)
{
    QStringList out;
    for (const Passed& p : passed)
        out << p.source + QStringLiteral(": ") + p.reason;
    return out.join(QStringLiteral(" / "));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot named before that ending. A new test has to be declared here, with its pair spelled to
// match, or its rows are not found.
class TestRealFiles : public QObject
{
    Q_OBJECT

private slots:
    void titles_data();
    void titles();
    void titleSides_data();
    void titleSides();
    void twoMatchesOnOneDay();
    void commentsAreText();
    void controlCharacters_data();
    void controlCharacters();
    void teamChoice_data();
    void teamChoice();
    void otherSpellings();
    void calendarStreams();
    void longLines_data();
    void longLines();
    void vcards_data();
    void vcards();
    void vcardNoteCut();
    void ownExportComesBack();
    void corpus_data();
    void corpus();
};

// Rows for the title parser alone, before any team is chosen. Round brackets after the names give
// the competition and square brackets give details, except where the brackets hold goals, a
// country's code or a postponement.
void TestRealFiles::titles_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("read"); // home (goals) | away (goals) | competition | details
    QTest::newRow("a score after each name") << "Liverpool (0) v Spurs (0)"
                                             << "Liverpool (0) | Spurs (0) |  | ";
    QTest::newRow("scorers and the round in square brackets")
        << "Spurs v Man City [King 2, Keane 19] [FA Cup 4th Rnd Replay]"
        << "Spurs | Man City |  | King 2, Keane 19 / FA Cup 4th Rnd Replay";
    QTest::newRow("capital V, the ground and (Night)") << "Richmond V Collingwood at MCG (Night)"
                                                       << "Richmond | Collingwood | Night | at MCG";
    QTest::newRow("away, at the ground") << "Melbourne v Richmond at MCG"
                                         << "Melbourne | Richmond |  | at MCG";
    QTest::newRow("- POSTPONED") << "TNV v Hotel - POSTPONED"
                                 << "TNV | Hotel |  | POSTPONED";
    QTest::newRow("(postponed)") << "TNV v Hotel (postponed)"
                                 << "TNV | Hotel |  | postponed";
    QTest::newRow("postponed after the competition") << "TNV v Hotel (League) POSTPONED"
                                                     << "TNV | Hotel | League | POSTPONED";
    // The parser keeps the code in the name. It goes later, when a fixture is made:
    // titleSides_data() expects the same club as CLUB ATLÉTICO DE MADRID, without (ESP).
    QTest::newRow("a country's code is part of the name, not a detail")
        << "Club Atlético de Madrid (ESP) v Celtic (SCO)"
        << "Club Atlético de Madrid (ESP) | Celtic (SCO) |  | ";
    // Bracketed numbers are goals when both names carry one, as in "Liverpool (0) v Spurs (0)".
    // Here just one side has a number, so 2 is read as the competition and neither side gets
    // goals.
    QTest::newRow("a lone bracketed number is still the competition's") << "TNV v Ashby (2)"
                                                                        << "TNV | Ashby | 2 | ";
    QTest::newRow("score between the names and brackets after")
        << "Harwood United 1-1 TNV (Premier League) [Okafor 88]"
        << "Harwood United (1) | TNV (1) | Premier League | Okafor 88";
    // The word "at" starts the ground only when it stands alone, as in "at MCG". Matching the bare
    // letters would cut "Atherton Collieries" short.
    QTest::newRow("a name with at inside a word") << "TNV v Atherton Collieries"
                                                  << "TNV | Atherton Collieries |  | ";
}

void TestRealFiles::titles()
{
    QFETCH(QString, summary);
    const std::optional<MatchTitle> t = parseMatchTitle(summary);
    // A failed QVERIFY returns from the test, so the title is known to be there when it is
    // dereferenced below.
    QVERIFY(t);
    // Tests whether goals are present, not their value, so a score of 0 still prints as "(0)" and
    // can be told from no score.
    const auto goals = [](const QString& name, const std::optional<int>& g) {
        return g ? QStringLiteral("%1 (%2)").arg(name).arg(*g) : name;
    };
    QTEST(QStringLiteral("%1 | %2 | %3 | %4")
              .arg(goals(t->home, t->homeGoals), goals(t->away, t->awayGoals), t->competition,
                   t->details.join(QStringLiteral(" / "))),
          "read");
}

// The same kinds of title taken through the whole path, from calendar bytes to the chosen team's
// fixture. The venue is H when the team is named first and A when second, and its own goals come
// first: "Liverpool (2) v Spurs (1)" read for Spurs is A 1-2.
void TestRealFiles::titleSides_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("scores after the names, from our side") << "Liverpool (2) v Spurs (1)"
                                                           << "Spurs"
                                                           << "23/08/2025 LIVERPOOL A 1-2 []";
    QTest::newRow("the away game at the ground is ours") << "Melbourne v Richmond at MCG"
                                                         << "Richmond"
                                                         << "23/08/2025 MELBOURNE A - [at MCG]";
    // The competition comes before the details in the comments, so "(Night)" precedes "at MCG"
    // although the title has them the other way round.
    QTest::newRow("home, the ground and the night in the comments")
        << "Richmond V Collingwood at MCG (Night)"
        << "Richmond"
        << "23/08/2025 COLLINGWOOD H - [Night|at MCG]";
    QTest::newRow("details into the comments")
        << "Spurs v Man City [King 2, Keane 19] [FA Cup 4th Rnd Replay]"
        << "Spurs"
        << "23/08/2025 MAN CITY H - [King 2, Keane 19|FA Cup 4th Rnd Replay]";
    QTest::newRow("postponed is no part of the opponent") << "TNV v Hotel - POSTPONED"
                                                          << "TNV"
                                                          << "23/08/2025 HOTEL H - [] postponed";
    QTest::newRow("a country's code is no part of the opponent")
        << "Celtic v Club Atlético de Madrid (ESP)"
        << "Celtic"
        << "23/08/2025 CLUB ATLÉTICO DE MADRID H - []";
    QTest::newRow("nor of our name") << "Club Atlético de Madrid (ESP) 2-0 Celtic"
                                     << "Atletico Madrid"
                                     << "";
    QTest::newRow("accents folded") << "Barça v Sevilla"
                                    << "Barca"
                                    << "23/08/2025 SEVILLA H - []";
}

void TestRealFiles::titleSides()
{
    QFETCH(QString, summary);
    QFETCH(QString, team);
    // "f.ics" is the name by which messages refer to the calendar; no such file is opened here.
    const FixtureRead read =
        calendarFixtures(readCalendar(calendar({summary}), QTimeZone::utc()), team, QStringLiteral("f.ics"));
    QTEST(fixturesText(read.fixtures), "fixture");
}

void TestRealFiles::twoMatchesOnOneDay()
{
    // Two legs listed on one day differ in venue or score and are both kept; the same
    // match listed twice is one.
    const FixtureRead read = calendarFixtures(
        readCalendar(calendar({QStringLiteral("TNV 2-1 Ashby"), QStringLiteral("Ashby 0-0 TNV"),
                               QStringLiteral("TNV 3-0 Ashby"), QStringLiteral("TNV 3-0 Ashby")}),
                     QTimeZone::utc()),
        QStringLiteral("TNV"), QStringLiteral("f.ics"));
    // The first and third events are both at home to Ashby on the same day, and the score alone,
    // 2-1 against 3-0, keeps them apart. The fourth equals the third in venue and score, so three
    // rows remain.
    QCOMPARE(
        fixturesText(read.fixtures),
        QStringLiteral("23/08/2025 ASHBY H 2-1 [] / 23/08/2025 ASHBY A 0-0 [] / 23/08/2025 ASHBY H 3-0 []"));
    // A repeat is reported as skipped rather than dropped silently, with its title, date and file,
    // so the user can find it.
    QCOMPARE(reasons(read.skipped),
             QStringLiteral("the event \"TNV 3-0 Ashby\" (23/08/2025 (all day)): listed twice in f.ics"));
}

void TestRealFiles::commentsAreText()
{
    // A control character in the place or the details shows nothing and is left out; a
    // lone CR (an old Mac's line break) is a line break, as the export writes it back.
    QByteArray bytes =
        calendar({QStringLiteral("TNV v Ashby [Okafor 2]"), QStringLiteral("TNV v Cotton Vale")});
    // In C++ "\b" is a backspace, so the place holds "Mead", the byte 0x08, then "ow". Leaving out
    // the backspace joins "Meadow". Of the escape sequence just the ESC byte is a control
    // character, so the visible "[31m" stays.
    bytes.replace("UID:e1\r\n", "UID:e1\r\nLOCATION:The Mead\bow\x1b[31m\r\n");
    // The doubled backslash puts a calendar's own \n escape in the file, while \r is a raw CR
    // inside the line. The reader must not end the line at that CR, or "Two" would be lost. The
    // heading "Comments:" is not part of the comments expected back.
    bytes.replace("UID:e2\r\n", "UID:fixture-2@tnvclock\r\nDESCRIPTION:Comments:\\nOne\rTwo\x07\r\n");
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("f.ics"));
    // Control characters in a place or a description do not cost the match, unlike those in a
    // team's name, which controlCharacters() expects to be refused.
    QVERIFY(read.refused.isEmpty());
    QCOMPARE(fixturesText(read.fixtures),
             QStringLiteral(
                 "23/08/2025 ASHBY H - [Okafor 2|The Meadow[31m] / 23/08/2025 COTTON VALE H - [One|Two]"));
}

// The json column picks the reader, so both formats are held to the same rule and wording about
// names. Each input holds one match, and that match must be refused.
void TestRealFiles::controlCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("refused");
    // The message writes each control character as <U+001B> instead of sending it on, so printing
    // the refusal cannot act on a terminal. The reason names the first one found.
    QTest::newRow("an escape sequence in a calendar")
        << calendar({QStringLiteral("TNV v Ashby\x1b[2J\x1b[31mRovers")}) << false
        << "the event \"TNV v Ashby<U+001B>[2J<U+001B>[31mRovers\" (23/08/2025 (all day)): the opponent's "
           "name holds a control character (U+001B), which no name in the diary may hold";
    QTest::newRow("JSON's \\u0000")
        << QByteArray(R"({"matches": [{"date": "2025-08-16", "team1": "TNV", "team2": "Ash\u0000by"}]})")
        << true
        << "match 1, \"TNV v Ash<U+0000>by\" (2025-08-16): the opponent's name holds a control character "
           "(U+0000), which no name in the diary may hold";
    QTest::newRow("a year far off")
        << QByteArray(R"({"matches": [{"date": "4050-08-16", "team1": "TNV", "team2": "Ashby"}]})") << true
        << "match 1, \"TNV v Ashby\" (4050-08-16): its date is in the year 4050, not between 1850 and 2200";
    // The number is not turned into the name "123". The description leaves that side empty, hence
    // "TNV v " with its trailing blank.
    QTest::newRow("a number for a team")
        << QByteArray(R"({"matches": [{"date": "2025-08-16", "team1": "TNV", "team2": 123}]})") << true
        << "match 1, \"TNV v \" (2025-08-16): its team2 is not a team's name";
}

void TestRealFiles::controlCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, json);
    const FixtureRead read =
        json ? footballJsonFixtures(bytes, QStringLiteral("TNV"), QStringLiteral("s.json"))
             : calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                QStringLiteral("f.ics"));
    QVERIFY(read.fixtures.isEmpty());
    QTEST(reasons(read.refused), "refused");
}

// How the names given with --team are matched to those in a file. A row expects either fixtures or
// a problem with the whole request.
void TestRealFiles::teamChoice_data()
{
    QTest::addColumn<QStringList>("summaries");
    QTest::addColumn<QStringList>("teams");
    QTest::addColumn<QString>("fixtures");
    QTest::addColumn<QString>("problem");
    const QStringList paris{QStringLiteral("Paris FC v Lens"), QStringLiteral("Paris Saint-Germain v Lyon")};
    QTest::newRow("the start of two clubs")
        << paris << QStringList{"Paris"} << ""
        << "\"Paris\" is ambiguous in f.ics: it could be \"Paris FC\", \"Paris "
           "Saint-Germain\". Name the team as the file does with --team.";
    // A whole name, whatever its case, wins over the start of others, so "paris fc" is settled
    // although "Paris" alone is ambiguous.
    QTest::newRow("one of them written whole") << paris << QStringList{"paris fc"} << "23/08/2025 LENS H - []"
                                               << "";
    QTest::newRow("accents folded") << QStringList{"Atlético Madrid v Getafe"}
                                    << QStringList{"Atletico Madrid"} << "23/08/2025 GETAFE H - []"
                                    << "";
    // The suggestions keep the file's own spelling, accents included, so that they can be copied
    // into --team. The misspelt name is offered its nearest match first.
    QTest::newRow("closest names still offered, without accents")
        << QStringList{"Atlético Madrid v Getafe"} << QStringList{"Atletico Madird"} << ""
        << "f.ics holds no match of \"Atletico Madird\". The names it holds that come closest: \"Atlético "
           "Madrid\", \"Getafe\". Name the team as the file does with --team.";
    // Two names may stand for one team: the first event gives the home match and the second the
    // away one. Leeds v Hull has neither name and adds nothing.
    QTest::newRow("both names of one club")
        << QStringList{"Rotherham v Barnsley", "Hull v Rotherham United", "Leeds v Hull"}
        << QStringList{"Rotherham", "Rotherham United"}
        << "23/08/2025 BARNSLEY H - [] / 23/08/2025 HULL A - []"
        << "";
    // Each name given has to be found. "Rotherham" alone would give a fixture, but the missing
    // "Rotherham Utd" makes the whole request a problem, so a mistyped second name does not
    // quietly lose matches.
    QTest::newRow("a second name not in the file")
        << QStringList{"Rotherham v Barnsley"} << QStringList{"Rotherham", "Rotherham Utd"} << ""
        << "f.ics holds no match of \"Rotherham Utd\". The names it holds that come closest: \"Rotherham\", "
           "\"Barnsley\". Name the team as the file does with --team.";
}

void TestRealFiles::teamChoice()
{
    QFETCH(QStringList, summaries);
    QFETCH(QStringList, teams);
    const FixtureRead read =
        calendarFixtures(readCalendar(calendar(summaries), QTimeZone::utc()), teams, QStringLiteral("f.ics"));
    QTEST(read.problem, "problem");
    // With a problem the message is the result, and the row's fixtures column is not compared.
    if (read.problem.isEmpty())
        QTEST(fixturesText(read.fixtures), "fixtures");
}

void TestRealFiles::otherSpellings()
{
    // One club appears under two names, and neither is the start of the other. "Gaziantep FK" is
    // merely the end of the longer one, so it does not match it by itself.
    const QByteArray season = R"({"name": "Süper Lig 2020/21", "matches": [
        {"date": "2020-09-12", "team1": "Gaziantep FK", "team2": "Göztepe"},
        {"date": "2020-09-19", "team1": "Kasımpaşa", "team2": "Gazişehir Gaziantep FK"}]})";
    const FixtureRead read =
        footballJsonFixtures(season, QStringLiteral("Gaziantep FK"), QStringLiteral("s.json"));
    QCOMPARE(fixturesText(read.fixtures), QStringLiteral("12/09/2020 GÖZTEPE H - [Süper Lig 2020/21]"));
    // The second match is left out of the fixtures, and the longer name is reported so that the
    // user can ask for it too.
    QCOMPARE(read.otherNames, QStringList{QStringLiteral("Gazişehir Gaziantep FK")});
    // Naming both spellings gives both matches and leaves no other name to suggest. The second is
    // typed with a plain s for ş, so folding applies here as well.
    const FixtureRead both = footballJsonFixtures(
        season, QStringList{QStringLiteral("Gaziantep FK"), QStringLiteral("Gazisehir Gaziantep FK")},
        QStringLiteral("s.json"));
    QCOMPARE(both.fixtures.size(), 2);
    QVERIFY(both.otherNames.isEmpty());
}

void TestRealFiles::calendarStreams()
{
    // Each event is handed on as it ends: the first long before the file is read whole.
    QStringList summaries;
    for (int i = 0; i < 2000; ++i)
        summaries << QStringLiteral("TNV v Opponent %1").arg(i);
    const QByteArray bytes = calendar(summaries);
    QBuffer buffer;
    // The data must be set before the buffer is opened, since QBuffer ignores setData() while it
    // is open.
    buffer.setData(bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QList<qint64> readWhenHanded;
    // The handler notes how far the buffer has been read at the moment each event arrives. A
    // reader that loaded the whole file first would record its end 2000 times.
    const QString problem = readCalendarEvents(buffer, QTimeZone::utc(),
                                               [&](CalendarEvent&&) { readWhenHanded << buffer.pos(); });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // One call per event. This also makes first() and index 1000 below valid.
    QCOMPARE(readWhenHanded.size(), 2000);
    // The first event ends at byte 141: 52 bytes of calendar header and 89 of event. The limit of
    // 1000 leaves room for some reading ahead, yet is tiny beside the whole file of about 188 kB.
    QVERIFY2(readWhenHanded.first() < 1000, qPrintable(QString::number(readWhenHanded.first())));
    // The event at index 1000 lies about halfway, so 60 per cent allows a little reading ahead.
    // The multiplication comes first because 6 / 10 in whole numbers is 0.
    QVERIFY(readWhenHanded[1000] < bytes.size() * 6 / 10);
}

void TestRealFiles::longLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fixtures");
    QTest::addColumn<QString>("problem");
    // A 4 MB description folded at 75 octets, as libical reads it: the match is taken, the
    // club's description left out.
    QByteArray description = "DESCRIPTION:";
    // Each turn adds 73 letters and the start of the next folded line, so a full line is one blank
    // and 73 letters. With 56679 turns the unfolded text is about 4.1 million letters.
    for (int i = 0; i < (4 << 20) / 74; ++i)
        description += QByteArray(73, 'x') + "\r\n ";
    QByteArray withDescription = calendar({QStringLiteral("TNV v Ashby")});
    // The description goes inside the event, just before its end. The extra x fills the last
    // continuation line, which the loop left with nothing but its blank.
    withDescription.replace("END:VEVENT", QByteArray(description + "x\r\nEND:VEVENT"));
    QTest::newRow("a 4 MB description") << withDescription << "23/08/2025 ASHBY H - []"
                                        << "";
    // A folded line that never ends is no calendar.
    QByteArray never = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ashby\r\nDESCRIPTION:";
    // A turn adds CRLF, a blank and 74 letters, 77 bytes in all, which is why the total is divided
    // by 77. Neither the event nor the calendar is ever closed.
    for (int i = 0; i < (8 << 20) / 77; ++i)
        never += "\r\n " + QByteArray(74, 'y');
    QTest::newRow("a folded line that never ends")
        << never << ""
        << "it holds no calendar (no BEGIN:VCALENDAR ... END:VCALENDAR)";
    // The stray END:VALARM and END:VTODO close nothing that is open. If END:VTODO ended the event,
    // the DTSTART after it would be lost and the match would have no date.
    QTest::newRow("an END before its BEGIN is left out")
        << QByteArray("BEGIN:VCALENDAR\r\nEND:VALARM\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ashby\r\nEND:VTODO\r\n"
                      "DTSTART;VALUE=DATE:20250823\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        << "23/08/2025 ASHBY H - []"
        << "";
    QTest::newRow("an event left open closes with its calendar")
        << QByteArray(
               "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:TNV v Ashby\r\nDTSTART;VALUE=DATE:20250823\r\n"
               "END:VCALENDAR\r\n")
        << "23/08/2025 ASHBY H - []"
        << "";
}

void TestRealFiles::longLines()
{
    QFETCH(QByteArray, bytes);
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("f.ics"));
    QTEST(read.problem, "problem");
    QTEST(fixturesText(read.fixtures), "fixtures");
}

namespace {

QByteArray card(const QByteArray& lines)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + lines + "END:VCARD\r\n";
}

// Writes each 16-bit unit low byte first and adds no byte-order mark; the caller puts FF FE in
// front. A character outside the basic plane goes out as its two surrogates in order.
QByteArray utf16le(const QString& text)
{
    QByteArray out;
    for (const QChar c : text)
        out += char(c.unicode() & 0xFF), out += char(c.unicode() >> 8);
    return out;
}

// Shows an absent field as "-", so it can be told from an empty one. Line breaks in a note become
// "/" and contacts are parted by " // ". value_or() gives a copy, so the replacement does not
// touch the contact.
QString contactsText(const QList<Contact>& contacts)
{
    QStringList out;
    for (const Contact& c : contacts)
        out << QStringLiteral("%1 | %2 | %3")
                   .arg(c.name.value_or(QStringLiteral("-")), c.number.value_or(QStringLiteral("-")),
                        c.note.value_or(QStringLiteral("-")).replace(QLatin1Char('\n'), QLatin1Char('/')));
    return out.join(QStringLiteral(" // "));
}

} // namespace

void TestRealFiles::vcards_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("contacts");
    QTest::addColumn<QString>("problems");
    // Byte 0x80 tells the two sets apart: it is a control character in ISO-8859-1 and the euro
    // sign in Windows-1252. The euro sign in the expected name shows that the declared set is read
    // as the wider one.
    QTest::newRow("ISO-8859-1, as Windows-1252")
        << card("FN;CHARSET=ISO-8859-1:J\xfcrgen M\x80ller\r\nTEL:0161\r\n") << "Jürgen M€ller | 0161 | -"
        << "";
    QTest::newRow("Windows-1252 in quoted-printable")
        << card("FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:Caf=E9 Ol=E9\r\nTEL:0161\r\n")
        << "Café Olé | 0161 | -"
        << "";
    QTest::newRow("the bare 2.1 ;QUOTED-PRINTABLE")
        << card("FN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=BCrgen\r\nTEL;CELL:0161\r\n") << "Jürgen | 0161 | -"
        << "";
    // The break falls between C3 and BC, the two bytes of ü, so the lines must be joined before
    // the text is decoded. The blank that starts each next line belongs to the folding: "Kl" and
    // "opp" give "Klopp".
    QTest::newRow("a soft break, then a blank")
        << card("FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=\r\n =BCrgen Kl=\r\n opp\r\nTEL:0161\r\n")
        << "Jürgen Klopp | 0161 | -"
        << "";
    QTest::newRow("ENCODING=b") << card("FN;ENCODING=b:SsO8cmdlbg==\r\nTEL:0161\r\n") << "Jürgen | 0161 | -"
                                << "";
    // Here QUOTED-PRINTABLE is the note's text, after the colon, not a parameter. Taking the final
    // = for a soft break would join END:VCARD to the note and pull Bob's card into Ann's.
    QTest::newRow("a value ending in = does not swallow END:VCARD")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nNOTE:QUOTED-PRINTABLE=\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\nEND:VCARD\r\n")
        << "Ann | - | QUOTED-PRINTABLE= // Bob | - | -"
        << "";
    QTest::newRow("UTF-16 with its byte-order mark")
        << QByteArray("\xFF\xFE") +
               utf16le(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë\r\nTEL:0161\r\nEND:VCARD\r\n"))
        << "Zoë | 0161 | -"
        << "";
    // A card with neither name nor number gives no contact and no problem. Unlike a match listed
    // twice in a calendar, the repeated card is kept.
    QTest::newRow("only a photo is skipped, identical cards are all taken")
        << card("PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\r\n") + card("FN:Ann\r\nTEL:1\r\n") +
               card("FN:Ann\r\nTEL:1\r\n")
        << "Ann | 1 | - // Ann | 1 | -"
        << "";
    // The second number does not fit the contact's single number field and moves to the note. It
    // begins with "Tel:" but is plain text, so it stays whole.
    QTest::newRow("tel: is taken off a tel: URI only")
        << card("FN:Ann\r\nTEL:tel:+44-1632-960305\r\nTEL:Tel: ask for Bob\r\n")
        << "Ann | +44-1632-960305 | Other number: Tel: ask for Bob"
        << "";
    // The literals are split after \xBF because a hex escape takes in as many hex digits as
    // follow, and the A of "Ann" and the 0 of "0161" would both count as digits.
    QTest::newRow("a leading U+FEFF in a field is dropped") << card("FN:\xEF\xBB\xBF"
                                                                    "Ann\r\nTEL:\xEF\xBB\xBF"
                                                                    "0161\r\n")
                                                            << "Ann | 0161 | -"
                                                            << "";
    QTest::newRow("a damaged ORG beside an FN refuses nothing")
        << card("FN:Ann\r\nORG:Caf\xe9\r\nTEL:0161\r\n") << "Ann | 0161 | -"
        << "";
    // The same bad bytes as in the row above, but with no FN the ORG has to serve as the name, so
    // the damage now matters and the card is refused.
    QTest::newRow("a damaged ORG that is the name refuses the card")
        << card("ORG:Caf\xe9\r\nTEL:0161\r\n") << ""
        << "Card 1 (line 1): the ORG on line 3 is not UTF-8 text";
    QTest::newRow("an escape sequence in a name") << card("FN:Ann\x1b]0;owned\x07\r\nTEL:0161\r\n") << ""
                                                  << "Card 1 (line 1): its name holds a control character "
                                                     "(U+001B), which no name in the phone list may "
                                                     "hold";
    QTest::newRow("a character set nobody knows") << card("FN;CHARSET=X-KLINGON:Ann\r\n") << ""
                                                  << "Card 1 (line 1): the FN on line 3 is in the character "
                                                     "set X-KLINGON, which this computer does not "
                                                     "know";
}

void TestRealFiles::vcards()
{
    QFETCH(QByteArray, bytes);
    const VCardRead read = readVCards(bytes);
    QTEST(read.problems.join(QStringLiteral(" / ")), "problems");
    if (read.problems.isEmpty())
        QTEST(contactsText(read.contacts), "contacts");
}

void TestRealFiles::vcardNoteCut()
{
    // Eight numbers and a long note: the card is taken, its note cut at a word, and what
    // was cut is said; the card after it is taken whole.
    QByteArray lines =
        "FN:Kit man\r\nNOTE:" + QByteArray("Bring the spare kit and the flags. ").repeated(6) + "\r\n";
    // The first of the eight becomes the contact's number. The other seven are added to the note,
    // which already holds 210 characters, and that takes it over the limit.
    for (int i = 0; i < 8; ++i)
        lines += "TEL;CELL:07700 90000" + QByteArray::number(i) + "\r\n";
    const VCardRead read = readVCards(card(lines) + card("FN:Ann\r\nTEL:1\r\n"));
    QVERIFY(read.problems.isEmpty());
    QCOMPARE(read.contacts.size(), 2);
    const QString note = *read.contacts[0].note;
    QVERIFY2(characters(note) <= ShortTextLimit, qPrintable(note));
    QVERIFY(note.startsWith(QStringLiteral("Bring the spare kit")));
    // One entry for two cards: Ann's short card reports no cut.
    QCOMPARE(read.cut.size(), 1);
    const QString said = read.cut[0];
    QVERIFY2(said.startsWith(QStringLiteral("Card 1 (\"Kit man\", line 1): its note is ")), qPrintable(said));
    // Cut at a word: what is kept and what was cut are the whole note.
    QString full = QString::fromLatin1(QByteArray("Bring the spare kit and the flags. ").repeated(6));
    // Starts at 1 because number 0 is the contact's own. Each further number stands on its own
    // line in the note, with its type in brackets.
    for (int i = 1; i < 8; ++i)
        full += QStringLiteral("\nOther number (cell): 07700 90000%1").arg(i);
    QVERIFY(full.startsWith(note));
    // The first character left out must be a blank or a line break, which proves that no word or
    // number was split.
    QVERIFY2(full[note.size()].isSpace(), qPrintable(note));
    // The search text is 15 characters long with its opening quote, so this starts at the first
    // character cut. chopped(1) takes off the closing quote.
    const QString cutText = said.mid(said.indexOf(QStringLiteral("this was cut: \"")) + 15).chopped(1);
    // The message puts the cut text on one line, so the line breaks between the numbers become
    // single blanks before the two are compared.
    QCOMPARE(cutText, full.mid(note.size()).simplified());
    QCOMPARE(*read.contacts[1].name, QStringLiteral("Ann"));
}

void TestRealFiles::ownExportComesBack()
{
    // Our own export, whatever its notes hold, reads back as it was.
    const QList<Contact> contacts{
        {QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("QUOTED-PRINTABLE=")},
        {QStringLiteral("Bob"), QStringLiteral("tel:2"), QStringLiteral("=\n=")},
    };
    const VCardRead read = readVCards(writeVCards(contacts));
    QVERIFY(read.problems.isEmpty());
    // The note "=\n=" must survive although both its lines end in =. The one change is Bob's
    // number: reading takes "tel:" off, so "tel:2" comes back as "2".
    QCOMPARE(
        contactsText(read.contacts),
        contactsText({contacts[0], {QStringLiteral("Bob"), QStringLiteral("2"), QStringLiteral("=\n=")}}));
}

// "CARDS" is a marker, not a result: corpus() holds the expected contacts of the vCard files
// itself. Those rows give no teams, as reading cards needs none.
void TestRealFiles::corpus_data()
{
    // Each file of tests/data/corpus (see its README for where from), and what it gives:
    // the rows, or the problem of the whole file.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("teams");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("problem");
    QTest::newRow("python-icalendar: holidays, no match")
        << "icalendar-example.ics" << QStringList{"TNV"} << ""
        << "f names no team at all, so it holds no match of \"TNV\".";
    QTest::newRow("vobject: LF, tab folds, no last line end, Japanese")
        << "vobject-utf8_test.ics" << QStringList{"TNV"} << ""
        << "f names no team at all, so it holds no match of \"TNV\".";
    QTest::newRow("libical: VERSION: 4.0, tel: URIs with ext, a card with a name only")
        << "libical-test.vcf" << QStringList{} << "CARDS"
        << "";
    QTest::newRow("vobject: a full 4.0 card") << "vobject-vcard40_full.vcf" << QStringList{} << "CARDS"
                                              << "";
    QTest::newRow("football.json: Brazil 2020, a calendar year")
        << "openfootball-br.1-2020.json" << QStringList{"Flamengo RJ"}
        << "09/08/2020 ATLÉTICO MG H 0-1 / 12/08/2020 ATLÉTICO GO A 0-3 / 15/08/2020 CORITIBA PR A 1-0 / "
           "19/08/2020 GRÊMIO RS H 1-1 / 23/08/2020 BOTAFOGO RJ H 1-1 / 30/08/2020 SANTOS SP A 1-0 / "
           "02/09/2020 "
           "EC BAHIA A 5-3 / 05/09/2020 FORTALEZA EC H 2-1"
        << "";
    // "Atletico" starts three names once accents are folded, so the user must choose. The row
    // after it adds "MG" and gets that club's matches.
    QTest::newRow("football.json: the start of three clubs, without accents")
        << "openfootball-br.1-2020.json" << QStringList{"Atletico"} << ""
        << "\"Atletico\" is ambiguous in f: it could be \"Atlético PR\", \"Atlético MG\", \"Atlético GO\". "
           "Name the "
           "team as the file does with --team.";
    QTest::newRow("football.json: one of them, typed without accents")
        << "openfootball-br.1-2020.json" << QStringList{"Atletico MG"}
        << "09/08/2020 FLAMENGO RJ A 1-0 / 16/08/2020 CEÁRA SC H 2-0"
        << "";
}

void TestRealFiles::corpus()
{
    QFETCH(QString, file);
    QFETCH(QStringList, teams);
    // TNV_CORPUS has to be defined by the build as a string literal, since it is joined to the "/"
    // at compile time.
    QFile f(QStringLiteral(TNV_CORPUS "/") + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray bytes = f.readAll();
    if (file.endsWith(QLatin1String(".vcf"))) {
        const VCardRead read = readVCards(bytes);
        QTEST(read.problems.join(QStringLiteral(" / ")), "problem");
        // The expected contacts are chosen by the start of the file's name. A .vcf added to the
        // rows that does not begin with "libical" would be compared with the second text, so it
        // needs its own case here.
        const QString expected =
            file.startsWith(QLatin1String("libical"))
                ? QStringLiteral("Simon Perreault | +1-418-656-9254;ext=102 | Test vCard/Other number (work, "
                                 "cell, foo, bar, video, text): +1-418-262-6501 // Mickey Mouse | - | -")
                : QStringLiteral("Dr. John Q. Public, III | +1-555-555-5555 | This is a note "
                                 "about John./He likes vCards./Other number (cell): "
                                 "+1-555-123-4567");
        QCOMPARE(contactsText(read.contacts), expected);
        // And back: written and read again, the same rows.
        QCOMPARE(contactsText(readVCards(writeVCards(read.contacts)).contacts), expected);
        return;
    }
    const FixtureRead read =
        file.endsWith(QLatin1String(".json"))
            ? footballJsonFixtures(bytes, teams, QStringLiteral("f"))
            : calendarFixtures(readCalendar(bytes, QTimeZone::utc()), teams, QStringLiteral("f"));
    QTEST(read.problem, "problem");
    QStringList rows;
    // A missing score shows as -1 on each side, so it cannot pass for a real result. Comments are
    // left out of these rows.
    for (const Fixture& fx : read.fixtures)
        rows << QStringLiteral("%1 %2 %3 %4-%5")
                    .arg(diaryDateText(fx.date), fx.opponent, fx.venue)
                    .arg(fx.goalsFor.value_or(-1))
                    .arg(fx.goalsAgainst.value_or(-1));
    QTEST(rows.join(QStringLiteral(" / ")), "rows");
    // Applies to each JSON row that reads without a problem. Those are the Brazilian season, which
    // lies within the single year 2020; a file for a season such as 2020/21 would fail here and
    // need its own expectation.
    if (file.endsWith(QLatin1String(".json")) && read.problem.isEmpty()) {
        QCOMPARE(read.seasonName, QStringLiteral("2020"));
        QVERIFY(read.seasonStart && read.seasonStart->isCalendarYear());
    }
}

// Runs the tests without a GUI application, so no display is needed. The moc include must follow
// the class, because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRealFiles)
#include "tst_realfiles.moc"
