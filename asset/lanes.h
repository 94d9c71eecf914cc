// A few threads kept for the life of the process that run pieces of one
// large job beside the thread that asked for it: the split reads of raw disc
// images, the HD disk cache's large hits (levels copied while the checksum
// runs) and the mods' folder walks. One copy from the page cache runs at the
// speed of one core, and starting threads for each job would cost more than
// the job. A helper that has run a piece, and a caller waiting for helpers,
// spin for a few tens of microseconds before they sleep: a reader that
// splits one read after another hands pieces on a few microseconds apart,
// and waking a sleeping thread takes about as long as a piece. A helper then
// stays awake for 2 ms more, yielding its processor between looks, for the
// next job of a burst, unless it finds that processor shared with another
// busy thread.
#pragma once

#include <cstddef>
#include <functional>

namespace q9asset {

// Helper threads at most: more lanes gain little on copies that share the
// memory bus.
constexpr unsigned kMaxLaneHelpers = 2;

// The helper threads run_in_lanes may use: one fewer than the CPUs this
// process may use, at most kMaxLaneHelpers (0 on a single CPU).
unsigned lane_helpers();

// Runs piece(0) .. piece(count - 1) and returns when every one has run. The
// calling thread runs piece 0, and afterwards every piece that no helper has
// started yet, so a call never waits on helpers busy with another caller's
// pieces; helpers run the others at the same time. piece must not throw.
void run_in_lanes(size_t count, const std::function<void(size_t)>& piece);

}  // namespace q9asset
