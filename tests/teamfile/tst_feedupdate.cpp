// A later copy of a calendar, a league list or a vCard file updating what an earlier one
// made: table tests over the changes a season brings, each as three imports in a row, the
// real league list of one season in three copies, and the files our export writes read
// back by other programs.
#include "Programs.h"
#include "TeamFiles.h"

#include "data/Database.h"
#include "data/Recordset.h"
#include "data/TeamDatabase.h"
#include "formats/Calendar.h"
#include "formats/FootballJson.h"
#include "formats/VCard.h"
#include "teamfile/FeedUpdate.h"
#include "teamfile/FormatImport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace tnv;
using namespace tnv::test;

namespace {

// "UID|SEQUENCE|START|SUMMARY[|MORE LINES, '~' between]" a line: START is a wall-clock time
// in London (20250913T150000) or a date (D20250913).
QByteArray calendarOf(const QString& events)
{
    // Lines end in CRLF as iCalendar asks. No VTIMEZONE is written, so the reader under test has
    // to know Europe/London by its name alone.
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//club//EN\r\n";
    for (const QString& line : events.split(u'\n', Qt::SkipEmptyParts)) {
        // At least the first four fields must be there, since p[0] to p[3] are read without a
        // check, and a title can hold no '|'. An empty UID field still gives a "UID:" line with
        // nothing after it, which is how the table below makes a feed without UIDs.
        const QStringList p = line.split(u'|');
        out += "BEGIN:VEVENT\r\nUID:" + p[0].toUtf8() + "\r\nSEQUENCE:" + p[1].toUtf8() + "\r\n";
        // The leading D chooses an all-day event: D20250920 becomes DTSTART;VALUE=DATE:20250920,
        // while 20250913T150000 becomes a London wall-clock time.
        if (p[2].startsWith(u'D'))
            out += "DTSTART;VALUE=DATE:" + p[2].mid(1).toUtf8() + "\r\n";
        else
            out += "DTSTART;TZID=Europe/London:" + p[2].toUtf8() + "\r\n";
        // The title carries opponent, venue and score together, so "TNV 2-1 Ashby" is a played
        // home match and "Kelsall v TNV" an away one still to come. The optional fifth field adds
        // raw property lines such as STATUS:CANCELLED.
        out += "SUMMARY:" + p[3].toUtf8() + "\r\n";
        if (p.size() > 4)
            for (const QString& more : p[4].split(u'~'))
                out += more.toUtf8() + "\r\n";
        out += "END:VEVENT\r\n";
    }
    return out + "END:VCALENDAR\r\n";
}

// The diary as "DATE|TEAM|VENUE|FOR-AGAINST|SCORER|COMMENTS", a row a line.
QString diaryText(const QString& path)
{
    QStringList lines;
    // Rows keep the order readTable gives them, and the tests rely on it: an expected diary is
    // compared as one string, so a row in another place fails just as a wrong value does.
    for (const Row& r : readTable(path, QStringLiteral("FIXTURES"))) {
        // The value is copied by value_or before the replace, so the row itself stays as it was.
        // Turning a newline into '/' keeps a row on one line: two scorers on two lines read
        // "Okafor 23, 67/Duffy 90+2". A null field and an empty one look the same here.
        const auto f = [&](int i) { return r[i].value_or(QString()).replace(u'\n', u'/'); };
        // All seven values go into one arg() call, so a '%' and a digit inside a comment is not
        // taken for a marker. A match without a score shows as a lone "-", from the two empty
        // score fields.
        lines << QStringLiteral("%1|%2|%3|%4-%5|%6|%7").arg(f(0), f(1), f(2), f(3), f(4), f(5), f(6));
    }
    return lines.join(u'\n');
}

// Flattens a report into one string for the tables to compare, for example "deleted: KELSALL on
// 20/09/2025; unchanged 1". The parts come in a fixed order and empty lists are left out, so an
// entry that turns up under an unexpected heading changes the text and fails the comparison.
QString reportText(const teamfile::UpdateReport& r)
{
    QStringList parts;
    const auto part = [&](const char* name, const QStringList& entries) {
        if (!entries.isEmpty())
            parts << QStringLiteral("%1: %2").arg(QLatin1String(name), entries.join(QStringLiteral(", ")));
    };
    part("added", r.added);
    part("moved", r.moved);
    part("kick-off", r.kickOffs);
    part("scores", r.scores);
    part("postponed", r.postponed);
    part("changed", r.changed);
    part("kept", r.kept);
    part("adopted", r.adopted);
    part("gone", r.gone);
    part("deleted", r.deleted);
    part("back", r.broughtBack);
    // A count of zero is left out like an empty list, which is why an import that only adds a
    // match reads "added: ..." and nothing more.
    if (r.unchanged > 0)
        parts << QStringLiteral("unchanged %1").arg(r.unchanged);
    return parts.join(QStringLiteral("; "));
}

// Takes calendar bytes through the reader and the updater in one step. The source name is a fixed
// default, so successive calls in a test present themselves as copies of one feed, although the
// bytes come from the argument and no file of that name is read.
teamfile::UpdateReport importCalendar(const QString& path, const QByteArray& ics, bool bringBack = false,
                                      const QString& source = QStringLiteral("/feeds/club.ics"))
{
    const formats::FixtureRead read = formats::calendarFixtures(
        formats::readCalendar(ics, QTimeZone::utc()), QStringLiteral("TNV"), QStringLiteral("club.ics"));
    // qFatal ends the whole test program, because a refused calendar here means the test's own
    // input is wrong and the results after it would tell nothing. Events that were merely skipped
    // do not stop it.
    if (!read.problem.isEmpty() || !read.refused.isEmpty())
        qFatal("the calendar was refused: %s", qPrintable(read.problem));
    return teamfile::updateFixturesIn(path, read.fixtures,
                                      {source, QStringLiteral("ics"), QStringLiteral("TNV")}, bringBack);
}

// Imports a league list from a real file and names the source by its absolute path. Copies kept
// under different file names therefore arrive under different source names, and the tests below
// still expect a later one to update the rows of an earlier one. Deleted rows are not brought back
// on this way in.
teamfile::UpdateReport importLeague(const QString& path, const QString& file, const QString& team)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    const formats::FixtureRead read = formats::footballJsonFixtures(in.readAll(), team, file);
    if (!read.problem.isEmpty() || !read.refused.isEmpty())
        qFatal("the list was refused: %s", qPrintable(read.problem));
    return teamfile::updateFixturesIn(
        path, read.fixtures, {QFileInfo(file).absoluteFilePath(), QStringLiteral("football.json"), team},
        false);
}

// Used to show that an import left the file byte for byte alone, which is stricter than comparing
// rows. A file that cannot be opened gives the same empty array as an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a finished program left behind, with its output already turned into text. The exit code
// starts at -1, so a Run that was not filled in does not look like success.
struct Run
{
    int exitCode = -1;
    QString out, err;
};

