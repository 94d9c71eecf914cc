// The in-game settings menu (settings/menu.h): key repeat, opening and
// focus, tabs, sections and scrolling, value changes, one frame's update
// from the controller and keys, and the pointer.
//
// [SECTION] Rows and timings
// [SECTION] Key repeat
// [SECTION] Opening and focus
// [SECTION] Tabs, sections and scrolling
// [SECTION] Value changes
// [SECTION] One frame's update
// [SECTION] The pointer
#include "settings/menu.h"

#include <algorithm>
#include <cmath>

namespace q9settings {
namespace {

// ---------------------------------------------------------------- [SECTION] Rows and timings

constexpr float kFirstRepeat = 0.35f;
// Seconds between repeats; Repeat::step moves to the two shorter intervals after 1.5 and 3 seconds
// of holding.
constexpr float kRepeat = 0.07f;
constexpr float kFastRepeat = 0.035f;
constexpr float kFastestRepeat = 0.016f;
// Upper limit in seconds for open_time and tab_time, which stop there instead of growing while the
// menu stays open.
constexpr float kMaxTimer = 60.0f;

// Locked rows count as selectable: they can take focus so that they can be read, and the value
// changes refuse them separately.
bool selectable(const Row& row) { return row.kind != kHeading; }
bool locked(const Row& row) { return (row.flags & kLocked) != 0; }

// The number of values set_value and change may pick from; 0 for kinds that
// have none.
uint64_t value_count(const Row& row) {
    switch (row.kind) {
        case kToggle: return 2;
        case kCounted: return row.count;
        case kChoice: return row.values.size();
        default: return 0;
    }
}

// Returns rows.size() when nothing selectable follows, so callers must compare the result with the
// size before using it as an index.
unsigned long first_selectable_from(std::span<const Row> rows, unsigned long from) {
    for (unsigned long i = from; i < rows.size(); ++i)
        if (selectable(rows[i])) return i;
    return rows.size();
}

bool has_headings(std::span<const Row> rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Row& row) { return !selectable(row); });
}

}  // namespace

// Decides which rows the reset button reports on. The ids are fixed ranges, so a new rebindable
// row needs an id inside one of them, and a locked row is refused whatever its id.
bool rebindable_row(const Row& row) {
    if (row.kind != kAction || locked(row)) return false;
    return (row.id >= 310 && row.id <= 349) || (row.id >= 410 && row.id <= 419) || (row.id >= 661 && row.id <= 665);
}

// ---------------------------------------------------------------- [SECTION] Key repeat

bool Menu::Repeat::step(bool is_down, float dt, bool block, bool accelerate) {
    // True just for the call in which the press begins; update uses it to keep action rows from
    // repeating.
    first = false;
    if (!is_down) {
        held = false;
        blocked = false;
        return false;
    }
    // A key held during a block is marked, and the mark outlasts the block: the key stays silent
    // until it has been released once.
    if (block) {
        blocked = true;
        held = true;
        return false;
    }
    if (blocked) {
        held = true;
        return false;
    }
    if (held) {
        // One call fires at most once, however large dt is.
        held_time += dt;
        if (held_time < next_time) return false;
        float interval = kRepeat;
        if (accelerate && held_time >= 3.0f)
            interval = kFastestRepeat;
        else if (accelerate && held_time >= 1.5f)
            interval = kFastRepeat;
        // The max drops repeats missed in a long frame. If held_time jumps to 1.0 while next_time
        // is 0.35, next_time becomes 1.0 rather than 0.42; otherwise a repeat would fire on every
        // following frame until the lag was made up.
        next_time = std::max(next_time + interval, held_time);
        return true;
    }
    held = true;
    held_time = 0;
    next_time = kFirstRepeat;
    first = true;
    return true;
}

// ---------------------------------------------------------------- [SECTION] Opening and focus

void Menu::open(unsigned long new_tab) {
    // Taken unchecked, as the content may not have arrived yet; update falls back to tab 0 when
    // the index is out of range.
    tab = new_tab;
    focus = 0;
    top = 0;
    focus_id = 0;
    focus_valid = false;
    remembered.clear();
    // An empty list tells the next update that there is no earlier tab to look for by name, so the
    // requested index stands.
    tab_names.clear();
    hold_until_released();
    open_time = 0;
    tab_time = 0;
    clock = 0;
    tab_direction = 0;
    drag_id = 0;
}

