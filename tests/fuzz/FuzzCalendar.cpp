// The calendar reader on any bytes: it never crashes, hangs or leaks, and what it takes
// comes back the same when written and read again.
#include "FuzzRoundTrip.h"

#include "formats/Calendar.h"

#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tnv::formats;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FixtureRead read = calendarFixtures(readCalendar(bytes, QTimeZone::utc()), QStringLiteral("TNV"),
                                              QStringLiteral("f.ics"));
    tnv::fuzz::checkCalendarRoundTrip(read);
    return 0;
}