// Runs a program with its time zone set to London, so the results do not depend on the machine's
// zone. With a home folder given, HOME and the two XDG folders point into it, and a program such
// as khal finds the settings the test wrote there instead of the user's own.
Run run(const QString& program, const QStringList& args, const QString& home = {})
{
    test::RunSetup setup{{{QStringLiteral("TZ"), QStringLiteral("Europe/London")}}, {}, {}};
    if (!home.isEmpty())
        setup.environment << std::pair{QStringLiteral("HOME"), home}
                          << std::pair{QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")}
                          << std::pair{QStringLiteral("XDG_DATA_HOME"),
                                       home + QStringLiteral("/.local/share")};
    const test::ProgramRun p = test::runProgram(program, args, setup);
    return {p.exitCode, p.outText(), p.errText()};
}

// The path of the command is compiled in through TNVDB_PATH, so the tests run that binary and not
// one found on the search path.
Run tnvdb(const QStringList& args)
{
    return run(QStringLiteral(TNVDB_PATH), args);
}

// Writes a file and hands its path back, so the call can stand inside another expression. An
// existing file is cut to nothing first, which lets a test put a newer copy under the same name.
// The folder must exist already. The file is closed on return, before another program is started
// to read it.
QString write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// QTest runs each private slot as a test of its own, and a slot ending in _data supplies the rows
// for the slot of the same name. The class has no fields, and each test works in its own temporary
// folder, so the tests can run alone or in another order.
class TestFeedUpdate : public QObject
{
    Q_OBJECT
private slots:
    void changesOverThreeImports_data();
    void changesOverThreeImports();
    void realSeasonInThreeCopies();
    void leagueRespeltOpponentAndMeetingsByRound();
    void seriesAndOverrides();
    void diaryFilledBeforeIsAdopted();
    void calendarAndLeagueListGiveOneRowAMatch_data();
    void calendarAndLeagueListGiveOneRowAMatch();
    void commandSaysWhatChanged();
    void versionOneFileIsBroughtUpToDate();
    void seasonStartBringsVersionOneUpToDate();
    void ownExportComesBackUnchanged();
    void sequenceCountsRealChanges();
    void exportMemoryDoesNotGrowWithTheRows();
    void cardComesBackWithItsUid();
    void otherProgramsReadTheCalendar();
    void otherProgramsReadTheCards();
};

// Each row is one story in three imports. The lists run side by side: feeds[i] must give
// reports[i] and leave diaries[i], and edits[i] is run afterwards, before the next import. Two
// empty strings in edits mean that nobody touched the diary in between. In most rows the third
// feed repeats the second, to show that a change is taken once and then counted as unchanged.
void TestFeedUpdate::changesOverThreeImports_data()
{
    QTest::addColumn<QStringList>("feeds");   // three calendars in the form of calendarOf
    QTest::addColumn<QStringList>("edits");   // SQL run after the first and the second import
    QTest::addColumn<QStringList>("diaries"); // the diary after each import
    QTest::addColumn<QStringList>("reports"); // what each import said
    QTest::addColumn<bool>("bringBackThird"); // the third import brings deleted rows back

    // The common starting point of most rows. TNV stands first in the title, so the diary has
    // venue H, and the opponent is stored in capitals. The report names a match by its opponent
    // and its date without the kick-off.
    const QString ashby = QStringLiteral("a@club|0|20250913T150000|TNV v Ashby");
    const QString ashbyRow = QStringLiteral("13/09/2025 15:00|ASHBY|H|-||");
    const QString added = QStringLiteral("added: ASHBY on 13/09/2025");
    // The UID stays the same while date and SEQUENCE change, so the row is moved and no second one
    // is added. The report gives the old date alone but the new one with its kick-off.
    QTest::newRow("moved a day for television")
        << QStringList{ashby, "a@club|1|20250914T120000|TNV v Ashby", "a@club|1|20250914T120000|TNV v Ashby"}
        << QStringList{{}, {}}
        << QStringList{ashbyRow, "14/09/2025 12:00|ASHBY|H|-||", "14/09/2025 12:00|ASHBY|H|-||"}
        << QStringList{added, "moved: ASHBY: from 13/09/2025 to 14/09/2025 12:00", "unchanged 1"} << false;
    // The UPDATE needs no WHERE, since the diary holds one row at that point. The feed says
    // nothing about comments, so the move must change the date and leave the typed text alone.
    QTest::newRow("moved a week, the supporter's comment stays")
        << QStringList{ashby, "a@club|1|20250920T150000|TNV v Ashby", "a@club|1|20250920T150000|TNV v Ashby"}
        << QStringList{"UPDATE FIXTURES SET COMMENTS = 'Coach at nine'", {}}
        << QStringList{ashbyRow, "20/09/2025 15:00|ASHBY|H|-||Coach at nine",
                       "20/09/2025 15:00|ASHBY|H|-||Coach at nine"}
        << QStringList{added, "moved: ASHBY: from 13/09/2025 to 20/09/2025 15:00", "unchanged 1"} << false;
    // A cancelled event keeps its old date and is marked in the comments. When SEQUENCE 2 brings 8
    // October, the row moves and the marker must go with the same import, or the diary would call
    // a dated match postponed.
    QTest::newRow("postponed, then given a new date")
        << QStringList{ashby, "a@club|1|20250913T150000|TNV v Ashby|STATUS:CANCELLED",
                       "a@club|2|20251008T194500|TNV v Ashby"}
        << QStringList{{}, {}}
        << QStringList{ashbyRow, "13/09/2025 15:00|ASHBY|H|-||Postponed: no new date yet.",
                       "08/10/2025 19:45|ASHBY|H|-||"}
        << QStringList{added, "postponed: ASHBY on 13/09/2025",
                       "moved: ASHBY: from 13/09/2025 to 08/10/2025 19:45"}
        << false;
    // Here only the title says so, with no STATUS line. The opponent must still read ASHBY,
    // without the added word, and the repeated copy must not write the marker a second time.
    QTest::newRow("postponed in the title")
        << QStringList{ashby, "a@club|1|20250913T150000|TNV v Ashby - POSTPONED",
                       "a@club|1|20250913T150000|TNV v Ashby - POSTPONED"}
        << QStringList{{}, {}}
        << QStringList{ashbyRow, "13/09/2025 15:00|ASHBY|H|-||Postponed: no new date yet.",
                       "13/09/2025 15:00|ASHBY|H|-||Postponed: no new date yet."}
        << QStringList{added, "postponed: ASHBY on 13/09/2025", "unchanged 1"} << false;
    // The match is known by its UID, so a new spelling renames the row. Were it looked up by
    // opponent alone, the second import would add TOTTENHAM HOTSPUR and leave SPURS behind. The
    // report uses the old name to say which row it means.
    QTest::newRow("the opponent respelt")
        << QStringList{"s@club|0|20250913T150000|TNV v Spurs",
                       "s@club|1|20250913T150000|TNV v Tottenham Hotspur",
                       "s@club|1|20250913T150000|TNV v Tottenham Hotspur"}
        << QStringList{{}, {}}
        << QStringList{"13/09/2025 15:00|SPURS|H|-||", "13/09/2025 15:00|TOTTENHAM HOTSPUR|H|-||",
                       "13/09/2025 15:00|TOTTENHAM HOTSPUR|H|-||"}
        << QStringList{"added: SPURS on 13/09/2025",
                       "changed: SPURS on 13/09/2025: the opponent, now TOTTENHAM HOTSPUR", "unchanged 1"}
        << false;
    // The score stands in the title in place of the "v". The date and time are the same as before,
    // so the report speaks of scores only.
    QTest::newRow("a new score") << QStringList{ashby, "a@club|1|20250913T150000|TNV 2-1 Ashby",
                                                "a@club|1|20250913T150000|TNV 2-1 Ashby"}
                                 << QStringList{{}, {}}
                                 << QStringList{ashbyRow, "13/09/2025 15:00|ASHBY|H|2-1||",
                                                "13/09/2025 15:00|ASHBY|H|2-1||"}
                                 << QStringList{added, "scores: ASHBY on 13/09/2025: 2-1", "unchanged 1"}
                                 << false;
    // Another time on the same day is a kick-off change and not a move. A start at midnight then
    // stands for a time not yet fixed: the row keeps 12:30, and the import counts as unchanged
    // despite its higher SEQUENCE.
    QTest::newRow("a new kick-off, then a time not yet fixed")
        << QStringList{ashby, "a@club|1|20250913T123000|TNV v Ashby", "a@club|2|20250913T000000|TNV v Ashby"}
        << QStringList{{}, {}}
        << QStringList{ashbyRow, "13/09/2025 12:30|ASHBY|H|-||", "13/09/2025 12:30|ASHBY|H|-||"}
        << QStringList{added, "kick-off: ASHBY on 13/09/2025: kick-off 12:30", "unchanged 1"} << false;
    // The edit comes between the first and second import, so the feed's 2-1 meets a typed 3-0. The
    // typed score wins and the difference is reported. The third import brings the same 2-1 again
    // and must not repeat the message. FOR is an SQL keyword, hence the quotes around the column
    // name.
    QTest::newRow("the supporter's own score is kept and named once")
        << QStringList{ashby, "a@club|1|20250913T150000|TNV 2-1 Ashby",
                       "a@club|1|20250913T150000|TNV 2-1 Ashby"}
        << QStringList{"UPDATE FIXTURES SET \"FOR\" = '3', AGAINST = '0'", {}}
        << QStringList{ashbyRow, "13/09/2025 15:00|ASHBY|H|3-0||", "13/09/2025 15:00|ASHBY|H|3-0||"}
        << QStringList{added, "kept: ASHBY on 13/09/2025: the score (you typed 3-0; the file says 2-1)",
                       "unchanged 1"}
        << false;
    // A second match that is an all-day event with TNV named last, so its row has a date without a
    // kick-off and venue A.
    const QString two = ashby + QStringLiteral("\nk@club|0|D20250920|Kelsall v TNV");
    const QString twoRows = ashbyRow + QStringLiteral("\n20/09/2025|KELSALL|A|-||");
    // The feed lists Kelsall in all three copies. The second import must respect the deletion and
    // say so, and the third, with the flag in the last column set, adds the row again and reports
    // it as back, not as added.
    QTest::newRow("a deleted row stays deleted, until brought back")
        << QStringList{two, two, two} << QStringList{"DELETE FROM FIXTURES WHERE TEAM = 'KELSALL'", {}}
        << QStringList{twoRows, ashbyRow, twoRows}
        << QStringList{"added: ASHBY on 13/09/2025, KELSALL on 20/09/2025",
                       "deleted: KELSALL on 20/09/2025; unchanged 1",
                       "back: KELSALL on 20/09/2025; unchanged 1"}
        << true;
    // Leaving a match out of a later copy is no order to delete it: both rows are still there
    // after the second import, and the missing one is only named. Once the match is listed again,
    // the third import finds two unchanged rows.
    QTest::newRow("a match gone from a later copy is left and named")
        << QStringList{two, ashby, two} << QStringList{{}, {}} << QStringList{twoRows, twoRows, twoRows}
        << QStringList{"added: ASHBY on 13/09/2025, KELSALL on 20/09/2025",
                       "gone: KELSALL on 20/09/2025; unchanged 1", "unchanged 2"}
        << false;
    // Both orders are tried. In the first feed the higher SEQUENCE comes first, so taking the last
    // event would wrongly give the 13th. In the second it comes last, so taking the first event
    // would give the 14th and miss the move to the 15th.
    QTest::newRow("a UID twice: the highest SEQUENCE")
        << QStringList{"a@club|1|20250914T150000|TNV v Ashby\na@club|0|20250913T150000|TNV v Ashby",
                       "a@club|1|20250914T150000|TNV v Ashby\na@club|2|20250915T194500|TNV v Ashby",
                       "a@club|2|20250915T194500|TNV v Ashby"}
        << QStringList{{}, {}}
        << QStringList{"14/09/2025 15:00|ASHBY|H|-||", "15/09/2025 19:45|ASHBY|H|-||",
                       "15/09/2025 19:45|ASHBY|H|-||"}
        << QStringList{"added: ASHBY on 14/09/2025", "moved: ASHBY: from 14/09/2025 to 15/09/2025 19:45",
                       "unchanged 1"}
        << false;
    // With empty UIDs there is nothing to match by but the match itself. The new date, two weeks
    // later, is in the same season, with the same opponent and venue, so it counts as a move.
    QTest::newRow("no UIDs: found by season, opponent and venue")
        << QStringList{"|0|20250913T150000|TNV v Ashby", "|0|20250927T150000|TNV v Ashby",
                       "|0|20250927T150000|TNV v Ashby"}
        << QStringList{{}, {}}
        << QStringList{ashbyRow, "27/09/2025 15:00|ASHBY|H|-||", "27/09/2025 15:00|ASHBY|H|-||"}
        << QStringList{added, "moved: ASHBY: from 13/09/2025 to 27/09/2025 15:00", "unchanged 1"} << false;
}

void TestFeedUpdate::changesOverThreeImports()
{
    QFETCH(QStringList, feeds);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, diaries);
    QFETCH(QStringList, reports);
    QFETCH(bool, bringBackThird);
    QTemporaryDir dir;
    const QString path = makeTeamDb(dir.path());
    for (int i = 0; i < 3; ++i) {
        // Read again on each turn, after the edit of the turn before, so a supporter's SQL is not
        // mistaken for something the import wrote.
        const QByteArray before = bytesOf(path);
        // The flag is passed for the third import only, so the first two always run the way an
        // ordinary import does.
        const teamfile::UpdateReport r = importCalendar(path, calendarOf(feeds[i]), i == 2 && bringBackThird);
        QCOMPARE(reportText(r), reports[i]);
        QCOMPARE(diaryText(path), diaries[i]);
        // A copy that changes nothing leaves the file as it was, byte for byte.
        if (r.changedNothing() && r.kept.isEmpty() && r.deleted.isEmpty() && r.gone.isEmpty())
            QCOMPARE(bytesOf(path), before);
        // The edit runs after both comparisons, so the expected diary is the one the import left.
        // There are two edits for three imports, and the check on i keeps edits[2] from being
        // read.
        if (i < 2 && !edits[i].isEmpty())
            execOnFile(path, edits[i]);
    }
}

