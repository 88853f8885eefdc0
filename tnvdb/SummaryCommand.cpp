/*
 * Tells from one team database how its seasons went or how the club fared against its opponents,
 * and can draw one season as an SVG picture. summary checks the options, stores a new season start
 * if one is given, and then calls either headToHead or seasons. Both build on the Summary that
 * summariseFile makes from the path and the optional season, so anything else that is to affect
 * the figures must be in the file by then. Wrong options and failed writes leave as exceptions,
 * while an unknown opponent is reported by headToHead with the status Failed.
 */
#include "core/AppError.h"
#include "formats/TeamName.h"
#include "season/HeadToHead.h"
#include "season/Summary.h"
#include "season/SummarySvg.h"
#include "teamfile/FormatImport.h"
#include "tnvdb/Command.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tnv::tnvdb {

namespace {

// The picture, in a new file that its owner alone may read, like every file tnvdb makes.
void writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_CREAT with O_EXCL makes the test for an existing file and the creation one step, so a file
    // that turns up in between is not overwritten. It also means that the unlink below is reached
    // only after this call has made the file. The mode is given at creation, so there is no moment
    // at which the picture is open to others.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        // errno is copied at once, because isSymLink makes system calls of its own that can change
        // it.
        const int error = errno;
        if (error == EEXIST || QFileInfo(path).isSymLink())
            throw AppError(err::CommandFailed,
                           QStringLiteral("%1 already exists; tnvdb never overwrites a file. Name a new file "
                                          "for the picture.")
                               .arg(native(path)));
        throw AppError(err::CommandFailed,
                       QStringLiteral("%1 could not be made: %2.")
                           .arg(native(path), QString::fromLocal8Bit(std::strerror(error))));
    }
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it is offered, so done moves on by what was taken: of
        // 10000 bytes, a first write of 4096 leaves the next call to offer 5904.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that came before any byte was written is no failure; done has not moved, so the
        // same piece is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and repeating the call could go on for ever, so it is
            // treated as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Some file systems report a delayed write error only at close, so its result counts too. An
    // error already met in the loop is kept, as it came first.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return;
    ::unlink(name.constData());
    // A used-up quota (EDQUOT) is told as a full disk, and so is the write that returned 0 above;
    // other errors get the system's own words.
    const QString why = error == EFBIG
                            ? QStringLiteral("it cannot grow any further: it has reached the largest "
                                             "file size this system allows")
                        : error == ENOSPC || error == EDQUOT ? QStringLiteral("the disk is full")
                                                             : QString::fromLocal8Bit(std::strerror(error));
    throw AppError(err::CommandFailed,
                   QStringLiteral("%1 could not be written: %2. Nothing was kept.").arg(native(path), why));
}

// tnvdb summary FILE --against OPPONENT | --opponents [--season 2025/26] [--csv]
int headToHead(const QString& path, const QString& against, bool opponents, bool csv,
               std::optional<int> season)
{
    const tnv::season::Summary summary = tnv::season::summariseFile(path, season);
    QByteArray out;
    if (opponents)
        out = csv ? tnv::season::opponentsCsv(tnv::season::headToHeads(summary))
                  : tnv::season::opponentsText(tnv::season::headToHeads(summary)).toUtf8();
    else {
        const tnv::season::HeadToHead h = tnv::season::headToHead(summary, against);
        // A fixture that could not be counted still proves that the opponent is known. With no
        // matches but a notCounted of 2, the normal text is printed and no other name is
        // suggested.
        if (h.matches.isEmpty() && h.notCounted == 0) {
            QStringList names;
            for (const tnv::season::HeadToHead& each : tnv::season::headToHeads(summary))
                names << each.opponent;
            // Opponents of uncounted fixtures are offered as well, so a misspelt name can be
            // matched to a team that has no counted match yet.
            for (const tnv::season::Uncounted& u : summary.uncounted)
                names << u.opponent;
            QStringList closest;
            for (const QString& name : formats::closestTeamNames(against, names))
                closest << QLatin1Char('"') + formats::printable(name) + QLatin1Char('"');
            // The places are filled by one arg call, so a %2 or %3 inside a file name or a team
            // name stays as it is; chained calls would replace it.
            say(stderr,
                closest.isEmpty()
                    ? QStringLiteral("tnvdb: %1 holds no match against \"%2\"; it holds no opponent at all.")
                          .arg(native(path), formats::printable(against))
                    : QStringLiteral("tnvdb: %1 holds no match against \"%2\". The opponents that come "
                                     "closest: %3.")
                          .arg(native(path), formats::printable(against),
                               closest.join(QStringLiteral(", "))));
            return Failed;
        }
        out = tnv::season::headToHeadText(h).toUtf8();
    }
    writeOut(out, QStringLiteral("The summary"));
    return Succeeded;
}

