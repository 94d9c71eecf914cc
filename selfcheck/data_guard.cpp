/*
 * Takes a snapshot of the data folder, turns it into journal content and later undoes the run from
 * it. keep_data must run before the run writes anything, because put_back_data takes a folder
 * missing from the snapshot for one the run made. data_dir_existed doubles as leave to remove
 * folders: when it is false, files are still put back but folders stay. The scratch functions do
 * not use the snapshot; they go by the marker file.
 */
#include "selfcheck/data_guard.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

DataGuard keep_data(const fs::path& data_dir, size_t folder_cap) {
    DataGuard g;
    g.data_dir = data_dir;
    std::error_code ec;
    // A link is kept as the link, not as the file it leads to: nothing is
    // ever written through it (open_check_journal).
    for (const std::string_view name : kKeptFileNames) g.files.push_back(keep_file(data_dir / path_from_utf8(name)));
    // A data folder that is itself a link counts as not there, so no folder behind it is noted or
    // later removed.
    g.data_dir_existed = fs::is_directory(fs::symlink_status(data_dir, ec));
    if (!g.data_dir_existed) return g;
    g.folders.insert(data_dir);
    fs::recursive_directory_iterator it(data_dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory(ec)) continue;
        g.folders.insert(it->path());
        // The data folder counts as well: with a cap of 3, it and three folders below it make 4,
        // and the list is given up.
        if (g.folders.size() > folder_cap) {
            // Too many to tell new ones apart reliably: remove none.
            g.folders.clear();
            g.data_dir_existed = false;
            return g;
        }
    }
    return g;
}

CheckJournalContent journal_content(const DataGuard& guard) {
    CheckJournalContent content;
    // Names and files pair up by index, which holds because keep_data fills files in the order of
    // kKeptFileNames.
    for (size_t i = 0; i < guard.files.size() && i < kKeptFileNames.size(); ++i)
        content.files.push_back({std::string(kKeptFileNames[i]), guard.files[i]});
    content.scratch.assign(kScratchFolderNames.begin(), kScratchFolderNames.end());
    // The folders one and two levels down, as a killed run's next start
    // needs them to tell the empty folders the run made.
    content.folders_known = guard.data_dir_existed;
    for (const fs::path& folder : guard.folders) {
        const fs::path rel = folder.lexically_relative(guard.data_dir);
        const auto depth = std::distance(rel.begin(), rel.end());
        // The data folder itself gives "." and is skipped. "a/b" has depth 2 and is kept; "a/b/c"
        // has 3 and is not.
        if (rel.empty() || rel == "." || depth > 2) continue;
        // Tested before adding, so exactly kJournalFolderCap folders fit. One more drops the whole
        // list, since a partial one would make the player's other folders look new.
        if (content.folders.size() == kJournalFolderCap) {
            content.folders_known = false;
            content.folders.clear();
            break;
        }
        content.folders.push_back(rel.generic_string());
    }
    return content;
}

int put_back_data(const DataGuard& guard) {
    int failed = 0;
    for (const KeptFile& f : guard.files) {
        std::string err;
        // A failure is counted and the loop goes on, so one bad file does not keep the others from
        // coming back.
        if (!put_back(f, &err)) {
            std::fprintf(stderr, "q9launcher: cannot put back %s: %s\n", utf8_of(f.path).c_str(), err.c_str());
            ++failed;
        }
    }
    // Folders come after the files, because a file that put_back removes could otherwise still
    // keep its folder from being empty.
    if (!guard.data_dir_existed) return failed;
    // The folders that are there now and were not before, deepest first:
    // each goes only when it is empty (fs::remove refuses a non-empty one).
    std::vector<fs::path> made;
    std::error_code ec;
    fs::recursive_directory_iterator it(guard.data_dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        // Only collected here and removed after the walk, so the iterator never stands in a folder
        // that is being deleted.
        if (it->is_directory(ec) && !guard.folders.count(it->path())) made.push_back(it->path());
    }
    // More path components go first: of "a" and "a/b", "a/b" is removed first, which leaves "a"
    // empty for its own turn.
    std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& p : made) {
        std::error_code rec;
        if (fs::is_empty(p, rec) && !rec) fs::remove(p, rec);
    }
    return failed;
}

bool scratch_folder_usable(const fs::path& folder, std::string* err) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(folder, ec);
    // The status is that of the name itself, so a link is refused even when it leads to a folder
    // with the marker. A status that cannot be read is refused too.
    if (st.type() == fs::file_type::not_found ||
        (st.type() == fs::file_type::directory && fs::is_regular_file(folder / kScratchMarker, ec)))
        return true;
    if (err) *err = utf8_of(folder) + " is not the check's own: it is left alone";
    return false;
}

bool make_scratch_folder(const fs::path& folder, std::string* err) {
    if (!scratch_folder_usable(folder, err)) return false;
    std::error_code ec;
    // Something at the name has already passed the marker test, so it is used again as it is, with
    // whatever it holds.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) return true;
    fs::create_directories(folder, ec);
    if (ec) {
        if (err) *err = "cannot create " + utf8_of(folder) + " (" + ec.message() + ")";
        return false;
    }
    if (!write_file_atomic(folder / kScratchMarker, std::string_view("made by the launcher's self-check\n"), err,
                           false)) {
        // A folder left without its marker would be refused by the next run, so the new one is
        // taken away again. Parent folders made on the way stay.
        fs::remove_all(folder, ec);
        return false;
    }
    return true;
}

void remove_scratch_folder(const fs::path& folder) {
    // The qualified name is needed: this function hides the two-argument one of the outer
    // namespace.
    q9launcher::remove_scratch_folder(folder.parent_path(), utf8_of(folder.filename()));
}

}  // namespace q9launcher::selfcheck
