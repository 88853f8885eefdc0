#pragma once
// The least a program that reads a calendar with libical does, for the references.

#include <benchmark/benchmark.h>
#include <libical/ical.h>

namespace tnv::bench {

// Walks the calendar's events, reading each one's summary and start, and frees it; returns
// how many events it held. root may be null (nothing parsed).
inline int readEvents(icalcomponent* root)
{
    int count = 0;
    for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        benchmark::DoNotOptimize(icalcomponent_get_summary(e));
        benchmark::DoNotOptimize(icalcomponent_get_dtstart(e));
        ++count;
    }
    if (root)
        icalcomponent_free(root);
    return count;
}

} // namespace tnv::bench