// tnvdb summary FILE [--season 2025/26] [--csv] [--svg OUT.svg] [--explain]
int seasons(const QString& path, const QString& svgPath, bool csv, bool explain, std::optional<int> season)
{
    // Only the picture needs the matches themselves; the text and the CSV are worked out
    // as the rows come.
    const tnv::season::Summary result =
        tnv::season::summariseFile(path, season,
                                   svgPath.isEmpty() ? tnv::season::SummaryBuilder::Keep::Printed
                                                     : tnv::season::SummaryBuilder::Keep::Matches);
    // The picture is settled and written before the tables are printed, so a season that cannot be
    // chosen, or a picture file that already exists, ends the command before any table appears.
    if (!svgPath.isEmpty()) {
        tnv::season::SeasonSummary drawn;
        // A season asked for by name is drawn even when it has no counted match: drawn then holds
        // just the year asked for and the start kept in the result. If there is a match, the first
        // entry of seasons replaces drawn as a whole.
        if (season) {
            drawn.startYear = *season;
            drawn.start = result.seasonStart;
            if (!result.seasons.isEmpty())
                drawn = result.seasons.first();
        } else if (result.seasons.size() == 1) {
            drawn = result.seasons.first();
        } else if (result.seasons.isEmpty()) {
            throw AppError(
                err::CommandFailed,
                QStringLiteral("%1 holds no fixture with a date and a score, so there is no season "
                               "to draw.")
                    .arg(native(path)));
        } else {
            // With several seasons, say 2023/24 and 2024/25, none is picked on the user's behalf;
            // the error lists them so that one can be copied into --season.
            QStringList names;
            for (const tnv::season::SeasonSummary& s : result.seasons)
                names << s.name();
            throw usageError(QStringLiteral("%1 holds the seasons %2; choose the one to draw with --season.")
                                 .arg(native(path), names.join(QStringLiteral(", "))));
        }
        writeNewFile(svgPath, tnv::season::seasonSvg(drawn));
    }
    if (csv) {
        writeOut(tnv::season::summaryCsv(result), QStringLiteral("The CSV"));
        // What was left out goes to standard error, apart from the CSV, so that a program reading
        // the table does not meet prose in it. The text form needs no such split: summaryText is
        // given explain and the uncounted fixtures along with the rest.
        const QString foot = tnv::season::uncountedFoot(result.uncounted);
        if (!foot.isEmpty())
            say(stderr, QStringLiteral("tnvdb: note: %1").arg(foot));
        if (explain)
            for (const QString& line : tnv::season::uncountedLines(result.uncounted))
                say(stderr, QStringLiteral("  %1").arg(line));
    } else {
        writeOut(tnv::season::summaryText(result, explain).toUtf8(), QStringLiteral("The summary"));
    }
    // With --csv this sentence too is kept out of standard output.
    if (!svgPath.isEmpty())
        say(csv ? stderr : stdout, QStringLiteral("Drew the season's picture into %1.").arg(native(svgPath)));
    return Succeeded;
}

