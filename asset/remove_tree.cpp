// Folder trees removed without recursion and without following links.
#include "asset/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace q9asset {

namespace {

// The folders of a removal that stay open at once: a shallower folder is
// closed as the walk goes deeper and opened again through ".." of its
// child on the way back (checked to be the same folder), so a tree of any
// depth is removed with a fixed number of descriptors.
constexpr size_t kOpenFolders = 64;

// One folder on the removal's path from the top: its name in its parent,
// the names still to remove in it (the whole listing is read first: removing
// while reading a folder may skip entries), and its descriptor while open.
struct OpenFolder {
    std::string name;
    std::vector<std::string> left;
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    bool ok = true;  // everything in it removed so far
};

// Lists the folder open as `fd` into `names`; false when the listing fails.
bool list_folder(int fd, std::vector<std::string>& names) {
    const int own = ::dup(fd);  // closedir closes the descriptor it was given
    if (own < 0) return false;
    DIR* listing = ::fdopendir(own);
    if (!listing) {
        ::close(own);
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        errno = 0;
    }
    const bool ok = errno == 0;
    ::closedir(listing);
    return ok;
}

// The removal of one folder tree without recursion: the path from the top
// is a stack, so nothing but memory bounds the depth. Entries that cannot be
// removed are passed over and the rest still removed.
class TreeRemoval {
public:
    explicit TreeRemoval(RemoveProgress* progress) : progress_(progress) {}
    ~TreeRemoval() {
        for (const OpenFolder& f : path_)
            if (f.fd >= 0) ::close(f.fd);
    }
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;

    // Removes the folder `top` (a path) and everything in it.
    bool run(const std::string& top) {
        if (!push(AT_FDCWD, top)) return false;
        while (!path_.empty()) {
            // Stopped: what was not reached stays, and so do the folders above it.
            if (progress_ && progress_->cancel.load()) return false;
            OpenFolder& folder = path_.back();
            if (folder.left.empty()) {
                leave();
                continue;
            }
            const std::string name = std::move(folder.left.back());
            folder.left.pop_back();
            if (!remove_entry(folder.fd, name)) path_.back().ok = false;
        }
        return top_removed_;
    }

private:
    // Removes a non-folder at once; a folder goes on the path. False when
    // that failed.
    bool remove_entry(int dir, const std::string& name) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dir, name.c_str(), 0) != 0) return errno == ENOENT;
            count();
            return true;
        }
        return push(dir, name);
    }

    void count() {
        if (progress_) progress_->removed.fetch_add(1);
    }

    // Opens and lists the folder `name` of `dir` and puts it on the path.
    bool push(int dir, const std::string& name) {
        OpenFolder folder;
        folder.name = name;
        folder.fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0 || !list_folder(folder.fd, folder.left)) {
            if (folder.fd >= 0) ::close(folder.fd);
            return false;
        }
        folder.device = st.st_dev;
        folder.inode = st.st_ino;
        path_.push_back(std::move(folder));
        if (path_.size() > kOpenFolders) {
            OpenFolder& far = path_[path_.size() - 1 - kOpenFolders];
            if (far.fd >= 0) ::close(far.fd);
            far.fd = -1;
        }
        return true;
    }

    // The folder on top of the path is as empty as it gets: it is removed
    // from its parent, which is opened again first when it was closed.
    void leave() {
        OpenFolder done = std::move(path_.back());
        path_.pop_back();
        if (path_.empty()) {
            ::close(done.fd);
            top_removed_ = done.ok && ::unlinkat(AT_FDCWD, done.name.c_str(), AT_REMOVEDIR) == 0;
            if (top_removed_) count();
            return;
        }
        OpenFolder& parent = path_.back();
        if (parent.fd < 0) parent.fd = reopen_parent(done.fd, parent);
        ::close(done.fd);
        if (parent.fd < 0) {
            // The parent cannot be reached again (moved meanwhile?): what is
            // left in it stays, and so do the folders above it.
            parent.left.clear();
            parent.ok = false;
            abandon_closed();
            return;
        }
        if (!done.ok || ::unlinkat(parent.fd, done.name.c_str(), AT_REMOVEDIR) != 0) {
            parent.ok = false;
        } else {
            count();
        }
    }

    // The parent of the folder open as `child`, when it is still the folder
    // the walk came from; -1 otherwise.
    static int reopen_parent(int child, const OpenFolder& parent) {
        const int fd = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == parent.device && st.st_ino == parent.inode) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    // After a parent could not be reopened, the closed folders above it
    // cannot be reached either: the removal ends there, unfinished.
    void abandon_closed() {
        while (!path_.empty() && path_.back().fd < 0) path_.pop_back();
        if (!path_.empty()) path_.back().ok = false;
        if (path_.empty()) top_removed_ = false;
    }

    RemoveProgress* progress_ = nullptr;
    std::vector<OpenFolder> path_;
    bool top_removed_ = false;
};

}  // namespace

bool remove_tree(const fs::path& path) { return remove_tree_ex(path, nullptr); }

bool remove_tree_ex(const fs::path& path, RemoveProgress* progress) {
    // "link/" would be resolved through the link: look at the name itself.
    std::string name = path.native();
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.empty()) return false;
    if (progress && progress->cancel.load()) return false;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(AT_FDCWD, name.c_str(), 0) != 0) return false;
        if (progress) progress->removed.fetch_add(1);
        return true;
    }
    TreeRemoval removal(progress);
    return removal.run(name);
}

}  // namespace q9asset
