/*
 * Builds every fixture as bytes or text in memory and touches no disk; callers write the results
 * out. Binary fixtures start as a zeroed buffer of the final size, and the small put helpers then
 * set the few fields that matter at fixed offsets. The disc list draws on the bank builder and the
 * video helper. Output depends on the arguments alone, so repeated calls give identical bytes.
 */
#include "selfcheck/fixture_files.h"

#include <algorithm>

namespace q9launcher::selfcheck {

namespace {

// Stores the low byte first whatever the host's byte order. None of the put helpers checks bounds
// or grows the buffer, so the caller sizes it beforehand.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_text(std::vector<uint8_t>& bytes, size_t at, const char* text) {
    for (size_t i = 0; text[i]; ++i) bytes[at + i] = static_cast<uint8_t>(text[i]);
}

// A training video of that size: zero but for an MPEG-2 sequence header's
// start code at its beginning.
std::vector<uint8_t> video(size_t size) {
    // The size must be at least 4, since bytes 2 and 3 are set unconditionally.
    std::vector<uint8_t> out(size, 0);
    out[2] = 1;
    out[3] = 179;
    return out;
}

}  // namespace

std::vector<uint8_t> fake_dj_bank(const BankSpec& s) {
    constexpr uint32_t kVersion = 0x1C020009;
    const uint32_t n = s.blocks;
    const uint32_t h = s.header_size ? s.header_size : 32 * n + 160;
    const uint64_t data = uint64_t{n} * s.block_size;
    // The 36 bytes are three 12-byte chunk headers: outer, header chunk and data chunk. With 18
    // blocks of 65536, h is 736 and the bank 36 + 736 + 1179648 = 1180420 bytes.
    std::vector<uint8_t> b(static_cast<size_t>(36 + uint64_t{h} + data), 0);
    // Header fields only where the header holds them (a test may make it small).
    std::vector<uint8_t> head(static_cast<size_t>(24 + uint64_t{h}) + 12, 0);
    put32(head, 0, 0x80D);
    // A chunk's size leaves out its own 12-byte header.
    put32(head, 4, static_cast<uint32_t>(b.size() - 12));
    put32(head, 8, kVersion);
    put32(head, 12, 0x80E);
    put32(head, 16, h);
    put32(head, 20, kVersion);
    const size_t end = 24 + static_cast<size_t>(h);
    const auto field = [&](size_t at, uint32_t v) {
        // A field that would cross the end of the header is dropped whole, so it cannot spill into
        // the data chunk's header there.
        if (at + 4 <= end) put32(head, at, v);
    };
    field(24, 32 * n + 1024);
    field(56, n);
    field(64, 1);
    field(72, 2048);
    field(76, 8192);
    field(80, s.third_block);
    for (size_t i = 0; i < 16 && 88 + i < end; ++i) head[88 + i] = static_cast<uint8_t>(s.first_id + i);
    // At most 15 characters are copied, which leaves the 16th byte zero as terminator.
    for (size_t i = 0; i < 15 && i < s.name.size() && 104 + i < end; ++i) {
        head[104 + i] = static_cast<uint8_t>(s.name[i]);
    }
    // One 32-byte entry per block; entry 2 with blocks of 65536 puts the size at 208 and the
    // offset 131072 at 212.
    for (uint32_t i = 0; i < n; ++i) {
        field(144 + 32 * size_t{i}, s.block_size);
        field(148 + 32 * size_t{i}, i * s.block_size);
    }
    put32(head, end, 0x80F);
    put32(head, end + 4, static_cast<uint32_t>(data));
    put32(head, end + 8, kVersion);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

std::vector<uint8_t> fake_dj_bank(uint32_t blocks, uint32_t block_size, const std::string& name, uint8_t first_id) {
    BankSpec spec;
    spec.blocks = blocks;
    spec.block_size = block_size;
    spec.name = name;
    spec.first_id = first_id;
    return fake_dj_bank(spec);
}

// The step that offers this disc finds the Italian files by "/I_" in their paths to work out the
// space needed, so renamed files must keep that prefix.
std::vector<std::pair<std::string, std::vector<uint8_t>>> dj_disc_files() {
    // The Italian banks have the larger blocks: theirs is the longest import.
    return {
        {"TRACKS/G_DJGEN.RWS", fake_dj_bank(18, 65536, "DJGEN", 1)},
        {"TRACKS/EU/C1_V1/G_DJRACE.RWS", fake_dj_bank(38, 65536, "EU_C1", 1)},
        {"TRACKS/I_DJGEN.RWS", fake_dj_bank(18, 524288, "DJGEN", 1)},
        {"TRACKS/EU/C1_V1/I_DJRACE.RWS", fake_dj_bank(38, 262144, "EU_C1", 1)},
        {"OVID/TRC_GER.M2V", video(196612)},
        {"OVID/TRD_GER.M2V", video(131076)},
    };
}

std::vector<uint8_t> silent_wav() {
    std::vector<uint8_t> w(204, 0);
    put_text(w, 0, "RIFF");
    // 204 bytes less the 8 of the RIFF tag and this size; the samples stay zero, which is silence
    // in 16-bit PCM.
    put32(w, 4, 196);
    put_text(w, 8, "WAVEfmt ");
    put32(w, 16, 16);
    put16(w, 20, 1);  // PCM
    put16(w, 22, 1);  // mono
    put32(w, 24, 8000);
    put32(w, 28, 16000);
    put16(w, 32, 2);
    put16(w, 34, 16);
    put_text(w, 36, "data");
    put32(w, 40, 160);
    return w;
}

std::string verbatim_mod_ini() {
    return "[mod]\nid = verbatim-check\nname = gold\nversion = 1.0\napi = 1\ndescription = Version 2\n";
}

std::string verbatim_replay_text() { return "not a replay (the launcher's verbatim check)"; }

std::string xbox_status_fixture() {
    return std::string("[import]\nversion = ") + std::to_string(1) +
           "\nimage = Vantor 3 - Ruckmar (USA).xiso.iso\nimage_size = 2481000000\ndate = 1795000000\n"
           "written = 1037\ncars = 449\nbytes = 90500000\n";
}

std::string beta_car_ini(const std::string& name, int from) {
    return "name = " + name + "\ndonor = HEVY/CAR4\nmodel = car.vgv\n" + "source = jun21\nfrom = VEHICLES/HEVY/CAR" +
           std::to_string(from) + ".VGV\n";
}

std::vector<uint8_t> game_save_content(int n, bool damaged) {
    std::vector<uint8_t> c(kGameSaveSize, 0);
    c[0] = 16;
    if (damaged) {
        c[kGameSaveChecksumAt] = 1;
    } else {
        c[4] = static_cast<uint8_t>(n);
        // The OR equals the sum 16 + n for n from 0 to 15: n = 3 gives 19. From 16 on the two can
        // differ.
        c[kGameSaveChecksumAt] = static_cast<uint8_t>(n | 16);
    }
    return c;
}

}  // namespace q9launcher::selfcheck