void Menu::hold_until_released() {
    // Pretends that the buttons were already down, so the press that opened the menu, if still
    // held, is not seen as a new one. A button works again after an update has seen it up.
    previous_confirm = previous_back = previous_tab_held = previous_next_tab_held = previous_reset = true;
    for (Repeat* repeat : {&up, &down, &left, &right, &previous_section, &next_section}) {
        repeat->blocked = true;
        repeat->held = true;
        repeat->first = false;
    }
    dragging = false;
}

// Wrapped at an hour, as in update, so the float keeps enough precision for small frame steps.
void Menu::set_clock(float seconds) { clock = std::fmod(std::max(seconds, 0.0f), 3600.0f); }

// A view into content, which update replaces, so it must not be kept from one frame to the next.
std::span<const Row> Menu::tab_rows() const {
    if (tab >= content.tabs.size()) return {};
    return content.tabs[tab].rows;
}

// With nothing to select the result is not below the row count, which is how callers recognise it.
unsigned long Menu::first_selectable() const {
    const std::span<const Row> rows = tab_rows();
    if (rows.empty()) return 0;
    return first_selectable_from(rows, 0);
}

unsigned long Menu::scroll_top(unsigned long row, bool show_heading) const {
    const std::span<const Row> rows = tab_rows();
    const unsigned long n = rows.size();
    if (n <= kVisibleRows) return 0;
    // Moves the window as little as possible: a row above it becomes the top line, a row below it
    // the last line, and a row already inside leaves top alone.
    unsigned long t = std::min(row, top);
    if (row >= t + kVisibleRows) t = row - (kVisibleRows - 1);
    // Brings in the heading directly above the row when it would sit just over the window's edge,
    // so that a section's first row is not shown without its title.
    if (show_heading && row > 0 && row - 1 < t && row - 1 < n && !selectable(rows[row - 1])) t = row - 1;
    return std::min(n - kVisibleRows, t);
}

// Null when nothing has focus. The pointer leads into the menu's own copy of the content, so
// writes through it last until the next update.
Row* Menu::focused_row() {
    if (!focus_valid || tab >= content.tabs.size()) return nullptr;
    std::vector<Row>& rows = content.tabs[tab].rows;
    return focus < rows.size() ? &rows[focus] : nullptr;
}

void Menu::focus_row(unsigned long index, bool show_heading) {
    const std::span<const Row> rows = tab_rows();
    if (tab < content.tabs.size() && index < rows.size()) {
        // A slider drag belongs to one row id and must end when focus goes elsewhere, or the
        // pointer would go on changing the wrong row.
        if (dragging && rows[index].id != drag_id) dragging = false;
        focus = index;
        focus_id = rows[index].id;
        focus_valid = true;
        top = scroll_top(index, show_heading);
    } else {
        focus = 0;
        focus_valid = false;
    }
}

// ---------------------------------------------------------------- [SECTION] Tabs, sections and scrolling

void Menu::switch_tab(unsigned long new_tab) {
    // The bounds test lets callers pass tab + 1 on the last tab without checking.
    if (new_tab >= content.tabs.size() || new_tab == tab) return;
    if (remembered.size() < content.tabs.size()) remembered.resize(content.tabs.size());
    // The row is remembered by id, not by index, because rows can be added or removed before the
    // tab is shown again.
    if (focus_valid && tab < remembered.size()) remembered[tab] = {focus_id, true};
    tab_direction = new_tab > tab ? 1 : -1;
    tab = new_tab;
    dragging = false;
    tab_time = 0;
    top = 0;
    const std::span<const Row> rows = tab_rows();
    // The first selectable row is the fallback when no row was remembered or the remembered id is
    // gone.
    unsigned long target = first_selectable();
    if (remembered[tab].valid) {
        for (unsigned long i = rows.size(); i-- > 0;)
            if (selectable(rows[i]) && rows[i].id == remembered[tab].id) {
                target = i;
                break;
            }
    }
    if (target < rows.size()) {
        focus_row(target, true);
    } else {
        focus = 0;
        focus_valid = false;
    }
}

