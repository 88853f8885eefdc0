#include "season/Summary.h"

#include "core/AppError.h"
#include "data/TeamDatabase.h"
#include "formats/Csv.h"
#include "teamfile/FormatImport.h"
#include "teamfile/TeamFile.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tnv::season {

const char ScorerRule[] =
    "One scorer a line of SCORER. Goals are the count in brackets when there is one\n"
    "(\"Smith (2)\"), else the number of minutes given (\"Priestley 45, 71\", \"Duffy 90+3\"),\n"
    "else one. Notes such as \"(pen)\" are skipped. \"Own goal\", \"OG\", \"o.g.\" or \"(og)\"\n"
    "make the line an own goal: counted apart, credited to no player. Names match\n"
    "regardless of case and of blanks around them.\n";

namespace {

// The fields read, by their places in the diary's layout; the SELECT takes the layout's
// fields up to SCORER.
namespace f = data::fixtureField;
constexpr int FieldDate = f::Date, FieldTeam = f::Team, FieldVenue = f::Venue, FieldFor = f::For,
              FieldAgainst = f::Against, FieldScorer = f::Scorer;

QString valueAt(const Row& row, int field)
{
    return field < row.size() && row[field] ? *row[field] : QString();
}

// Blanks around and runs of blanks inside made one; the text itself when there are none.
QString squeezed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].isSpace() && (text[i] != u' ' || i == 0 || i + 1 == text.size() || text[i + 1].isSpace()))
            return text.simplified();
    return text;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A count past this is read as one more: "more than a billion", more than any score holds.
constexpr qint64 MostGoalsCounted = 1000000000;

// Digits only, of any length: a count of goals in brackets, "(2)".
std::optional<qint64> goalCount(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 n = 0;
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        n = std::min<qint64>(n * 10 + (c.unicode() - u'0'), MostGoalsCounted + 1);
    }
    return n;
}

// A minute as a diary writes it: 17, 90+3, 45', 45+1’ (one to three digits, and one or
// two of added time).
bool isMinute(QStringView token)
{
    if (token.endsWith(u'\'') || token.endsWith(u'\u2019'))
        token.chop(1);
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < token.size() && isAsciiDigit(token[i]))
            ++i;
        return i - from;
    };
    const qsizetype minute = digits();
    if (minute < 1 || minute > 3)
        return false;
    if (i == token.size())
        return true;
    if (token[i++] != u'+')
        return false;
    const qsizetype added = digits();
    return added >= 1 && added <= 2 && i == token.size();
}

// One UTF-16 unit folded as a case-insensitive comparison folds it.
char16_t foldedUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

// "og", "o.g.", "Own goal", "own-goals": the words a diary uses for an own goal.
bool isOwnGoalWords(QStringView text)
{
    if (text.isEmpty() || text.size() > 12 || (text.front() != u'o' && text.front() != u'O'))
        return false;
    char16_t key[12];
    qsizetype length = 0;
    for (const QChar c : text)
        if (!c.isSpace() && c != u'.' && c != u'-')
            key[length++] = foldedUnit(c.unicode());
    const QStringView folded(key, length);
    return folded == u"og" || folded == u"owngoal" || folded == u"owngoals";
}

// The text folded as QString::toCaseFolded folds it, code point by code point (case
// folding never leaves a code point's plane), appended to out.
template <typename Buffer> void appendFolded(QStringView text, Buffer& out)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[++i].unicode()));
            out.append(QChar::highSurrogate(folded));
            out.append(QChar::lowSurrogate(folded));
        } else {
            out.append(foldedUnit(c));
        }
    }
}

