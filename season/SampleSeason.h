#pragma once

#include "formats/SourceData.h"

namespace tnv::season {

using formats::Row;

// A season of a supporter's diary, for trying the program out: fixtures and phone
// entries, each row in its team table's field order (data::fixturesLayout(),
// data::phonesLayout()). The clubs are made up.
QList<Row> sampleFixtures();
QList<Row> samplePhones();

} // namespace tnv::season