// Jumps between sections: backwards for dir below 1, forwards otherwise. The example in the steps
// below uses rows 0 to 5 with headings at 0 and 3.
void Menu::section_step(int dir) {
    const std::span<const Row> rows = tab_rows();
    if (rows.empty() || !focus_valid) return;
    const unsigned long n = rows.size();
    unsigned long target = focus;
    if (has_headings(rows)) {
        if (dir < 1) {
            // First try the start of the current section: from row 5 the nearest heading above is
            // 3, so focus goes to row 4.
            unsigned long s = 0;
            for (unsigned long i = std::min(focus, n); i-- > 0;)
                if (!selectable(rows[i])) {
                    s = i + 1;
                    break;
                }
            const unsigned long t = first_selectable_from(rows, s);
            if (t < focus) {
                target = t;
            } else {
                // Already at the section's start, so look for the previous section: from row 4, h
                // is heading 3. The loop stops at 1 because a heading at row 0 has no section
                // before it.
                unsigned long h = n;  // none
                for (unsigned long i = std::min(focus, n - 1); i >= 1; --i)
                    if (!selectable(rows[i])) {
                        h = i;
                        break;
                    }
                if (h == n) {
                    target = first_selectable();
                } else {
                    // Find where the section before h begins: heading 0 gives p = 1, and focus
                    // goes to row 1.
                    unsigned long p = 0;
                    for (unsigned long i = h; i-- > 0;)
                        if (!selectable(rows[i])) {
                            p = i + 1;
                            break;
                        }
                    const unsigned long r = first_selectable_from(rows, p);
                    // If r is not below h, that section has no selectable rows, as with two
                    // headings in a row, and focus goes to the tab's first selectable row.
                    target = r < h ? r : first_selectable();
                }
            }
        } else {
            target = n;
            // A heading with no selectable row after it leaves target at n.
            for (unsigned long i = focus + 1; i < n && target == n; ++i)
                if (!selectable(rows[i])) target = first_selectable_from(rows, i + 1);
            if (target == n) {
                // No later section, so go to the last selectable row instead.
                for (unsigned long i = n; i-- > 0;)
                    if (selectable(rows[i])) {
                        target = i;
                        break;
                    }
            }
        }
    } else {
        // Without headings every row is selectable, so a plain jump of ten needs no search. The
        // sum is signed so that row 4 minus 10 is limited to 0 instead of wrapping.
        const long step = dir < 1 ? -10 : 10;
        target = static_cast<unsigned long>(std::clamp(static_cast<long>(focus) + step, 0L, static_cast<long>(n) - 1));
    }
    if (target < n && target != focus) {
        if (dragging && rows[target].id != drag_id) dragging = false;
        focus_row(target, true);
    }
}

void Menu::scroll(int rows_by) {
    const std::span<const Row> rows = tab_rows();
    const unsigned long n = rows.size();
    if (rows_by == 0 || n <= kVisibleRows) return;
    // Signed, because a scroll up near the top goes below zero before the limit is applied.
    const long wanted = static_cast<long>(top) + rows_by;
    top = static_cast<unsigned long>(std::clamp(wanted, 0L, static_cast<long>(n - kVisibleRows)));
    if (!focus_valid) return;
    const unsigned long end = top + kVisibleRows;
    unsigned long target = n;
    // Focus that left the window moves to the nearest selectable row still in view: the first one
    // if it went off the top, the last one if it went off the bottom. Otherwise the next update
    // would scroll back to it.
    if (focus < top) {
        for (unsigned long i = top; i < end; ++i)
            if (selectable(rows[i])) {
                target = i;
                break;
            }
    } else if (focus >= end) {
        for (unsigned long i = end; i-- > top;)
            if (selectable(rows[i])) {
                target = i;
                break;
            }
    }
    if (target < n) {
        // Set directly rather than through focus_row, which would work out top anew and could undo
        // part of the scroll.
        focus = target;
        focus_id = rows[target].id;
        dragging = false;
    }
}

// ---------------------------------------------------------------- [SECTION] Value changes

void Menu::set_value(unsigned long index, Frame& frame) {
    Row* row = focused_row();
    if (!row || locked(*row)) return;
    const uint64_t count = value_count(*row);
    // The count is 0 for headings and actions, so they stop here. An unchanged value gives no
    // edit, so a drag within one step is not reported again and again.
    if (index >= count || index == row->value) return;
    // Changes the menu's copy at once, so later input in the same frame builds on it. The next
    // update overwrites the copy, so the edit must reach the settings for the value to stay.
    row->value = index;
    frame.edits.push_back({static_cast<uint32_t>(row->id), index, 0, false});
}

