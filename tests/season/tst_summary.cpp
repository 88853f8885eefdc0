// The season summary over a small hand-made diary, and its picture: dates and scores
// as typed, the scorer lines, the table, the results, the run, the rows not counted,
// and the SVG's bars, colours and labels as a renderer reads them.
#include "TeamFiles.h"

#include "data/TeamDatabase.h"
#include "season/Summary.h"
#include "season/SummarySvg.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <malloc.h>
#include <random>

using namespace tnv;
using namespace tnv::season;
using tnv::FieldValue;

namespace {

// Stands for a database NULL, which is not the same as an empty text: FieldValue is an optional,
// so this one holds no value while v("") holds a present string of length zero.
const FieldValue Null = std::nullopt;

// A null pointer becomes Null and anything else is decoded from UTF-8. The pointer is tested
// before fromUtf8, because QString::fromUtf8 turns a null pointer into a null string, which would
// still be a present value inside the optional.
FieldValue v(const char* utf8)
{
    return utf8 ? FieldValue(QString::fromUtf8(utf8)) : Null;
}

// Builds a row of seven values in the column order of the FIXTURES inserts: date, team, venue,
// goals for, goals against, scorers, comment. The order is a contract, since scorersTallied binds
// row[c] to parameter c + 1 and readRows selects its columns in the same sequence. Leaving out the
// scorer gives a Null, not an empty text.
Row fixture(const char* date, const char* team, const char* venue, const char* goalsFor, const char* against,
            const char* scorer = nullptr)
{
    return {v(date), v(team), v(venue), v(goalsFor), v(against), v(scorer), v("a comment")};
}

// Two seasons as a supporter types them, not in date order.
QList<Row> handMadeDiary()
{
    // Fourteen rows: nine count for 2025/26, one for 1998/99, and four are refused, each for its
    // own reason (no score, impossible date, no date, letters for a score). The 10-0 stands before
    // the 3-1 of a week earlier, so an unsorted result shows. The scorers of the 10-0 add up to
    // exactly ten (2 + 1 + 1 own goal + 1 + 5); one more and the row would be refused. Expected
    // values in the diary table, the printed summary and two picture tests depend on these rows.
    return {
        fixture("09/08/2025", "ASHBY ROVERS", "H", "2", "1", "Okafor 17\nBrennan 67 (pen)"),
        fixture("16/08/2025", "MILLBROOK TOWN", "A", "0", "0"),
        fixture("23/08/25", "KELSALL ATHLETIC", "h", "1", "3", "okafor 80"),
        fixture("06/09/2025", "HARWOOD UNITED", "H", "10", "0",
                "Smith (2)\n  OKAFOR 3 \no.g.\nDuffy 90+3\nBrennan 5, 9, 12, 40, 88"),
        fixture("30/08/2025", "DUNMORE CELTIC", "A", "3", "1", "Priestley 45, 71\r\nOwn goal 62"),
        fixture("13/09/2025", "ST ALDRIC'S", "A", "1", "1", "Duffy 44"),
        fixture("20/09/2025", "PEMBERLY ALBION", "A", "0", "2"),
        fixture("27/09/2025", "THORNBURY COLTS", "H", " 2", "2 "),
        fixture("04/10/2025", "RAVENSMOOR", "H", nullptr, nullptr),
        fixture("31/02/2025", "BRACKENFIELD", "A", "1", "0", "Okafor 12"),
        fixture(nullptr, "COTTON VALE", "A", "2", "0", "Okafor 1"),
        fixture("11/10/2025", "WESTERLEY WANDERERS", "A", "P", "P"),
        fixture("14/05/99", "OLD BOYS", "H", "1", "0", "Okafor 9"),
        fixture("30/06/2026", "LATE KICK-OFF", "A", "0", "1"),
    };
}

// One line for a whole record, so that a failing comparison shows every number of it at once. Goal
// difference and points come from the record's own methods, which puts the derived values under
// test along with the stored ones. summaryFacts uses the same text for its records.
QString recordText(const Record& r)
{
    return QStringLiteral("P%1 W%2 D%3 L%4 F%5 A%6 GD%7 Pts%8")
        .arg(r.played)
        .arg(r.won)
        .arg(r.drawn)
        .arg(r.lost)
        .arg(r.goalsFor)
        .arg(r.goalsAgainst)
        .arg(r.difference())
        .arg(r.points());
}

// An absent match reads "none", which lets a case expect that there is no defeat at all. Every
// venue other than Home prints as A here, so this text can't tell an away match from one at some
// other venue.
QString matchText(const std::optional<Match>& m)
{
    if (!m)
        return QStringLiteral("none");
    // Opponent, venue and date go in through a single arg call, which fills its three places in
    // one pass. In separate calls, a percent sign and digit inside an opponent's name could be
    // taken for the next place to fill.
    return QStringLiteral("%1-%2 %3 %4 %5")
        .arg(m->goalsFor)
        .arg(m->goalsAgainst)
        .arg(m->opponent, m->venue == Venue::Home ? QStringLiteral("H") : QStringLiteral("A"),
             m->date.toString(Qt::ISODate));
}

// One figure of a summary as a line of text, so that a table of cases can name it.
QString figure(const Summary& s, const QString& name)
{
    // Figures of one season are taken from the last in the list. With both seasons present that is
    // 2025/26, because the list runs oldest first; with a season asked for, it is the only one.
    // The pointer looks into the caller's summary and is used only inside this call.
    const SeasonSummary* season = s.seasons.isEmpty() ? nullptr : &s.seasons.last();
    // This name and the two after it are answered before the check for a season, because they have
    // an answer without one: the case for 2024/25 expects an empty list of seasons, not the text
    // "no season".
    if (name == QLatin1String("seasons")) {
        QStringList names;
        for (const SeasonSummary& one : s.seasons)
            names << one.name();
        return names.join(QStringLiteral(", "));
    }
    if (name == QLatin1String("uncounted")) {
        QStringList lines;
        for (const Uncounted& u : s.uncounted)
            lines << QStringLiteral("%1: %2").arg(u.opponent, u.why());
        return lines.join(QStringLiteral("; "));
    }
    if (name == QLatin1String("foot"))
        return uncountedFoot(s.uncounted);
    // From here on the pointer is dereferenced, so a summary without seasons has to leave now. The
    // text returned matches no expected value and shows up readable in the failure.
    if (!season)
        return QStringLiteral("no season");
    if (name == QLatin1String("home"))
        return recordText(season->home);
    if (name == QLatin1String("away"))
        return recordText(season->away);
    if (name == QLatin1String("total"))
        return recordText(season->total);
    if (name == QLatin1String("other played"))
        return QString::number(season->other.played);
    if (name == QLatin1String("biggest win"))
        return matchText(season->biggestWin);
    if (name == QLatin1String("heaviest defeat"))
        return matchText(season->heaviestDefeat);
    if (name == QLatin1String("unbeaten"))
        return QStringLiteral("%1 (%2 won, %3 drawn) %4 to %5")
            .arg(season->unbeaten.length)
            .arg(season->unbeaten.won)
            .arg(season->unbeaten.drawn)
            .arg(season->unbeaten.from.toString(Qt::ISODate), season->unbeaten.to.toString(Qt::ISODate));
    if (name == QLatin1String("scorers")) {
        QStringList names;
        for (const Scorer& sc : season->scorers)
            names << QStringLiteral("%1 %2").arg(sc.name).arg(sc.goals);
        return names.join(QStringLiteral(", "));
    }
    if (name == QLatin1String("own goals"))
        return QString::number(season->ownGoals);
    if (name == QLatin1String("order")) {
        QStringList dates;
        for (const Match& m : season->matches)
            dates << m.date.toString(QStringLiteral("dd/MM"));
        return dates.join(QLatin1Char(' '));
    }
    // A mistyped figure name comes back inside the text, so the comparison fails and names the
    // culprit instead of passing on an empty string.
    return QStringLiteral("unknown figure ") + name;
}

// What a renderer sees of the picture: per match its result class, the bars' colours
// and sizes, and the labels under it.
struct DrawnMatch
{
    // The class of the match's group without its "match " prefix, such as "won" for "match won".
    QString result;
    QString forFill, againstFill;
    double forHeight = 0, againstHeight = 0;
    QString venue, opponent;
    // Set when the match has a "nil" mark, the sign of a 0-0. Both heights then stay at zero, and
    // the mark's colour is kept in forFill because there is no bar to take one from.
    bool nilMark = false;
};

struct DrawnPicture
{
    QList<DrawnMatch> matches;
    QStringList legendFills;
    int pointCount = 0;
    // The y of each point of the running points line, in drawing order. SVG counts y downwards, so
    // a rise in points is a fall in these numbers.
    QList<double> pointYs;
    QString heading;
    // Empty when the SVG was well-formed XML to its end. Check it before the other fields, which
    // hold only what was read up to the error.
    QString error;
};

// Reads the SVG as a stream and sorts what it meets by element name and class. Whether a rect or a
// label belongs to a match depends on the group open around it, which "current" and the stack of
// classes keep track of. Elements with other names or classes are passed over, so the picture may
// gain decoration without breaking the tests.
DrawnPicture readPicture(const QByteArray& svg)
{
    DrawnPicture p;
    QXmlStreamReader xml(svg);
    // One entry for each open group, an empty one when the group has no class. Pushing even the
    // empty ones keeps pushes and pops in step, so takeLast on an end tag removes the class of the
    // very group that closes.
    QStringList classes; // of the open <g> elements
    // Points into p.matches, which can move its elements when it grows. That does no harm here
    // because the list grows only where this pointer is set anew straight afterwards.
    DrawnMatch* current = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            // Only the end of a match's own group ends the match. A plain group nested inside it
            // pops its own class and leaves "current" as it was, so bars after it still go to the
            // right match.
            if (classes.takeLast().startsWith(QLatin1String("match ")))
                current = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString cls = a.value(QLatin1String("class")).toString();
        const QString element = xml.name().toString();
        if (element == QLatin1String("g")) {
            classes << cls;
            if (cls.startsWith(QLatin1String("match "))) {
                p.matches << DrawnMatch{};
                current = &p.matches.last();
                // Skips the six characters of "match ", so "match drawn" leaves "drawn".
                current->result = cls.mid(6);
            }
        } else if (element == QLatin1String("rect") && current) {
            const double height = a.value(QLatin1String("height")).toDouble();
            const QString fill = a.value(QLatin1String("fill")).toString();
            if (cls == QLatin1String("for")) {
                current->forFill = fill;
                current->forHeight = height;
            } else if (cls == QLatin1String("against")) {
                current->againstFill = fill;
                current->againstHeight = height;
            } else if (cls == QLatin1String("nil")) {
                // A 0-0 has no bar on either side, so its colour is read from this mark. The
                // heights are left at zero, and nilMark tells the two uses of forFill apart.
                current->nilMark = true;
                current->forFill = fill;
            }
        } else if (element == QLatin1String("rect") && !classes.isEmpty() &&
                   classes.last() == QLatin1String("legend")) {
            // Reached only outside a match, since the earlier branch takes every rect while
            // "current" is set. The innermost open group must be the legend; the background and
            // other rects are left out this way.
            p.legendFills << a.value(QLatin1String("fill")).toString();
        } else if (element == QLatin1String("text") && current && cls == QLatin1String("venue")) {
            // readElementText moves the reader past the closing tag and reports an error if it
            // meets a child element, so a label broken up by markup would end in p.error. It also
            // undoes the escapes: "&amp;" in the file is "&" here.
            current->venue = xml.readElementText();
        } else if (element == QLatin1String("text") && current && cls == QLatin1String("opponent")) {
            current->opponent = xml.readElementText();
        } else if (element == QLatin1String("text") && cls == QLatin1String("heading")) {
            p.heading = xml.readElementText();
        } else if (element == QLatin1String("polyline") && cls == QLatin1String("points")) {
            // The attribute holds pairs such as "40,200 60,170". Splitting on blanks gives one
            // piece a point, and section 1 of a piece, counted from 0, is its y: 200 and then 170.
            const QStringList pairs =
                a.value(QLatin1String("points")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            p.pointCount = int(pairs.size());
            for (const QString& pair : pairs)
                p.pointYs << pair.section(QLatin1Char(','), 1, 1).toDouble();
        }
    }
    // atEnd is true after an error as well as at a proper end, so the loop above can't tell them
    // apart; this check can.
    if (xml.hasError())
        p.error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return p;
}

// A long diary as years of typing leave it, written to a team database: dates with and
// without times, two-digit years and slips, scores with blanks, letters and Nulls,
// scorer lines of every form on LF, CR LF and CR, names in several cases and scripts,
// right-to-left marks, invalid UTF-8, values stored as numbers and as blobs, and long
// comments. The same seed gives the same diary on every machine.
class DiaryWriter
{
public:
    // The seed is the whole state of the generator, so two writers with the same seed and number
    // of rows draw the same values in the same order.
    explicit DiaryWriter(quint32 seed) : m_state(seed) {}