bool isNoteWord(QStringView token)
{
    // Every note begins with p, h or f, and no other letter folds to one of them. A note
    // matches as a case-insensitive comparison matches: unit by unit, folded.
    static constexpr std::u16string_view notes[] = {u"pen",    u"pen.", u"pens",     u"penalty",
                                                    u"header", u"fk",   u"free-kick"};
    if (token.size() < 2 || token.size() > 9)
        return false;
    const char16_t first = foldedUnit(token.front().unicode());
    if (first != u'p' && first != u'h' && first != u'f')
        return false;
    for (const std::u16string_view note : notes) {
        if (note.size() != size_t(token.size()) || note.front() != first)
            continue;
        qsizetype i = 1;
        while (i < token.size() && foldedUnit(token[i].unicode()) == note[size_t(i)])
            ++i;
        if (i == token.size())
            return true;
    }
    return false;
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString quotedList(const QStringList& values)
{
    QStringList shown;
    for (qsizetype i = 0; i < values.size() && i < 5; ++i)
        shown << QLatin1Char('\'') + values[i] + QLatin1Char('\'');
    if (values.size() > 5)
        shown << QStringLiteral("and %1 more").arg(values.size() - 5);
    return shown.join(QStringLiteral(", "));
}

QString signedNumber(qint64 n)
{
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

QString venuePhrase(const Match& m)
{
    switch (m.venue) {
    case Venue::Home:
        return QStringLiteral("at home to %1").arg(m.opponent);
    case Venue::Away:
        return QStringLiteral("away to %1").arg(m.opponent);
    case Venue::Other:
        break;
    }
    return QStringLiteral("against %1").arg(m.opponent);
}

QString resultPhrase(const std::optional<Match>& m)
{
    if (!m)
        return QStringLiteral("none");
    return QStringLiteral("%1-%2 %3 on %4")
        .arg(m->goalsFor)
        .arg(m->goalsAgainst)
        .arg(venuePhrase(*m), dateText(m->date));
}

// Whether m is a bigger win than best (a bigger margin, or as big with more goals), and a
// heavier defeat than worst; of two alike, the one played first is kept.
bool biggerWin(const Match& m, const Match& best)
{
    const int margin = m.goalsFor - m.goalsAgainst, bestMargin = best.goalsFor - best.goalsAgainst;
    return margin > bestMargin || (margin == bestMargin && m.goalsFor > best.goalsFor);
}
bool heavierDefeat(const Match& m, const Match& worst)
{
    const int margin = m.goalsFor - m.goalsAgainst, worstMargin = worst.goalsFor - worst.goalsAgainst;
    return margin < worstMargin || (margin == worstMargin && m.goalsAgainst > worst.goalsAgainst);
}

// The run so far taken one match further, in date order; best keeps the longest.
void extendRun(UnbeatenRun& run, UnbeatenRun& best, const QDate& date, Result result)
{
    if (result == Result::Lost) {
        run = {};
        return;
    }
    if (run.length == 0)
        run.from = date;
    run.to = date;
    ++run.length;
    ++(result == Result::Won ? run.won : run.drawn);
    if (run.length > best.length)
        best = run;
}

void finish(SeasonSummary& s)
{
    // The scorers were counted and ranked apart; the rest needs the matches in date order.
    const auto byDate = [](const Match& a, const Match& b) { return a.date < b.date; };
    if (!std::is_sorted(s.matches.cbegin(), s.matches.cend(), byDate))
        std::stable_sort(s.matches.begin(), s.matches.end(), byDate);
    UnbeatenRun run;
    for (const Match& m : s.matches) {
        s.total.add(m);
        (m.venue == Venue::Home ? s.home : m.venue == Venue::Away ? s.away : s.other).add(m);
        if (m.result() == Result::Won) {
            if (!s.biggestWin || biggerWin(m, *s.biggestWin))
                s.biggestWin = m;
        } else if (m.result() == Result::Lost) {
            if (!s.heaviestDefeat || heavierDefeat(m, *s.heaviestDefeat))
                s.heaviestDefeat = m;
        }
        extendRun(run, s.unbeaten, m.date, m.result());
    }
}

// The table's columns: each as wide as its widest number, and never less than as laid
// out for a season of ordinary numbers, so that the columns stay apart at any size.
struct TableColumns
{
    static constexpr int Count = 8;
    int widths[Count] = {4, 4, 4, 4, 5, 5, 6, 5};
    static QString cell(const Record& r, int c)
    {
        switch (c) {
        case 0:
            return QString::number(r.played);
        case 1:
            return QString::number(r.won);
        case 2:
            return QString::number(r.drawn);
        case 3:
            return QString::number(r.lost);
        case 4:
            return QString::number(r.goalsFor);
        case 5:
            return QString::number(r.goalsAgainst);
        case 6:
            return signedNumber(r.difference());
        }
        return QString::number(r.points());
    }
    void fit(const Record& r)
    {
        for (int c = 0; c < Count; ++c)
            widths[c] = std::max(widths[c], int(cell(r, c).size()) + 1);
    }
    QString header() const
    {
        static const char* const labels[Count] = {"P", "W", "D", "L", "F", "A", "GD", "Pts"};
        QString line = QStringLiteral("         ");
        for (int c = 0; c < Count; ++c)
            line += QStringLiteral("%1").arg(QLatin1String(labels[c]), widths[c]);
        return line;
    }
    QString line(const QString& label, const Record& r) const
    {
        QString line = QStringLiteral("  %1").arg(label, -7);
        for (int c = 0; c < Count; ++c)
            line += QStringLiteral("%1").arg(cell(r, c), widths[c]);
        return line;
    }
};

constexpr size_t ShownScorers = 10;

QString topScorers(const SeasonSummary& s)
{
    if (s.scorers.isEmpty())
        return QStringLiteral("none written down");
    // The first ten, and whoever shares the tenth place.
    QStringList shown;
    for (qsizetype i = 0; i < s.scorers.size(); ++i) {
        if (i >= 10 && s.scorers[i].goals < s.scorers[9].goals)
            break;
        shown << QStringLiteral("%1 %2").arg(s.scorers[i].name).arg(s.scorers[i].goals);
    }
    const qsizetype more = s.scorers.size() - shown.size() + s.moreScorers;
    if (more > 0)
        shown << QStringLiteral("and %1 more").arg(more);
    return shown.join(QStringLiteral(", "));
}

} // namespace

int seasonOf(const QDate& date, SeasonStart start)
{
    // One reading of the date: each of year(), month() and day() works the calendar out.
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    const bool started = month > start.month || (month == start.month && day >= start.day);
    return started ? year : year - 1;
}

QString seasonName(int startYear, SeasonStart start)
{
    if (start.isCalendarYear())
        return QString::number(startYear);
    return QStringLiteral("%1/%2").arg(startYear).arg((startYear + 1) % 100, 2, 10, QLatin1Char('0'));
}

std::optional<int> parseSeason(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{4})[/-](\\d{2}|\\d{4})\\s*$"));
    static const QRegularExpression year(QStringLiteral("^\\s*(\\d{4})\\s*$"));
    if (const QRegularExpressionMatch y = year.match(text); y.hasMatch())
        return y.captured(1).toInt();
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int start = m.captured(1).toInt();
    const int end = m.captured(2).toInt();
    const bool follows = m.capturedLength(2) == 2 ? end == (start + 1) % 100 : end == start + 1;
    if (!follows)
        return std::nullopt;
    return start;
}

