/*
 * Draws one season as an SVG picture and returns its bytes. seasonSvg first measures the highest
 * scores and derives every position from them: the height of a goal, the baseline, the picture's
 * width and the scale of the points. Then it writes the elements through Writer in painting order,
 * since later elements cover earlier ones: background, heading and legend, grid, bars, baseline
 * and the line of running points. Small helpers choose colours, shorten names, format numbers and
 * replace characters that XML forbids. Nothing is kept between calls.
 */
#include "season/SummarySvg.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace tnv::season {

namespace {

// Measures are in SVG units, which equal pixels here because the width and height of the picture
// match its viewBox.
constexpr int LeftMargin = 100;
constexpr int RightMargin = 64;
constexpr int Step = 36;     // from one bar to the next
constexpr int BarWidth = 26; // the rest is the gap between them
constexpr int ChartTop = 124;
constexpr int LabelRoom = 180; // under the chart: H/A and the opponent's name, slanted
// Counted with the ellipsis that shortened puts at the end of a cut name.
constexpr int OpponentLength = 20;
constexpr int ScaleEnd = 10; // the most goals a bar is drawn to
const QString Font = QStringLiteral("'Liberation Sans', Arial, Helvetica, sans-serif");

// A loss leaves the switch and takes the return at the end, so a value outside the enum would get
// the loser's colour too and the function has a result on every path.
const char* colourOf(Result r)
{
    switch (r) {
    case Result::Won:
        return WonColour;
    case Result::Drawn:
        return DrawnColour;
    case Result::Lost:
        break;
    }
    return LostColour;
}

// Only characters that XML 1.0 allows; a stray control character in a name would make
// the whole picture unreadable.
QString xmlSafe(const QString& text)
{
    // Each replaced character gives exactly one U+FFFD, so the text keeps its length and the
    // reserve fits.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character beyond the basic plane is two UTF-16 units; both are copied together. A half
        // without its partner falls through to the next test and is replaced.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate() || c.unicode() == 0xfffe || c.unicode() == 0xffff ||
                   (c.unicode() < 0x20 && c != QLatin1Char('\t'))) {
            // Line feeds and carriage returns are below 0x20 and are replaced as well; the tab is
            // the one control character let through.
            out += QChar(0xfffd);
        } else {
            out += c;
        }
    }
    return out;
}

// A name of 20 characters stays whole; one of 21 becomes its first 19 and an ellipsis, again 20.
// White space is tidied before counting, and the trim after the cut keeps a space from standing
// before the ellipsis.
QString shortened(const QString& name)
{
    const QString tidy = name.simplified();
    return tidy.size() <= OpponentLength ? tidy : tidy.left(OpponentLength - 1).trimmed() + QChar(0x2026);
}

// Whole values are written without a decimal and others with one, which keeps the file short: 244
// gives "244", 18.4615 gives "18.5". The value must fit an int, as the test casts it.
QString num(double value)
{
    return QString::number(value, 'f', value == int(value) ? 0 : 1);
}

// A thin layer over QXmlStreamWriter that takes an element's attributes as one list. Each start
// needs its end in the right order; empty and text do both themselves.
class Writer
{
public:
    // The writer appends straight to the array, which therefore has to outlive it.
    explicit Writer(QByteArray* out) : xml(out) { xml.setAutoFormatting(true); }

    // Attributes come out in the order given, with markup characters escaped by Qt. The values do
    // not pass through xmlSafe, so text from the diary belongs in text or title instead.
    void start(const char* name, std::initializer_list<std::pair<const char*, QString>> attributes)
    {
        xml.writeStartElement(QLatin1String(name));
        for (const auto& [key, value] : attributes)
            xml.writeAttribute(QLatin1String(key), value);
    }
    void end() { xml.writeEndElement(); }
    void empty(const char* name, std::initializer_list<std::pair<const char*, QString>> attributes)
    {
        start(name, attributes);
        end();
    }
    void text(std::initializer_list<std::pair<const char*, QString>> attributes, const QString& content)
    {
        start("text", attributes);
        xml.writeCharacters(xmlSafe(content));
        end();
    }
    // Viewers commonly show an element's title as a tooltip; it has to be written before the
    // element's other children to be found everywhere.
    void title(const QString& content) { xml.writeTextElement(QStringLiteral("title"), xmlSafe(content)); }

