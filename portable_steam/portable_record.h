// Portable mode: what a move leaves for later starts.
//
//   Record            portable-move.ini in the data folder in use: where the
//                     copies the moves left are, and what the player said
//   read_record, write_record, clear_record
//   record_after_move the record of a move, with the copies earlier moves left
//   set_aside_refusal why a folder is not one a move set aside
//   remove_old        deletes a folder a move set aside, and nothing else
//   clean_partials    start-up: removes the ".partial" folder of a move cut short
//   partials_present  whether there is such a folder to remove
//   read_portable_request, write_portable_request, clear_portable_request
//                     portable-request.txt, which the game leaves when the
//                     player switches portable mode in its own menu
// (The write test of a folder, folder_writable, is core's: core/folder_writable.h.)
//
// portable-move.ini, written whole in UTF-8 with "\n" line ends:
//   # portable mode (1.3.0): the data folder's copy kept after a move (q9launcher portable)
//   old = /home/ana/.local/share/q9port/native.moved-20261120-120000
//   earlier = /opt/vantor/appdata.moved-20261101-090000
//   started = 0
//   declined = 0
// ("old" and "aside" only when set; one "earlier" line for each copy that an
// earlier move left, which a reader that does not know the key passes over).
// Reading splits each line at its first " = ", takes key and value as they
// stand and drops one "\r" at the end.
//
// Every function runs on the caller's thread, does no UI and none throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9asset {
struct RemoveProgress;
}

namespace q9launcher::portable {

struct Record {
    std::filesystem::path old;    // the old data folder under its dated moved name
    std::filesystem::path aside;  // this computer's earlier data under its dated aside name
    bool started = false;         // the game has been started from the new data folder since the move
    bool declined = false;        // the player chose to keep the old copy: no question at start
    // The copies that earlier moves left (their old and aside folders), still
    // there when the record was made, oldest last.
    std::vector<std::filesystem::path> earlier = {};

    // Every copy: old, aside, then the earlier ones; none empty.
    std::vector<std::filesystem::path> copies() const;
};

inline constexpr std::string_view kRecordFile = "portable-move.ini";
// The most "earlier" lines a record keeps; more are passed over.
inline constexpr size_t kMaxEarlierCopies = 64;

// The record of data_dir/portable-move.ini, or none when the folder is
// empty, the file cannot be read, or it names no copy. Unknown keys are
// ignored; a key given twice keeps its last value ("earlier" adds one copy
// each time, up to kMaxEarlierCopies).
std::optional<Record> read_record(const std::filesystem::path& data_dir);
// The same from the file's text.
std::optional<Record> parse_record(std::string_view text);
// The file's text for the record.
std::string record_text(const Record& record);
// Writes the record with the durable write, replacing the file whole. False
// when it could not be written, and when a path holds a line break (which
// would add a line to the file): nothing is written then.
bool write_record(const std::filesystem::path& data_dir, const Record& record);
// Removes data_dir/portable-move.ini; errors and an empty folder are ignored.
void clear_record(const std::filesystem::path& data_dir);

// Where a set-aside folder may lie, and the folder it must never be.
struct OldPlaces {
    std::filesystem::path launcher_dir;   // L: turning off sets L/appdata aside here
    std::filesystem::path home_data_dir;  // H: turning on sets H aside beside it
    std::filesystem::path data_dir;       // the data folder in use
};

// Why the folder is not one a move set aside, which remove_old may delete;
// empty when it is. Only a folder whose name carries ".moved-" or ".aside-",
// that lies in the launcher's folder or beside this computer's data folder,
// and that neither is nor holds the data folder in use passes; a damaged or
// edited record can name nothing else. Reasons:
//   "not a folder the move set aside: <folder>"
//   "<folder> is the data folder in use", "<folder> holds the data folder in use"
std::string set_aside_refusal(const std::filesystem::path& folder, const OldPlaces& places);

// The record a move that left `old` and `aside` (either may be empty) writes
// into the data folder it moved to: those two, and as earlier copies every
// copy that the `before` records name (the record of the data folder the
// move came from, the one the new folder held) that is still there, passes
// set_aside_refusal for `places` (whose data folder is the new one) and is
// not named already. Not started, not declined. A record turned on and then
// off again thus still knows the first copy.
Record record_after_move(const std::filesystem::path& old, const std::filesystem::path& aside,
                         const std::vector<Record>& before, const OldPlaces& places);

// Deletes a folder that a move set aside (its links are removed, never
// followed), when set_aside_refusal lets it (its read-only folders opened
// first). True when nothing is left (also when it was gone already).
// Reasons: those of set_aside_refusal, and
//   "cannot remove all of <folder> (a file in it open?)" (what went stays gone)
// With `progress`, the removal counts into it and stops when its cancel flag
// is set ("cannot remove all of ..." then, the rest left for another try).
bool remove_old(const std::filesystem::path& folder, const OldPlaces& places, std::string* error = nullptr,
                q9asset::RemoveProgress* progress = nullptr);

// Deletes the ".partial" folders a move cut short may have left: L/appdata.partial
// (when the launcher's folder is known) and H's name + ".partial" beside H
// (when H is known). Returns how many were deleted whole. Dated folders are
// never touched. With `progress`, the removals count into it and stop when
// its cancel flag is set (what is left is removed at the next start).
unsigned clean_partials(const std::filesystem::path& launcher_dir, const std::filesystem::path& home_data_dir,
                        q9asset::RemoveProgress* progress = nullptr);
// Whether clean_partials would find a ".partial" folder (or anything of that
// name) to delete.
bool partials_present(const std::filesystem::path& launcher_dir, const std::filesystem::path& home_data_dir);

}  // namespace q9launcher::portable

namespace q9launcher {

inline constexpr std::string_view kPortableRequestFile = "portable-request.txt";

struct PortableRequest {
    bool present = false;  // a request is there
    bool on = false;       // it asks for portable mode on
};

// The request in folder/portable-request.txt: its first word after leading
// white space, "on" or "off" exactly. Anything else, a missing or empty file
// or an empty folder: no request.
PortableRequest read_portable_request(const std::filesystem::path& folder);
// The same from the file's text.
PortableRequest parse_portable_request(std::string_view text);
// Removes the file; errors and an empty folder are ignored.
void clear_portable_request(const std::filesystem::path& folder);
// Writes "on\n" or "off\n" with the durable write, making the folder first.
// Reasons: "no user data folder", the durable write's.
bool write_portable_request(const std::filesystem::path& folder, bool on, std::string* error = nullptr);

}  // namespace q9launcher
