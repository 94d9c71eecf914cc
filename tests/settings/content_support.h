// Lookups over a built content for the settings tests.
#pragma once

#include <string>
#include <vector>

#include "settings/content.h"

namespace q9settings::testing {

// The one row with this id in any tab; null when there is none.
const Row* find_row(const Content& content, int32_t id);
const Tab* find_tab(const Content& content, const std::string& name);
// The shown value: the value name at the index, or a counted row's text.
std::string shown(const Row& row);
// The ids of a tab's rows between two headings (exclusive).
std::vector<int32_t> ids_between(const Tab& tab, int32_t first_heading, int32_t next_heading);
// A description of a row whose value index is out of range, or empty.
std::string invalid_row(const Row& row);

}  // namespace q9settings::testing