namespace {

// Reads each line of a SCORER text and hands its scorer to take: the name (a view into
// the text, or into a buffer of its own when blanks or notes inside it were tidied
// away; empty for an own goal), the goals and whether it is an own goal. Nothing is
// allocated for a name of ordinary length.
template <typename Take> void readScorerLines(QStringView all, Take take)
{
    QVarLengthArray<QChar, 64> joined;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = start;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView line = all.mid(start, end - start);
        start = end + (all.mid(end).startsWith(u"\r\n") ? 2 : 1);

        qint64 bracketCount = -1;
        bool ownGoal = false;
        QVarLengthArray<QStringView, 12> tokens;
        qsizetype tokenStart = -1;
        const auto endToken = [&](qsizetype at) {
            if (tokenStart >= 0)
                tokens.append(line.mid(tokenStart, at - tokenStart));
            tokenStart = -1;
        };
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == u'(') {
                endToken(i);
                const qsizetype close = line.indexOf(u')', i + 1);
                if (close < 0)
                    continue;
                const QStringView inside = line.mid(i + 1, close - i - 1).trimmed();
                if (const std::optional<qint64> n = goalCount(inside))
                    bracketCount = *n;
                else if (isOwnGoalWords(inside))
                    ownGoal = true;
                i = close;
            } else if (c.isSpace() || c == u',' || c == u';' || c == u')') {
                endToken(i);
            } else if (tokenStart < 0) {
                tokenStart = i;
            }
        }
        endToken(line.size());

        int minutes = 0;
        while (!tokens.isEmpty()) {
            const QStringView last = tokens.back();
            if (isMinute(last))
                ++minutes;
            else if ((last.front() == u'x' || last.front() == u'X' || last.front() == u'\u00d7') &&
                     goalCount(last.mid(1)))
                bracketCount = *goalCount(last.mid(1));
            else if (isOwnGoalWords(last))
                ownGoal = true;
            else if (!isNoteWord(last))
                break;
            tokens.removeLast();
        }
        // The words left, one blank between each two. Words that stand one blank apart
        // in the line are the name as it stands there.
        QStringView name;
        if (!tokens.isEmpty()) {
            const QChar* const from = tokens.front().data();
            const QChar* const to = tokens.back().data() + tokens.back().size();
            qsizetype length = tokens.size() - 1;
            bool asWritten = true;
            for (qsizetype k = 0; k < tokens.size(); ++k) {
                length += tokens[k].size();
                if (k > 0 && tokens[k].data()[-1] != u' ')
                    asWritten = false;
            }
            if (asWritten && to - from == length) {
                name = QStringView(from, to);
            } else {
                joined.clear();
                for (const QStringView token : tokens) {
                    if (!joined.isEmpty())
                        joined.append(u' ');
                    joined.append(token.data(), token.size());
                }
                name = QStringView(joined.data(), joined.size());
            }
        }
        if (isOwnGoalWords(name))
            ownGoal = true;
        if (name.isEmpty() && !ownGoal)
            continue; // no one named: nothing to credit
        take(ownGoal ? QStringView() : name,
             bracketCount >= 0 ? bracketCount
             : minutes > 0     ? minutes
                               : 1,
             ownGoal);
    }
}

} // namespace

QList<ScorerLine> parseScorers(const QString& text)
{
    QList<ScorerLine> lines;
    readScorerLines(text, [&](QStringView name, qint64 goals, bool ownGoal) {
        lines << ScorerLine{name.toString(), goals, ownGoal};
    });
    return lines;
}

Result Match::result() const
{
    return goalsFor > goalsAgainst ? Result::Won : goalsFor == goalsAgainst ? Result::Drawn : Result::Lost;
}

void Record::add(const Match& m)
{
    ++played;
    switch (m.result()) {
    case Result::Won:
        ++won;
        break;
    case Result::Drawn:
        ++drawn;
        break;
    case Result::Lost:
        ++lost;
        break;
    }
    goalsFor += m.goalsFor;
    goalsAgainst += m.goalsAgainst;
}

QString resultWord(Result result)
{
    switch (result) {
    case Result::Won:
        return QStringLiteral("won");
    case Result::Drawn:
        return QStringLiteral("drawn");
    case Result::Lost:
        break;
    }
    return QStringLiteral("lost");
}

QString Uncounted::why() const
{
    switch (reason) {
    case Reason::NoDate:
        return QStringLiteral("without a date");
    case Reason::BadDate:
        return QStringLiteral("with the date '%1'").arg(dateText);
    case Reason::NoScore:
        return QStringLiteral("without a score");
    case Reason::TooManyScorers:
        if (scorerGoals > MostGoalsCounted)
            return QStringLiteral("with more than %1 goals to its scorers for a score of %2")
                .arg(MostGoalsCounted)
                .arg(scoreText);
        return QStringLiteral("with %1 goals to its scorers for a score of %2")
            .arg(scorerGoals)
            .arg(scoreText);
    case Reason::BadScore:
        break;
    }
    return QStringLiteral("with the score '%1'").arg(scoreText);
}