    // Every random choice comes from one sequence, so the order of the draws is part of the
    // result. Adding, removing or moving a single pick changes every value after it, and with them
    // the counts that the long tests demand, such as more than 70 seasons from 8000 rows.
    void write(const QString& path, int rows)
    {
        data::Database db = data::createTeamDatabase(path);
        data::Transaction tx(db);
        // FOR is an SQL keyword, hence the quotes around that column name. The statement is
        // prepared once and used for every row.
        data::Statement st = db.prepare(
            QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        // The calendar starts with a season's first day and moves on by 1 to 6 days a row, 3.5 on
        // average. So 8000 rows cover about 28000 days, some 76 years, and 6000 rows about 57
        // years, which is how the season of 1950 falls inside the shorter diaries.
        QDate day(1900, 7, 1);
        for (int i = 0; i < rows; ++i) {
            day = day.addDays(1 + pick(6));
            // Eight times in ten 0 to 4 goals, otherwise 0 to 11, so that some scores go past ten,
            // where the picture cuts its bars. The number is kept because the scorer text is made
            // to suit it.
            const int goalsFor = pick(10) < 8 ? pick(5) : pick(12);
            bindDate(st, 1, day);
            bindText(st, 2, team());
            bindText(st, 3, venue());
            bindScore(st, 4, goalsFor);
            bindScore(st, 5, pick(10) < 8 ? pick(4) : pick(8));
            bindText(st, 6, scorers(goalsFor));
            bindText(st, 7, comment(i));
            // The row is written here, while the bytes in m_bound are still those of this row. The
            // reset makes the statement ready for the next set of values.
            st.step();
            st.reset();
        }
        tx.commit();
    }

private:
    quint32 m_state;
    int pick(int n)
    {
        // A linear congruential generator. Unsigned arithmetic wraps at 32 bits by the rules of
        // the language, so the sequence is the same everywhere. The low eight bits are dropped
        // because they repeat after short periods. From state 0 the next state is 1013904223;
        // shifted by 8 that is 3960563, and pick(6) gives 5. The result runs from 0 to n - 1, and
        // n must be above zero because it divides.
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % quint32(n));
    }
    // The length comes from the array's type, so a list can grow without a count to keep up. A
    // longer list still changes which item a given draw selects.
    template <typename T, size_t N> const T& oneOf(const T (&items)[N]) { return items[pick(int(N))]; }

    // Eight places so that parameters 1 to 7 can be used as indexes directly; place 0 stays empty.
    QByteArray m_bound[8]; // the text bound to each parameter, kept until the row is written

    // Text as UTF-8 bytes, which need not be valid; a leading '~' stores it as a blob,
    // a leading '#' as a number, and nullopt is Null.
    void bindText(data::Statement& st, int index, const std::optional<QByteArray>& value)
    {
        // Null is dealt with first, since the later branches look inside the optional. After that
        // the first byte decides: "~1" is stored as a blob of one byte, "#4" as the number 4, and
        // anything else as text, including an empty string.
        if (!value)
            st.bind(index, FieldValue());
        else if (value->startsWith('~'))
            st.bindBlob(index, QByteArrayView(*value).sliced(1));
        else if (value->startsWith('#'))
            st.bind(index, value->mid(1).toLongLong());
        else
            st.bindUtf8(index, m_bound[index] = *value);
    }

    // Most dates are plain, and the rest are the slips of a long diary. The day passed in is the
    // true one, but what is written may read as another date or as none.
    void bindDate(data::Statement& st, int index, const QDate& day)
    {
        // The base most of the variants are built from by adding to it or cutting it, so its fixed
        // layout matters: left(6) is "13/08/" and right(4) is the year.
        const QByteArray plain = day.toString(QStringLiteral("dd/MM/yyyy")).toUtf8();
        // The limits below are running totals, so each branch gets the difference to the one
        // before: below 4 is four rows in a hundred, 4 to 7 the next four, 8 and 9 two more. From
        // 24 upwards no branch applies and the plain date stands, about 76 rows in a hundred. A
        // two-digit year can move a match a century: 1905 is typed as "05" and reads as 2005,
        // which takes the row out of date order.
        const int kind = pick(100);
        QByteArray date = plain;
        if (kind < 4)
            date = day.toString(QStringLiteral("d/M/yyyy")).toUtf8();
        else if (kind < 8)
            date = day.toString(QStringLiteral("dd/MM/yy")).toUtf8();
        else if (kind < 10)
            date = plain + " 15:00:00";
        else if (kind < 11)
            date = plain + " 19:45";
        else if (kind < 12)
            date = plain + " 25:99";
        else if (kind < 13)
            date = "\xc2\xa0" + plain + "\t";
        else if (kind < 14)
            date = " " + plain + "\r\n";
        else if (kind < 15)
            date = "31/02/" + plain.right(4);
        else if (kind < 16)
            date = pick(2) ? QByteArray() : QByteArray("   ");
        else if (kind < 17)
            date = "\xff" + plain;
        else if (kind < 18)
            date = plain + "\xe2\x80\x8f"; // a right-to-left mark after it
        else if (kind < 19)
            date = "\xef\xbc\x90" + plain.mid(1); // a full-width digit
        else if (kind < 20)
            date = "~" + plain;
        else if (kind < 21)
            date = "\xef\xbb\xbf" + plain; // U+FEFF before it
        else if (kind < 22)
            date = "#" + day.toString(QStringLiteral("yyyyMMdd")).toUtf8();
        else if (kind < 23)
            date = plain.left(6) + "20" + plain.right(2) + "x";
        else if (kind < 24)
            return st.bind(index, FieldValue());
        // Goes through bindText so that the "~" and "#" prefixes set above take effect. The Null
        // case has already returned, because a QByteArray here can only be a text, if an empty
        // one.
        bindText(st, index, date);
    }

    std::optional<QByteArray> team()
    {
        // Several literals are split in the middle because a hex escape takes in every hex digit
        // that follows: "\xffEND" would read the E as part of the number. Ending the literal after
        // the escape stops it there. A first byte of "~" or "#" is an instruction to bindText and
        // not part of the name.
        static const char* const names[] = {"ASHBY ROVERS",
                                            "MILLBROOK TOWN",
                                            "KELSALL ATHLETIC",
                                            "HARWOOD UNITED",
                                            "DUNMORE CELTIC",
                                            "ST ALDRIC'S",
                                            "PEMBERLY ALBION",
                                            "THORNBURY COLTS",
                                            "RAVENSMOOR",
                                            "BRACKENFIELD",
                                            "  COTTON   VALE ",
                                            "westerley wanderers",
                                            "A & B <Utd> \"Res\"",
                                            "\xe2\x80\x8f"
                                            "AL AHLY\xe2\x80\x8f",
                                            "\xd7\x94\xd7\xa4\xd7\x95\xd7\xa2\xd7\x9c",
                                            "M\xc3\x9cNCHEN 1860",
                                            "BELL\xff"
                                            "END",
                                            "CR\r\nLF UNITED",
                                            "TAB\tCITY",
                                            "\xc2\xa0NBSP TOWN\xc2\xa0",
                                            "",
                                            "#1874",
                                            "~BLOB ROVERS"};
        // One draw serves both rare cases, each about one row in forty: no team at all and a name
        // of 255 letters. The other rows take a name from the list.
        const int kind = pick(40);
        if (kind == 0)
            return std::nullopt;
        if (kind == 1)
            return QByteArray(255, 'W'); // as long as the field holds
        return QByteArray(oneOf(names));
    }

    std::optional<QByteArray> venue()
    {
        // H and A each stand in the list twice, which makes the plain letters more common than the
        // odd spellings without a second draw: four entries of fourteen. About one row in fifty
        // gets Null instead.
        static const char* const venues[] = {"H",    "A", "H", "A",     "h",    " a ",      "HOME",
                                             "away", "N", "",  "H\r\n", "Home", "\xc3\x81", "X"};
        if (pick(50) == 0)
            return std::nullopt;
        return QByteArray(oneOf(venues));
    }

    // About three scores in a hundred are Null, five come from the odd list and the rest are the
    // number given. The odd ones are not all unreadable: "10" and "9999" are proper scores, and
    // the last is far above what the picture draws to scale.
    void bindScore(data::Statement& st, int index, int goals)
    {
        static const char* const odd[] = {" 2",
                                          "2 ",
                                          "10",
                                          "9999",
                                          "12345",
                                          "P",
                                          "",
                                          "  ",
                                          "\xc2\xa0"
                                          "3",
                                          "-1",
                                          "+1",
                                          "2.0",
                                          "\xef\xbc\x92",
                                          "#4",
                                          "~1",
                                          "1\xff",
                                          "0\r\n"};
        const int kind = pick(100);
        if (kind < 3)
            return st.bind(index, FieldValue());
        if (kind < 8)
            return bindText(st, index, QByteArray(oneOf(odd)));
        bindText(st, index, QByteArray::number(goals));
    }

