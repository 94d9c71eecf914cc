#include "selfcheck/data_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/durable_write.h"
#include "core/paths.h"
#include "core/read_file.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// The launcher's small ini files; anything larger is not one of ours to keep.
constexpr uint64_t kKeepCap = uint64_t{16} << 20;

}  // namespace

const std::vector<std::string>& launcher_file_names() {
    static const std::vector<std::string> kNames = {
        "launcher.ini",   "pc_settings.ini",  "controls.ini",      "run_state.ini",        "mods.ini",
        "mods-state.ini", "mods-trusted.ini", "portable-move.ini", "portable-request.txt",
    };
    return kNames;
}

KeptFile keep_file(const fs::path& path) {
    KeptFile k;
    k.path = path;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        k.kept = true;
        return k;
    }
    if (ec || st.type() != fs::file_type::regular) return k;
    if (!read_file_bytes(path, k.bytes, kKeepCap)) return k;
    k.mtime = fs::last_write_time(path, ec);
    if (ec) return k;
    k.mode = st.permissions();
    k.present = true;
    k.kept = true;
    return k;
}

bool put_back(const KeptFile& file, std::string* err) {
    if (!file.kept) return true;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file.path, ec);
    if (!file.present) {
        if (st.type() == fs::file_type::not_found) return true;
        if (st.type() != fs::file_type::regular || !fs::remove(file.path, ec)) {
            if (err) *err = "cannot remove " + utf8_of(file.path) + (ec ? " (" + ec.message() + ")" : "");
            return false;
        }
        return true;
    }
    std::string now;
    const bool same =
        st.type() == fs::file_type::regular && read_file_bytes(file.path, now, kKeepCap) && now == file.bytes;
    if (!same && !write_file_atomic(file.path, file.bytes, err)) return false;
    // Mode and time are set only where they differ: an untouched file is
    // not touched at all.
    if (fs::status(file.path, ec).permissions() != file.mode && !ec) {
        fs::permissions(file.path, file.mode, fs::perm_options::replace, ec);
    }
    if (!ec && fs::last_write_time(file.path, ec) != file.mtime && !ec) fs::last_write_time(file.path, file.mtime, ec);
    if (ec) {
        if (err) *err = "cannot set the mode and time of " + utf8_of(file.path) + " (" + ec.message() + ")";
        return false;
    }
    return true;
}

DataGuard keep_data(const fs::path& data_dir, size_t folder_cap) {
    DataGuard g;
    g.data_dir = data_dir;
    std::error_code ec;
    for (const std::string& name : launcher_file_names()) {
        // The launcher writes through a link to the file it leads to, so that
        // file is the one to keep (the link itself is never rewritten).
        fs::path path = data_dir / name;
        if (fs::is_symlink(path, ec)) {
            const fs::path target = fs::canonical(path, ec);
            if (!ec) path = target;
        }
        g.files.push_back(keep_file(path));
    }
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
        if (g.folders.size() > folder_cap) {
            // Too many to tell new ones apart reliably: remove none.
            g.folders.clear();
            g.data_dir_existed = false;
            return g;
        }
    }
    return g;
}

int put_back_data(const DataGuard& guard) {
    int failed = 0;
    for (const KeptFile& f : guard.files) {
        std::string err;
        if (!put_back(f, &err)) {
            std::fprintf(stderr, "q9launcher: cannot put back %s: %s\n", utf8_of(f.path).c_str(), err.c_str());
            ++failed;
        }
    }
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
        if (it->is_directory(ec) && !guard.folders.count(it->path())) made.push_back(it->path());
    }
    std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& p : made) {
        std::error_code rec;
        if (fs::is_empty(p, rec) && !rec) fs::remove(p, rec);
    }
    return failed;
}

bool make_scratch_folder(const fs::path& folder, std::string* err) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (st.type() != fs::file_type::not_found) {
        if (st.type() == fs::file_type::directory && fs::is_regular_file(folder / kScratchMarker, ec)) return true;
        if (err) *err = utf8_of(folder) + " is not the check's own: it is left alone";
        return false;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        if (err) *err = "cannot create " + utf8_of(folder) + " (" + ec.message() + ")";
        return false;
    }
    if (!write_file_atomic(folder / kScratchMarker, std::string_view("made by the launcher's self-check\n"), err,
                           false)) {
        fs::remove_all(folder, ec);
        return false;
    }
    return true;
}

void remove_scratch_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_regular_file(folder / kScratchMarker, ec)) {
        fs::remove_all(folder, ec);
    }
}

}  // namespace q9launcher::selfcheck