namespace {

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// A text as a read of the field gives it: invalid bytes become U+FFFD, and a U+FEFF at
// the start is data, not a byte-order mark to skip.
QString decodeUtf8(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

Venue venueOf(const QString& venueText)
{
    const QString v = venueText.toUpper();
    return v == QLatin1String("H") || v == QLatin1String("HOME")   ? Venue::Home
           : v == QLatin1String("A") || v == QLatin1String("AWAY") ? Venue::Away
                                                                   : Venue::Other;
}

// The scorers' names of a diary, each kept once: by the name as written (its spelling),
// and by the name folded, under which the spellings that differ only in case count as
// one scorer. A spelling seen before is found without folding or copying it.
class ScorerNames
{
public:
    // The number of the spelling, given it the first time the name is written so.
    quint32 spelling(QStringView name)
    {
        const std::u16string_view written(name.utf16(), size_t(name.size()));
        const size_t hash = Hash()(written);
        if (m_slots.empty())
            growSlots();
        size_t slot = findSpelling(written, hash);
        if (m_slots[slot].number != NoSpelling)
            return m_slots[slot].number;
        QVarLengthArray<char16_t, 64> key;
        appendFolded(name, key);
        const std::u16string_view folded(key.data(), size_t(key.size()));
        auto byFolded = m_byFolded.find(folded);
        if (byFolded == m_byFolded.end())
            byFolded = m_byFolded.emplace(std::u16string(folded), quint32(m_folded.size())).first;
        if (byFolded->second == m_folded.size())
            m_folded.push_back(&byFolded->first);
        const quint32 number = quint32(m_spellings.size());
        const bool bmpOnly = std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); });
        m_spellings.push_back({name.toString(), byFolded->second, bmpOnly});
        if (2 * (m_spellings.size() + 1) > m_slots.size()) {
            growSlots();
            slot = findSpelling(written, hash);
        }
        const QString& text = m_spellings.back().text;
        m_slots[slot] = {hash, text.constData(), number, quint32(text.size())};
        return number;
    }
    quint32 scorer(quint32 spelling) const { return m_spellings[spelling].scorer; }
    const QString& text(quint32 spelling) const { return m_spellings[spelling].text; }
    // Whether spelling a comes before b in the order of QString::compare(a, b,
    // Qt::CaseInsensitive).
    bool before(quint32 a, quint32 b) const
    {
        const Spelling& x = m_spellings[a];
        const Spelling& y = m_spellings[b];
        if (x.bmpOnly && y.bmpOnly)
            return *m_folded[x.scorer] < *m_folded[y.scorer];
        return x.text.compare(y.text, Qt::CaseInsensitive) < 0;
    }
    // Each spelling's place among all of them in the order of
    // QString::compare(a, b, Qt::CaseInsensitive), spellings that compare equal sharing
    // one. That comparison folds unit by unit, so for names without surrogates it is the
    // order of their folded names, each folded once.
    std::vector<quint32> ranks() const
    {
        const auto before = [this](quint32 a, quint32 b) { return this->before(a, b); };
        std::vector<quint32> order(m_spellings.size());
        for (quint32 i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), before);
        std::vector<quint32> rank(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            rank[order[i]] = i > 0 && !before(order[i - 1], order[i]) ? rank[order[i - 1]] : quint32(i);
        return rank;
    }

private:
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const noexcept
        {
            // Names are short: a multiply and a rotate a unit, mixed at the end.
            quint64 h = text.size();
            for (const char16_t c : text)
                h = std::rotl((h ^ c) * 0x9e3779b97f4a7c15ull, 23);
            return size_t(h ^ (h >> 29));
        }
    };
    using Index = std::unordered_map<std::u16string, quint32, Hash, std::equal_to<>>;
    struct Spelling
    {
        QString text;
        quint32 scorer = 0; // the number of its name folded
        bool bmpOnly = true;
    };
    // The spellings by their hash, open addressed and kept at most half full: a row's
    // names are looked up without a walk along a chain that hashes each name it passes.
    static constexpr quint32 NoSpelling = ~quint32(0);
    struct Slot
    {
        size_t hash = 0;
        const QChar* text = nullptr; // the spelling's, here to be compared without a look elsewhere
        quint32 number = NoSpelling;
        quint32 length = 0;
    };
    // The slot holding the spelling, or the empty one where it belongs.
    size_t findSpelling(std::u16string_view written, size_t hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.number == NoSpelling)
                return i;
            if (s.hash == hash && s.length == written.size() &&
                std::u16string_view(reinterpret_cast<const char16_t*>(s.text), s.length) == written)
                return i;
        }
    }
    void growSlots()
    {
        std::vector<Slot> old(std::max<size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.number == NoSpelling)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].number != NoSpelling)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;
    Index m_byFolded;
    std::vector<Spelling> m_spellings;
    std::vector<const std::u16string*> m_folded; // by number
};

// A SCORER text read: each line's spelling of its scorer and goals.
struct ReadScorers
{
    struct Credit
    {
        quint32 spelling = 0; // none for an own goal
        bool ownGoal = false;
        qint64 goals = 0;
    };
    QString text;
    QVarLengthArray<Credit, 3> credits;
    qint64 credited = 0;
    ReadScorers() = default;
    ReadScorers(ReadScorers&&) = default;
    ReadScorers(const ReadScorers&) = default;
    ReadScorers& operator=(const ReadScorers&) = default;
    // Copied, not moved: Qt 6.4's QVarLengthArray leaks its own buffer when a grown one
    // is moved into it.
    ReadScorers& operator=(ReadScorers&& other) { return *this = std::as_const(other); }
    // The bytes as a read of the field decodes them; ASCII goes into the room the last
    // text had, without an allocation.
    void readUtf8(QByteArrayView bytes, ScorerNames& names)
    {
        if (!bytes.isEmpty() && isAscii(bytes)) {
            text.resize(bytes.size());
            QChar* out = text.data();
            for (qsizetype i = 0; i < bytes.size(); ++i)
                out[i] = QChar(uchar(bytes[i]));
            readText(names);
        } else {
            read(decodeUtf8(bytes), names);
        }
    }
    void read(QString scorer, ScorerNames& names)
    {
        text = std::move(scorer);
        readText(names);
    }

private:
    void readText(ScorerNames& names)
    {
        credits.clear();
        credited = 0;
        readScorerLines(text, [&](QStringView name, qint64 goals, bool ownGoal) {
            credits.append({ownGoal ? 0 : names.spelling(name), ownGoal, goals});
            credited += goals;
        });
    }
};