    // Makes the scorer text for a match with this many goals for. Most texts stay near the score
    // and some go beyond it on purpose, so that both counted rows and rows refused for crediting
    // too many goals turn up.
    std::optional<QByteArray> scorers(int goals)
    {
        static const char* const lines[] = {
            "Okafor 17",
            "okafor 80",
            "OKAFOR (2)",
            "Okafor",
            "Brennan 67 (pen)",
            "Brennan 5, 9",
            "Duffy 90+3",
            "Priestley 45', 71\xe2\x80\x99",
            "Own goal 62",
            "o.g.",
            "(og)",
            "OG",
            "Smith x2",
            "Smith \xc3\x97"
            "1",
            "smith",
            "M\xc3\xbcller 12",
            "M\xc3\x9cLLER",
            "\xce\xa3\xce\xa9\xce\x9a\xce\xa1\xce\x86\xce\xa4\xce\x97\xce\xa3 5",
            "\xcf\x83\xcf\x89\xce\xba\xcf\x81\xce\xac\xcf\x84\xce\xb7\xcf\x82",
            "\xe2\x80\x8f\xd9\x85\xd8\xad\xd9\x85\xd8\xaf 45",
            "  Van   Der  Berg   (1) ",
            "Ng\t(1)",
            "Kerr (pen) 88",
            "Kerr header 12",
            "Kerr pen",
            "Stra\xc3\x9f"
            "e 3",
            "STRASSE",
            "Sm\xff"
            "th 10",
            "Lee (1) (pen)",
            "Lee 23; Lee 55",
            "Jones (0)",
            "O'Brien 3",
            "\xc2\xa0"
            "Adeyemi\xc2\xa0"
            "40",
            "Rossi 45+1'",
            "Rossi 120+12",
            "(2)",
            "Ward (x)",
            "Ward (12345678901)"};
        static const char* const breaks[] = {"\n", "\r\n", "\r", "\n\n", "\r\n \r\n"};
        const int kind = pick(20);
        // One text in twenty is Null and one in twenty is a blob or a bare number. A kind of 2
        // needs a second draw to give the very long name, so that happens about once in two
        // hundred rows; otherwise it goes on to the ordinary text below.
        if (kind == 0)
            return std::nullopt;
        if (kind == 1)
            return pick(2) ? QByteArray("~Blobby 12") : QByteArray("#7");
        if (kind == 2 && pick(10) == 0)
            return QByteArray(400, 'z') + " 12"; // a name of four hundred letters
        QByteArray text;
        // One time in eight there are one to three lines more than goals; otherwise from none up
        // to the goals, with four at most. For two goals that is 3 to 5 lines, or 0 to 2. Lines
        // are not goals, though: "Brennan 5, 9" credits two and "Jones (0)" none, so the credited
        // total can still fall on either side of the score. The + 1 keeps pick's argument above
        // zero when there are no goals.
        const int count = pick(8) == 0 ? goals + 1 + pick(3) : pick(std::min(goals, 4) + 1);
        for (int n = 0; n < count; ++n) {
            // A break goes between two lines and not before the first. The kind of break is drawn
            // anew each time, so one text may mix LF, CR LF, lone CR and blank lines.
            if (n > 0)
                text += oneOf(breaks);
            text += oneOf(lines);
        }
        if (pick(10) == 0)
            text += "\r\n";
        return text;
    }

    std::optional<QByteArray> comment(int i)
    {
        // Tied to the row number and not to a draw, so each diary of more than a thousand rows has
        // exactly one such comment, of 1048576 bytes. Both sizes used in the tests, 6000 and 8000,
        // reach it.
        if (i == 1000)
            return QByteArray(1 << 20, 'c'); // a megabyte of comment
        if (pick(4) == 0)
            return std::nullopt;
        return pick(3) ? QByteArray("Rain all afternoon.\r\nA good away following.")
                       : QByteArray("Bad \xfe\xff bytes and \xe2\x80\x8f marks");
    }
};

// Everything a summary holds, one fact a line, so that two summaries differ where a line does.
QStringList summaryFacts(const Summary& summary)
{
    // The order of the lines is fixed: for each season its name and own goals, four records, the
    // matches, the extremes, the run and the scorers, and after the last season the rows not
    // counted. Two summaries with the same content therefore give the same list, and the first
    // line that differs says which fact is wrong.
    QStringList out;
    // The row number is part of the text, so two matches on one day with the same score still read
    // differently. That is what shows whether a tie for the biggest win went to the right row.
    const auto match = [](const Match& m) {
        return QStringLiteral("%1|%2|%3|%4|%5|%6-%7|%8")
            .arg(m.row)
            .arg(m.date.toString(Qt::ISODate), m.opponent, m.venueText)
            .arg(int(m.venue))
            .arg(m.goalsFor)
            .arg(m.goalsAgainst)
            .arg(m.scorer);
    };
    for (const SeasonSummary& s : summary.seasons) {
        out << QStringLiteral("season %1 own goals %2").arg(s.name()).arg(s.ownGoals);
        for (const Record* r : {&s.home, &s.away, &s.other, &s.total})
            out << recordText(*r);
        // The prefix matters: withoutMatchesAsWithThem drops the lines that begin with "match "
        // before it compares. The biggest win and heaviest defeat hold the same match text under
        // other prefixes and so stay in the comparison.
        for (const Match& m : s.matches)
            out << QStringLiteral("match ") + match(m);
        out << QStringLiteral("win ") + (s.biggestWin ? match(*s.biggestWin) : QStringLiteral("none"));
        out << QStringLiteral("defeat ") +
                   (s.heaviestDefeat ? match(*s.heaviestDefeat) : QStringLiteral("none"));
        out << QStringLiteral("run %1 %2 %3 %4 %5")
                   .arg(s.unbeaten.length)
                   .arg(s.unbeaten.won)
                   .arg(s.unbeaten.drawn)
                   .arg(s.unbeaten.from.toString(Qt::ISODate), s.unbeaten.to.toString(Qt::ISODate));
        for (const Scorer& sc : s.scorers)
            out << QStringLiteral("scorer %1|%2").arg(sc.name).arg(sc.goals);
    }
    // A row whose season can't be told has no start year and shows "-", so it can't be mistaken
    // for a row with some number there.
    for (const Uncounted& u : summary.uncounted)
        out << QStringLiteral("uncounted %1|%2|%3|%4|%5|%6|%7")
                   .arg(u.row)
                   .arg(int(u.reason))
                   .arg(u.dateText, u.opponent, u.scoreText)
                   .arg(u.scorerGoals)
                   .arg(u.startYear ? QString::number(*u.startYear) : QStringLiteral("-"));
    return out;
}

// The first line where two texts part, or "" when they are the same.
QString firstDifference(const QStringList& got, const QStringList& expected)
{
    // Runs to the longer of the two lengths, so lines missing at the end of one list are reported
    // too. value() gives an empty string past the end, where indexing would be out of range, and
    // the message writes "(none)" there. The number in the message counts from 1.
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i)
        if (got.value(i) != expected.value(i))
            return QStringLiteral("line %1:\n  got      %2\n  expected %3")
                .arg(i + 1)
                .arg(got.value(i, QStringLiteral("(none)")), expected.value(i, QStringLiteral("(none)")));
    return {};
}

// The rows as a plain read gives them: every value decoded, in table order.
QList<Row> readRows(const QString& path)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    // The order by rowid keeps the rows as they were inserted. Ties between matches of one day go
    // to the earlier row, so the tests that compare against a summary of the file need the same
    // order here.
    data::Statement st = db.prepare(
        QStringLiteral("SELECT DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER FROM FIXTURES ORDER BY rowid"));
    QList<Row> rows;
    while (st.step()) {
        Row row;
        // Six values, without the comment, so a Row from here has no index 6. writeRows takes rows
        // of this shape.
        for (int c = 0; c < 6; ++c)
            row << st.text(c);
        rows << row;
    }
    return rows;
}

// The rows into a new team database, in the order given.
void writeRows(const QString& path, const QList<Row>& rows)
{
    // The counterpart of readRows. What it writes are the decoded values, so a date that stood in
    // the first file as a blob or a number is bound here as the FieldValue that was read, with
    // Null kept as Null.
    data::Database db = data::createTeamDatabase(path);
    data::Transaction tx(db);
    data::Statement st = db.prepare(QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", "
                                                   "AGAINST, SCORER) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    for (const Row& row : rows) {
        for (int c = 0; c < 6; ++c)
            st.bind(c + 1, row[c]);
        st.step();
        st.reset();
    }
    tx.commit();
}

// The nine counted matches of 2025/26, for the picture tests. value(0) returns an empty season if
// none came out, so a broken summary fails in the test's own checks and not on an index out of
// range.
SeasonSummary handMadeSeason()
{
    const Summary s = summarise(handMadeDiary(), 2025);
    return s.seasons.value(0);
}

} // namespace

class TestSummary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except those ending in _data: such a slot fills
    // the table for the slot of the same name, which then runs once for each row. A slot whose
    // data partner is renamed or lost has no rows to fetch from.
    void diaryDates_data();
    void diaryDates();
    void scores_data();
    void scores();
    void seasons_data();
    void seasons();
    void scorerLines_data();
    void scorerLines();
    void handMadeDiary_data();
    void handMadeDiary();
    void scorersTallied_data();
    void scorersTallied();
    void printedSummary();
    void numbersBeyondReason_data();
    void numbersBeyondReason();
    void columnsStayApart();
    void pictureOfAnAbsurdScore();
    void pictureStructure();
    void pictureRenders();
    void pictureOfAwkwardNames();
    void longDiaryAsBefore();
    void summaryKeepsNoMemory();
    void withoutMatchesAsWithThem_data();
    void withoutMatchesAsWithThem();
    void printedOnlyAsAll_data();
    void printedOnlyAsAll();
};

