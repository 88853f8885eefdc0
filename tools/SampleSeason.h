#pragma once

#include "tools/SourceData.h"

namespace tnv::tools {

// A season of a supporter's diary, for trying the program out: fixtures and phone
// entries, each row in its team table's field order (data::fixturesLayout(),
// data::phonesLayout()). The clubs are made up.
QList<Row> sampleFixtures();
QList<Row> samplePhones();

} // namespace tnv::tools
