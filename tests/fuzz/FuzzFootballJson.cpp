// The league-list reader on any bytes: it never crashes or leaks, and the matches it
// takes go through a calendar of ours and come back the same.
#include "FuzzRoundTrip.h"

#include "formats/FootballJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tnv::formats;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FixtureRead read = footballJsonFixtures(
        bytes, QStringList{QStringLiteral("TNV"), QStringLiteral("Flamengo RJ")}, QStringLiteral("s.json"));
    tnv::fuzz::checkCalendarRoundTrip(read);
    return 0;
}