void TestFeedUpdate::realSeasonInThreeCopies()
{
    // Liverpool's 2024/25 league season as the league's list gave it in August, December
    // (played matches only) and January (see tests/data/football/README.md).
    const QString folder = QStringLiteral(TNV_SOURCE_DIR "/tests/data/football/");
    QTemporaryDir dir;
    const QString path = makeTeamDb(dir.path());
    // August gives the whole season: 19 opponents, each at home and away, make the 38 rows that
    // the later copies have to find again.
    teamfile::UpdateReport r =
        importLeague(path, folder + QStringLiteral("2024-25-en.1-august.json"), QStringLiteral("Liverpool"));
    QCOMPARE(r.added.size(), 38);
    r = importLeague(path, folder + QStringLiteral("2024-25-en.1-december.json"),
                     QStringLiteral("Liverpool"));
    // The December copy has 14 matches, so 38 - 14 = 24 are reported as gone further down, and 14
    // - 2 = 12 get a score for the first time. Nothing may be added, although three of the matches
    // come with another date than in August.
    QCOMPARE(r.added.size(), 0);
    QCOMPARE(r.scores.size(), 12); // two of the fourteen played had their score in August
    QCOMPARE(r.moved, (QStringList{"CHELSEA FC: from 19/10/2024 to 20/10/2024 16:30",
                                   "SOUTHAMPTON FC: from 23/11/2024 to 24/11/2024 14:00",
                                   "MANCHESTER CITY FC: from 30/11/2024 to 01/12/2024 16:00"}));
    QCOMPARE(r.gone.size(), 24); // the December copy lists the matches played only
    const QString january = folder + QStringLiteral("2024-25-en.1-january.json");
    // January lists the whole season again, so the 24 matches missing in December must be found in
    // their old rows: nothing added and nothing gone.
    r = importLeague(path, january, QStringLiteral("Liverpool"));
    QCOMPARE(r.added.size(), 0);
    QCOMPARE(r.postponed, QStringList{QStringLiteral("EVERTON FC on 07/12/2024")});
    QCOMPARE(r.moved.size(), 4);
    QVERIFY(r.gone.isEmpty());

    // The diary now holds exactly the season as the last copy has it, worked out here from
    // the file itself: each match's date and kick-off, opponent, venue and score.
    QFile in(january);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QStringList expected;
    int scored = 0;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(in.readAll()).object().value(QLatin1String("matches")).toArray()) {
        const QJsonObject m = v.toObject();
        // The importer was given "Liverpool" and the list says "Liverpool FC", so it has to match
        // the club by its shorter name. The loop counts each entry of the file as one of the
        // club's matches, so it works only for a list cut down to that club, which the 38 below
        // confirms.
        const bool home = m.value(QLatin1String("team1")).toString() == QLatin1String("Liverpool FC");
        const QString opponent =
            m.value(home ? QLatin1String("team2") : QLatin1String("team1")).toString().toUpper();
        QString date = QDate::fromString(m.value(QLatin1String("date")).toString(), Qt::ISODate)
                           .toString(QStringLiteral("dd/MM/yyyy"));
        // The time is optional in the list, and a match without one stands in the diary with its
        // date alone.
        if (m.contains(QLatin1String("time")))
            date += u' ' + m.value(QLatin1String("time")).toString();
        // The list puts team1's goals first, while the diary puts the club's own first, so an away
        // match is turned round: [1, 3] reads "3-1". A match without a score gives an empty array
        // here and keeps the "-".
        const QJsonArray ft = m.value(QLatin1String("score")).toObject().value(QLatin1String("ft")).toArray();
        QString score = QStringLiteral("-");
        if (ft.size() == 2) {
            ++scored;
            score = home ? QStringLiteral("%1-%2").arg(ft[0].toInt()).arg(ft[1].toInt())
                         : QStringLiteral("%1-%2").arg(ft[1].toInt()).arg(ft[0].toInt());
        }
        // The importer puts the competition and season into the comments, and the postponement on
        // a line after it. The '/' is the newline as diaryText shows it.
        QString comments = QStringLiteral("English Premier League 2024/25");
        if (m.value(QLatin1String("status")).toString() == QLatin1String("postponed"))
            comments += QStringLiteral("/Postponed: no new date yet.");
        expected << QStringLiteral("%1|%2|%3|%4||%5")
                        .arg(date, opponent, home ? QStringLiteral("H") : QStringLiteral("A"), score,
                             comments);
    }
    QCOMPARE(expected.size(), 38);
    QCOMPARE(scored, 19);
    // Compared as lists in the order of the file, so a failure names the first row that differs.
    // The split works because diaryText leaves no newline inside a row.
    QCOMPARE(diaryText(path).split(u'\n'), expected);

    // And the last copy again changes nothing.
    const QByteArray before = bytesOf(path);
    // The same path and the same bytes as the import before: all 38 rows must be counted as
    // unchanged and the file must not be written to at all.
    r = importLeague(path, january, QStringLiteral("Liverpool"));
    QVERIFY(r.changedNothing());
    QCOMPARE(r.unchanged, 38);
    QCOMPARE(bytesOf(path), before);
}