void Menu::change(int dir, Frame& frame) {
    Row* row = focused_row();
    if (!row || locked(*row) || row->kind == kHeading) return;
    // Actions have no value of their own; the edit carries the direction and leaves its meaning to
    // the receiver.
    if (row->kind == kAction) {
        frame.edits.push_back({static_cast<uint32_t>(row->id), 0, dir, true});
        return;
    }
    uint64_t value = row->value;
    // Values stop at both ends instead of wrapping. The test for 0 must come before the
    // subtraction, since value is unsigned; with a count of 4, a step right from 3 gives 4 and is
    // refused below.
    if (dir < 0) {
        if (value == 0) return;
        --value;
    } else {
        ++value;
    }
    if (value >= value_count(*row)) return;
    row->value = value;
    frame.edits.push_back({static_cast<uint32_t>(row->id), value, dir, false});
}

// Choice and counted rows ignore activation; their values change through change and set_value.
void Menu::activate(Frame& frame) {
    Row* row = focused_row();
    if (!row || locked(*row)) return;
    if (row->kind == kToggle) {
        row->value = row->value == 0 ? 1 : 0;
        frame.edits.push_back({static_cast<uint32_t>(row->id), row->value, 0, false});
    } else if (row->kind == kAction) {
        frame.edits.push_back({static_cast<uint32_t>(row->id), 0, 0, true});
    }
}

// ---------------------------------------------------------------- [SECTION] One frame's update

