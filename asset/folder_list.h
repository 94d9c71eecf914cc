// One open folder's entries through getdents64, as the file system lists
// them: each name with the type the listing gives, without "." and "..", and
// without a DIR object or a stat of its own. For the walks of large trees
// (HD texture packs, the mods' folders), which list thousands of folders.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <vector>

namespace q9asset {

// The room a listing is read into, a piece at a time.
inline constexpr size_t kFolderListBytes = size_t(32) << 10;

// Room a listing is read into, made on first use and never filled: the
// listing writes only the bytes it reads, so a folder of a few entries
// touches one page of it (a walk of a large tree keeps one for each depth).
struct FolderListRoom {
    std::unique_ptr<char[]> bytes;
    char* get() {
        if (!bytes) bytes.reset(new char[kFolderListBytes]);
        return bytes.get();
    }
};

// Calls each(name, type) for every entry of one piece of a listing (`bytes`
// bytes as getdents64 gave them) but "." and "..", in order, until `each`
// returns false; false then, else true. The name is NUL-terminated, the type
// a DT_ value (DT_UNKNOWN where the file system tells none).
template <typename Each>
bool each_listed(const char* piece, size_t bytes, Each&& each) {
    for (size_t at = 0; at < bytes;) {
        const auto* e = reinterpret_cast<const dirent64*>(piece + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!each(name, unsigned(e->d_type))) return false;
    }
    return true;
}

// Calls each_piece(piece, bytes) for every piece of the open folder `fd`'s
// listing as the system hands it over (read into `room`, `size` bytes;
// each_listed walks a piece) until each_piece returns false. A walk that
// looks at a piece's entries twice (say, every stat first, then the
// entries) uses this; a call made from each_piece must use another room (a
// walk that enters folders as it meets them gives each depth its own). 0
// when the listing ended or was stopped, else the system's error number of
// the failed read.
template <typename EachPiece>
int list_folder_pieces(int fd, char* room, size_t size, EachPiece&& each_piece) {
    for (;;) {
        const ssize_t got = ::getdents64(fd, room, size);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (!each_piece(static_cast<const char*>(room), size_t(got))) return 0;
    }
}

// Calls each(name, type) for every entry of the open folder `fd` but "." and
// ".." in the listing's order (name NUL-terminated and valid during the call;
// type a DT_ value, DT_UNKNOWN where the file system tells none) until
// `each` returns false. `room` (`size` bytes) holds a piece of the listing
// at a time; a call made from `each` must use another (a walk that enters
// folders as it meets them gives each depth its own). 0 when the listing
// ended or was stopped, else the system's error number of the failed read.
template <typename Each>
int list_folder(int fd, char* room, size_t size, Each&& each) {
    return list_folder_pieces(fd, room, size, [&](const char* piece, size_t bytes) { return each_listed(piece, bytes, each); });
}

template <typename Each>
int list_folder(int fd, FolderListRoom& room, Each&& each) {
    return list_folder(fd, room.get(), kFolderListBytes, each);
}

template <typename EachPiece>
int list_folder_pieces(int fd, FolderListRoom& room, EachPiece&& each_piece) {
    return list_folder_pieces(fd, room.get(), kFolderListBytes, each_piece);
}

// The same with a buffer that grows to kFolderListBytes.
template <typename Each>
int list_folder(int fd, std::vector<char>& buffer, Each&& each) {
    if (buffer.size() < kFolderListBytes) buffer.resize(kFolderListBytes);
    return list_folder(fd, buffer.data(), buffer.size(), each);
}

}  // namespace q9asset
