/*
 * Gives a player's car or sound bank file a verdict string, empty when it passes. The check by
 * path opens the file, reads at most its first 256 bytes and hands them on with the file's full
 * size; the in-memory form ends in the same header check, so both give the same reasons. The sound
 * bank check opens and reads in the same way but has its own rules. Nothing is kept between calls,
 * and a descriptor is closed before the bytes read from it are judged.
 */
#include "gfx/car_checks.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "asset/car.h"
#include "asset/host_file.h"
#include "core/read_file.h"

namespace q9native {

namespace {

// Reads up to n bytes from the start of an open file; the count read, or -1.
ssize_t read_head(int fd, uint8_t* into, size_t n) {
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from `got`; a return of 0 is
    // the end of the file and leaves a short count, not an error.
    while (got < n) {
        const ssize_t r = pread(fd, into + got, n - got, off_t(got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

}  // namespace

bool read_small_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, uint64_t limit) {
    std::string data;
    if (!q9launcher::read_file_bytes(path, data, limit) || data.empty()) return false;
    bytes.assign(data.begin(), data.end());
    return true;
}

std::string check_vehicle_file(const uint8_t* header, size_t header_length, uint64_t file_size) {
    if (header_length < kVehicleMinHeader || file_size < kVehicleMinBytes) return "too short for a vehicle file";
    const q9asset::Bytes head(header, std::min(header_length, kVehicleHeaderRead));
    const std::string rule = q9asset::car_file_error(head);
    if (!rule.empty()) {
        // A version outside 0x15..0x17 gets the rule's own text; one inside that range that still
        // breaks a rule is reported as the prototype layout.
        const uint32_t version = head.u32(0);
        if (version < 0x15 || version > 0x17) return rule;
        return "a prototype disc's car file (another layout): use Beta / Prototype cars above";
    }
    if (file_size > kVehicleMaxBytes)
        return "larger than the game's room for a car (" + std::to_string(file_size) + " bytes)";
    const uint32_t stated = head.u32(8);
    // The stated size is only a lower bound: 6000 bytes with a stated 7000 is a cut file, while
    // 7000 bytes with a stated 6000 passes.
    if (file_size < stated) return "shorter than its header says (a cut file)";
    if (stated < kVehicleMinBytes) return "its header's size is not a car file's";
    return {};
}

std::string check_vehicle_file(q9asset::Bytes file) {
    return check_vehicle_file(file.data, std::min(file.size, kVehicleHeaderRead), file.size);
}

std::string check_vehicle_path(const std::filesystem::path& path) {
    uint64_t size = 0;
    const int fd = q9asset::open_host_file(path, &size);
    if (fd < 0) return "cannot be read";
    uint8_t head[kVehicleHeaderRead] = {};
    const ssize_t got = read_head(fd, head, sizeof head);
    close(fd);
    if (got < 0) return "cannot be read";
    return check_vehicle_file(head, size_t(got), size);
}

std::string check_sound_bank(const std::filesystem::path& path) {
    uint64_t size = 0;
    const int fd = q9asset::open_host_file(path, &size);
    if (fd < 0) return "its sound bank cannot be read";
    if (size < kSoundBankMinBytes || size > kSoundBankMaxBytes) {
        close(fd);
        return "its sound bank is not one (" + std::to_string(size) + " bytes)";
    }
    uint8_t head[16] = {};
    const ssize_t got = read_head(fd, head, sizeof head);
    close(fd);
    if (got < 16) return "its sound bank cannot be read";
    const q9asset::Bytes words(head, sizeof head);
    if (words.u32(0) != 0x809 || words.u32(8) != 0x800 || words.u32(12) != 0x2C)
        return "its sound bank is not one the game reads";
    return {};
}

}  // namespace q9native
