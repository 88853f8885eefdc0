#pragma once

#include "formats/Fixture.h"
#include "formats/SourceData.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <QByteArrayView>

#include <map>
#include <memory>
#include <optional>

// The season at a glance: the table, the best and worst results, the longest unbeaten
// run and the scorers, worked out from the diary's rows as they are typed.
namespace tnv::season {

using formats::Row;

using formats::diaryDate;
using formats::diaryGoals;

using formats::SeasonStart;

// A season runs from its start (1 July unless the diary keeps another day) for a year and
// is named by its two years, "2025/26"; one that starts on 1 January by its year, "2025".
int seasonOf(const QDate& date, SeasonStart start = {}); // the year in which it starts
QString seasonName(int startYear, SeasonStart start = {});
// "2025/26", "2025/2026", "2025-26" or a calendar year "2025"; nullopt when the text
// names no season.
std::optional<int> parseSeason(const QString& text);

// One line of SCORER, read by the rule in scorerRule.
struct ScorerLine
{
    QString name; // as written, blanks around and inside tidied; empty for an own goal
    qint64 goals = 0;
    bool ownGoal = false;
};
// Each line of SCORER names one scorer. The goals are the count in brackets when there
// is one ("Smith (2)"), else the number of minutes given ("Priestley 45, 71",
// "Duffy 90+3"), else one. Notes in brackets or after a minute ("(pen)", "pen") are
// skipped; "Own goal", "OG", "o.g." or "(og)" make the line an own goal for us, counted
// apart and credited to no player. Names match regardless of case and blanks.
QList<ScorerLine> parseScorers(const QString& text);
extern const char ScorerRule[]; // the rule in words, for --help

enum class Venue
{
    Home,
    Away,
    Other
};
enum class Result
{
    Won,
    Drawn,
    Lost
};

struct Match
{
    qsizetype row = 0; // 0-based row of the table
    QDate date;
    QString opponent;
    QString venueText;
    Venue venue = Venue::Other;
    int goalsFor = 0;
    int goalsAgainst = 0;
    QString scorer; // the SCORER text as stored
    Result result() const;
};

// Counted in 64 bits: a diary of any length cannot overflow them.
struct Record
{
    qint64 played = 0, won = 0, drawn = 0, lost = 0, goalsFor = 0, goalsAgainst = 0;
    qint64 difference() const { return goalsFor - goalsAgainst; }
    qint64 points() const { return 3 * won + drawn; }
    void add(const Match& m);
    bool operator==(const Record&) const = default;
};

struct Scorer
{
    QString name; // as first written in the season
    qint64 goals = 0;
    bool operator==(const Scorer&) const = default;
};

struct UnbeatenRun
{
    int length = 0, won = 0, drawn = 0;
    QDate from, to;
};

struct SeasonSummary
{
    int startYear = 0;
    SeasonStart start;
    QString name() const { return seasonName(startYear, start); }
    QList<Match> matches; // in date order, table order within a day
    Record home, away, other, total;
    std::optional<Match> biggestWin, heaviestDefeat;
    UnbeatenRun unbeaten;
    QList<Scorer> scorers;     // most goals first, then by name
    qsizetype moreScorers = 0; // those after the ones printed, when only they are kept
    qint64 ownGoals = 0;
};

// A row that could not be counted, and why; nothing about it is guessed.
struct Uncounted
{
    enum class Reason
    {
        NoDate,
        BadDate,
        NoScore,
        BadScore,
        TooManyScorers // the scorers' goals are more than the goals for
    };
    qsizetype row = 0;
    Reason reason = Reason::NoScore;
    QString dateText; // as stored
    QString opponent;
    QString scoreText;            // "FOR-AGAINST" as stored, for BadScore and TooManyScorers
    qint64 scorerGoals = 0;       // for TooManyScorers
    std::optional<int> startYear; // its season, when its date is a date
    QString why() const;          // "without a score", "with the date '31/02/2025'"
};

struct Summary
{
    QList<SeasonSummary> seasons; // oldest first
    QList<Uncounted> uncounted;   // in table order
    SeasonStart seasonStart;      // the day the club's seasons start
};

// Works a summary out row by row. Rows are in the team table's field order (DATE TEAM
// VENUE FOR AGAINST SCORER, COMMENTS not needed). season, when given, keeps that season
// only, and the uncounted rows that belong to it or to no season. Without keepMatches
// each season's matches stay empty and the rest is worked out as the rows come, keeping
// a date and a result a match: the same tables, results, run and scorers in a small part
// of the memory.
class SummaryBuilder
{
public:
    // What the builder keeps: the matches (for the picture); their dates and results
    // only; or only what the printed forms show (of the scorers, the ones printed and
    // how many more), each season finished as soon as a row of a later one comes, so
    // that rows in season order need the room of one season. A row of a season already
    // finished then makes outOfOrder() true and the summary incomplete.
    enum class Keep
    {
        Matches,
        Results,
        Printed
    };
    explicit SummaryBuilder(std::optional<int> season = std::nullopt, SeasonStart start = {},
                            bool keepMatches = true);
    SummaryBuilder(std::optional<int> season, SeasonStart start, Keep keep);
    bool outOfOrder() const { return m_outOfOrder; }
    ~SummaryBuilder();
    SummaryBuilder(const SummaryBuilder&) = delete;
    SummaryBuilder& operator=(const SummaryBuilder&) = delete;
    void add(const Row& row);
    // The same row as the file holds it: each field's UTF-8 bytes (valid or not, decoded
    // as a read of the field decodes them), nullopt for Null. Counts exactly as add does,
    // reading ASCII dates and scores without decoding them and decoding a name or a
    // SCORER text seen before only once.
    using RawRow = std::optional<QByteArrayView>[6];
    void addRaw(const RawRow& row);
    Summary finish();

