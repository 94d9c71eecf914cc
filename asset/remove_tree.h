// Removing a file, a link or a whole folder tree, never following links.
//
//   remove_tree      removes what is at a path; a link is removed itself
//   RemoveProgress   what a long removal reports, and the flag that stops it
//   remove_tree_ex   the same, counting into a RemoveProgress and stopping on its flag
//
// Failures are values: false when something is left. Threads: a removal
// holds no shared state; its progress record may be read and its flag set
// from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace q9asset {

// Removes what is at the path, never following a link: a link (also one to a
// folder) is removed itself. True when nothing is left there (also when
// nothing was). Trees of any depth are removed, with at most 64 of their
// folders open at once; entries that cannot be removed are passed over and
// the rest still removed.
bool remove_tree(const std::filesystem::path& path);

// What a long removal reports as it goes, and the flag that stops it.
struct RemoveProgress {
    std::atomic<uint64_t> removed{0};  // entries removed so far (files, links and folders)
    std::atomic<bool> cancel{false};   // once true, the removal stops before its next entry
};
// remove_tree that counts into `progress` and stops when its cancel flag is
// set; a stopped removal returns false and leaves what it had not reached.
// A null `progress` is the plain remove_tree.
bool remove_tree_ex(const std::filesystem::path& path, RemoveProgress* progress);

}  // namespace q9asset