void TestSummary::diaryDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: not a date

    QTest::newRow("dd/mm/yyyy") << "13/08/2025" << QDate(2025, 8, 13);
    QTest::newRow("d/m/yyyy") << "1/8/2025" << QDate(2025, 8, 1);
    QTest::newRow("blanks around") << "  13/08/2025 " << QDate(2025, 8, 13);
    QTest::newRow("with a time, as an Access export writes it")
        << "13/08/2025 19:45:00" << QDate(2025, 8, 13);
    // The rule for two-digit years, with both sides of its edge tested: 00 to 29 belong to the
    // 2000s and 30 to 99 to the 1900s, so "29" is 2029 and "30" is 1930.
    QTest::newRow("yy 25 is 2025") << "13/08/25" << QDate(2025, 8, 13);
    QTest::newRow("yy 00 is 2000") << "01/01/00" << QDate(2000, 1, 1);
    QTest::newRow("yy 29 is 2029") << "31/12/29" << QDate(2029, 12, 31);
    QTest::newRow("yy 30 is 1930") << "01/01/30" << QDate(1930, 1, 1);
    QTest::newRow("yy 99 is 1999") << "14/05/99" << QDate(1999, 5, 14);
    QTest::newRow("29 February in a leap year") << "29/02/2024" << QDate(2024, 2, 29);
    QTest::newRow("29 February otherwise") << "29/02/2025" << QDate();
    QTest::newRow("31 February") << "31/02/2025" << QDate();
    QTest::newRow("month 13") << "01/13/2025" << QDate();
    QTest::newRow("day 0") << "00/08/2025" << QDate();
    QTest::newRow("year 0") << "01/08/0000" << QDate();
    QTest::newRow("three-digit year") << "01/08/025" << QDate();
    QTest::newRow("the last second of a day") << "13/08/2025 23:59:59" << QDate(2025, 8, 13);
    // A time that doesn't exist makes the whole text no date, even though the day before it is a
    // good one. This row and the three after it test the hour, minute and second, each just past
    // its limit or well beyond it.
    QTest::newRow("hour 25, minute 99") << "01/08/2025 25:99" << QDate();
    QTest::newRow("hour 24") << "01/08/2025 24:00" << QDate();
    QTest::newRow("minute 60") << "01/08/2025 19:60" << QDate();
    QTest::newRow("second 60") << "01/08/2025 19:45:60" << QDate();
    QTest::newRow("ISO order") << "2025-08-13" << QDate();
    QTest::newRow("words") << "TBC" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestSummary::diaryDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // A refusal comes back as nullopt, and value_or turns it into the invalid QDate that the table
    // uses for "not a date", so one comparison serves both outcomes.
    QCOMPARE(diaryDate(text).value_or(QDate()), date);
}

void TestSummary::scores_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("goals"); // -1: not a number

    QTest::newRow("one digit") << "2" << 2;
    QTest::newRow("ten counts as ten") << "10" << 10;
    QTest::newRow("blanks around") << " 3 " << 3;
    QTest::newRow("negative") << "-1" << -1;
    // A sign is refused even where the number behind it would be a good score; only digits with
    // blanks around them pass.
    QTest::newRow("plus") << "+1" << -1;
    QTest::newRow("postponed") << "P" << -1;
    QTest::newRow("decimal") << "1.5" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestSummary::scores()
{
    QFETCH(QString, text);
    QFETCH(int, goals);
    QCOMPARE(diaryGoals(text).value_or(-1), goals);
}

void TestSummary::seasons_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("season");

    QTest::newRow("1 July starts it") << QDate(2025, 7, 1) << "2025/26";
    QTest::newRow("30 June ends it") << QDate(2026, 6, 30) << "2025/26";
    // January to June belong to the season that began the year before, so 1 March 2000 is in the
    // season of 1999, and the second half of its name is written "00".
    QTest::newRow("across the century") << QDate(2000, 3, 1) << "1999/00";
    QTest::newRow("September") << QDate(1998, 9, 12) << "1998/99";
}

void TestSummary::seasons()
{
    QFETCH(QDate, date);
    QFETCH(QString, season);
    // The name and its parsing are tested against each other: a name made from a date must parse
    // back to the same start year.
    QCOMPARE(seasonName(seasonOf(date)), season);
    QCOMPARE(parseSeason(season), std::optional<int>(seasonOf(date)));
    // The long form with two full years, such as "2025/2026", has to be read as well.
    QCOMPARE(
        parseSeason(QString::number(seasonOf(date)) + QLatin1Char('/') + QString::number(seasonOf(date) + 1)),
        std::optional<int>(seasonOf(date)));
    // The second year must follow the first: "2025/2027" gives no season and is not read as 2025.
    QCOMPARE(parseSeason(QString::number(seasonOf(date)) + QStringLiteral("/") +
                         QString::number(seasonOf(date) + 2)),
             std::nullopt);
}

