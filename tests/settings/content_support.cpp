/*
 * Finds rows and tabs in a built Content and turns single rows into text the settings tests can
 * compare. find_row and find_tab return pointers into the content passed in, so it must outlive
 * them. shown and invalid_row take one such row, and nothing here changes the content.
 */
#include "content_support.h"

namespace q9settings::testing {

const Row* find_row(const Content& content, int32_t id) {
    for (const Tab& tab : content.tabs)
        for (const Row& row : tab.rows)
            if (row.id == id) return &row;
    return nullptr;
}

const Tab* find_tab(const Content& content, const std::string& name) {
    for (const Tab& tab : content.tabs)
        if (tab.name == name) return &tab;
    return nullptr;
}

std::string shown(const Row& row) {
    if (row.kind == kCounted) return row.value_text;
    // An index past the names becomes a text that gives the index, so a test reports it instead of
    // reading beyond the vector.
    return row.value < row.values.size() ? row.values[row.value] : "<index " + std::to_string(row.value) + ">";
}

// The end heading may be missing: passing 0 where no row has that id collects to the end of the
// tab.
std::vector<int32_t> ids_between(const Tab& tab, int32_t first_heading, int32_t next_heading) {
    std::vector<int32_t> ids;
    bool inside = false;
    for (const Row& row : tab.rows) {
        if (row.id == first_heading)
            inside = true;
        else if (row.id == next_heading)
            break;
        else if (inside)
            ids.push_back(row.id);
    }
    return ids;
}

std::string invalid_row(const Row& row) {
    const std::string what = "row " + std::to_string(row.id) + " " + row.label;
    switch (row.kind) {
        case kHeading: return row.values.empty() ? "" : what + ": heading with values";
        case kToggle: return row.values.size() == 2 && row.value < 2 ? "" : what + ": bad toggle";
        case kChoice: return row.value < row.values.size() ? "" : what + ": index past the last value name";
        // Counted rows carry a count and a ready text instead of value names.
        case kCounted: return row.value < row.count && row.values.empty() ? "" : what + ": step past the count";
        case kAction: return row.values.size() == 1 && row.value == 0 ? "" : what + ": bad action row";
        default: return what + ": unknown kind";
    }
}

}  // namespace q9settings::testing
