#pragma once

#include "formats/Calendar.h"

#include <QByteArray>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

// What every fuzzer checks of what a reader took.
namespace tnv::fuzz {

// Stops the run, naming what failed: libFuzzer keeps the input that did it.
inline void require(bool ok, const char* what, const QString& detail)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The fixtures, written as our calendar and read again, are the same fixtures.
inline void checkCalendarRoundTrip(const formats::FixtureRead& read)
{
    using namespace formats;
    if (!read.problem.isEmpty() || !read.refused.isEmpty() || read.fixtures.isEmpty())
        return;
    QList<Fixture> fixtures = read.fixtures;
    for (qsizetype i = 0; i < fixtures.size(); ++i)
        fixtures[i].id = i + 1;
    const QDateTime stamp(QDate(2025, 9, 1), QTime(12, 0), QTimeZone::utc());
    const QByteArray written = writeCalendar(fixtures, QStringLiteral("TNV"), stamp);
    const FixtureRead back = calendarFixtures(readCalendar(written, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("ours.ics"));
    require(back.problem.isEmpty() && back.refused.isEmpty(), "our own calendar was refused",
            back.problem + (back.refused.isEmpty() ? QString() : back.refused.first().reason));
    require(back.fixtures.size() == fixtures.size(), "a fixture was lost on the way back",
            QString::number(fixtures.size()) + QStringLiteral(" became ") +
                QString::number(back.fixtures.size()));
    // Calendar readers (libical among them) trim the blanks that end a value: the end of
    // the description, which is the scorers' or the comments' end.
    const auto lf = [](QString t) {
        while (!t.isEmpty() && t.back().isSpace())
            t.chop(1);
        return t;
    };
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const Fixture& a = fixtures[i];
        const Fixture& b = back.fixtures[i];
        const bool same = a.date == b.date && a.opponent == b.opponent && a.venue == b.venue &&
                          a.goalsFor == b.goalsFor && a.goalsAgainst == b.goalsAgainst &&
                          lf(a.scorer) == lf(b.scorer) && lf(a.comments) == lf(b.comments);
        const auto text = [](const Fixture& f) {
            return QStringList{diaryDateText(f.date),
                               f.opponent,
                               f.venue,
                               f.goalsFor ? QString::number(*f.goalsFor) : QStringLiteral("-"),
                               f.goalsAgainst ? QString::number(*f.goalsAgainst) : QStringLiteral("-"),
                               f.scorer,
                               f.comments}
                .join(u'|');
        };
        require(same, "a fixture came back changed", text(a) + QStringLiteral(" became ") + text(b));
    }
}

} // namespace tnv::fuzz