QString scorerParagraph()
{
    // The help takes its wording from ScorerRule, so a change there shows here as well. Each line
    // is indented by two blanks and empty lines are dropped: a rule of two lines with a blank one
    // between them gives the heading and two indented lines.
    QString text = QStringLiteral("Scorers:\n");
    for (const QString& line :
         QString::fromUtf8(tnv::season::ScorerRule).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}

// Decides once which summary this is, and calls it.
int summary(const Invocation& in)
{
    const QStringList args = in.arguments();
    const QString against = in.value(QStringLiteral("against"));
    // isSet is asked as well as value, so that an option given with an empty value can be told
    // from one left out: an empty --against is refused below, whereas no --against leads to the
    // seasons' summary.
    const bool againstSet = in.isSet(QStringLiteral("against"));
    const bool opponents = in.isSet(QStringLiteral("opponents"));
    const bool csv = in.isSet(QStringLiteral("csv"));
    const bool explain = in.isSet(QStringLiteral("explain"));
    const bool svgSet = in.isSet(QStringLiteral("svg"));
    const QString svgPath = in.value(QStringLiteral("svg"));
    std::optional<int> season;
    if (in.isSet(QStringLiteral("season"))) {
        season = tnv::season::parseSeason(in.value(QStringLiteral("season")));
        if (!season)
            throw usageError(
                QStringLiteral("'%1' is not a season; write it like 2025/26 (or 2025, for a season "
                               "that is the calendar year).")
                    .arg(in.value(QStringLiteral("season"))));
    }
    std::optional<formats::SeasonStart> seasonStarts;
    if (in.isSet(QStringLiteral("season-starts"))) {
        seasonStarts = formats::parseSeasonStart(in.value(QStringLiteral("season-starts")));
        if (!seasonStarts)
            throw usageError(QStringLiteral("'%1' is not a day of the year; write the day the club's season "
                                            "starts as DD/MM, such as 01/07 or 01/01.")
                                 .arg(in.value(QStringLiteral("season-starts"))));
    }
    // A name of blanks alone is refused here too, before it could be searched for as an opponent.
    if (againstSet && against.trimmed().isEmpty())
        throw usageError(
            QStringLiteral("--against takes the opponent, such as --against \"Dunmore Celtic\"."));
    if (svgSet && svgPath.isEmpty())
        throw usageError(QStringLiteral("--svg takes the name of the new picture file, such as season.svg."));
    if (args.size() != 1 || args.first().isEmpty())
        throw usageError(QStringLiteral("summary takes one team database: tnvdb summary FILE"));
    const QString path = args.first();
    // The day is written before anything is summarised, because headToHead and seasons receive
    // only the path and so can learn of it only from the file. requireTeamDatabase comes first, so
    // the write is not tried on a file that it turns down.
    if (seasonStarts) {
        requireTeamDatabase(path);
        teamfile::writeSeasonStart(path, *seasonStarts);
        // QDate needs a year, but 2001 is not printed, as the format has only day and month. The C
        // locale gives English month names whatever the user's settings, so 01/07 is told as 1
        // July.
        say(stderr, QStringLiteral("tnvdb: the seasons of %1 now start on %2%3.")
                        .arg(native(path),
                             QLocale::c().toString(QDate(2001, seasonStarts->month, seasonStarts->day),
                                                   QStringLiteral("d MMMM")),
                             seasonStarts->isCalendarYear() ? QStringLiteral(" and are named by their year")
                                                            : QString()));
    }
    if (againstSet || opponents) {
        if (againstSet && opponents)
            throw usageError(QStringLiteral("summary takes --against OPPONENT or --opponents, not both."));
        // Within this branch, no --opponents means --against alone, and headToHead has only a text
        // form for a single opponent.
        if (csv && !opponents)
            throw usageError(QStringLiteral("--csv goes with --opponents."));
        // headToHead is given neither option, so without this test they would be ignored in
        // silence. If both are set, the message names --svg.
        if (svgSet || explain)
            throw usageError(
                QStringLiteral("%1 goes with the seasons' summary, not with --against or --opponents.")
                    .arg(svgSet ? QStringLiteral("--svg") : QStringLiteral("--explain")));
        requireTeamDatabase(path);
        return headToHead(path, against, opponents, csv, season);
    }
    requireTeamDatabase(path);
    return seasons(path, svgPath, csv, explain, season);
}

} // namespace

const Command& summaryCommand()
{
    // Built on the first call and shared from then on, so the reference stays valid. The option
    // names must match the strings that summary passes to isSet and value. The options whose
    // second field is empty are the ones summary only tests with isSet; the others name the value
    // they take.
    static const Command command{
        QStringLiteral("summary"),
        QStringLiteral("how each season went, and the record against each opponent"),
        {{QStringLiteral("FILE"),
          QStringLiteral(
              "how each season went (1 July to 30 June, or from the day kept with --season-starts): played, "
              "won, drawn, lost, goals, points at "
              "home, away and in all; the biggest win, the heaviest defeat, the longest unbeaten run "
              "and the top scorers")},
         {QStringLiteral("FILE --against OPPONENT"),
          QStringLiteral(
              "head to head: every match against OPPONENT over all seasons, and the record at home, "
              "away and in all")},
         {QStringLiteral("FILE --opponents"),
          QStringLiteral("the record against each opponent, most played first")}},
        {{QStringLiteral("season"), QStringLiteral("2025/26"), QStringLiteral("that season only")},
         {QStringLiteral("csv"), {}, QStringLiteral("the tables as CSV instead (with --opponents too)")},
         {QStringLiteral("svg"), QStringLiteral("OUT.svg"),
          QStringLiteral("also draw the season's picture into the new file OUT.svg")},
         {QStringLiteral("explain"), {}, QStringLiteral("list the fixtures that could not be counted")},
         {QStringLiteral("against"), QStringLiteral("OPPONENT"),
          QStringLiteral(
              "every match against OPPONENT, named regardless of case, blanks and a trailing FC or "
              "AFC")},
         {QStringLiteral("opponents"), {}, QStringLiteral("the record against each opponent")},
         {QStringLiteral("season-starts"), QStringLiteral("DD/MM"),
          QStringLiteral("keep in the file the day the club's season starts (01/07 unless set; 01/01 makes "
                         "seasons the calendar years, named \"2025\"), then summarise")}},
        {QStringLiteral(
             "summary reads dates written d/m/yyyy or d/m/yy; a two-digit year is read as Windows\n"
             "reads a short date by default: 00 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999.\n"
             "Scores are the whole FOR and AGAINST texts, so 10-0 counts as 10-0. A fixture without\n"
             "a date or a score, or whose date or score is not one, is not counted and is named at\n"
             "the foot. Points are 3 for a win and 1 for a draw.\n"),
         scorerParagraph(),
         QStringLiteral("The picture (--svg) is a bar per match, goals for above the line and against below, "
                        "green for a win, amber for a draw, red for a defeat, with the points piling up as a "
                        "line. A file that holds several seasons needs --season to choose the one to draw.")},
        summary,
        Work::Output};
    return command;
}

} // namespace tnv::tnvdb
