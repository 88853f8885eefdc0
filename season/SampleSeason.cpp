/*
 * Holds a made-up season of fixtures and a short phone list as constant tables, and hands them out
 * as rows in the database's own field order. Both public functions walk their table and give each
 * entry to rowOf, which finds every field's place by name in the table layout. On the way text
 * turns each C string into a field value, with a null pointer standing for Null. Nothing is
 * written to a database here, and each call builds a new list.
 */
#include "season/SampleSeason.h"

#include "data/TeamDatabase.h"

namespace tnv::season {

namespace {

// A null pointer gives a Null field, whereas "" would give a text of no characters, so the tables
// must use nullptr for a field left blank. The bytes are read as UTF-8 because a comment may hold
// a character such as the pound sign.
FieldValue text(const char* utf8)
{
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// One diary entry, with every value as text, scores included. The order of the members matters,
// since the entries below are filled in by position.
struct Fixture
{
    // Day first, as in "02/08/2025" for the second of August. Null for a tie whose date is not yet
    // fixed.
    const char* date;
    // Null where the opponent is still open, as in the postponed entry of 25/10/2025.
    const char* team;
    // "H" or "A", set in every entry, even those without a date or a team.
    const char* venue;
    // The club's own goals, whatever the venue: the away defeat at DUNMORE CELTIC is "1" here and
    // "3" in against. The two are either both set or both null, and null means not played, which
    // differs from "0".
    const char* goalsFor;
    const char* against;
    // One line for each goal in goalsFor, so a player who scored twice is listed twice and an own
    // goal has its line too. Null when the club did not score or the match has no score; keep the
    // lines and goalsFor in step when changing an entry.
    const char* scorer;
    // Free text that may run over several lines, or null for none.
    const char* comments;
};

// Typed in capitals where the diary's UPDATE FIXTURES puts them; scorers and comments
// as typed, one scorer a line with the minute.
const Fixture Season[] = {
    {"26/07/2025", "HARWOOD UNITED", "A", "2", "2", "Okafor 17\nPriestley 71",
     "Pre-season friendly. New kit out for the first time, looked smart. About 60 there."},
    {"02/08/2025", "COTTON VALE", "H", "3", "0", "Brennan 9\nBrennan 44\nMcAllister 80",
     "Last friendly before the big kick-off."},
    {"13/08/2025", "ASHBY ROVERS", "H", "2", "1", "Okafor 23\nBrennan 67 (pen)",
     "Opening night under the lights. Ashby went ahead early but we turned it round after the break."},
    {"16/08/2025", "MILLBROOK TOWN", "A", "0", "0", nullptr,
     "Dire game on a bumpy pitch. Coach broke down at the services on the way home, back at 1am."},
    {"23/08/2025", "KELSALL ATHLETIC", "H", "4", "2", "Priestley 5\nOkafor 31\nOkafor 58\nDuffy 88",
     "Gate 312. Okafor unstoppable."},
    {"30/08/2025", "DUNMORE CELTIC", "A", "1", "3", "McAllister 76",
     "Two down by half time and never looked like coming back.\nRef gave them a penalty that nobody in the "
     "ground understood, \"handball\" apparently, though it hit Duffy on the shoulder.\nLong way home."},
    {"06/09/2025", "WESTERLEY WANDERERS", "H", "2", "0", "Brennan 38\nOwn goal 62", nullptr},
    {"13/09/2025", "ST ALDRIC'S", "A", "1", "1", "Duffy 90+3",
     "Equaliser in the last minute of stoppage time - the away end went mad."},
    {"20/09/2025", "PEMBERLY ALBION", "H", "0", "1", nullptr,
     "Cup, first qualifying round. Out at the first hurdle again."},
    {"27/09/2025", "THORNBURY COLTS", "A", "5", "1", "Okafor 12\nOkafor 19\nBrennan 40\nNwosu 66\nNwosu 85",
     "Best away performance for years. Nwosu on as sub and scored twice on his debut."},
    {"04/10/2025", "RAVENSMOOR", "H", "2", "2", "Priestley 14\nOkafor 81", "Rain all afternoon."},
    {"11/10/2025", "BRACKENFIELD", "A", "3", "2", "Brennan 3\nDuffy 55\nOkafor 89",
     "Brackenfield's new stand is finished: covered terrace behind the goal, good pies, £2.50 for tea."},
    {"18/10/2025", "HARWOOD UNITED", "H", "1", "0", "McAllister 72", "Scrappy, but three points."},
    {"25/10/2025", nullptr, "H", nullptr, nullptr, nullptr,
     "Postponed, waterlogged pitch. New date to be arranged with the league."},
    {"01/11/2025", "ASHBY ROVERS", "A", "1", "2", "Okafor 44",
     "Okafor off injured at half time (hamstring), out for a few weeks they reckon."},
    {"08/11/2025", "MILLBROOK TOWN", "H", "3", "3", "Brennan 8 (pen)\nPriestley 50\nNwosu 90",
     "Six goals and a sending off each. Cold."},
    {"15/11/2025", "KELSALL ATHLETIC", "A", "2", "0", "Nwosu 33\nDuffy 61", nullptr},
    {"22/11/2025", "DUNMORE CELTIC", "H", "2", "1", "Brennan 29\nMcAllister 77",
     "Revenge for August. Biggest crowd of the season, 455."},
    {"29/11/2025", "WESTERLEY WANDERERS", "A", "0", "2", nullptr, "Flat. Never got going."},
    {"06/12/2025", "ST ALDRIC'S", "H", "4", "0", "Okafor 10\nOkafor 37\nBrennan 52\nPriestley 70",
     "Okafor back from injury with two. Christmas raffle at half time, won a bottle of wine."},
    {"13/12/2025", "PEMBERLY ALBION", "A", "1", "1", "Duffy 68", nullptr},
    {"26/12/2025", "THORNBURY COLTS", "H", "3", "1", "Nwosu 15\nBrennan 60\nOkafor 84",
     "Boxing Day derby.\nFull house, queue round the car park at quarter to three, and the tea bar ran out "
     "of "
     "mince pies by half time.\nThornbury scored first against the run of play, then Nwosu, Brennan and "
     "Okafor "
     "turned it round. Sang all the way through the second half.\nBest day of the season so far. Walked home "
     "with Dad and Uncle Pete, who says it was the best derby since 1987."},
    {"03/01/2026", "RAVENSMOOR", "A", "1", "0", "Priestley 88",
     "Frozen pitch passed the inspection at 1pm, just."},
    {nullptr, "MILLBROOK TOWN", "A", nullptr, nullptr, nullptr,
     "Rearranged league cup tie, date still to be confirmed by the county FA."},
    {"10/01/2026", "BRACKENFIELD", "H", "2", "2", "Okafor 41\nMcAllister 90", nullptr},
    {"17/01/2026", "COTTON VALE", "A", "2", "1", "Brennan 22\nNwosu 79",
     "County cup, second round. Through to the quarter finals!"},
    {"24/01/2026", "HARWOOD UNITED", "A", nullptr, nullptr, nullptr, "Coach leaves the ground at 11:30."},
    {"31/01/2026", "ASHBY ROVERS", "H", nullptr, nullptr, nullptr, nullptr},
    {"07/02/2026", "MILLBROOK TOWN", "A", nullptr, nullptr, nullptr, nullptr},
    {"14/02/2026", "KELSALL ATHLETIC", "H", nullptr, nullptr, nullptr, "Supporters' club quiz night after."},
    {"21/02/2026", "DUNMORE CELTIC", "A", nullptr, nullptr, nullptr, nullptr},
    {"28/02/2026", "WESTERLEY WANDERERS", "H", nullptr, nullptr, nullptr, nullptr},
    {"07/03/2026", "ST ALDRIC'S", "A", nullptr, nullptr, nullptr, nullptr},
    {"14/03/2026", "PEMBERLY ALBION", "H", nullptr, nullptr, nullptr, nullptr},
    {"21/03/2026", "THORNBURY COLTS", "A", nullptr, nullptr, nullptr, nullptr},
    {"28/03/2026", "RAVENSMOOR", "H", nullptr, nullptr, nullptr, nullptr},
    {"04/04/2026", "BRACKENFIELD", "A", nullptr, nullptr, nullptr, "Easter Saturday."},
    {"06/04/2026", "COTTON VALE", "H", nullptr, nullptr, nullptr, "Easter Monday, 3pm."},
};

// One entry of the phone list, filled in by position like Fixture.
struct Phone
{
    const char* name;
    // Kept as text, which preserves the leading zero and the blanks.
    const char* number;
    // The only member that is null in an entry below: the clubhouse bar has no contact.
    const char* contact;
};

const Phone Phones[] = {
    {"Club secretary", "01632 960 418", "Maureen Hale"},
    {"Supporters' club", "01632 960 772", "Dave Priestley (Tuesdays and Thursdays)"},
    {"Ground (clubhouse bar)", "01632 960 305", nullptr},
    {"Away travel", "07700 900 146", "Graham, coach bookings by Thursday"},
    {"Programme editor", "07700 900 523", "Sue Okonjo"},
    {"Taxi", "01632 960 999", "Valley Cars"},
};

// A row in the table's field order from values named by their fields; a field not named is Null.
Row rowOf(const data::TableLayout& table, std::initializer_list<std::pair<const char*, const char*>> named)
{
    // Every field starts as Null, so the row has the table's full length and a field that is not
    // named needs no further step.
    Row row(table.fields.size(), std::nullopt);
    for (const auto& [field, value] : named) {
        // Looking the field up by name leaves the callers free to list the pairs in any order, and
        // a change in the order of the table's columns needs no change here.
        const qsizetype i = table.indexOf(field);
        // Each name must be one the layout knows. With assertions on, a misspelt one stops the
        // program here, before it is used as an index.
        Q_ASSERT(i >= 0);
        // A null value passed by name ends up as Null, the same as a field left out.
        row[i] = text(value);
    }
    return row;
}

} // namespace

// Rows come out in the order of Season, which is by date except for the one undated tie, placed
// between 03/01/2026 and 10/01/2026. Scores stop after 17/01/2026, so the list has played,
// postponed, undated and coming fixtures for the code that reads it.
QList<Row> sampleFixtures()
{
    QList<Row> rows;
    // The names in quotes must match the layout's field names, which differ from the members:
    // goalsFor goes to FOR.
    for (const Fixture& f : Season)
        rows << rowOf(data::fixturesLayout(), {{"DATE", f.date},
                                               {"TEAM", f.team},
                                               {"VENUE", f.venue},
                                               {"FOR", f.goalsFor},
                                               {"AGAINST", f.against},
                                               {"SCORER", f.scorer},
                                               {"COMMENTS", f.comments}});
    return rows;
}

// Rows come out in the order of Phones, which is not alphabetical.
QList<Row> samplePhones()
{
    QList<Row> rows;
    // The clubhouse bar's null contact passes through text and arrives as a Null CONTACT.
    for (const Phone& p : Phones)
        rows << rowOf(data::phonesLayout(), {{"NAME", p.name}, {"NUMBER", p.number}, {"CONTACT", p.contact}});
    return rows;
}

} // namespace tnv::season