Frame Menu::update(const Content& new_content, const Input& input) {
    Frame frame;
    content = new_content;

    // A dt that is not finite counts as 0, and a 5 second stall counts as 1, so one bad frame
    // cannot spoil the timers.
    const float dt = std::clamp(std::isfinite(input.dt) ? input.dt : 0.0f, 0.0f, 1.0f);
    clock = std::fmod(clock + dt, 3600.0f);
    open_time = std::min(open_time + dt, kMaxTimer);
    tab_time = std::min(tab_time + dt, kMaxTimer);

    std::vector<std::string> names;
    names.reserve(content.tabs.size());
    for (const Tab& t : content.tabs) names.push_back(t.name);
    // When tabs appear or vanish, the open one is followed by name: if SAVES is added before MODS,
    // an open MODS moves from index 8 to 9.
    if (names != tab_names) {
        if (!tab_names.empty()) {
            const std::string current = tab < tab_names.size() ? tab_names[tab] : std::string();
            for (unsigned long i = names.size(); i-- > 0;)
                if (names[i] == current) {
                    tab = i;
                    break;
                }
        }
        // The entries are stored by tab index, which now may mean another tab.
        remembered.clear();
        tab_names = std::move(names);
    }

    if (tab >= content.tabs.size()) tab = 0;
    if (remembered.size() < content.tabs.size()) remembered.resize(content.tabs.size());

    if (tab < content.tabs.size()) {
        const std::span<const Row> rows = tab_rows();
        unsigned long target = rows.size();
        // Find the focused row again by id, since rows may have shifted since the last frame; if
        // it is gone, the first selectable row takes over.
        if (focus_valid)
            for (unsigned long i = 0; i < rows.size(); ++i)
                if (selectable(rows[i]) && rows[i].id == focus_id) {
                    target = i;
                    break;
                }
        if (target == rows.size()) target = first_selectable();
        if (target < rows.size()) {
            if (dragging && rows[target].id != drag_id) dragging = false;
            // Ask for the heading only when focus really moved. Asking on every frame would pull a
            // heading back into view right after a scroll had pushed it out.
            const bool moved = target != focus || !focus_valid;
            focus = target;
            focus_id = rows[target].id;
            focus_valid = true;
            top = scroll_top(target, moved);
        } else {
            focus = 0;
            focus_valid = false;
        }
    } else {
        focus = 0;
        focus_valid = false;
    }

    const bool confirm = input.confirm && !previous_confirm;
    const bool back = input.back && !previous_back;
    const bool prev_tab = input.previous_tab && !previous_tab_held;
    const bool next_tab = input.next_tab && !previous_next_tab_held;
    const bool reset = input.reset && !previous_reset;
    // Stored before the early returns below, so a button pressed while a message is up does not
    // count as a new press once the message has gone.
    previous_confirm = input.confirm;
    previous_back = input.back;
    previous_tab_held = input.previous_tab;
    previous_next_tab_held = input.next_tab;
    previous_reset = input.reset;

    const bool blocked = !content.message.empty();
    // Opposite directions held together cancel out and count as released. The repeats are stepped
    // even while blocked, which makes a held key wait for its release after the message closes.
    const bool fire_up = up.step(input.up && !input.down, dt, blocked, true);
    const bool fire_down = down.step(input.down && !input.up, dt, blocked, true);
    const bool fire_prev = previous_section.step(input.previous_section && !input.next_section, dt, blocked, true);
    const bool fire_next = next_section.step(input.next_section && !input.previous_section, dt, blocked, true);
    const bool fire_left = left.step(input.left && !input.right, dt, blocked, false);
    const bool fire_right = right.step(input.right && !input.left, dt, blocked, false);

    if (blocked) {
        dragging = false;
        return frame;
    }
    if (back) {
        frame.close = true;
        dragging = false;
        return frame;
    }
    // Both tab buttons at once do nothing. The return keeps the rest of this frame's input from
    // acting on the newly shown tab.
    if (prev_tab || next_tab) {
        if (prev_tab && !next_tab && tab > 0) switch_tab(tab - 1);
        if (next_tab && !prev_tab) switch_tab(tab + 1);
        return frame;
    }

    if (tab < content.tabs.size() && focus_valid) {
        const std::span<const Row> rows = tab_rows();
        // Focus moves before any value changes, so up or down pressed together with left or right
        // changes the newly focused row. Headings are skipped, and focus stops at the ends without
        // wrapping.
        if (fire_up) {
            for (unsigned long i = focus; i-- > 0;)
                if (selectable(rows[i])) {
                    focus_row(i, true);
                    break;
                }
        } else if (fire_down) {
            for (unsigned long i = focus + 1; i < rows.size(); ++i)
                if (selectable(rows[i])) {
                    focus_row(i, true);
                    break;
                }
        }
        if (fire_prev) section_step(-1);
        if (fire_next) section_step(1);
        const Row* row = focused_row();
        const bool action = row && row->kind == kAction;
        // Action rows react to the initial press alone, so holding left or right does not run the
        // action repeatedly.
        if (fire_left && (!action || left.first)) change(-1, frame);
        if (fire_right && (!action || right.first)) change(1, frame);
        if (confirm) activate(frame);
        row = focused_row();
        // Action 2 marks a reset, apart from the -1, 0 and +1 that the other edits use.
        if (reset && row && rebindable_row(*row)) frame.edits.push_back({static_cast<uint32_t>(row->id), 0, 2, true});
    }

    handle_pointer(input, frame);
    return frame;
}

// ---------------------------------------------------------------- [SECTION] The pointer