void TestSummary::scorerLines_data()
{
    QTest::addColumn<QString>("scorer");
    QTest::addColumn<QString>("read"); // name:goals, og:goals for an own goal

    QTest::newRow("a minute") << "Okafor 17"
                              << "Okafor:1";
    QTest::newRow("a penalty") << "Brennan 67 (pen)"
                               << "Brennan:1";
    QTest::newRow("pen without brackets") << "Brennan 67 pen"
                                          << "Brennan:1";
    QTest::newRow("stoppage time") << "Duffy 90+3"
                                   << "Duffy:1";
    QTest::newRow("minutes with a quote") << "Duffy 12', 45+1'"
                                          << "Duffy:2";
    QTest::newRow("several minutes") << "Priestley 45, 71"
                                     << "Priestley:2";
    QTest::newRow("a count in brackets") << "Smith (2)"
                                         << "Smith:2";
    QTest::newRow("a count glued on") << "Smith(3)"
                                      << "Smith:3";
    QTest::newRow("x count") << "Smith x2"
                             << "Smith:2";
    QTest::newRow("neither: one goal") << "Nwosu"
                                       << "Nwosu:1";
    QTest::newRow("two-word name") << "Van Dijk 12, 80"
                                   << "Van Dijk:2";
    QTest::newRow("own goal with a minute") << "Own goal 62"
                                            << "og:1";
    QTest::newRow("o.g.") << "o.g."
                          << "og:1";
    QTest::newRow("OG") << "OG 12"
                        << "og:1";
    // An own goal keeps no scorer's name in the result: the player named here was on the other
    // side, and crediting him would put him among the team's scorers.
    QTest::newRow("a named own goal") << "Harris (og) 34"
                                      << "og:1";
    QTest::newRow("own goals counted") << "Own goals (2)"
                                       << "og:2";
    QTest::newRow("blanks tidied") << "  Mc Allister   80 "
                                   << "Mc Allister:1";
    // The text holds a CR LF, a lone CR and a doubled LF. Reading CR LF as two breaks would do no
    // harm, as the blank line between them credits no one, just like the one made by the doubled
    // LF.
    QTest::newRow("lines of every kind") << "Okafor 17\r\nBrennan 9\rDuffy\n\nPriestley 5"
                                         << "Okafor:1 Brennan:1 Duffy:1 Priestley:1";
    // Without a name there is nobody to credit, so the line gives no entry at all, not an entry
    // with an empty name.
    QTest::newRow("a minute with no name") << "45"
                                           << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSummary::scorerLines()
{
    QFETCH(QString, scorer);
    QFETCH(QString, read);
    // parseScorers is tested alone, with no score to check against, so a count here may be as high
    // as the text says. The limit set by the goals for is tested in numbersBeyondReason. An own
    // goal is printed as "og" whatever name its entry carries.
    QStringList got;
    for (const ScorerLine& line : parseScorers(scorer))
        got << QStringLiteral("%1:%2").arg(line.ownGoal ? QStringLiteral("og") : line.name).arg(line.goals);
    QCOMPARE(got.join(QLatin1Char(' ')), read);
}

void TestSummary::handMadeDiary_data()
{
    QTest::addColumn<int>("season"); // 0: every season
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("expected");

    // Home: won 2-1, lost 1-3 (a two-digit year and a venue in lower case), won 10-0,
    // drawn 2-2 (scores with blanks). Away: drawn 0-0, won 3-1, drawn 1-1, lost 0-2,
    // lost 0-1 on 30 June, the season's last day.
    QTest::newRow("home") << 2025 << "home"
                          << "P4 W2 D1 L1 F15 A6 GD9 Pts7";
    // Goals for are 0 + 3 + 1 + 0 + 0 = 4 and against 0 + 1 + 1 + 2 + 1 = 5. One win and two draws
    // make 3 + 2 = 5 points.
    QTest::newRow("away") << 2025 << "away"
                          << "P5 W1 D2 L2 F4 A5 GD-1 Pts5";
    // The sum of the two rows above, as there is no match at another venue: 4 + 5 played, 15 + 4
    // goals for, 6 + 5 against, 7 + 5 points.
    QTest::newRow("total") << 2025 << "total"
                           << "P9 W3 D3 L3 F19 A11 GD8 Pts12";
    QTest::newRow("no other venue") << 2025 << "other played"
                                    << "0";
    // The match of 30/08 was typed after that of 06/09 and moves before it. The last date looks
    // the earliest by its day and month, but its year is 2026, so it closes the season.
    QTest::newRow("date order") << 2025 << "order"
                                << "09/08 16/08 23/08 30/08 06/09 13/09 20/09 27/09 30/06";
    QTest::newRow("10-0 is the biggest win") << 2025 << "biggest win"
                                             << "10-0 HARWOOD UNITED H 2025-09-06";
    // 1-3 and 0-2 are both by two: the one with more goals against is the heavier.
    QTest::newRow("heaviest defeat") << 2025 << "heaviest defeat"
                                     << "1-3 KELSALL ATHLETIC H 2025-08-23";
    // The results by date are W D L W W D L D L. The first run ends at two matches and the second
    // at three, with the defeats of 23/08 and 20/09 on either side; a run of one follows.
    QTest::newRow("unbeaten run") << 2025 << "unbeaten"
                                  << "3 (2 won, 1 drawn) 2025-08-30 to 2025-09-13";
    // Okafor three times, written three ways; Brennan's five minutes; Priestley's two;
    // Smith's count in brackets; nobody credited with the two own goals.
    QTest::newRow("scorers") << 2025 << "scorers"
                             << "Brennan 6, Okafor 3, Duffy 2, Priestley 2, Smith 2";
    QTest::newRow("own goals") << 2025 << "own goals"
                               << "2";
    QTest::newRow("seasons") << 0 << "seasons"
                             << "1998/99, 2025/26";
    // The rows not counted stay in table order here. The foot in the next case groups them by
    // reason instead, and so puts the missing date before the wrong one.
    QTest::newRow("uncounted") << 0 << "uncounted"
                               << "RAVENSMOOR: without a score; BRACKENFIELD: with the date '31/02/2025'; "
                                  "COTTON VALE: without a date; WESTERLEY WANDERERS: with the score 'P-P'";
    QTest::newRow("foot") << 0 << "foot"
                          << "4 fixtures not counted: 1 without a score, 1 without a date, 1 with the date "
                             "'31/02/2025', 1 with the score 'P-P'.";
    // A season alone keeps its own uncounted rows and those that belong to no season.
    QTest::newRow("1998/99 alone") << 1998 << "seasons"
                                   << "1998/99";
    QTest::newRow("1998/99 record") << 1998 << "total"
                                    << "P1 W1 D0 L0 F1 A0 GD1 Pts3";
    // The two rows of October 2025 have good dates, belong to 2025/26 and are left out. The other
    // two can't be placed in a season, so they are reported whichever season is asked for.
    QTest::newRow("1998/99 uncounted")
        << 1998 << "uncounted"
        << "BRACKENFIELD: with the date '31/02/2025'; COTTON VALE: without a date";
    QTest::newRow("1998/99 no defeat") << 1998 << "heaviest defeat"
                                       << "none";
    // A season in which nothing was counted is missing from the list; it doesn't appear as a
    // season of zeros.
    QTest::newRow("2024/25 is empty") << 2024 << "seasons"
                                      << "";
}

void TestSummary::handMadeDiary()
{
    QFETCH(int, season);
    QFETCH(QString, figure);
    QFETCH(QString, expected);
    // The leading colons are needed: inside this method the bare name means the test slot, not the
    // function that makes the rows. The local variable "figure" hides its function in the same way
    // on the next line. A season of 0 stands for no filter and becomes nullopt.
    const Summary s = summarise(::handMadeDiary(), season ? std::optional<int>(season) : std::nullopt);
    QCOMPARE(::figure(s, figure), expected);
}

void TestSummary::scorersTallied_data()
{
    // One match a line, "dd/mm|SCORER" in the season 2025/26, each won 10-0 so that
    // every scorer counts; lines given out of date order stay in table order. Names
    // order by their UTF-16 units folded, with no language's collation: é after g.
    QTest::addColumn<QStringList>("matches");
    QTest::addColumn<QString>("scorers");
    QTest::addColumn<qint64>("ownGoals");

    // The three spellings add up to 1 + 1 + 2 = 4 under the name as the first match has it.
    // Folding has to cover letters beyond ASCII for this.
    QTest::newRow("accented names in any case are one scorer")
        << QStringList{"09/08|M\u00fcller 12", "16/08|M\u00dcLLER", "23/08|m\u00fcller (2)"}
        << "M\u00fcller 4" << qint64(0);
    // Folding goes letter by letter and does not expand one letter into two, so these names stay
    // apart. With a goal each they are ordered by the folded text, where "s" comes before the
    // sharp s.
    QTest::newRow("\u00df and ss are two scorers")
        << QStringList{"09/08|Stra\u00dfe 3", "16/08|STRASSE"} << "STRASSE 1, Stra\u00dfe 1" << qint64(0);
    QTest::newRow("a final sigma is a sigma")
        << QStringList{"09/08|\u03a3\u03a9\u039a\u03a1\u0386\u03a4\u0397\u03a3 5",
                       "16/08|\u03c3\u03c9\u03ba\u03c1\u03ac\u03c4\u03b7\u03c2 7, 80"}
        << "\u03a3\u03a9\u039a\u03a1\u0386\u03a4\u0397\u03a3 3" << qint64(0);
    QTest::newRow("a Kelvin sign is a K")
        << QStringList{"09/08|\u212aerr 88", "16/08|Kerr header 12"} << "\u212aerr 2" << qint64(0);
    // The match of 09/08 stands second in the table but is the earliest by date, so its lower-case
    // spelling is the one shown. The goals are 1 + 1 + 2 = 4.
    QTest::newRow("the earliest match names the scorer")
        << QStringList{"20/09|OKAFOR 3", "09/08|okafor", "30/08|Okafor (2)"} << "okafor 4" << qint64(0);
    QTest::newRow("blanks inside a name tidied")
        << QStringList{"09/08|  Van   Der  Berg   (1) ", "16/08|van der berg 12\r\nVan\tDer Berg 45, 50"}
        << "Van Der Berg 4" << qint64(0);
    QTest::newRow("counts in brackets and x counts")
        << QStringList{"09/08|Smith (3)", "16/08|smith x2\nJones (0)", "23/08|SMITH \u00d71"} << "Smith 6"
        << qint64(0);
    // Seven in all: 2 + 1 on the first day, 1 + 1 on the second and 1 + 1 on the third.
    QTest::newRow("own goals in every form credit no one")
        << QStringList{"09/08|Own goals (2)\no.g.", "16/08|Harris (og) 34\nOG 12", "23/08|(og)\nOwn goal 62"}
        << "" << qint64(7);
    // The two spellings of one name give it two goals, level with another scorer, and the name
    // decides between them. Among those with one goal, a plain comparison of the codes would put
    // the capital before every small letter; folding puts "Alpha", "beta" and "gamma" in the order
    // a reader expects.
    QTest::newRow("ranked by goals, then by name regardless of case")
        << QStringList{"09/08|beta 1\nAlpha\ngamma", "16/08|Delta (2)\n\u00e9clair\nZed", "23/08|zed"}
        << "Delta 2, Zed 2, Alpha 1, beta 1, gamma 1, \u00e9clair 1" << qint64(0);
    QTest::newRow("notes are not names")
        << QStringList{"09/08|Kerr 88 pen", "16/08|kerr 12 PEN.\nKerr penalty", "23/08|Kerr (pen) 9 FK"}
        << "Kerr 4" << qint64(0);
    // Each of these capital and small letters is stored as two UTF-16 units. The units have no
    // case of their own, so folding must take the pair as one letter, or the two spellings would
    // count as two scorers.
    QTest::newRow("names beyond the first plane")
        << QStringList{"09/08|\U00010400lan 5", "16/08|\U00010428LAN 7\nZoe\nabe"}
        << "\U00010400lan 2, abe 1, Zoe 1" << qint64(0);
    // Only the minute at the end is taken off; the number in the middle remains part of the name,
    // with the semicolon tidied to a blank. Both rows then fold to the same name and credit one
    // goal each.
    QTest::newRow("words after a minute")
        << QStringList{"09/08|Lee 23; Lee 55", "16/08|lee 23 lee"} << "Lee 23 Lee 2" << qint64(0);
}

void TestSummary::scorersTallied()
{
    QFETCH(QStringList, matches);
    QFETCH(QString, scorers);
    QFETCH(qint64, ownGoals);
    QList<Row> rows;
    for (const QString& match : std::as_const(matches)) {
        const QString date = match.section(QLatin1Char('|'), 0, 0) + QStringLiteral("/2025");
        // Ten goals for leaves room for each case's scorers, as a row that credits more goals than
        // were scored would not be counted. The comment is Null but has to be there, because seven
        // values are bound below.
        rows << Row{date,
                    QStringLiteral("ASHBY ROVERS"),
                    QStringLiteral("H"),
                    QStringLiteral("10"),
                    QStringLiteral("0"),
                    match.section(QLatin1Char('|'), 1),
                    Null};
    }
    // Read from the rows and from a file holding them, the same scorers.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    {
        // The inner braces end the life of the statement and the database before summariseFile
        // opens the same path, so the file is no longer held for writing when it is read.
        data::Database db = data::createTeamDatabase(path);
        data::Statement st = db.prepare(
            QStringLiteral("INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER, COMMENTS) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        for (const Row& row : std::as_const(rows)) {
            for (int c = 0; c < 7; ++c)
                st.bind(c + 1, row[c]);
            st.step();
            st.reset();
        }
    }
    // Both ways of summing up must agree with the same expected values, so this test would catch a
    // difference in how the file reader folds or splits names. The last check in the loop makes
    // sure that no row was quietly refused.
    for (const Summary& s : {summarise(rows), summariseFile(path)}) {
        QCOMPARE(s.seasons.size(), 1);
        QCOMPARE(figure(s, QStringLiteral("scorers")), scorers);
        QCOMPARE(s.seasons[0].ownGoals, ownGoals);
        QCOMPARE(s.seasons[0].matches.size(), matches.size());
    }
}

void TestSummary::printedSummary()
{
    const Summary s = summarise(::handMadeDiary(), 2025);
    const QString text = summaryText(s, false);
    // Each entry must equal a whole line of the output, blanks included, so any change of column
    // width or wording has to be made here too. On a failure the full text is printed.
    for (const char* line :
         {"Season 2025/26", "  Home      4   2   1   1   15    6    +9    7",
          "  Away      5   1   2   2    4    5    -1    5", "  Total     9   3   3   3   19   11    +8   12",
          "  Biggest win:          10-0 at home to HARWOOD UNITED on 06/09/2025",
          "  Heaviest defeat:      1-3 at home to KELSALL ATHLETIC on 23/08/2025",
          "  Longest unbeaten run: 3 matches (2 won, 1 drawn), 30/08/2025 to 13/09/2025",
          "  Top scorers:          Brennan 6, Okafor 3, Duffy 2, Priestley 2, Smith 2",
          "  Own goals for us:     2", "Run with --explain to list them."})
        QVERIFY2(text.split(QLatin1Char('\n')).contains(QLatin1String(line)), qPrintable(text));

    const QStringList explained = summaryText(s, true).split(QLatin1Char('\n'));
    QVERIFY(!explained.contains(QStringLiteral("Run with --explain to list them.")));
    // By date where there is one, the others after them.
    const qsizetype first =
        explained.indexOf(QStringLiteral("  04/10/2025  RAVENSMOOR            without a score"));
    // indexOf gives -1 when the line is missing, which this check stops before the position is
    // used to cut out the four lines.
    QVERIFY2(first > 0, qPrintable(explained.join(QLatin1Char('\n'))));
    // The four lines must follow each other directly. "31/02/2025" is no date, so its row comes
    // after the dated ones, although as text it might be thought to sort between them; it and the
    // row without a date keep their table order.
    QCOMPARE(explained.mid(first, 4),
             QStringList({"  04/10/2025  RAVENSMOOR            without a score",
                          "  11/10/2025  WESTERLEY WANDERERS   with the score 'P-P'",
                          "  31/02/2025  BRACKENFIELD          with the date '31/02/2025'",
                          "  (no date)   COTTON VALE           without a date"}));

    // The CSV is plainer than the printed table: CR LF line ends, no plus sign before a positive
    // difference (9, where the table has +9), and the season repeated on each line.
    QCOMPARE(summaryCsv(s), QByteArray("SEASON,VENUE,PLAYED,WON,DRAWN,LOST,FOR,AGAINST,DIFFERENCE,POINTS\r\n"
                                       "2025/26,Home,4,2,1,1,15,6,9,7\r\n"
                                       "2025/26,Away,5,1,2,2,4,5,-1,5\r\n"
                                       "2025/26,Total,9,3,3,3,19,11,8,12\r\n"));
}

void TestSummary::numbersBeyondReason_data()
{
    QTest::addColumn<QString>("scorer");
    QTest::addColumn<QString>("score");     // FOR-AGAINST
    QTest::addColumn<QString>("uncounted"); // empty: counted
    QTest::addColumn<QString>("scorers");

    // Twenty nines don't fit in 64 bits, whose largest signed value has nineteen digits. The count
    // is stopped at a limit and reported as "more than" it, where the next case, exactly at a
    // billion, is still given as a number.
    QTest::newRow("a count past any integer")
        << "Smith (99999999999999999999)"
        << "2-0"
        << "with more than 1000000000 goals to its scorers for a score of 2-0"
        << "";
    QTest::newRow("a count of a billion") << "Smith (1000000000)"
                                          << "2-0"
                                          << "with 1000000000 goals to its scorers for a score of 2-0"
                                          << "";
    QTest::newRow("a count of nothing credits no one") << "Smith (0)\nJones 17"
                                                       << "1-0"
                                                       << ""
                                                       << "Jones 1";
    QTest::newRow("a count of a thousand") << "Smith (1000)"
                                           << "9-0"
                                           << "with 1000 goals to its scorers for a score of 9-0"
                                           << "";
    QTest::newRow("x notation past the score") << "Smith x4"
                                               << "3-1"
                                               << "with 4 goals to its scorers for a score of 3-1"
                                               << "";
    // Two minutes and one more make three goals for a score of two. The two goals against don't
    // count towards the limit: only the goals for do.
    QTest::newRow("more minutes than goals") << "Okafor 17, 45\nBrennan 80"
                                             << "2-2"
                                             << "with 3 goals to its scorers for a score of 2-2"
                                             << "";
    // An own goal helps the team's score, so it uses up one of the goals for like any other: 1 + 1
    // is more than 1.
    QTest::newRow("own goals count as goals for") << "Okafor 17\nOG"
                                                  << "1-0"
                                                  << "with 2 goals to its scorers for a score of 1-0"
                                                  << "";
    QTest::newRow("every goal credited") << "Okafor 17, 45\nBrennan 80"
                                         << "3-0"
                                         << ""
                                         << "Okafor 2, Brennan 1";
    // The rule works in one direction only. Crediting too few is a diary with gaps and counts;
    // crediting too many is a contradiction and doesn't.
    QTest::newRow("fewer credited than scored") << "Smith (2)"
                                                << "9999-0"
                                                << ""
                                                << "Smith 2";
    // With no goals for, a single credited goal would have the row refused. It is counted, which
    // shows that a note without a name credits nothing.
    QTest::newRow("a nameless note credits nobody") << "(pen)"
                                                    << "0-0"
                                                    << ""
                                                    << "";
}

void TestSummary::numbersBeyondReason()
{
    QFETCH(QString, scorer);
    QFETCH(QString, score);
    QFETCH(QString, uncounted);
    QFETCH(QString, scorers);
    const QStringList goals = score.split(QLatin1Char('-'));
    const Row row{v("01/08/2025"),      v("ASHBY ROVERS"),  v("H"), FieldValue(goals[0]),
                  FieldValue(goals[1]), FieldValue(scorer), Null};
    const Summary s = summarise({row});
    if (uncounted.isEmpty()) {
        QCOMPARE(s.uncounted.size(), 0);
        QCOMPARE(::figure(s, QStringLiteral("scorers")), scorers);
    } else {
        // The row is refused as a whole, so no season comes into being from it. The reason then
        // names the actual numbers, while the foot groups such rows under one general wording.
        QCOMPARE(s.seasons.size(), 0);
        QCOMPARE(s.uncounted.size(), 1);
        QCOMPARE(s.uncounted.first().why(), uncounted);
        QVERIFY(uncountedFoot(s.uncounted).contains(QStringLiteral("1 with more goals to the scorers")));
    }
}

void TestSummary::columnsStayApart()
{
    // A season of absurd size: every number of the table still has a blank before it, and
    // ends under the last letter of its heading.
    SeasonSummary season;
    // Filled in by hand, as no diary could give such numbers. The multiplication is done in qint64
    // on purpose: 99999 times 123456789 is 12345555443211, far beyond what an int holds.
    season.startYear = 2025;
    season.home = Record{
        123456789, 123456780, 5, 4, 99999 * qint64(123456789), 1,
    };
    season.away = Record{
        3, 1, 1, 1, 4, 99999999999,
    };
    season.total = Record{123456792, 123456781, 6, 5, 99999 * qint64(123456789) + 4, 99999999999 + 1};
    Summary summary;
    summary.seasons << season;
    const QStringList lines = summaryText(summary, false).split(QLatin1Char('\n'));
    // A missing heading gives -1 + 1 = 0, which the next check refuses. Otherwise this is the
    // index of the line of column labels, with the Home, Away and Total lines right below it.
    const qsizetype header = lines.indexOf(QStringLiteral("Season 2025/26")) + 1;
    QVERIFY(header > 0);
    const QString heading = lines[header];
    const QStringList labels = heading.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(labels, QStringList({"P", "W", "D", "L", "F", "A", "GD", "Pts"}));
    for (qsizetype l = header + 1; l <= header + 3; ++l) {
        const QString& line = lines[l];
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The row's own label and eight numbers. Two numbers run together would make one cell
        // fewer.
        QCOMPARE(cells.size(), 9);
        // Right-aligned under the headings.
        qsizetype from = 0;
        for (qsizetype c = 0; c < labels.size(); ++c) {
            // Each search starts where the previous label ended, so the labels are met from left
            // to right and a short one can't be found again inside an earlier part of the heading.
            const qsizetype labelEnd = heading.indexOf(labels[c], from) + labels[c].size();
            from = labelEnd;
            // The line is cut where its label ends and must then end with the cell's number. The
            // check after it looks at the character just before the number, which must be a blank
            // even in the widest column.
            QVERIFY2(line.mid(0, labelEnd).endsWith(cells[c + 1]),
                     qPrintable(heading + QLatin1Char('\n') + line));
            QCOMPARE(line[labelEnd - cells[c + 1].size() - 1], QLatin1Char(' '));
        }
    }
}

void TestSummary::pictureOfAnAbsurdScore()
{
    // One 9999-0 among ordinary scores: the others keep the scale of a 10-0, the big bar
    // is cut with a break, and its true number is written above it.
    QList<Row> diary = ::handMadeDiary();
    // By date this match falls between 27/09/2025 and 30/06/2026, so it is number 8 counting from
    // 0, and the 10-0 stays number 4.
    diary << fixture("18/10/2025", "NOBODY FC", "H", "9999", "0");
    const Summary s = summarise(diary, 2025);
    const QByteArray svg = seasonSvg(s.seasons.first());
    const DrawnPicture p = readPicture(svg);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    // The first match is the 2-1, so half of its upper bar is the height of one goal. More than
    // five pixels means that the ordinary scores were not squeezed to make room for the big one.
    const double unit = p.matches[0].forHeight / 2; // the 2-1
    QVERIFY2(unit > 5, qPrintable(QString::number(unit)));
    QVERIFY(qAbs(p.matches[4].forHeight - 10 * unit) < 0.5); // the 10-0
    QCOMPARE(p.matches[8].opponent, QStringLiteral("NOBODY FC"));
    QCOMPARE(p.matches[8].forHeight, p.matches[4].forHeight); // the 9999-0, cut at ten
    QVERIFY(svg.contains("class=\"break\""));
    QVERIFY(svg.contains(">9999</text>"));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // Drawn to scale at more than five pixels a goal, 9999 goals would need a picture of over
    // 49995 pixels, so this limit holds only if the bar was cut.
    QVERIFY(renderer.defaultSize().height() < 800);
}

void TestSummary::pictureStructure()
{
    const QByteArray svg = seasonSvg(handMadeSeason());
    const DrawnPicture p = readPicture(svg);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.heading, QStringLiteral("Season 2025/26"));
    QCOMPARE(p.legendFills, QStringList({WonColour, DrawnColour, LostColour}));

    // One bar per match in date order; for above, against below, in the result's colour,
    // their heights in goals on one scale (the 10 of the 10-0 sets it).
    QCOMPARE(p.matches.size(), 9);
    // The 10-0 is the fifth match by date, and a tenth of its bar is one goal. Heights are turned
    // back into goals with it, so one expected list checks scale, order, labels and colours
    // together.
    const double unit = p.matches[4].forHeight / 10;
    QVERIFY(unit > 5);
    QStringList drawn;
    for (const DrawnMatch& m : p.matches) {
        const auto goals = [&](double height) { return QString::number(qRound(height / unit)); };
        // The colour is taken from the upper bar, from the nil mark if there is no bar, or from
        // the lower bar when only the other side scored, as in the 0-2. Where both bars exist, the
        // check below makes sure they share it.
        drawn << QStringLiteral("%1 %2-%3 %4 %5 %6%7")
                     .arg(m.result, goals(m.forHeight), goals(m.againstHeight), m.venue, m.opponent,
                          m.forHeight > 0 || m.nilMark ? m.forFill : m.againstFill,
                          m.nilMark ? QStringLiteral(" nil") : QString());
        if (m.forHeight > 0 && m.againstHeight > 0)
            QCOMPARE(m.againstFill, m.forFill);
    }
    QCOMPARE(drawn, QStringList({
                        QStringLiteral("won 2-1 H ASHBY ROVERS #2e7d32"),
                        QStringLiteral("drawn 0-0 A MILLBROOK TOWN #e8a200 nil"),
                        QStringLiteral("lost 1-3 H KELSALL ATHLETIC #c62828"),
                        QStringLiteral("won 3-1 A DUNMORE CELTIC #2e7d32"),
                        QStringLiteral("won 10-0 H HARWOOD UNITED #2e7d32"),
                        QStringLiteral("drawn 1-1 A ST ALDRIC'S #e8a200"),
                        QStringLiteral("lost 0-2 A PEMBERLY ALBION #c62828"),
                        QStringLiteral("drawn 2-2 H THORNBURY COLTS #e8a200"),
                        QStringLiteral("lost 0-1 A LATE KICK-OFF #c62828"),
                    }));

    // The running points: a start and one point per match, rising by 3, 1 or 0, so the
    // line climbs (smaller y) by three steps of a win for each one of a draw.
    QCOMPARE(p.pointCount, 10);
    // By date the results add 3, 1, 0, 3, 3, 1, 0, 1 and 0, so the line ends at the season's 12
    // points.
    const QList<int> running = {0, 3, 4, 4, 7, 10, 11, 11, 12, 12};
    // Point 5 stands at ten points, so a tenth of the rise to it is the height of one point. Each
    // later comparison allows 0.2 of a pixel for the rounding of the written coordinates.
    const double perPoint = (p.pointYs[0] - p.pointYs[5]) / 10;
    QVERIFY(perPoint > 0);
    for (int i = 0; i < running.size(); ++i)
        QVERIFY2(qAbs(p.pointYs[0] - p.pointYs[i] - running[i] * perPoint) < 0.2,
                 qPrintable(QStringLiteral("point %1").arg(i)));
}