void TestFeedUpdate::leagueRespeltOpponentAndMeetingsByRound()
{
    QTemporaryDir dir;
    const QString path = makeTeamDb(dir.path());
    // A league split in two: TNV meets Ashby three times at home; the rounds tell them apart.
    const auto list = [&](const QString& name, const QString& opponent, const QString& moved) {
        return write(dir.filePath(name),
                     QStringLiteral(R"({"name": "Mid Counties League 2025/26", "matches": [
            {"round": "1", "date": "2025-08-16", "team1": "TNV", "team2": "%1"},
            {"round": "9", "date": "2025-10-18", "team1": "TNV", "team2": "Ashby"},
            {"round": "20", "date": "%2", "time": "19:45", "team1": "TNV", "team2": "Ashby", "score": {"ft": [2, 0]},
             "goals1": [{"name": "Okafor", "minute": 23}, {"name": "Okafor", "minute": 67}, {"name": "Duffy", "minute": 90, "offset": 2}]},
            {"round": "30", "date": "2026-03-14", "team1": "TNV", "team2": "Ashby"}]})")
                         .arg(opponent, moved)
                         .toUtf8());
    };
    importLeague(path, list(QStringLiteral("a.json"), QStringLiteral("Spurs"), QStringLiteral("2026-01-10")),
                 QStringLiteral("TNV"));
    // Both changes arrive in one import from a file with another name. Round 1 must keep its row
    // under the new spelling, and of the three Ashby rows only round 20 may move.
    const teamfile::UpdateReport r = importLeague(
        path,
        list(QStringLiteral("b.json"), QStringLiteral("Tottenham Hotspur"), QStringLiteral("2026-01-17")),
        QStringLiteral("TNV"));
    QCOMPARE(r.added, QStringList());
    QCOMPARE(r.moved, QStringList{QStringLiteral("ASHBY: from 10/01/2026 to 17/01/2026 19:45")});
    // Goals of one player are gathered on one line, so Okafor's 23rd and 67th minutes become
    // "Okafor 23, 67". Minute 90 with offset 2 becomes "90+2". The rows stay in the order of the
    // rounds, each with the league's name as its comment.
    QCOMPARE(
        diaryText(path),
        QStringLiteral("16/08/2025|TOTTENHAM HOTSPUR|H|-||Mid Counties League 2025/26\n"
                       "18/10/2025|ASHBY|H|-||Mid Counties League 2025/26\n"
                       "17/01/2026 19:45|ASHBY|H|2-0|Okafor 23, 67/Duffy 90+2|Mid Counties League 2025/26\n"
                       "14/03/2026|ASHBY|H|-||Mid Counties League 2025/26"));
}

void TestFeedUpdate::seriesAndOverrides()
{
    QTemporaryDir dir;
    const QString path = makeTeamDb(dir.path());
    // Four events under two UIDs. The first is a weekly series from 2 September, and the second
    // changes its third date, the 16th. The third is a single match on the 13th, and the last
    // moves that match to the 14th by naming the old start in its RECURRENCE-ID.
    const QByteArray ics = calendarOf(QStringLiteral(
        "train@club|0|D20250902|TNV v Training XI|RRULE:FREQ=WEEKLY;COUNT=10\n"
        "train@club|0|D20250916|TNV v Training XI|RECURRENCE-ID;VALUE=DATE:20250916\n"
        "a@club|0|20250913T150000|TNV v Ashby\n"
        "a@club|0|20250914T150000|TNV v Ashby|RECURRENCE-ID;TZID=Europe/London:20250913T150000"));
    // The reader is called directly here, because importCalendar would not let the test see which
    // events were skipped and why.
    const formats::FixtureRead read = formats::calendarFixtures(
        formats::readCalendar(ics, QTimeZone::utc()), QStringLiteral("TNV"), QStringLiteral("club.ics"));
    QVERIFY(read.refused.isEmpty());
    QStringList skipped;
    for (const formats::Passed& p : read.skipped)
        skipped << p.reason;
    // The series is named and skipped, not a refusal; its one changed instance is a match;
    // a single event's override takes its place.
    QCOMPARE(skipped, (QStringList{"it repeats (RRULE or RDATE), so it is no one match",
                                   "its RECURRENCE-ID override takes its place"}));
    QCOMPARE(read.fixtures.size(), 2);
    // The changed instance needs a key of its own. Under the bare UID it could not be told from
    // the series or from other changed dates of it, so the original date is added.
    QCOMPARE(read.fixtures[0].key, QStringLiteral("train@club RECURRENCE-ID 20250916"));
    QCOMPARE(read.fixtures[1].date, QDate(2025, 9, 14));
    teamfile::updateFixturesIn(
        path, read.fixtures, {QStringLiteral("/c.ics"), QStringLiteral("ics"), QStringLiteral("TNV")}, false);
    // The rows stand in the order of the feed and not of the dates, so the match of the 16th comes
    // before that of the 14th.
    QCOMPARE(diaryText(path), QStringLiteral("16/09/2025|TRAINING XI|H|-||\n14/09/2025 15:00|ASHBY|H|-||"));
}

void TestFeedUpdate::diaryFilledBeforeIsAdopted()
{
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    // Rows typed, or imported before rows remembered where they came from.
    const QString path = makeTeamDb(
        dir.path(), {{v("13/9/2025"), v("Ashby Rovers FC"), v("H"), v("2"), v("1"), v("Okafor"), v("typed")},
                     {v("20/09/2025"), v("KELSALL"), v("A"), {}, {}, {}, {}}});
    const teamfile::UpdateReport r = importCalendar(
        path, calendarOf(QStringLiteral(
                  "a@club|0|20250913T150000|TNV 2-1 Ashby Rovers\nk@club|0|20250927T150000|Kelsall v TNV")));
    // The same day, opponent and venue; the only match of the season at Kelsall.
    QCOMPARE(r.added, QStringList());
    // Adopting a row does not rule out changing it, so Kelsall is reported both as adopted and as
    // moved. Ashby gains only a kick-off on the same day and is not listed as moved. In the diary
    // its date is written out in full, while the typed name, scorer and comment stay.
    QCOMPARE(r.adopted.size(), 2);
    QCOMPARE(r.moved, QStringList{QStringLiteral("KELSALL: from 20/09/2025 to 27/09/2025 15:00")});
    QCOMPARE(diaryText(path),
             QStringLiteral(
                 "13/09/2025 15:00|Ashby Rovers FC|H|2-1|Okafor|typed\n27/09/2025 15:00|KELSALL|A|-||"));
    // From now on they are the calendar's.
    const teamfile::UpdateReport again = importCalendar(
        path, calendarOf(QStringLiteral(
                  "a@club|1|20250914T150000|TNV 2-1 Ashby Rovers\nk@club|0|20250927T150000|Kelsall v TNV")));
    QCOMPARE(again.moved,
             QStringList{QStringLiteral("Ashby Rovers FC: from 13/09/2025 to 14/09/2025 15:00")});
    QCOMPARE(again.added, QStringList());
}