void Menu::handle_pointer(const Input& input, Frame& frame) {
    if (!(input.pointer_active & 1)) {
        dragging = false;
        return;
    }
    const float x = input.pointer_x, y = input.pointer_y;
    const bool pressed = input.pointer_pressed != 0;
    const bool moved = input.pointer_moved != 0;
    const bool tab_exists = tab < content.tabs.size();
    const std::span<const Row> rows = tab_rows();

    if (panel) {
        // In this layout the rows are 20 units high from y = 116, so y = 157 falls in slot 2. A
        // press activates action rows; other kinds just take focus.
        if (!tab_exists || !(pressed || moved) || !(x >= 20 && x < 292 && y >= 116)) return;
        const unsigned long slot = static_cast<unsigned long>(std::floor((y - 116) / 20));
        const unsigned long index = top + slot;
        if (slot >= 10 || index >= rows.size() || !selectable(rows[index]) || locked(rows[index])) return;
        if (!focus_valid || focus != index) focus_row(index, false);
        if (pressed && rows[index].kind == kAction) activate(frame);
        return;
    }

    // Position along the slider, from 0 at x = 336 to 1 at x = 548.
    const float f = std::clamp((x - 336) / 212, 0.0f, 1.0f);
    if (dragging) {
        const Row* row = focused_row();
        // While the button is held, y is not looked at, so the drag goes on when the pointer
        // strays off the row.
        if (tab_exists && (input.pointer_held & 1) && row && row->id == drag_id && row->kind == kCounted) {
            const double last = row->count > 0 ? static_cast<double>(row->count - 1) : 0.0;
            // Rounds to the nearest step: with a count of 5, x = 442 gives 0.5 * 4, which is step
            // 2.
            set_value(static_cast<unsigned long>(std::lround(f * last)), frame);
            return;
        }
        dragging = false;
    }

    const bool long_tab = rows.size() > kVisibleRows;
    if (pressed) {
        if (y >= 56 && y < 80) {
            const size_t tabs = content.tabs.size();
            for (size_t i = 0; i < tabs; ++i) {
                float left_edge, right_edge;
                // The given edges are used only when they fit the current tab count, one more edge
                // than tabs. Otherwise the strip is divided evenly: with 10 tabs each is 48.4
                // wide, and x = 200 hits tab 2.
                if (tab_edges.size() == tabs + 1) {
                    left_edge = tab_edges[i];
                    right_edge = tab_edges[i + 1];
                } else {
                    const float w = 484.0f / static_cast<float>(tabs);
                    left_edge = 78 + static_cast<float>(i) * w;
                    right_edge = left_edge + w;
                }
                if (x >= left_edge && x < right_edge) {
                    switch_tab(i);
                    return;
                }
            }
            if (x >= 32 && x < 70) {
                // tab is unsigned, so the first tab must be excluded before subtracting.
                if (tab > 0) switch_tab(tab - 1);
                return;
            }
            if (x >= 570 && x < 608) {
                switch_tab(tab + 1);
                return;
            }
        }
        if (long_tab && x >= 590 && x < 604) {
            if (y >= 92 && y < 110) scroll(-1);
            if (y >= 314 && y < 332) scroll(1);
            // A press anywhere in this strip ends here, including between the two arrows.
            return;
        }
    }
    // The wheel's count comes from outside: INT32_MIN has no negation.
    if (input.wheel != 0 && long_tab) scroll(-std::max(input.wheel, -INT32_MAX));

    // Without a press or a movement nothing happens, so a resting pointer does not take focus back
    // from the keys.
    if (!tab_exists || !(pressed || moved) || y < 92 || x < 40 || x >= 584) return;
    const unsigned long slot = static_cast<unsigned long>(std::floor((y - 92) / 24));
    const unsigned long index = top + slot;
    if (slot >= 10 || index >= rows.size() || !selectable(rows[index])) return;
    // No heading is asked for, because scrolling now would put a different row under the pointer.
    if (!focus_valid || focus != index) focus_row(index, false);
    const Row& row = rows[index];
    // A locked row can still take focus from the pointer, but a press does nothing more.
    if (!pressed || locked(row)) return;
    const float line = 92.0f + 24.0f * static_cast<float>(slot);
    if (row.kind == kChoice || row.kind == kCounted) {
        if (x >= 312 && x < 332) {
            change(-1, frame);
        } else if (x >= 552 && x < 572) {
            change(1, frame);
        } else if (x >= 332 && x < 552) {
            if (row.kind == kCounted) {
                const double last = row.count > 0 ? static_cast<double>(row.count - 1) : 0.0;
                set_value(static_cast<unsigned long>(std::lround(f * last)), frame);
                // Set even when the press did not change the value, so a drag can start from the
                // current step.
                dragging = true;
                drag_id = row.id;
            } else if (y >= line + 12 && !row.values.empty()) {
                // The limit just below 1 keeps the index inside the list: with 3 names, x = 548
                // gives 2.9997 and so index 2, where a full 1 would give 3.
                const float p = std::min(std::max((x - 336) / 212, 0.0f), 0.9999f);
                set_value(static_cast<unsigned long>(std::floor(p * static_cast<float>(row.values.size()))), frame);
            }
        }
    } else if (row.kind == kAction) {
        if (x >= 444 && x < 572 && y >= line + 3 && y < line + 21) activate(frame);
    } else if (row.kind == kToggle) {
        if (x >= 312 && x < 572) activate(frame);
    }
}

}  // namespace q9settings