void TestSummary::pictureRenders()
{
    const QByteArray svg = seasonSvg(handMadeSeason());
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    const QSize size = renderer.defaultSize();
    QVERIFY(size.width() > 400 && size.height() > 300);

    QImage image(size, QImage::Format_ARGB32);
    // Starting from a transparent image lets the last check tell a background painted white from
    // one that was left unpainted.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must be finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // Each bar above the line, in the picture as drawn, has its result's colour: most of
    // a column of points down its left half does (the points line may cross one or two).
    QXmlStreamReader xml(svg);
    // The bars are read again from the SVG, as readPicture keeps heights but not positions. This
    // assumes that the coordinates written are those of the picture itself, drawn at its default
    // size.
    QList<std::pair<QRectF, QString>> bars;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("rect") &&
            xml.attributes().value(QLatin1String("class")) == QLatin1String("for")) {
            const QXmlStreamAttributes a = xml.attributes();
            const auto number = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
            bars << std::pair{QRectF(number("x"), number("y"), number("width"), number("height")),
                              a.value(QLatin1String("fill")).toString()};
        }
    QCOMPARE(bars.size(), 6); // the 0-0, 0-2 and 0-1 have no bar above the line
    for (const auto& [bar, fill] : bars) {
        const QColor wanted(fill);
        int matching = 0;
        constexpr int Probes = 5;
        // Five points a quarter of the way across the bar, from 3 pixels below its top to 3 above
        // its foot. In a bar 60 high they lie at 3, 16.5, 30, 43.5 and 57. The margin keeps them
        // off the edges, where colours blend.
        for (int i = 0; i < Probes; ++i) {
            const QColor seen = image.pixelColor(
                QPointF(bar.left() + bar.width() / 4, bar.top() + 3 + (bar.height() - 6) * i / (Probes - 1))
                    .toPoint());
            // The comparison gives true or false and adds 1 or 0. Each colour channel may be off
            // by up to 7, which allows for blending but not for the colour of another result.
            matching += qAbs(seen.red() - wanted.red()) < 8 && qAbs(seen.green() - wanted.green()) < 8 &&
                        qAbs(seen.blue() - wanted.blue()) < 8;
        }
        QVERIFY2(matching >= 3, qPrintable(QStringLiteral("%1 bar at %2,%3: %4 of %5 points in its colour")
                                               .arg(fill)
                                               .arg(bar.x())
                                               .arg(bar.y())
                                               .arg(matching)
                                               .arg(Probes)));
    }
    // And the background is white, not transparent.
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
}