// The row's fields as given, each read when it is needed.
struct RowFields
{
    const Row& row;
    ScorerNames& names;
    ReadScorers scorers;
    QString text(int field) const { return valueAt(row, field); }
    bool blank(int field) const { return text(field).trimmed().isEmpty(); }
    std::optional<QDate> date() const { return diaryDate(text(FieldDate)); }
    std::optional<int> goals(int field) const { return diaryGoals(text(field)); }
    QString opponent() const { return squeezed(text(FieldTeam)); }
    std::pair<QString, Venue> venue() const
    {
        const QString venueText = text(FieldVenue).trimmed();
        return {venueText, venueOf(venueText)};
    }
    const ReadScorers& scorer()
    {
        scorers.read(text(FieldScorer), names);
        return scorers;
    }
};

} // namespace

// Texts decoded from the file, by their bytes: a diary names the same opponents, venues
// and scorers over and over. Each table keeps short texts only and starts afresh when it
// grows large, so that it stays small whatever the diary holds. The scorers' table keeps
// a text only the second time it is seen: in a diary that writes the minutes, most
// SCORER texts are written once.
struct SummaryBuilder::Decoded
{
    static constexpr qsizetype LongestKept = 256, MostKept = 4096;
    template <typename Value> struct Table
    {
        QHash<QByteArray, Value> values;
        // make(value, bytes) works the value out in place.
        template <typename Make> const Value& get(QByteArrayView bytes, Make make)
        {
            // A text seen for the first time is not looked for. The bytes are looked up
            // in place, and copied only when kept.
            if (bytes.size() > LongestKept || firstSight(bytes)) {
                make(scratch, bytes);
                return scratch;
            }
            if (const auto found = values.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
                found != values.constEnd())
                return *found;
            if (values.size() >= MostKept)
                values.clear();
            Value& value = *values.insert(bytes.toByteArray(), Value());
            make(value, bytes);
            return value;
        }
        // True the first time bytes are seen, as far as a table of the last texts'
        // hashes remembers (always false when it has none).
        bool firstSight(QByteArrayView bytes)
        {
            if (seen.empty())
                return false;
            const size_t h = qHash(bytes);
            size_t& slot = seen[h % seen.size()];
            const bool first = slot != h;
            slot = h;
            return first;
        }
        Value scratch;
        std::vector<size_t> seen;
    };
    Table<QString> opponents;
    Table<std::pair<QString, Venue>> venues;
    Table<ReadScorers> scorers{{}, {}, std::vector<size_t>(MostKept)};
    ScorerNames names; // never cleared: the seasons' tallies hold their numbers
};

// The row as the file holds it. ASCII dates and scores are read from the bytes; anything
// else is decoded first and read as add reads it.
struct RawRowFields
{
    const SummaryBuilder::RawRow& row;
    SummaryBuilder::Decoded& decoded;
    ReadScorers nullScorers;

    QString text(int field) const { return row[field] ? decodeUtf8(*row[field]) : QString(); }
    bool blank(int field) const
    {
        if (!row[field])
            return true;
        if (isAscii(*row[field]))
            return QLatin1String(*row[field]).trimmed().isEmpty();
        return text(field).trimmed().isEmpty();
    }
    std::optional<QDate> date() const
    {
        if (!row[FieldDate])
            return std::nullopt;
        if (isAscii(*row[FieldDate]))
            return formats::readDiaryDate(QLatin1String(*row[FieldDate]).trimmed());
        return diaryDate(text(FieldDate));
    }
    std::optional<int> goals(int field) const
    {
        if (!row[field])
            return std::nullopt;
        if (isAscii(*row[field]))
            return formats::readDiaryGoals(QLatin1String(*row[field]).trimmed());
        return diaryGoals(text(field));
    }
    QString opponent() const
    {
        if (!row[FieldTeam])
            return squeezed(QString());
        return decoded.opponents.get(
            *row[FieldTeam], [](QString& value, QByteArrayView b) { value = squeezed(decodeUtf8(b)); });
    }
    std::pair<QString, Venue> venue() const
    {
        const auto make = [](const QString& venueText) { return std::pair(venueText, venueOf(venueText)); };
        if (!row[FieldVenue])
            return make(QString().trimmed());
        return decoded.venues.get(*row[FieldVenue], [&](std::pair<QString, Venue>& value, QByteArrayView b) {
            value = make(decodeUtf8(b).trimmed());
        });
    }
    const ReadScorers& scorer()
    {
        if (!row[FieldScorer]) {
            nullScorers.read(QString(), decoded.names);
            return nullScorers;
        }
        return decoded.scorers.get(*row[FieldScorer], [this](ReadScorers& value, QByteArrayView b) {
            value.readUtf8(b, decoded.names);
        });
    }
};

SummaryBuilder::SummaryBuilder(std::optional<int> season, SeasonStart start, bool keepMatches)
    : SummaryBuilder(season, start, keepMatches ? Keep::Matches : Keep::Results)
{
}

SummaryBuilder::SummaryBuilder(std::optional<int> season, SeasonStart start, Keep keep)
    : m_season(season), m_keep(keep), m_keepMatches(keep == Keep::Matches), m_start(start),
      m_decoded(std::make_unique<Decoded>())
{
    m_summary.seasonStart = start;
}

SummaryBuilder::~SummaryBuilder() = default;

void SummaryBuilder::add(const Row& row)
{
    RowFields fields{row, m_decoded->names, {}};
    addFields(fields);
}

void SummaryBuilder::addRaw(const RawRow& row)
{
    RawRowFields fields{row, *m_decoded, {}};
    addFields(fields);
}