void TestFeedUpdate::calendarAndLeagueListGiveOneRowAMatch_data()
{
    QTest::addColumn<bool>("calendarFirst");
    QTest::newRow("the club's calendar, then the league's list") << true;
    QTest::newRow("the league's list, then the club's calendar") << false;
}

// The club's calendar and the league's list name the same matches: whichever comes first,
// the other takes each of its rows over instead of adding a second, keeps what the first
// wrote, and adds only the matches the first did not have. Read again, neither changes a byte.
void TestFeedUpdate::calendarAndLeagueListGiveOneRowAMatch()
{
    QFETCH(bool, calendarFirst);
    QTemporaryDir dir;
    const QString path = makeTeamDb(dir.path(), {});
    // The calendar knows the kick-offs and one score but has only two of the matches. The list
    // below has all three, with dates and no times or scores, so each source has something the
    // other lacks.
    const QByteArray ics =
        calendarOf(QStringLiteral("a@club|0|20250913T150000|TNV 2-1 Ashby Rovers|LOCATION:Home Park\n"
                                  "k@club|0|20250920T124500|Kelsall v TNV"));
    QJsonArray matches;
    const auto match = [&](const char* date, const char* one, const char* two) {
        matches.append(QJsonObject{{QStringLiteral("round"), QStringLiteral("Matchday 1")},
                                   {QStringLiteral("date"), QLatin1String(date)},
                                   {QStringLiteral("team1"), QLatin1String(one)},
                                   {QStringLiteral("team2"), QLatin1String(two)}});
    };
    match("2025-09-13", "TNV", "Ashby Rovers");
    match("2025-09-20", "Kelsall", "TNV");
    match("2025-09-27", "TNV", "Dunmore Celtic");
    const QString league =
        write(dir.filePath(QStringLiteral("league.json")),
              QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("County League 2025/26")},
                                        {QStringLiteral("matches"), matches}})
                  .toJson());
    const auto calendar = [&] { return importCalendar(path, ics); };
    const auto list = [&] { return importLeague(path, league, QStringLiteral("TNV")); };

    // The same two imports in either order. What comes second must take over two rows, and only
    // the league's list, with Dunmore Celtic, has a third match left to add.
    const teamfile::UpdateReport first = calendarFirst ? calendar() : list();
    const teamfile::UpdateReport second = calendarFirst ? list() : calendar();
    QCOMPARE(first.added.size(), calendarFirst ? 2 : 3);
    QVERIFY2(second.added.size() == (calendarFirst ? 1 : 0),
             qPrintable(reportText(second) + u"\n" + diaryText(path)));
    QCOMPARE(second.adopted.size(), 2);
    QCOMPARE(second.kept, QStringList()); // nothing the supporter typed
    // The calendar's kick-off times are taken whichever came first.
    const QString rows = diaryText(path);
    // The text compared ends where the comments begin, so what the two sources write into that
    // column is left open in this test.
    QVERIFY2(rows.startsWith(QStringLiteral("13/09/2025 15:00|ASHBY ROVERS|H|2-1||")), qPrintable(rows));
    QVERIFY2(rows.contains(QStringLiteral("20/09/2025 12:45|KELSALL|A|-||")), qPrintable(rows));
    QVERIFY2(rows.contains(QStringLiteral("27/09/2025|DUNMORE CELTIC|H|-||")), qPrintable(rows));
    // Two line breaks mean three rows, so neither order has left a match in the diary twice.
    QCOMPARE(rows.count(u'\n'), 2);

    const QByteArray settled = bytesOf(path);
    // Both sources are read once more in the same order, whichever came first above. The danger is
    // a row that changes hands on each read, which would make the file differ every time although
    // nobody has changed anything.
    QCOMPARE(calendar().added, QStringList());
    QCOMPARE(list().added, QStringList());
    QVERIFY2(bytesOf(path) == settled, "reading either file again changed the diary");
}

void TestFeedUpdate::commandSaysWhatChanged()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    const QString first = write(dir.filePath(QStringLiteral("july.ics")),
                                calendarOf(QStringLiteral("a@club|0|20250913T150000|TNV v Ashby\n"
                                                          "k@club|0|20250920T150000|Kelsall v TNV\n"
                                                          "d@club|0|20250927T150000|TNV v Dunmore")));
    // Without --into, the command makes a new diary at the given path. All the later imports of
    // this test use --into to update it.
    QCOMPARE(tnvdb({QStringLiteral("import"), first, QStringLiteral("--team"), QStringLiteral("TNV"), db})
                 .exitCode,
             0);
    execOnFile(db, QStringLiteral("UPDATE FIXTURES SET COMMENTS = 'our end' WHERE TEAM = 'KELSALL'; "
                                  "DELETE FROM FIXTURES WHERE TEAM = 'DUNMORE'"));
    // One event for each thing the output has to tell apart: Ashby has a new date and a score,
    // Kelsall is called off, Dunmore was deleted by hand, and Cotton Vale is new.
    const QString later =
        write(dir.filePath(QStringLiteral("november.ics")),
              calendarOf(QStringLiteral("a@club|1|20250914T120000|TNV 2-0 Ashby\n"
                                        "k@club|1|20250920T150000|Kelsall v TNV|STATUS:CANCELLED\n"
                                        "d@club|0|20250927T150000|TNV v Dunmore\n"
                                        "c@club|0|D20251004|TNV v Cotton Vale")));
    const QStringList args{QStringLiteral("import"), later, QStringLiteral("--team"), QStringLiteral("TNV"),
                           QStringLiteral("--into"), db};
    const Run plain = tnvdb(args);
    QCOMPARE(plain.exitCode, 0);
    // Three rows less the deleted Dunmore plus the new Cotton Vale make the 3 in the first line.
    // Moves, postponements and deletions are named match by match even without --explain, while
    // the scores are only counted.
    QCOMPARE(plain.out,
             QStringLiteral("Added 1 fixture of %1 to the FIXTURES table of %2, which now holds 3.\n"
                            "  Moved to another date: 1.\n"
                            "    ASHBY: from 13/09/2025 to 14/09/2025 12:00\n"
                            "  Scores and scorers filled: 1.\n"
                            "  Postponed (marked in the comments until a new date is given): 1.\n"
                            "    KELSALL on 20/09/2025\n"
                            "  Deleted by you, left out (--bring-back adds them again): 1.\n"
                            "    DUNMORE on 27/09/2025\n")
                 .arg(later, db));
    // The same copy again: nothing changes, the deleted match is still named; --explain
    // lists each entry.
    const Run again = tnvdb(args + QStringList{QStringLiteral("--explain")});
    // The three unchanged matches are Ashby, Kelsall and Cotton Vale. Dunmore is still in the feed
    // and still deleted, so it is named again and not added.
    QCOMPARE(again.out,
             QStringLiteral("Added 0 fixtures of %1 to the FIXTURES table of %2, which now holds 3.\n"
                            "  3 already in the diary with nothing new from the file, left as they are.\n"
                            "  Deleted by you, left out (--bring-back adds them again): 1.\n"
                            "    DUNMORE on 27/09/2025\n")
                 .arg(later, db));
    const Run back = tnvdb(args + QStringList{QStringLiteral("--explain"), QStringLiteral("--bring-back")});
    QVERIFY2(
        back.out.contains(QStringLiteral("  Deleted before, added again: 1.\n    DUNMORE on 27/09/2025\n")),
        qPrintable(back.out));
    // Dunmore is back beside the three others.
    QCOMPARE(readTable(db, QStringLiteral("FIXTURES")).size(), 4);
    // The supporter's comment with the postponement after it, and without once rescheduled.
    QCOMPARE(readTable(db, QStringLiteral("FIXTURES"))[1][6],
             data::FieldValue(QStringLiteral("our end\nPostponed: no new date yet.")));
    // A feed with just the one match, found by its UID under yet another file name. The new date
    // is in March, months away from the old one but in the same season.
    const QString rescheduled = write(dir.filePath(QStringLiteral("march.ics")),
                                      calendarOf(QStringLiteral("k@club|2|20260303T194500|Kelsall v TNV")));
    QCOMPARE(tnvdb({QStringLiteral("import"), rescheduled, QStringLiteral("--team"), QStringLiteral("TNV"),
                    QStringLiteral("--into"), db})
                 .exitCode,
             0);
    QCOMPARE(readTable(db, QStringLiteral("FIXTURES"))[1][0],
             data::FieldValue(QStringLiteral("03/03/2026 19:45")));
    // Only the line the import had added is taken away, and the supporter's own words remain.
    QCOMPARE(readTable(db, QStringLiteral("FIXTURES"))[1][6], data::FieldValue(QStringLiteral("our end")));
    // Bringing deleted rows back needs a diary they were deleted from. With a new file and no
    // --into, the command is expected to end with 2.
    QCOMPARE(tnvdb({QStringLiteral("import"), later, QStringLiteral("--team"), QStringLiteral("TNV"),
                    QStringLiteral("--bring-back"), dir.filePath(QStringLiteral("NEW.mdb"))})
                 .exitCode,
             2);
}