    QXmlStreamWriter xml;
};

// A venue that is neither home nor away is shown by the first letter of its own text, so "neutral"
// gives N, and by a question mark when there is no text.
QString venueLetter(const Match& m)
{
    switch (m.venue) {
    case Venue::Home:
        return QStringLiteral("H");
    case Venue::Away:
        return QStringLiteral("A");
    case Venue::Other:
        break;
    }
    return m.venueText.isEmpty() ? QStringLiteral("?") : m.venueText.left(1).toUpper();
}

} // namespace

// Everything is measured before the first element is written, because the svg element itself
// already needs the final width and height.
QByteArray seasonSvg(const SeasonSummary& season)
{
    const QList<Match>& matches = season.matches;
    int mostFor = 0, mostAgainst = 0;
    for (const Match& m : matches) {
        mostFor = std::max(mostFor, m.goalsFor);
        mostAgainst = std::max(mostAgainst, m.goalsAgainst);
    }
    // A goal is 24 pixels high while the biggest score allows it; a 10-0 squeezes the scale.
    // Beyond ten goals the scale stops: a bar for more is drawn to ten with a break across
    // it and its true number above, so that one absurd score leaves the others readable.
    const int upperGoals = std::clamp(mostFor, 5, ScaleEnd);
    // The lower bounds of 5 goals for and 3 against keep an empty or low-scoring season from
    // shrinking to a sliver.
    const int lowerGoals = std::clamp(mostAgainst, 3, ScaleEnd);
    // With 5 and 3 goals 240 / 8 is 30, so the cap of 24 holds; with 10 and 3 it is 240 / 13,
    // about 18.5; with 10 and 10 it is 12. The chart is thus at most 240 high.
    const double unit = std::min(24.0, 240.0 / (upperGoals + lowerGoals));
    // For 5 and 3 goals at 24 each the baseline lies at 124 + 120 = 244, the bottom at 244 + 72 =
    // 316, and the picture is 316 + 180 = 496 high.
    const double baseline = ChartTop + upperGoals * unit;
    const double chartBottom = baseline + lowerGoals * unit;
    // A season of fewer than twelve matches still gets twelve places, 100 + 12 * 36 + 64 = 596
    // wide, which leaves room for the legend, whose last text begins at 371.
    const int bars = int(std::max<qsizetype>(matches.size(), 12));
    const int width = LeftMargin + bars * Step + RightMargin;
    const int height = int(chartBottom) + LabelRoom;
    const int totalPoints = season.total.points();
    // Rounded up to a full ten, and at least ten: 0 gives 10, 23 gives 30, 30 stays 30. The total
    // must cover the same matches as the list, or the running line could climb out of the chart.
    const int pointsTop = std::max(10, (totalPoints + 9) / 10 * 10);
    // Points share the upper half with the goals for: 0 lies on the baseline and pointsTop at
    // ChartTop. The product is a double before it is divided, so nothing is lost to integer
    // division.
    const auto pointsY = [&](int points) { return baseline - (baseline - ChartTop) * points / pointsTop; };
    // The left edge of a bar, with half of the 10 units of gap before it: the first bar starts at
    // 105, the second at 141.
    const auto barX = [&](qsizetype i) { return double(LeftMargin + i * Step + (Step - BarWidth) / 2); };

    QByteArray out;
    Writer w(&out);
    w.xml.writeStartDocument();
    w.start("svg", {{"xmlns", QStringLiteral("http://www.w3.org/2000/svg")},
                    {"width", QString::number(width)},
                    {"height", QString::number(height)},
                    {"viewBox", QStringLiteral("0 0 %1 %2").arg(width).arg(height)},
                    {"font-family", Font}});
    w.title(QStringLiteral("Season %1").arg(season.name()));
    // Painted first so that it lies under everything; without it the picture would be transparent.
    w.empty("rect", {{"class", QStringLiteral("background")},
                     {"width", QString::number(width)},
                     {"height", QString::number(height)},
                     {"fill", QStringLiteral("#ffffff")}});

    // Heading: the season and its record; the legend at the right.
    const Record& t = season.total;
    w.text({{"class", QStringLiteral("heading")},
            {"x", QString::number(LeftMargin)},
            {"y", QStringLiteral("34")},
            {"font-size", QStringLiteral("22")},
            {"font-weight", QStringLiteral("bold")},
            {"fill", QStringLiteral("#202020")}},
           QStringLiteral("Season %1").arg(season.name()));
    w.text({{"class", QStringLiteral("record")},
            {"x", QString::number(LeftMargin)},
            {"y", QStringLiteral("58")},
            {"font-size", QStringLiteral("13")},
            {"fill", QStringLiteral("#505050")}},
           QStringLiteral("Played %1 \u00b7 won %2, drawn %3, lost %4 \u00b7 goals %5-%6 \u00b7 %7 points")
               .arg(t.played)
               .arg(t.won)
               .arg(t.drawn)
               .arg(t.lost)
               .arg(t.goalsFor)
               .arg(t.goalsAgainst)
               .arg(t.points()));
    {
        // x walks along the legend: squares at 100, 162 and 224, then the sample of the points
        // line at 286 and the note on the goals at 371.
        double x = LeftMargin;
        w.start("g", {{"class", QStringLiteral("legend")}, {"font-size", QStringLiteral("12")}});
        for (const Result r : {Result::Won, Result::Drawn, Result::Lost}) {
            w.empty("rect", {{"x", num(x)},
                             {"y", QStringLiteral("74")},
                             {"width", QStringLiteral("12")},
                             {"height", QStringLiteral("12")},
                             {"fill", QLatin1String(colourOf(r))}});
            w.text({{"x", num(x + 17)}, {"y", QStringLiteral("84")}, {"fill", QStringLiteral("#303030")}},
                   resultWord(r));
            x += 62;
        }
        w.empty("line", {{"x1", num(x)},
                         {"y1", QStringLiteral("80")},
                         {"x2", num(x + 20)},
                         {"y2", QStringLiteral("80")},
                         {"stroke", QLatin1String(PointsColour)},
                         {"stroke-width", QStringLiteral("2.5")}});
        w.text({{"x", num(x + 25)}, {"y", QStringLiteral("84")}, {"fill", QStringLiteral("#303030")}},
               QStringLiteral("points"));
        w.text({{"x", num(x + 85)}, {"y", QStringLiteral("84")}, {"fill", QStringLiteral("#707070")}},
               QStringLiteral("goals for above the line, against below"));
        w.end();
    }

    // Grid: a faint line for each goal, numbered at the left; points at the right.
    const double right = LeftMargin + bars * Step;
    w.start("g", {{"class", QStringLiteral("grid")}, {"font-size", QStringLiteral("10")}});
    // Above 16 goals in all the lines come closer than 15 units, so just the even ones are drawn
    // and numbered: 10 and 6 show each goal, 10 and 7 every second.
    const int goalStep = upperGoals + lowerGoals > 16 ? 2 : 1;
    // Negative g stands for goals against and lies below the baseline. The remainder test holds
    // for them too, as -3 % 2 is -1 and not zero. Zero is left to the baseline drawn later.
    for (int g = -lowerGoals; g <= upperGoals; ++g) {
        if (g == 0 || g % goalStep != 0)
            continue;
        const double y = baseline - g * unit;
        w.empty("line", {{"x1", QString::number(LeftMargin)},
                         {"y1", num(y)},
                         {"x2", num(right)},
                         {"y2", num(y)},
                         {"stroke", QStringLiteral("#e4e4e4")},
                         {"stroke-width", QStringLiteral("1")}});
        w.text({{"x", QString::number(LeftMargin - 6)},
                {"y", num(y + 3.5)},
                {"text-anchor", QStringLiteral("end")},
                {"fill", QStringLiteral("#909090")}},
               QString::number(std::abs(g)));
    }
    // pointsTop is a multiple of ten, so a fifth of it is whole and six numbers appear: 0, 6, 12,
    // 18, 24 and 30 for a top of 30.
    for (int p = 0; p <= pointsTop; p += pointsTop / 5 ? pointsTop / 5 : 1)
        w.text({{"x", num(right + 6)}, {"y", num(pointsY(p) + 3.5)}, {"fill", QLatin1String(PointsColour)}},
               QString::number(p));
    w.text({{"x", QString::number(LeftMargin - 6)},
            {"y", num(ChartTop - 10)},
            {"text-anchor", QStringLiteral("end")},
            {"fill", QStringLiteral("#606060")},
            {"font-weight", QStringLiteral("bold")}},
           QStringLiteral("for"));
    w.text({{"x", QString::number(LeftMargin - 6)},
            {"y", num(chartBottom + 14)},
            {"text-anchor", QStringLiteral("end")},
            {"fill", QStringLiteral("#606060")},
            {"font-weight", QStringLiteral("bold")}},
           QStringLiteral("against"));
    w.text({{"x", num(right + 6)},
            {"y", num(ChartTop - 10)},
            {"fill", QLatin1String(PointsColour)},
            {"font-weight", QStringLiteral("bold")}},
           QStringLiteral("pts"));
    w.end();

    // The bars.
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const Match& m = matches[i];
        // The word serves twice, as the second class of the match's group and at the end of its
        // title.
        const QString result = resultWord(m.result());
        const QString colour = QLatin1String(colourOf(m.result()));
        const double x = barX(i);
        const double centre = x + BarWidth / 2.0;
        w.start("g", {{"class", QStringLiteral("match ") + result}});
        // The tooltip gives the full name and the true score, as in "Rovers (A) 2-1, won" after
        // the date, with our goals first even away from home.
        w.title(QStringLiteral("%1 %2 (%3) %4-%5, %6")
                    .arg(m.date.toString(QStringLiteral("dd/MM/yyyy")), m.opponent, venueLetter(m))
                    .arg(m.goalsFor)
                    .arg(m.goalsAgainst)
                    .arg(result));
        // The cap bites just above ten goals: 13 are drawn as 10, and the difference makes the
        // loop below add the white break. It is 4 high and lies 6 from the bar's end on either
        // side, hence the 10 for the lower bar.
        const int drawnFor = std::min(m.goalsFor, upperGoals);
        const int drawnAgainst = std::min(m.goalsAgainst, lowerGoals);
        if (m.goalsFor > 0)
            w.empty("rect", {{"class", QStringLiteral("for")},
                             {"x", num(x)},
                             {"y", num(baseline - drawnFor * unit)},
                             {"width", QString::number(BarWidth)},
                             {"height", num(drawnFor * unit)},
                             {"rx", QStringLiteral("2")},
                             {"fill", colour}});
        // The same colour, made paler, so that goals against are told from goals for while the
        // result stays readable from both.
        if (m.goalsAgainst > 0)
            w.empty("rect", {{"class", QStringLiteral("against")},
                             {"x", num(x)},
                             {"y", num(baseline)},
                             {"width", QString::number(BarWidth)},
                             {"height", num(drawnAgainst * unit)},
                             {"rx", QStringLiteral("2")},
                             {"fill", colour},
                             {"fill-opacity", QStringLiteral("0.45")}});
        // The break across a bar cut short, near its end.
        for (const auto& [goals, drawn, end] :
             {std::tuple{m.goalsFor, drawnFor, baseline - drawnFor * unit + 6},
              std::tuple{m.goalsAgainst, drawnAgainst, baseline + drawnAgainst * unit - 10}})
            if (goals > drawn)
                w.empty("rect",
                        {{"class", QStringLiteral("break")},
                         {"x", num(x - 2)},
                         {"y", num(end)},
                         {"width", QString::number(BarWidth + 4)},
                         {"height", QStringLiteral("4")},
                         {"fill", QStringLiteral("#ffffff")},
                         {"transform", QStringLiteral("rotate(-12 %1 %2)").arg(num(centre), num(end + 2))}});
        // A goalless draw still shows: a short mark on the line.
        if (m.goalsFor == 0 && m.goalsAgainst == 0)
            w.empty("rect", {{"class", QStringLiteral("nil")},
                             {"x", num(x)},
                             {"y", num(baseline - 2)},
                             {"width", QString::number(BarWidth)},
                             {"height", QStringLiteral("4")},
                             {"fill", colour}});
        // Placed from the drawn height but showing the true number. Without a goal it stands just
        // above the baseline.
        w.text({{"class", QStringLiteral("score")},
                {"x", num(centre)},
                {"y", num(baseline - drawnFor * unit - 4)},
                {"text-anchor", QStringLiteral("middle")},
                {"font-size", QStringLiteral("11")},
                {"font-weight", QStringLiteral("bold")},
                {"fill", QStringLiteral("#303030")}},
               QString::number(m.goalsFor));
        w.text({{"class", QStringLiteral("score")},
                {"x", num(centre)},
                {"y", num(baseline + drawnAgainst * unit + 12)},
                {"text-anchor", QStringLiteral("middle")},
                {"font-size", QStringLiteral("11")},
                {"fill", QStringLiteral("#606060")}},
               QString::number(m.goalsAgainst));
        // 32 below the chart clears the number under the longest lower bar, which lies at 12.
        w.text({{"class", QStringLiteral("venue")},
                {"x", num(centre)},
                {"y", num(chartBottom + 32)},
                {"text-anchor", QStringLiteral("middle")},
                {"font-size", QStringLiteral("11")},
                {"font-weight", QStringLiteral("bold")},
                {"fill", QStringLiteral("#404040")}},
               venueLetter(m));
        // The origin is moved under the bar before the turn, so the name turns about that point.
        // Anchored at its end, it finishes under its bar and runs down to the left, the first ones
        // into the left margin.
        w.text({{"class", QStringLiteral("opponent")},
                {"transform",
                 QStringLiteral("translate(%1 %2) rotate(-55)").arg(num(centre + 4), num(chartBottom + 44))},
                {"text-anchor", QStringLiteral("end")},
                {"font-size", QStringLiteral("11")},
                {"fill", QStringLiteral("#303030")}},
               shortened(m.opponent));
        w.end();
    }

    // The line everything stands on, drawn over the bars' feet.
    w.empty("line", {{"class", QStringLiteral("baseline")},
                     {"x1", QString::number(LeftMargin)},
                     {"y1", num(baseline)},
                     {"x2", num(right)},
                     {"y2", num(baseline)},
                     {"stroke", QStringLiteral("#404040")},
                     {"stroke-width", QStringLiteral("1.5")}});

    // Running points: 3 for a win, 1 for a draw.
    if (!matches.isEmpty()) {
        // Collects the line and its dots in one pass. A win, a draw and a loss give 3, 4 and 4.
        QStringList points;
        int running = 0;
        QList<std::pair<double, double>> dots;
        // The line starts at the left edge with no points. This start is not among the dots, as no
        // match belongs to it.
        points << QStringLiteral("%1,%2").arg(num(LeftMargin), num(pointsY(0)));
        for (qsizetype i = 0; i < matches.size(); ++i) {
            running += matches[i].result() == Result::Won ? 3 : matches[i].result() == Result::Drawn ? 1 : 0;
            const double x = barX(i) + BarWidth / 2.0;
            points << QStringLiteral("%1,%2").arg(num(x), num(pointsY(running)));
            dots << std::pair{x, pointsY(running)};
        }
        w.empty("polyline", {{"class", QStringLiteral("points")},
                             {"points", points.join(QLatin1Char(' '))},
                             {"fill", QStringLiteral("none")},
                             {"stroke", QLatin1String(PointsColour)},
                             {"stroke-width", QStringLiteral("2.5")},
                             {"stroke-linejoin", QStringLiteral("round")}});
        w.start("g", {{"class", QStringLiteral("point-marks")}, {"fill", QLatin1String(PointsColour)}});
        for (const auto& [x, y] : dots)
            w.empty("circle", {{"cx", num(x)}, {"cy", num(y)}, {"r", QStringLiteral("3")}});
        w.end();
        // Set to the left of and above the last dot, so it stays within the chart. Taking the last
        // dot needs at least one match, which the enclosing test ensures.
        w.text({{"class", QStringLiteral("points-total")},
                {"x", num(dots.last().first - 6)},
                {"y", num(dots.last().second - 8)},
                {"text-anchor", QStringLiteral("end")},
                {"font-size", QStringLiteral("12")},
                {"font-weight", QStringLiteral("bold")},
                {"fill", QLatin1String(PointsColour)}},
               QString::number(running));
    } else {
        // An empty season still has its heading, legend and grid; this text takes the place of the
        // line.
        w.text({{"x", QString::number(LeftMargin + 10)},
                {"y", num(baseline - 10)},
                {"font-size", QStringLiteral("14")},
                {"fill", QStringLiteral("#606060")}},
               QStringLiteral("No match of this season has a date and a score yet."));
    }
    // Closes the svg element opened at the top; every group before it has to be closed by now.
    w.end();
    w.xml.writeEndDocument();
    return out;
}

} // namespace tnv::season