void TestSummary::pictureOfAwkwardNames()
{
    // Markup, a control character, a right-to-left mark and a long name: the picture
    // still parses and shows the name as typed, long names cut short.
    const QList<Row> rows = {
        fixture("09/08/2025", "A & B <Utd> \"Res\"", "H", "1", "0"),
        fixture("16/08/2025",
                "BELL\x01"
                "END",
                "A", "0", "0"),
        fixture("23/08/2025",
                "\xe2\x80\x8f"
                "ARABIC NAME",
                "X", "0", "1"),
        fixture("30/08/2025", "THE EXTREMELY LONG NAMED ATHLETIC FOOTBALL CLUB", "a", "2", "2"),
    };
    const QByteArray svg = seasonSvg(summarise(rows).seasons.value(0));
    const DrawnPicture p = readPicture(svg);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QVERIFY(QSvgRenderer(svg).isValid());
    QCOMPARE(p.matches.size(), 4);
    QCOMPARE(p.matches[0].opponent, QStringLiteral("A & B <Utd> \"Res\""));
    // XML 1.0 has no way to hold the character U+0001, not even escaped, so the picture shows the
    // replacement character in its place. Left in, it would have ended in the parse error checked
    // above.
    QCOMPARE(p.matches[1].opponent, QStringLiteral("BELL\ufffdEND"));
    QCOMPARE(p.matches[2].opponent, QStringLiteral("\u200fARABIC NAME"));
    QCOMPARE(p.matches[2].venue, QStringLiteral("X"));
    // Eighteen characters of the name are kept and an ellipsis follows.
    QCOMPARE(p.matches[3].opponent, QStringLiteral("THE EXTREMELY LONG\u2026"));
    // The venue was typed as a small letter and is shown as a capital, while the unknown "X" above
    // is shown as it stands.
    QCOMPARE(p.matches[3].venue, QStringLiteral("A"));

    // A season with nothing counted yet is a picture that says so.
    SeasonSummary empty;
    empty.startYear = 2026;
    const QByteArray none = seasonSvg(empty);
    QVERIFY(QSvgRenderer(none).isValid());
    QVERIFY(none.contains("No match of this season"));
}

void TestSummary::longDiaryAsBefore()
{
    // Read from the file, the summary is the one the plain rows give, fact for fact and
    // in each printed form, and each season's picture shows that season.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    // A file of 8000 rows, read in two ways below: directly, and through readRows and then
    // summarise. Only the first handles stored bytes, blobs and numbers by itself, so a difference
    // points at that reader.
    DiaryWriter(20250809).write(path, 8000);
    const Summary fromFile = summariseFile(path);
    const Summary fromRows = summarise(readRows(path));
    const QStringList facts = summaryFacts(fromFile);
    // Two empty summaries would also be equal. This check and the two on seasons and uncounted
    // rows below make sure that the diary had something to compare, both counted and refused.
    QVERIFY(facts.size() > 8000);
    const QString differs = firstDifference(facts, summaryFacts(fromRows));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(fromFile.seasons.size() > 70);
    QVERIFY(fromFile.uncounted.size() > 500);
    for (const bool explain : {false, true}) {
        const QString text = firstDifference(summaryText(fromFile, explain).split(QLatin1Char('\n')),
                                             summaryText(fromRows, explain).split(QLatin1Char('\n')));
        QVERIFY2(text.isEmpty(), qPrintable(text));
    }
    QCOMPARE(summaryCsv(fromFile), summaryCsv(fromRows));

    // A season from the middle of the list, away from the thin edges of the diary. Asking for it
    // alone must give the same facts from the file as from the rows.
    const int oneSeason = fromFile.seasons[fromFile.seasons.size() / 2].startYear;
    const Summary season = summariseFile(path, oneSeason);
    const QString seasonDiffers =
        firstDifference(summaryFacts(season), summaryFacts(summarise(readRows(path), oneSeason)));
    QVERIFY2(seasonDiffers.isEmpty(), qPrintable(seasonDiffers));
    QCOMPARE(season.seasons.size(), 1);
    QCOMPARE(summaryText(season, true).count(QStringLiteral("Season ")), 1);

    for (const SeasonSummary& s :
         {fromFile.seasons.first(), fromFile.seasons[fromFile.seasons.size() / 2], fromFile.seasons.last()}) {
        const QByteArray svg = seasonSvg(s);
        const DrawnPicture p = readPicture(svg);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        QVERIFY(QSvgRenderer(svg).isValid());
        QCOMPARE(p.heading, QStringLiteral("Season ") + s.name());
        QCOMPARE(p.legendFills, QStringList({WonColour, DrawnColour, LostColour}));
        QCOMPARE(p.matches.size(), s.matches.size());
        QCOMPARE(p.pointCount, s.matches.size() + 1);
        // A bar per match in date order, in its result's colour, for above and against
        // below on one scale: heights in proportion to the goals, up to ten, beyond which
        // the bar stops at ten and the true number is written.
        const auto drawn = [](int goals) { return std::min(goals, 10); };
        // The scale from the tallest bar: heights are written to a tenth of a pixel.
        double unit = 0;
        int tallest = 0;
        for (qsizetype i = 0; i < s.matches.size(); ++i) {
            // The bar with the most goals gives the scale, because rounding matters least there:
            // an error of 0.05 of a pixel in a bar of ten goals is 0.005 a goal, where a bar of
            // one goal would pass on the full 0.05.
            if (drawn(s.matches[i].goalsFor) > tallest) {
                tallest = drawn(s.matches[i].goalsFor);
                unit = p.matches[i].forHeight / tallest;
            }
            if (drawn(s.matches[i].goalsAgainst) > tallest) {
                tallest = drawn(s.matches[i].goalsAgainst);
                unit = p.matches[i].againstHeight / tallest;
            }
        }
        // Worked out for the worst case: the scale's error of 0.005 a goal over ten goals is 0.05,
        // and the compared bar's own rounding adds another 0.05. That makes 0.1, just inside the
        // limit.
        constexpr double Rounding = 0.11;  // a tenth each, the bar's and the scale's
        QVERIFY(tallest == 0 || unit > 5); // a season of goalless draws has no bar
        for (qsizetype i = 0; i < s.matches.size(); ++i) {
            const Match& m = s.matches[i];
            const DrawnMatch& d = p.matches[i];
            const char* names[] = {"won", "drawn", "lost"};
            const char* fills[] = {WonColour, DrawnColour, LostColour};
            // The number of the result is used as an index into the two arrays above, so their
            // order has to follow that of the enum: won, drawn, lost.
            const int r = int(m.result());
            const QString where = QStringLiteral("%1, match %2 (%3-%4)")
                                      .arg(s.name())
                                      .arg(i)
                                      .arg(m.goalsFor)
                                      .arg(m.goalsAgainst);
            QVERIFY2(d.result == QLatin1String(names[r]), qPrintable(where));
            // The fill is checked only on a side that scored, as a side without goals need not
            // have a bar to take a colour from.
            if (m.goalsFor > 0)
                QVERIFY2(d.forFill == QLatin1String(fills[r]), qPrintable(where));
            if (m.goalsAgainst > 0)
                QVERIFY2(d.againstFill == QLatin1String(fills[r]), qPrintable(where));
            QVERIFY2(qAbs(d.forHeight - drawn(m.goalsFor) * unit) < Rounding, qPrintable(where));
            QVERIFY2(qAbs(d.againstHeight - drawn(m.goalsAgainst) * unit) < Rounding, qPrintable(where));
            for (const int goals : {m.goalsFor, m.goalsAgainst})
                if (goals > 10)
                    QVERIFY2(svg.contains(QByteArray(">" + QByteArray::number(goals) + "</text>")),
                             qPrintable(where));
            // The mark must be there for a 0-0 and for no other score, so a 0-1 with the mark
            // fails as surely as a 0-0 without it.
            QVERIFY2(d.nilMark == (m.goalsFor == 0 && m.goalsAgainst == 0), qPrintable(where));
            // Plain names are shown as typed; every other one still has a label.
            static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z .'&-]{0,16}[A-Z]$"));
            // Plain means 2 to 18 characters of capitals and a few signs, beginning and ending
            // with a letter, so nothing in it needs cutting or replacing. Other names are only
            // required to have some label, unless they are blank.
            if (plain.match(m.opponent).hasMatch())
                QVERIFY2(d.opponent == m.opponent, qPrintable(where + u' ' + d.opponent));
            else if (!m.opponent.trimmed().isEmpty())
                QVERIFY2(!d.opponent.isEmpty(), qPrintable(where));
        }
    }
}

