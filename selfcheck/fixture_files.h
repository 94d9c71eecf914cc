// The files the self-check's feature checks write, byte for byte: generated
// DJ voice banks and the European disc they lie on, the verbatim check's
// song, mod and replay, the Xbox import's status file, the prototype cars'
// car.ini and the content of the fixture game saves. Pure functions on bytes
// and texts, in a library of their own on nothing, so that the import tests
// build their banks with the same writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace q9launcher::selfcheck {

// A generated DJ bank, a RenderWare audio stream as the bank test reads it:
// N blocks of S bytes, a name and a first codec id byte. With the default
// header size (32 x N + 160) it is N x S + 32 x N + 196 bytes long; a test
// may give a smaller header, which then holds only the fields that fit, and
// another third block size.
struct BankSpec {
    uint32_t blocks = 18;
    uint32_t block_size = 65536;
    std::string name = "DJGEN";
    uint8_t first_id = 1;
    uint32_t header_size = 0;  // 0: 32 x N + 160
    uint32_t third_block = 2048;
};
std::vector<uint8_t> fake_dj_bank(const BankSpec& spec = {});
std::vector<uint8_t> fake_dj_bank(uint32_t blocks, uint32_t block_size, const std::string& name, uint8_t first_id);

// The generated European disc of the DJ voice steps: a German and an Italian
// DJ voice and German training videos, as (path below the disc, bytes), in
// writing order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> dj_disc_files();

// A PCM WAV of 0.01 s of silence: 8000 Hz, mono, 16 bits, 80 frames (204 bytes).
std::vector<uint8_t> silent_wav();
// The verbatim check's mod.ini (84 bytes): its name "gold", its description "Version 2".
std::string verbatim_mod_ini();
// The verbatim check's replay file, which is no replay (44 bytes).
std::string verbatim_replay_text();

// The Xbox import's status file of an import present (eight lines).
std::string xbox_status_fixture();

// A made-up prototype car's car.ini: its name, the donor HEVY/CAR4 and the
// car file it came from, VEHICLES/HEVY/CAR<from>.VGV.
std::string beta_car_ini(const std::string& name, int from);

// The content of the fixture game save n (61,772 bytes): version 16, byte 4
// n, and the checksum word at 61,768 equal to the 32-bit sum of the words
// before it. `damaged`: byte 4 is 0 and the checksum word 1 (the sum is 16).
inline constexpr size_t kGameSaveSize = 61772;
inline constexpr size_t kGameSaveChecksumAt = 61768;
std::vector<uint8_t> game_save_content(int n, bool damaged = false);

}  // namespace q9launcher::selfcheck