template <typename Fields> void SummaryBuilder::addFields(Fields& fields)
{
    const qsizetype r = m_row++;
    const std::optional<QDate> date = fields.date();
    std::optional<int> startYear;
    if (date) {
        // A diary's rows run through a season together: its days are known after the first.
        const qint64 day = date->toJulianDay();
        if (day < m_seasonDays.first || day >= m_seasonDays.second) {
            m_seasonYear = seasonOf(*date, m_start);
            const QDate from(m_seasonYear, m_start.month, m_start.day),
                to(m_seasonYear + 1, m_start.month, m_start.day);
            m_seasonDays = from.isValid() && to.isValid() ? std::pair(from.toJulianDay(), to.toJulianDay())
                                                          : std::pair(qint64(0), qint64(0));
        }
        startYear = m_seasonYear;
    }
    if (m_season && startYear && *startYear != *m_season)
        return;

    // The texts of a row that is not counted are made only for it.
    const auto uncounted = [&](Uncounted::Reason reason) {
        Uncounted out;
        out.row = r;
        out.reason = reason;
        out.dateText = fields.text(FieldDate);
        out.opponent = fields.opponent();
        out.startYear = startYear;
        return out;
    };
    const std::optional<int> goalsFor = fields.goals(FieldFor);
    const std::optional<int> goalsAgainst = fields.goals(FieldAgainst);
    if (fields.blank(FieldDate)) {
        m_summary.uncounted << uncounted(Uncounted::Reason::NoDate);
        return;
    }
    if (!date) {
        m_summary.uncounted << uncounted(Uncounted::Reason::BadDate);
        return;
    }
    if (fields.blank(FieldFor) && fields.blank(FieldAgainst)) {
        m_summary.uncounted << uncounted(Uncounted::Reason::NoScore);
        return;
    }
    if (!goalsFor || !goalsAgainst) {
        Uncounted out = uncounted(Uncounted::Reason::BadScore);
        out.scoreText = fields.text(FieldFor) + QLatin1Char('-') + fields.text(FieldAgainst);
        m_summary.uncounted << std::move(out);
        return;
    }
    // Every goal a scorer is credited with is one of the goals for: a diary that credits
    // more has a slip in the score or the scorers, and the match is not counted on a guess.
    const ReadScorers& scorers = fields.scorer();
    if (scorers.credited > *goalsFor) {
        Uncounted out = uncounted(Uncounted::Reason::TooManyScorers);
        out.scoreText =
            fields.text(FieldFor).trimmed() + QLatin1Char('-') + fields.text(FieldAgainst).trimmed();
        out.scorerGoals = scorers.credited;
        m_summary.uncounted << std::move(out);
        return;
    }
    Match m;
    m.row = r;
    m.date = *date;
    m.opponent = fields.opponent();
    if (m.opponent.isEmpty())
        m.opponent = QStringLiteral("(opponent not given)");
    std::tie(m.venueText, m.venue) = fields.venue();
    m.goalsFor = *goalsFor;
    m.goalsAgainst = *goalsAgainst;
    if (m_keepMatches)
        m.scorer = scorers.text; // else only for a match kept as a result

    if (m_keep == Keep::Printed) {
        if (m_finishedThrough && *startYear <= *m_finishedThrough) {
            m_outOfOrder = true;
            return;
        }
        while (!m_seasons.empty() && m_seasons.begin()->first < *startYear)
            finishSeason(m_seasons.begin(), nullptr);
    }
    Season& season = m_seasons[*startYear];
    SeasonSummary& s = season.summary;
    if (m_keepMatches) {
        // The seasons of one diary are alike in length: a season that has outgrown a few
        // matches is given the room of the longest so far, and past that half as much
        // again, so that a long season is copied a few times, not dozens.
        if (s.matches.size() == s.matches.capacity()) {
            const qsizetype n = s.matches.size();
            s.matches.reserve(n == 0 ? 16 : n < m_longestSeason ? m_longestSeason : n + n / 2 + 16);
        }
        m_longestSeason = std::max(m_longestSeason, s.matches.size() + 1);
    }
    s.startYear = *startYear;
    s.start = m_start;
    for (const ReadScorers::Credit& credit : scorers.credits) {
        if (credit.goals == 0)
            continue; // "Smith (0)" scored nothing
        if (credit.ownGoal) {
            s.ownGoals += credit.goals;
            continue;
        }
        Tally& tally = season.scorers[m_decoded->names.scorer(credit.spelling)];
        if (!tally.first.isValid() || m.date < tally.first) {
            tally.spelling = credit.spelling;
            tally.first = m.date;
        }
        tally.goals += credit.goals;
    }
    if (m_keepMatches) {
        s.matches << std::move(m);
        return;
    }
    // As finish does over the matches in date order: of two results alike, the first
    // played (the first in the table on one day) is kept.
    s.total.add(m);
    (m.venue == Venue::Home ? s.home : m.venue == Venue::Away ? s.away : s.other).add(m);
    const Result result = m.result();
    const auto takes = [&m](const std::optional<Match>& kept, bool (*more)(const Match&, const Match&)) {
        return !kept || more(m, *kept) || (!more(*kept, m) && m.date < kept->date);
    };
    if (result == Result::Won && takes(s.biggestWin, biggerWin))
        (s.biggestWin = m)->scorer = scorers.text;
    else if (result == Result::Lost && takes(s.heaviestDefeat, heavierDefeat))
        (s.heaviestDefeat = m)->scorer = scorers.text;
    season.played.push_back({m.date, result});
}