void TestFeedUpdate::versionOneFileIsBroughtUpToDate()
{
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    const QString db = makeTeamDb(dir.path(), {{v("13/09/2025"), v("ASHBY"), v("H"), {}, {}, {}, {}}});
    // Takes the file back to the older layout by removing the triggers and tables and setting the
    // version number to match. Whoever adds a table or trigger to the layout should see whether it
    // belongs in this list too, and in the same list in the next test.
    execOnFile(db, QStringLiteral(
                       "DROP TRIGGER TNV_FIXTURES_REVISED; DROP TRIGGER TNV_FIXTURES_DELETED; DROP TRIGGER "
                       "TNV_PHONES_DELETED; DROP TABLE TNV_ORIGINS; DROP TABLE TNV_FEEDS; DROP TABLE "
                       "TNV_REVISIONS; DROP TABLE TNV_SETTINGS; PRAGMA user_version = 1"));
    // Version 1 is usable as it is; import --into brings it up to date in its own transaction.
    QCOMPARE(tnvdb({QStringLiteral("check"), db}).exitCode, 0);
    const QString ics = write(dir.filePath(QStringLiteral("club.ics")),
                              calendarOf(QStringLiteral("a@club|0|20250913T150000|TNV v Ashby")));
    // The import meets a row it has no memory of, in a file that has nowhere to keep one. It has
    // to upgrade first, say so in its output, and then adopt the row: one row with a kick-off is
    // expected afterwards, not two.
    const Run r = tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"), QStringLiteral("TNV"),
                         QStringLiteral("--into"), db});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(
                 QStringLiteral("  The file was brought up to date first: Each fixture and phone entry now "
                                "remembers")),
             qPrintable(r.out));
    QCOMPARE(diaryText(db), QStringLiteral("13/09/2025 15:00|ASHBY|H|-||"));
    // Opened read-only, so the version found is the one the import left behind.
    const data::Database file = data::Database::open(db, data::Database::Mode::ReadOnly);
    QCOMPARE(data::schemaVersion(file), 2);
    QVERIFY(file.findTable(QStringLiteral("TNV_ORIGINS")).has_value());
}

void TestFeedUpdate::seasonStartBringsVersionOneUpToDate()
{
    // The season start lives in the layout's own TNV_SETTINGS: kept in a version-1 file, it
    // brings the file up to date, so that a later import's upgrade finds nothing made ahead.
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    const QString db = makeTeamDb(dir.path(), {{v("13/09/2025"), v("ASHBY"), v("H"), {}, {}, {}, {}}});
    execOnFile(db, QStringLiteral(
                       "DROP TRIGGER TNV_FIXTURES_REVISED; DROP TRIGGER TNV_FIXTURES_DELETED; DROP TRIGGER "
                       "TNV_PHONES_DELETED; DROP TABLE TNV_ORIGINS; DROP TABLE TNV_FEEDS; DROP TABLE "
                       "TNV_REVISIONS; DROP TABLE TNV_SETTINGS; PRAGMA user_version = 1"));
    // Storing the setting is the only thing here that writes to the file before the version is
    // checked, so the upgrade must have come from it.
    QCOMPARE(
        tnvdb({QStringLiteral("summary"), db, QStringLiteral("--season-starts"), QStringLiteral("01/01")})
            .exitCode,
        0);
    {
        // The block closes the database before the command opens the same file again below. The
        // random part of the UIDs must be there already, since a file that is brought up to date
        // needs it as much as a new one.
        const data::Database file = data::Database::open(db, data::Database::Mode::ReadOnly);
        QCOMPARE(data::schemaVersion(file), 2);
        QVERIFY(file.findTable(QStringLiteral("TNV_ORIGINS")).has_value());
        QVERIFY(!data::setting(file, QLatin1String(data::UidRandomSetting)).value_or(QString()).isEmpty());
    }
    QCOMPARE(teamfile::readSeasonStart(db), std::optional(formats::SeasonStart{1, 1}));
    const QString ics = write(dir.filePath(QStringLiteral("club.ics")),
                              calendarOf(QStringLiteral("a@club|0|20251004T150000|TNV v Kelsall")));
    // The second half of the promise: an import into a file upgraded this way must neither fail on
    // tables that exist already nor disturb the old row.
    const Run r = tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"), QStringLiteral("TNV"),
                         QStringLiteral("--into"), db});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(diaryText(db), QStringLiteral("13/09/2025|ASHBY|H|-||\n04/10/2025 15:00|KELSALL|H|-||"));
}

void TestFeedUpdate::ownExportComesBackUnchanged()
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), sample}).exitCode, 0);
    // Gives a kick-off to every third row whose date has exactly ten characters with the slashes
    // in place, so the export holds timed events as well as all-day ones. The underscores match
    // one character each, so a date that already has a time is left alone.
    execOnFile(
        sample,
        QStringLiteral(
            "UPDATE FIXTURES SET DATE = DATE || ' 15:00' WHERE rowid % 3 = 0 AND DATE LIKE '__/__/____'"));
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), sample});
    QCOMPARE(exported.exitCode, 0);
    const QString ics = write(dir.filePath(QStringLiteral("tnv.ics")), exported.out.toUtf8());
    // Into the file it came from: every event finds its row, nothing changes.
    const QByteArray before = bytesOf(sample);
    // The import reads what the same file exported, so the events have to lead back to their rows
    // by the UIDs the export made. Equal bytes show that not even a bookkeeping row was written.
    const Run back = tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"), QStringLiteral("TNV"),
                            QStringLiteral("--into"), sample});
    QCOMPARE(back.exitCode, 0);
    QVERIFY2(back.out.startsWith(QStringLiteral("Added 0 fixtures")), qPrintable(back.out));
    QCOMPARE(bytesOf(sample), before);
    // Into a new file: the same rows, and that file's export keeps the same UIDs.
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("import"), ics, QStringLiteral("--team"), QStringLiteral("TNV"), copy})
                 .exitCode,
             0);
    const Run again = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), copy});
    // Stops before the carriage return at the end of the line, so the UIDs of the two exports can
    // be compared as they stand.
    const QRegularExpression uid(QStringLiteral("UID:[^\r]*"));
    QStringList first, second;
    for (auto m = uid.globalMatch(exported.out); m.hasNext();)
        first << m.next().captured();
    for (auto m = uid.globalMatch(again.out); m.hasNext();)
        second << m.next().captured();
    // The order counts as well as the values: the copy's rows keep the order of the events they
    // came from. The next comparison makes sure that no UID was given to two rows.
    QCOMPARE(second, first);
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    // Another file's export shares no UID with this one.
    const QString other = dir.filePath(QStringLiteral("other.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), other}).exitCode, 0);
    const QString otherOut = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), other}).out;
    // Both files hold the same sample matches, so their UIDs must differ by something that belongs
    // to the file. The line end is part of the search, so a UID that is merely the start of a
    // longer one does not count as a match.
    for (const QString& u : first)
        QVERIFY2(!otherOut.contains(u + QStringLiteral("\r\n")), qPrintable(u));
}

