#pragma once

#include "formats/SourceData.h"

namespace tnv::season {

using formats::Row;

// A season of a supporter's diary, for trying the program out: fixtures in the team
// table's field order (DATE, TEAM, VENUE, FOR, AGAINST, SCORER, COMMENTS) and phone
// entries (NAME, NUMBER, CONTACT). The clubs are made up.
QList<Row> sampleFixtures();
QList<Row> samplePhones();

} // namespace tnv::season
