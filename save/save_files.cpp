/*
 * Picks free names and puts files in place without replacing what is there. path_taken and
 * first_free_name only propose a name; the rename flag or the publish step has the last word, so a
 * name taken in between makes the operation fail.
 */
#include "save/save_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "asset/host_file.h"
#include "save/sav.h"

namespace q9native::save {

namespace fs = std::filesystem;

bool path_taken(const fs::path& p) {
    // A dangling link counts as taken, where stat would report nothing there.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<fs::path> first_free_name(const fs::path& folder, const std::string& base, const std::string& suffix) {
    fs::path p = folder / (base + suffix);
    if (!path_taken(p)) return p;
    // Counting starts at 2 because the bare name is the first: base "a" and suffix ".sav" with
    // a.sav and a-2.sav taken give a-3.sav.
    for (int k = 2; k <= 99; ++k) {
        p = folder / (base + "-" + std::to_string(k) + suffix);
        if (!path_taken(p)) return p;
    }
    return std::nullopt;
}

fs::path with_suffix(const fs::path& left, const fs::path& right) {
    std::string joined = left.native();
    // "saves" and "/x" give "saves//x", where operator/ would drop "saves". A left path that is
    // empty or ends in a separator gets none added.
    if (left.has_filename()) joined += '/';
    joined += right.native();
    return fs::path(std::move(joined));
}

bool rename_no_replace(const fs::path& from, const fs::path& to, std::string* sys_err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (sys_err) *sys_err = std::strerror(errno);
    return false;
}

bool copy_file_no_replace(const fs::path& from, const fs::path& to, std::string* sys_err) {
    std::string why;
    auto bytes = read_file_bytes(from, &why);
    if (!bytes) {
        if (sys_err) *sys_err = why;
        return false;
    }
    // Answers early, before a temporary is written; publish refuses again if the name is taken
    // later.
    if (path_taken(to)) {
        if (sys_err) *sys_err = std::strerror(EEXIST);
        return false;
    }
    // A unique temporary: a file of the player's named like a fixed one
    // ("<name>.tmp") is never written over.
    q9asset::NewFile file;
    if (!file.create(to, &why) || !file.write(bytes->data(), bytes->size(), &why)) {
        if (sys_err) *sys_err = why;
        return false;
    }
    if (!file.publish(q9asset::Publish::no_replace, true)) {
        if (sys_err) *sys_err = std::strerror(file.error_number());
        return false;
    }
    return true;
}

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace q9native::save