void TestFeedUpdate::sequenceCountsRealChanges()
{
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    // The second row carries the last day the calendar could name. The export must leave it out,
    // say so on the error output and still end with 0, with the Ashby match as the only event.
    const QString path = makeTeamDb(dir.path(), {{v("13/09/2025 15:00"), v("ASHBY"), v("H"), {}, {}, {}, {}},
                                                 {v("31/12/9999"), v("FAR AWAY"), v("A"), {}, {}, {}, {}}});
    const auto exportOf = [&] {
        const Run r = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), path});
        return r;
    };
    Run first = exportOf();
    QCOMPARE(first.exitCode, 0);
    QVERIFY(first.out.contains(QStringLiteral("SEQUENCE:0\r\n")));
    QVERIFY(first.out.contains(QStringLiteral("DTSTART;TZID=Europe/London:20250913T150000\r\n")));
    QVERIFY(first.out.contains(QStringLiteral("BEGIN:VTIMEZONE\r\nTZID:Europe/London\r\n")));
    QVERIFY(first.out.contains(QStringLiteral("REFRESH-INTERVAL;VALUE=DURATION:PT12H\r\n")));
    // A date that could not be written properly would show up as a row of zeros.
    QVERIFY(!first.out.contains(QStringLiteral("00000000")));
    QCOMPARE(first.out.count(QStringLiteral("BEGIN:VEVENT")), 1);
    QVERIFY2(
        first.err.contains(QStringLiteral("FAR AWAY on 31/12/9999: its date is outside the years 1 to 9999")),
        qPrintable(first.err));
    // A save that changes nothing is no change; the score is one, and so is the date.
    execOnFile(path, QStringLiteral("UPDATE FIXTURES SET TEAM = TEAM"));
    QVERIFY(exportOf().out.contains(QStringLiteral("SEQUENCE:0\r\n")));
    // Goals for and against are set in one statement and count as one change, and the new date is
    // the second. Together with the comment saved below that makes 3.
    execOnFile(path, QStringLiteral("UPDATE FIXTURES SET \"FOR\" = '2', AGAINST = '1' WHERE rowid = 1"));
    execOnFile(path, QStringLiteral("UPDATE FIXTURES SET DATE = '14/09/2025' WHERE rowid = 1"));
    // The window's own save counts as well, and its save of what is there does not.
    {
        // The block closes the database before the export runs in another process. The second
        // Update writes the value that is already there and so must not raise the count to 4.
        data::Database db = data::Database::open(path);
        data::Recordset rs(db, QStringLiteral("FIXTURES"));
        rs.MoveFirst();
        rs.setValue(QStringLiteral("COMMENTS"), QStringLiteral("Typed in the diary"));
        rs.Update();
        rs.setValue(QStringLiteral("COMMENTS"), QStringLiteral("Typed in the diary"));
        rs.Update();
    }
    const Run later = exportOf();
    QVERIFY2(later.out.contains(QStringLiteral("SEQUENCE:3\r\n")), qPrintable(later.out));
    QVERIFY(later.out.contains(QStringLiteral("LAST-MODIFIED:")));
    // The new date was set without a kick-off, so the event turns from a timed one into an all-day
    // one.
    QVERIFY(later.out.contains(QStringLiteral("DTSTART;VALUE=DATE:20250914\r\n")));
}

void TestFeedUpdate::exportMemoryDoesNotGrowWithTheRows()
{
    // The calendar is written event by event: ten times the rows (some 25 MB more of
    // calendar) take about the same memory. The peak of each run is the child's own
    // (getrusage of the finished process), so other work on the machine does not count.
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine: a build with it measures that, not the export");
#endif
    QTemporaryDir dir;
    qint64 peak[2] = {0, 0};
    const int rows[2] = {5000, 50000};
    for (int k = 0; k < 2; ++k) {
        // Each size gets a file name of its own, since both diaries lie in the same folder.
        const QString path = makeTeamDb(dir.path(), {}, {}, QStringLiteral("diary%1.mdb").arg(rows[k]));
        // The recursive query makes the rows inside SQLite, and row 1 becomes 02/02/1991 15:00.
        // Days stay within 1 to 28, so every date exists whatever the month. The single arg()
        // fills the lowest marker, %1, and leaves printf's %02d and %04d alone; a second arg()
        // would take those for markers.
        execOnFile(path, QStringLiteral(
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                             "SELECT printf('%02d/%02d/%04d 15:00', 1 + i % 28, 1 + i % 12, 1990 + i % 30), "
                             "'OPPONENT ' || (i % 40), 'H', '2', '1', 'Okafor 17', 'A comment about the "
                             "match, as a supporter writes it, long enough to count.' FROM n")
                             .arg(rows[k]));
        // Python is the parent here so that it can ask for the peak of its finished child, which
        // on Linux comes in kilobytes. The calendar itself is thrown away, as collecting it would
        // only cost memory elsewhere. With check=True a failed export makes the script fail too.
        const Run r =
            run(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import resource, subprocess, sys\n"
                                "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n"
                                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"),
                 QStringLiteral(TNVDB_PATH), QStringLiteral("export"), QStringLiteral("--ics"), path});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        peak[k] = r.out.trimmed().toLongLong();
        // Text that is no number turns into 0, so this also catches output that was not the
        // expected figure.
        QVERIFY(peak[k] > 0);
    }
    qInfo("peak memory of export --ics: %lld kB for %d rows, %lld kB for %d rows", peak[0], rows[0], peak[1],
          rows[1]);
    // The limit is 8 MB for some 25 MB more of calendar. An export that built the whole text
    // before writing it would go past it.
    QVERIFY2(peak[1] - peak[0] < 8 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(peak[1] - peak[0])));
}