    struct Decoded; // what the builder keeps between rows: texts decoded, scorers' names

private:
    template <typename Fields> void addFields(Fields& fields);
    struct Tally
    {
        quint32 spelling = 0; // the name as written by the match that named the scorer first
        qint64 goals = 0;
        QDate first; // that match's date
    };
    struct Played
    {
        QDate date;
        Result result;
    };
    struct Season
    {
        SeasonSummary summary;
        QHash<quint32, Tally> scorers; // by the number of the name folded
        std::vector<Played> played;    // without keepMatches: each match's date and result
    };
    void finishSeason(std::map<int, Season>::iterator at, const std::vector<quint32>* rank);
    std::optional<int> m_season;
    Keep m_keep = Keep::Matches;
    bool m_keepMatches = true;
    std::pair<qint64, qint64> m_seasonDays{0, 0}; // the Julian days of m_seasonYear, from and to
    int m_seasonYear = 0;
    std::optional<int> m_finishedThrough; // Keep::Printed: the seasons finished so far
    bool m_outOfOrder = false;
    SeasonStart m_start;
    qsizetype m_row = 0;
    std::map<int, Season> m_seasons;
    qsizetype m_longestSeason = 0; // the most matches a season has had so far
    Summary m_summary;
    std::unique_ptr<Decoded> m_decoded; // texts already decoded, by their bytes
};

Summary summarise(const QList<Row>& fixtures, std::optional<int> season = std::nullopt,
                  SeasonStart start = {});

// The FIXTURES table of a team database, read only and row by row, its seasons starting
// on the day the file keeps (TNV_SETTINGS), or 1 July. Throws AppError naming a missing
// table or field. keepMatches as for SummaryBuilder: the printed forms do not need the
// matches.
Summary summariseFile(const QString& path, std::optional<int> season = std::nullopt, bool keepMatches = true);
// The same keeping only what the printed forms show: season by season while the table's
// rows come in season order (as a diary written match by match does), else all seasons
// at once over a second reading.
Summary summariseFile(const QString& path, std::optional<int> season, SummaryBuilder::Keep keep);

// The printed forms. text: per season the table, the results, the run and the scorers,
// then the foot; explain adds the uncounted rows one a line.
QString summaryText(const Summary& summary, bool explain);
QString uncountedFoot(const QList<Uncounted>& uncounted); // "" when every row counted
QStringList uncountedLines(const QList<Uncounted>& uncounted);
// The tables as CSV: season, venue (Home, Away, Other, Total), P W D L F A GD Pts.
QByteArray summaryCsv(const Summary& summary);

QString resultWord(Result result); // "won", "drawn", "lost"

} // namespace tnv::season