// Summing up a file again and again holds no more memory than once: what one summary
// takes it gives back. Each match credits five scorers, in a SCORER text of its own.
void TestSummary::summaryKeepsNoMemory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    constexpr int Matches = 2000;
    {
        data::Database db = data::createTeamDatabase(path);
        data::Transaction transaction(db);
        data::Statement st = db.prepare(QStringLiteral(
            "INSERT INTO FIXTURES (DATE, TEAM, VENUE, \"FOR\", AGAINST, SCORER) VALUES (?1, 'ASHBY', 'H', "
            "'20', '0', ?2)"));
        for (int i = 0; i < Matches; ++i) {
            // One match a day, each on a date of its own, so that every row counts and the matches
            // spread over several seasons.
            st.bind(1, FieldValue(QDate(2000, 8, 1).addDays(i).toString(QStringLiteral("dd/MM/yyyy"))));
            // arg puts the number into all five places at once, so no name occurs in two matches:
            // 10000 different scorers in the whole file. The five goals stay well below the 20
            // scored.
            st.bind(2, FieldValue(QStringLiteral("Ann%1 1\nBob%1 2\nCai%1 3\nDee%1 4\nEve%1 5").arg(i)));
            st.step();
            st.reset();
        }
        transaction.commit();
    }
    // Does two jobs: it shows that every row is counted, and it runs the summary once before
    // measuring, so that memory taken once and kept for good, such as caches, is not mistaken for
    // growth.
    QCOMPARE(summariseFile(path).uncounted.size(), 0);
    // The bytes in blocks handed out by malloc and not yet freed, as glibc counts them. Unlike the
    // size of the process, this falls again when memory is given back.
    const size_t before = mallinfo2().uordblks;
    for (int run = 0; run < 10; ++run)
        summariseFile(path);
    // Both values are unsigned and the second may be the smaller, so they are converted before the
    // subtraction; otherwise a drop would wrap to a huge number. Over ten runs of 2000 matches the
    // limit below allows about 13 bytes a match.
    const qint64 grown = qint64(mallinfo2().uordblks) - qint64(before);
    // A leak of one small block a match would be over a megabyte here.
    QVERIFY2(grown < 256 * 1024,
             qPrintable(QStringLiteral("%1 bytes more in use after ten summaries").arg(grown)));
}

void TestSummary::withoutMatchesAsWithThem_data()
{
    QTest::addColumn<bool>("shuffled"); // the rows out of date order, ties on one day among them
    QTest::addColumn<int>("season");    // 0: every season
    QTest::newRow("in date order") << false << 0;
    QTest::newRow("in date order, one season") << false << 1950;
    QTest::newRow("shuffled") << true << 0;
    QTest::newRow("shuffled, one season") << true << 1950;
}

// Worked out as the rows come, without the matches, the summary is the one the matches
// give, fact for fact (but the matches), whatever the order of the rows.
void TestSummary::withoutMatchesAsWithThem()
{
    QFETCH(bool, shuffled);
    QFETCH(int, season);
    const std::optional<int> only = season ? std::optional<int>(season) : std::nullopt;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    DiaryWriter(20251218).write(path, 6000);
    QList<Row> rows = readRows(path);
    if (shuffled) {
        // The same day's match again under another name: a tie the first row must win.
        for (qsizetype i = 0; i < rows.size(); i += 7) {
            // Each copy makes the list longer while the loop runs, so the bound moves too: it
            // stops when i, seven times the number of copies, catches up with 6000 plus that
            // number, which is at 1000 copies. The last ones are copies of copies. The row is
            // taken by value first, before the list can move its elements.
            Row copy = rows[i];
            copy[1] = QStringLiteral("THE COPY OF ROW %1").arg(i);
            rows << copy;
        }
        // A fixed seed makes a failure repeatable on the same machine. It is also printed, because
        // how std::shuffle uses the generator's numbers is left to the library, so another one may
        // give another order.
        const unsigned seed = 20251218;
        qInfo("shuffled with seed %u", seed);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
    }
    // One builder keeps the matches and the other doesn't. Both get the same rows in the same
    // order below, since that order settles ties between matches of one day.
    SummaryBuilder kept(only, {}, true), lean(only, {}, false);
    for (const Row& row : std::as_const(rows)) {
        kept.add(row);
        lean.add(row);
    }
    const Summary withMatches = kept.finish();
    const Summary without = lean.finish();
    QVERIFY(withMatches.seasons.size() >= 1);
    for (const SeasonSummary& s : without.seasons)
        QVERIFY(s.matches.isEmpty());
    QStringList expected = summaryFacts(withMatches);
    // The lines for single matches exist on one side only and have to go before the comparison.
    // The extremes, the run and the scorers stay, which are the parts the lean builder must work
    // out without looking back at a list.
    expected.removeIf([](const QString& fact) { return fact.startsWith(QLatin1String("match ")); });
    const QString differs = firstDifference(summaryFacts(without), expected);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(summaryText(without, true), summaryText(withMatches, true));
    QCOMPARE(summaryCsv(without), summaryCsv(withMatches));
    // The file holds the rows as written, without the copies and in the first order, so its
    // summary can be expected to equal the builder's only when nothing was shuffled.
    if (!shuffled)
        QCOMPARE(summaryFacts(summariseFile(path, only, false)), summaryFacts(without));
}

void TestSummary::printedOnlyAsAll_data()
{
    QTest::addColumn<QString>("order"); // of the rows given the builder
    QTest::addColumn<int>("season");    // 0: every season
    QTest::newRow("by season") << QStringLiteral("season") << 0;
    QTest::newRow("by season, one season") << QStringLiteral("season") << 1950;
    QTest::newRow("shuffled") << QStringLiteral("shuffled") << 0;
    QTest::newRow("shuffled, one season") << QStringLiteral("shuffled") << 1950;
}

// Keeping only what is printed, season by season, prints what keeping every scorer
// prints; rows that leave season order are told, and the file's summary still prints
// the same.
void TestSummary::printedOnlyAsAll()
{
    QFETCH(QString, order);
    QFETCH(int, season);
    const std::optional<int> only = season ? std::optional<int>(season) : std::nullopt;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TEAM_DB.mdb"));
    DiaryWriter(20251219).write(path, 6000);
    QList<Row> rows = readRows(path);
    if (order == QLatin1String("season")) {
        // Rows without a date stay among the others, where the table has them.
        std::optional<int> last;
        // Pairs of season and position in the table. The rows are sorted through these keys, so
        // each date is read once and not in every comparison.
        std::vector<std::pair<int, qsizetype>> keys;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A row without a readable date takes the season of the last dated row before it, so
            // that it stays beside its neighbours. Any such rows before the first dated one get 0
            // and come first.
            if (const std::optional<QDate> d = diaryDate(rows[i][0].value_or(QString())))
                last = seasonOf(*d);
            keys.push_back({last.value_or(0), i});
        }
        // Pairs compare by season and then by position, so within a season the rows keep the order
        // of the table, whatever their dates.
        std::stable_sort(keys.begin(), keys.end());
        QList<Row> sorted;
        for (const auto& [year, i] : keys)
            sorted << rows[i];
        rows = sorted;
    } else {
        const unsigned seed = 20251219;
        qInfo("shuffled with seed %u", seed);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
    }
    // Both do without the list of matches. The first keeps every scorer and serves as the measure;
    // the second keeps only what the printed summary shows of a season.
    SummaryBuilder all(only, {}, SummaryBuilder::Keep::Results),
        printed(only, {}, SummaryBuilder::Keep::Printed);
    for (const Row& row : std::as_const(rows)) {
        all.add(row);
        printed.add(row);
    }
    // Shuffled rows must be reported as out of order, but only when all seasons are wanted: with a
    // single season asked for, rows of other seasons are not part of it and can't interrupt it.
    QCOMPARE(printed.outOfOrder(), order == QLatin1String("shuffled") && !only);
    const Summary full = all.finish();
    const Summary shown = printed.finish();
    QVERIFY(full.seasons.size() > (only ? 0 : 50));
    // A builder that was told of rows out of order is not compared, since its summary is not
    // promised to be whole. The file reader has to cope with that case, and the loop at the end
    // tests it.
    if (!printed.outOfOrder()) {
        QCOMPARE(shown.seasons.size(), full.seasons.size());
        bool cut = false;
        for (qsizetype i = 0; i < full.seasons.size(); ++i) {
            const SeasonSummary &a = full.seasons[i], &b = shown.seasons[i];
            // What was cut must still be counted: the scorers kept and the number left out
            // together make the full list, and those kept are its beginning, in the same order.
            QCOMPARE(b.scorers.size() + b.moreScorers, a.scorers.size());
            QCOMPARE(b.scorers, a.scorers.first(b.scorers.size()));
            cut = cut || b.moreScorers > 0;
        }
        // At least one season must have had scorers cut, or the comparisons above would show
        // nothing about leaving them out.
        QVERIFY(cut);
        for (const bool explain : {false, true})
            QCOMPARE(summaryText(shown, explain), summaryText(full, explain));
        QCOMPARE(summaryCsv(shown), summaryCsv(full));
    }
    // The file as written, and its rows in the order given the builder.
    const QString ordered = dir.filePath(QStringLiteral("ORDERED.mdb"));
    // Two files are tried. The one the writer made leaves the order of seasons by itself, because
    // a year typed "05" in 1905 reads as 2005; this second one has the rows as they were given to
    // the builders.
    writeRows(ordered, rows);
    for (const QString& file : {path, ordered}) {
        // This summary may not depend on the order in the file: whether or not the rows come
        // season by season, its text and CSV must equal those of a summary that keeps every
        // scorer.
        const Summary fromFile = summariseFile(file, only, SummaryBuilder::Keep::Printed);
        const Summary allFromFile = summariseFile(file, only, false);
        for (const bool explain : {false, true})
            QCOMPARE(summaryText(fromFile, explain), summaryText(allFromFile, explain));
        QCOMPARE(summaryCsv(fromFile), summaryCsv(allFromFile));
    }
}

QTEST_MAIN(TestSummary) // a QGuiApplication: the pictures are rendered
#include "tst_summary.moc"