void TestFeedUpdate::cardComesBackWithItsUid()
{
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    // The second entry has no name, and a card needs one, so the number 999 is expected to stand
    // in as the name below.
    const QString path =
        makeTeamDb(dir.path(), {}, {{v("Taxi"), v("01632 960305"), v("Dave")}, {{}, v("999"), {}}});
    const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--vcard"), path});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.out.count(QStringLiteral("\r\nUID:phone-")), 2);
    QVERIFY(exported.out.contains(QStringLiteral("N:999;;;;\r\nFN:999\r\n")));
    // The phone changed the taxi's number; the card comes back and updates its entry.
    QString back = exported.out;
    // Only the number changes and the UID stays, so the card must update the entry in place. The
    // entry without a name must come back with its name still null, not with 999 filled in.
    back.replace(QStringLiteral("TEL:01632 960305"), QStringLiteral("TEL:01632 960999"));
    const QString vcf = write(dir.filePath(QStringLiteral("back.vcf")), back.toUtf8());
    const Run r = tnvdb({QStringLiteral("import"), vcf, QStringLiteral("--into"), path});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readTable(path, QStringLiteral("PHONES")),
             (QList<Row>{{v("Taxi"), v("01632 960999"), v("Dave")}, {{}, v("999"), {}}}));
    // Cards of a phone's own, with UIDs of its own: taken once, then updated by their UID;
    // one deleted from the phone list stays deleted.
    const QString phone =
        write(dir.filePath(QStringLiteral("phone.vcf")),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nFN:Coach\r\nTEL:0700 1\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-2\r\nFN:Kit man\r\nTEL:0700 2\r\nEND:VCARD\r\n");
    QCOMPARE(tnvdb({QStringLiteral("import"), phone, QStringLiteral("--into"), path}).exitCode, 0);
    execOnFile(path, QStringLiteral("DELETE FROM PHONES WHERE NAME = 'Kit man'"));
    // Written over the same path, with a new number for Coach and Kit man unchanged. Coach shows
    // the update by UID, and Kit man shows that the deletion is remembered.
    write(phone, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nFN:Coach\r\nTEL:0700 9\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-2\r\nFN:Kit man\r\nTEL:0700 2\r\nEND:VCARD\r\n");
    const Run again = tnvdb({QStringLiteral("import"), phone, QStringLiteral("--into"), path});
    QVERIFY2(again.out.contains(QStringLiteral(
                 "Deleted by you, left out (--bring-back adds them again): 1.\n    Kit man\n")),
             qPrintable(again.out));
    // The taxi, the 999 entry and Coach. A fourth row would mean that Kit man had returned or
    // Coach had been added twice.
    QCOMPARE(readTable(path, QStringLiteral("PHONES")).size(), 3);
    QCOMPARE(readTable(path, QStringLiteral("PHONES")).last(), (Row{v("Coach"), v("0700 9"), {}}));
}

void TestFeedUpdate::otherProgramsReadTheCalendar()
{
    // The library is looked for in the system's package folder because the script below runs under
    // /usr/bin/python3, which reads from there. If either program is missing, the test is skipped
    // and does not fail.
    if (QStandardPaths::findExecutable(QStringLiteral("khal")).isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/icalendar")))
        QSKIP("khal and python3-icalendar are in scripts/setup.sh's test group");
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.mdb"));
    QCOMPARE(tnvdb({QStringLiteral("create"), QStringLiteral("--sample"), sample}).exitCode, 0);
    execOnFile(sample, QStringLiteral("UPDATE FIXTURES SET DATE = '13/09/2025 15:00' WHERE rowid = 1"));
    // The team name holds a comma and a semicolon, which iCalendar text has to escape. The other
    // programs must show it as T,N;V again, without backslashes.
    const auto exportTo = [&](const QString& name) {
        const Run r = tnvdb({QStringLiteral("export"), QStringLiteral("--ics"), QStringLiteral("--team"),
                             QStringLiteral("T,N;V"), sample});
        return write(dir.filePath(name), r.out.toUtf8());
    };
    const QString first = exportTo(QStringLiteral("first.ics"));
    execOnFile(sample, QStringLiteral("UPDATE FIXTURES SET \"FOR\" = '5', AGAINST = '0' WHERE rowid = 1"));
    const QString second = exportTo(QStringLiteral("second.ics"));
    // python3-icalendar: the name, every event, the edited one's SEQUENCE and time.
    const QString script =
        QStringLiteral("import sys, icalendar\n"
                       "for f in sys.argv[1:]:\n"
                       "    c = icalendar.Calendar.from_ical(open(f, 'rb').read())\n"
                       "    ev = [e for e in c.walk('VEVENT')]\n"
                       "    one = [e for e in ev if e['UID'].startswith('fixture-1-')][0]\n"
                       "    print(str(c['X-WR-CALNAME']), len(ev), int(one['SEQUENCE']), "
                       "one['DTSTART'].dt.isoformat(), str(one['SUMMARY']))\n");
    const Run py = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, first, second});
    QCOMPARE(py.exitCode, 0);
    const QStringList lines = py.out.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    // The first row, an away match, was given a kick-off (one change), then a score (two).
    QCOMPARE(lines[0],
             QStringLiteral("T,N;V fixtures 36 1 2025-09-13T15:00:00+01:00 HARWOOD UNITED 2-2 T,N;V"));
    // The diary stores 5 for and 0 against. TNV plays away, so the title puts the home side's
    // goals first and reads 0-5. The offset is +01:00 because London is on summer time in
    // September.
    QCOMPARE(lines[1],
             QStringLiteral("T,N;V fixtures 36 2 2025-09-13T15:00:00+01:00 HARWOOD UNITED 0-5 T,N;V"));

    // khal: imported into a calendar of its own, the edited export updates the same event.
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config/khal"));
    QDir().mkpath(home + QStringLiteral("/cal"));
    write(home + QStringLiteral("/.config/khal/config"),
          QStringLiteral(
              "[calendars]\n[[tnv]]\npath = %1/cal\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
              "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d "
              "%H:%M\n"
              "local_timezone = Europe/London\ndefault_timezone = Europe/London\n")
              .arg(home)
              .toUtf8());
    // The older export goes in first and the edited one after it, as a supporter would import
    // them. --batch keeps khal from asking questions that no one is there to answer.
    for (const QString& f : {first, second}) {
        const Run in =
            run(QStringLiteral("khal"), {QStringLiteral("import"), QStringLiteral("--batch"), f}, home);
        QVERIFY2(in.exitCode == 0, qPrintable(in.err));
    }
    const Run list = run(QStringLiteral("khal"),
                         {QStringLiteral("list"), QStringLiteral("2025-09-13"), QStringLiteral("1d")}, home);
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    // The event takes two hours, from 15:00 to 17:00. The old 2-2 must be gone as well, or khal
    // would have kept both versions side by side.
    QVERIFY2(list.out.contains(QStringLiteral("15:00-17:00 HARWOOD UNITED 0-5 T,N;V")), qPrintable(list.out));
    QVERIFY2(!list.out.contains(QStringLiteral("2-2")), qPrintable(list.out));
    // khal keeps each event in a file of its own, so 36 files after two imports of 36 events mean
    // that all were updated and none was doubled.
    QCOMPARE(QDir(home + QStringLiteral("/cal")).entryList(QDir::Files).size(), 36);
}

void TestFeedUpdate::otherProgramsReadTheCards()
{
    if (QStandardPaths::findExecutable(QStringLiteral("khard")).isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/vobject")))
        QSKIP("khard and python3-vobject are in scripts/setup.sh's test group");
    QTemporaryDir dir;
    const auto v = [](const char* s) { return data::FieldValue(QString::fromUtf8(s)); };
    // The note has a comma and a semicolon, which vCard text must escape, and the second entry has
    // neither name nor note.
    const QString path =
        makeTeamDb(dir.path(), {},
                   {{v("Club secretary"), v("+44 1632 960418"), v("Maureen, Hale; Thursdays")},
                    {{}, v("07700 900222"), {}}});
    for (const QString& version : {QStringLiteral("3.0"), QStringLiteral("4.0")}) {
        const Run exported = tnvdb({QStringLiteral("export"), QStringLiteral("--vcard"),
                                    QStringLiteral("--vcard-version"), version, path});
        QCOMPARE(exported.exitCode, 0);
        const QString vcf =
            write(dir.filePath(QStringLiteral("tnv-%1.vcf").arg(version)), exported.out.toUtf8());
        // The note is asked for through contents first, because reading c.note on a card without
        // one would raise an error. Such a card prints None instead.
        const QString script =
            QStringLiteral("import sys, vobject\n"
                           "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                           "    print(c.version.value, c.uid.value.startswith('phone-'), c.fn.value, "
                           "c.tel.value, c.contents.get('note', [None])[0] and c.note.value)\n");
        const Run py = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, vcf});
        QVERIFY2(py.exitCode == 0, qPrintable(py.err));
        // The one arg() fills both places marked %1. The entry without a name prints its number
        // twice, once as the name and once as the telephone number.
        QCOMPARE(py.out, QStringLiteral("%1 True Club secretary +44 1632 960418 Maureen, Hale; Thursdays\n"
                                        "%1 True 07700 900222 07700 900222 None\n")
                             .arg(version));
    }
    // khard reads the 3.0 cards as an address book folder, a card a file, refusing any it
    // cannot parse, and lists both entries.
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config/khard"));
    QDir().mkpath(home + QStringLiteral("/book"));
    write(home + QStringLiteral("/.config/khard/khard.conf"),
          QStringLiteral("[addressbooks]\n[[tnv]]\npath = %1/book\n[general]\ndefault_action = list\n")
              .arg(home)
              .toUtf8());
    // Splitting removes the END:VCARD line, so it is put back when each card is written to its own
    // file. SkipEmptyParts drops the empty piece after the last card.
    const QStringList cards = QString::fromUtf8(bytesOf(dir.filePath(QStringLiteral("tnv-3.0.vcf"))))
                                  .split(QStringLiteral("END:VCARD\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(cards.size(), 2);
    for (qsizetype i = 0; i < cards.size(); ++i)
        write(home + QStringLiteral("/book/%1.vcf").arg(i),
              (cards[i] + QStringLiteral("END:VCARD\r\n")).toUtf8());
    // The --parsable form is meant for programs, so the test searches it for the two numbers and
    // does not depend on a table's layout.
    const Run list =
        run(QStringLiteral("khard"), {QStringLiteral("phone"), QStringLiteral("--parsable")}, home);
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    QVERIFY2(list.out.contains(QStringLiteral("+44 1632 960418")) &&
                 list.out.contains(QStringLiteral("07700 900222")),
             qPrintable(list.out));
}

// Makes a main() without a graphical interface, so the tests run on a machine with no display. The
// moc file is included after it because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestFeedUpdate)
#include "tst_feedupdate.moc"