// rank, when given, is each spelling's place in the order of names (ScorerNames::ranks);
// without it the season keeps only the scorers printed, ranked among themselves.
void SummaryBuilder::finishSeason(std::map<int, Season>::iterator at, const std::vector<quint32>* rank)
{
    const ScorerNames& names = m_decoded->names;
    Season& season = at->second;
    SeasonSummary& s = season.summary;
    std::vector<Tally> ranked;
    ranked.reserve(size_t(season.scorers.size()));
    for (const Tally& tally : std::as_const(season.scorers))
        ranked.push_back(tally);
    season.scorers = {}; // its room goes to the scorers' list made from it
    if (!rank && ranked.size() > ShownScorers) {
        // The text shows the first ten and whoever has as many goals as the tenth.
        const auto more = [](const Tally& a, const Tally& b) { return a.goals > b.goals; };
        std::nth_element(ranked.begin(), ranked.begin() + (ShownScorers - 1), ranked.end(), more);
        const qint64 tenth = ranked[ShownScorers - 1].goals;
        const auto end = std::partition(ranked.begin(), ranked.end(),
                                        [tenth](const Tally& t) { return t.goals >= tenth; });
        s.moreScorers = ranked.end() - end;
        ranked.erase(end, ranked.end());
    }
    // Most goals first, then by name regardless of case.
    std::sort(ranked.begin(), ranked.end(), [&](const Tally& a, const Tally& b) {
        if (a.goals != b.goals)
            return a.goals > b.goals;
        if (rank) {
            if ((*rank)[a.spelling] != (*rank)[b.spelling])
                return (*rank)[a.spelling] < (*rank)[b.spelling];
        } else if (names.before(a.spelling, b.spelling) || names.before(b.spelling, a.spelling)) {
            return names.before(a.spelling, b.spelling);
        }
        return a.spelling < b.spelling;
    });
    s.scorers.reserve(qsizetype(ranked.size()));
    for (const Tally& tally : ranked)
        s.scorers << Scorer{names.text(tally.spelling), tally.goals};
    if (m_keepMatches) {
        season::finish(s);
    } else {
        std::vector<Played>& played = season.played;
        const auto byDate = [](const Played& a, const Played& b) { return a.date < b.date; };
        if (!std::is_sorted(played.cbegin(), played.cend(), byDate))
            std::stable_sort(played.begin(), played.end(), byDate);
        UnbeatenRun run;
        for (const Played& p : played)
            extendRun(run, s.unbeaten, p.date, p.result);
    }
    m_summary.seasons << std::move(s);
    m_finishedThrough = at->first;
    m_seasons.erase(at);
}

Summary SummaryBuilder::finish()
{
    const std::vector<quint32> rank =
        m_keep == Keep::Printed ? std::vector<quint32>() : m_decoded->names.ranks();
    // The texts kept for the rows are needed no more.
    m_decoded->opponents.values = {};
    m_decoded->venues.values = {};
    m_decoded->scorers.values = {};
    m_summary.seasons.reserve(m_summary.seasons.size() + qsizetype(m_seasons.size()));
    while (!m_seasons.empty())
        finishSeason(m_seasons.begin(), m_keep == Keep::Printed ? nullptr : &rank);
    m_longestSeason = 0;
    return std::move(m_summary);
}

Summary summarise(const QList<Row>& fixtures, std::optional<int> season, SeasonStart start)
{
    SummaryBuilder builder(season, start);
    for (const Row& row : fixtures)
        builder.add(row);
    return builder.finish();
}

Summary summariseFile(const QString& path, std::optional<int> season, bool keepMatches)
{
    return summariseFile(path, season,
                         keepMatches ? SummaryBuilder::Keep::Matches : SummaryBuilder::Keep::Results);
}

namespace {

// The summary of the file's rows, or nullopt when the builder found them out of order.
std::optional<Summary> readSummary(const QString& path, std::optional<int> season, SummaryBuilder::Keep keep)
{
    const data::Database db = data::Database::open(path, data::Database::Mode::ReadOnly);
    const std::optional<QString> table = db.findTable(data::fixturesLayout().name);
    if (!table)
        throw AppError(err::CommandFailed, QStringLiteral("%1 has no FIXTURES table. Its tables are: %2.")
                                               .arg(QDir::toNativeSeparators(path),
                                                    teamfile::teamTableNames(db).join(QStringLiteral(", "))));
    QStringList missing;
    const QStringList columns =
        data::spelledAsIn(db.fields(*table), data::fixturesLayout().fields.first(FieldScorer + 1), &missing);
    if (!missing.isEmpty())
        throw AppError(err::CommandFailed, QStringLiteral("The %1 table of %2 has no %3 field.")
                                               .arg(*table, QDir::toNativeSeparators(path), missing.first()));
    data::Statement select = db.prepare(data::selectSql(*table, columns));
    // Row by row: a diary of any length is never held whole. The values are read as the
    // file's bytes, valid until the next step.
    SummaryBuilder builder(season, teamfile::readSeasonStart(db).value_or(SeasonStart{}), keep);
    SummaryBuilder::RawRow row;
    while (select.step() && !builder.outOfOrder()) {
        for (int c = 0; c <= FieldScorer; ++c) {
            row[c] = select.bytes(c);
            // Text that could not be had (no memory for it) reads as empty, not Null.
            if (!row[c] && select.type(c) != data::Statement::Type::Null)
                row[c] = QByteArrayView();
        }
        builder.addRaw(row);
    }
    if (builder.outOfOrder())
        return std::nullopt;
    return builder.finish();
}

} // namespace

Summary summariseFile(const QString& path, std::optional<int> season, SummaryBuilder::Keep keep)
{
    if (std::optional<Summary> summary = readSummary(path, season, keep))
        return std::move(*summary);
    // A row came after a later season's: every season is kept to the end, over a second
    // reading, the first one's room given back.
    return *readSummary(path, season, SummaryBuilder::Keep::Results);
}

QString uncountedFoot(const QList<Uncounted>& uncounted)
{
    if (uncounted.isEmpty())
        return {};
    int noScore = 0, noDate = 0, tooManyScorers = 0;
    QStringList badDates, badScores;
    for (const Uncounted& u : uncounted) {
        switch (u.reason) {
        case Uncounted::Reason::NoScore:
            ++noScore;
            break;
        case Uncounted::Reason::NoDate:
            ++noDate;
            break;
        case Uncounted::Reason::BadDate:
            badDates << u.dateText;
            break;
        case Uncounted::Reason::BadScore:
            badScores << u.scoreText;
            break;
        case Uncounted::Reason::TooManyScorers:
            ++tooManyScorers;
            break;
        }
    }
    QStringList parts;
    if (noScore)
        parts << QStringLiteral("%1 without a score").arg(noScore);
    if (noDate)
        parts << QStringLiteral("%1 without a date").arg(noDate);
    if (badDates.size() == 1)
        parts << QStringLiteral("1 with the date '%1'").arg(badDates.first());
    else if (!badDates.isEmpty())
        parts << QStringLiteral("%1 with dates that are not dates (%2)")
                     .arg(badDates.size())
                     .arg(quotedList(badDates));
    if (badScores.size() == 1)
        parts << QStringLiteral("1 with the score '%1'").arg(badScores.first());
    else if (!badScores.isEmpty())
        parts << QStringLiteral("%1 with scores that are not numbers (%2)")
                     .arg(badScores.size())
                     .arg(quotedList(badScores));
    if (tooManyScorers)
        parts << QStringLiteral("%1 with more goals to the scorers than the score has").arg(tooManyScorers);
    return QStringLiteral("%1 %2 not counted: %3.")
        .arg(uncounted.size())
        .arg(uncounted.size() == 1 ? QStringLiteral("fixture") : QStringLiteral("fixtures"))
        .arg(parts.join(QStringLiteral(", ")));
}

QStringList uncountedLines(const QList<Uncounted>& uncounted)
{
    // By date where there is one, the rest after them in table order.
    QList<Uncounted> sorted = uncounted;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Uncounted& a, const Uncounted& b) {
        const std::optional<QDate> da = diaryDate(a.dateText), db = diaryDate(b.dateText);
        if (da && db)
            return *da < *db;
        return da.has_value() && !db.has_value();
    });
    QStringList lines;
    for (const Uncounted& u : sorted)
        lines << QStringLiteral("%1  %2  %3")
                     .arg(u.dateText.isEmpty() ? QStringLiteral("(no date)") : u.dateText, -10)
                     .arg(u.opponent.isEmpty() ? QStringLiteral("(no opponent)") : u.opponent, -20)
                     .arg(u.why());
    return lines;
}

QString summaryText(const Summary& summary, bool explain)
{
    // Each line ends as it is put: a diary of many seasons is not held twice, in lines
    // and then joined.
    struct Lines
    {
        QString text;
        bool isEmpty() const { return text.isEmpty(); }
        Lines& operator<<(const QString& line)
        {
            text += line;
            text += QLatin1Char('\n');
            return *this;
        }
    } out;
    for (const SeasonSummary& s : summary.seasons) {
        if (!out.isEmpty())
            out << QString();
        out << QStringLiteral("Season %1").arg(s.name());
        TableColumns columns;
        for (const Record* r : {&s.home, &s.away, &s.other, &s.total})
            columns.fit(*r);
        out << columns.header();
        out << columns.line(QStringLiteral("Home"), s.home);
        out << columns.line(QStringLiteral("Away"), s.away);
        if (s.other.played > 0)
            out << columns.line(QStringLiteral("Other"), s.other);
        out << columns.line(QStringLiteral("Total"), s.total);
        out << QStringLiteral("  Biggest win:          %1").arg(resultPhrase(s.biggestWin));
        out << QStringLiteral("  Heaviest defeat:      %1").arg(resultPhrase(s.heaviestDefeat));
        if (s.unbeaten.length == 0)
            out << QStringLiteral("  Longest unbeaten run: none");
        else
            out << QStringLiteral("  Longest unbeaten run: %1 %2 (%3 won, %4 drawn), %5 to %6")
                       .arg(s.unbeaten.length)
                       .arg(s.unbeaten.length == 1 ? QStringLiteral("match") : QStringLiteral("matches"))
                       .arg(s.unbeaten.won)
                       .arg(s.unbeaten.drawn)
                       .arg(dateText(s.unbeaten.from), dateText(s.unbeaten.to));
        out << QStringLiteral("  Top scorers:          %1").arg(topScorers(s));
        if (s.ownGoals > 0)
            out << QStringLiteral("  Own goals for us:     %1").arg(s.ownGoals);
    }
    if (summary.seasons.isEmpty())
        out << QStringLiteral("No fixture with a date and a score to count.");
    const QString foot = uncountedFoot(summary.uncounted);
    if (!foot.isEmpty()) {
        out << QString() << foot;
        if (explain) {
            for (const QString& line : uncountedLines(summary.uncounted))
                out << QStringLiteral("  ") + line;
        } else {
            out << QStringLiteral("Run with --explain to list them.");
        }
    }
    return out.isEmpty() ? QStringLiteral("\n") : out.text;
}

QByteArray summaryCsv(const Summary& summary)
{
    QByteArray csv = formats::csvRecord(QStringList{"SEASON", "VENUE", "PLAYED", "WON", "DRAWN", "LOST",
                                                    "FOR", "AGAINST", "DIFFERENCE", "POINTS"});
    for (const SeasonSummary& s : summary.seasons) {
        const auto line = [&](const char* venue, const Record& r) {
            csv += formats::csvRecord(
                QStringList{s.name(), QLatin1String(venue), QString::number(r.played), QString::number(r.won),
                            QString::number(r.drawn), QString::number(r.lost), QString::number(r.goalsFor),
                            QString::number(r.goalsAgainst), QString::number(r.difference()),
                            QString::number(r.points())});
        };
        line("Home", s.home);
        line("Away", s.away);
        if (s.other.played > 0)
            line("Other", s.other);
        line("Total", s.total);
    }
    return csv;
}

} // namespace tnv::season
