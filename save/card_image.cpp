/*
 * Formats save directories into a fresh card image and reads them back out of an existing one.
 * Building hands out clusters from the front, root directory first, fills them with entries and
 * file contents, and writes the superblock and allocation table once every chain is known. Reading
 * checks the superblock, then follows cluster chains from the root to each directory and file.
 * Cluster numbers in entries and chains are relative to the allocation offset, while those in the
 * superblock's table list are absolute. The entry and content budgets in Card are shared by the
 * whole read, which bounds the work a damaged image can cause.
 */
#include "save/card_image.h"
#include "save/fs_util.h"

#include <cstring>

#include "asset/bytes.h"

namespace q9native::save {

using detail::set_err;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Layout of the cards built here
// ---------------------------------------------------------------------------

constexpr char kSuperMagic[] = "Sony PS2 Memory Card Format ";
// The text without its terminating NUL; the version string follows directly at 0x1C, which is 28.
constexpr size_t kSuperMagicBytes = 28;
constexpr uint32_t kPagesPerCluster = 2;
constexpr size_t kClusterBytes = kCardPageBytes * kPagesPerCluster;
constexpr uint32_t kClustersPerCard = 8192;
constexpr uint32_t kIndirectFatCluster = 8;
constexpr uint32_t kFirstFatCluster = 9;
// 32 clusters of 256 words give 8192 words, one for each cluster of the card. They fill clusters 9
// to 40, so the allocatable area starts at 41.
constexpr uint32_t kFatClusters = 32;
constexpr uint32_t kAllocOffset = 41;
// Relative clusters 0 to 8134 are absolute 41 to 8175; the card's last 16 clusters are not handed
// out.
constexpr uint32_t kAllocClusters = 8135;
constexpr uint32_t kFatFree = 0x7FFFFFFF;
constexpr uint32_t kFatEnd = 0xFFFFFFFF;
// Set on a link word, with the next relative cluster in the lower bits. kFatEnd has this bit too,
// so a reader must test for the end separately.
constexpr uint32_t kFatUsed = 0x80000000;
constexpr size_t kEntryBytes = 512;

// Directory entry fields.
constexpr size_t kEntMode = 0x00, kEntLength = 0x04, kEntCreated = 0x08, kEntCluster = 0x10, kEntDotIndex = 0x14,
                 kEntModified = 0x18, kEntName = 0x40;

// Writing byte by byte gives little-endian output on any host and needs no alignment of p.
void poke32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void poke16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void poke_time(uint8_t* p, const CardTimestamp& t) {
    std::vector<uint8_t> b;
    put_card_timestamp(b, t);
    std::memcpy(p, b.data(), 8);
}

// Hands out clusters by moving next_free forward, with no way to give one back. The image and fat
// must have their full size before the first allocate; fat is indexed by relative cluster.
struct Builder {
    std::vector<uint8_t> image;
    std::vector<uint32_t> fat;
    uint32_t next_free = 0;

    uint8_t* cluster(uint32_t relative) { return image.data() + size_t(kAllocOffset + relative) * kClusterBytes; }

    // Takes n clusters in order, chains them and zeroes them; false when fewer are left.
    bool allocate(uint32_t n, uint32_t& first) {
        // next_free stays at or below kAllocClusters, so the subtraction cannot wrap, whereas
        // adding n to next_free could.
        if (n > kAllocClusters - next_free) return false;
        first = next_free;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t c = next_free + i;
            // Three clusters from 5 give fat[5] = 0x80000006, fat[6] = 0x80000007 and fat[7] =
            // 0xFFFFFFFF.
            fat[c] = i + 1 < n ? (c + 1) | kFatUsed : kFatEnd;
            // The image starts out as 0xFF bytes, so without this an unused second entry slot or
            // the tail after a file's last byte would not read as zero.
            std::memset(cluster(c), 0, kClusterBytes);
        }
        next_free += n;
        return true;
    }

    // Entry k of a directory whose entries start at relative cluster first.
    uint8_t* entry(uint32_t first, size_t k) { return cluster(first) + k * kEntryBytes; }
};

// Fills one 512-byte entry. length is a byte count for a file and an entry count for a directory;
// first_cluster is relative.
void write_entry(uint8_t* e, uint16_t mode, uint32_t length, const CardTimestamp& created,
                 const CardTimestamp& modified, uint32_t first_cluster, uint32_t dot_index, std::string_view name) {
    std::memset(e, 0, kEntryBytes);
    poke16(e + kEntMode, mode);
    poke32(e + kEntLength, length);
    poke_time(e + kEntCreated, created);
    poke32(e + kEntCluster, first_cluster);
    poke32(e + kEntDotIndex, dot_index);
    poke_time(e + kEntModified, modified);
    // Callers pass names of at most 31 bytes, so the cleared field keeps a closing NUL.
    std::memcpy(e + kEntName, name.data(), name.size() < 32 ? name.size() : 32);
}

void write_superblock(uint8_t* s) {
    std::memcpy(s, kSuperMagic, kSuperMagicBytes);
    std::memset(s + 0x1C, 0, kCardPageBytes - 0x1C);  // every byte of the page not named below is 0
    std::memcpy(s + 0x1C, "1.2.0.0", 7);
    poke16(s + 0x28, uint16_t(kCardPageBytes));
    poke16(s + 0x2A, kPagesPerCluster);
    poke16(s + 0x2C, uint16_t(kCardBlockPages));
    poke16(s + 0x2E, 0xFF00);
    poke32(s + 0x30, kClustersPerCard);
    poke32(s + 0x34, kAllocOffset);
    poke32(s + 0x38, kAllocClusters);
    // The root directory's relative cluster: 0 holds because build_card_image allocates the root
    // before anything else.
    poke32(s + 0x3C, 0);
    poke32(s + 0x40, 1023);
    poke32(s + 0x44, 1022);
    // One indirect cluster is enough here, as its 256 words can point to far more than 32 table
    // clusters; the list's other 31 slots stay 0.
    poke32(s + 0x50, kIndirectFatCluster);
    std::memset(s + 0xD0, 0xFF, 128);
    s[0x150] = 2;
    s[0x151] = 0x52;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading
// ---------------------------------------------------------------------------

struct Card {
    q9asset::Bytes data;
    uint32_t pages_per_cluster = 0;
    uint32_t clusters = 0;
    // Bytes from the start of one page to the next: 512, or 528 when spare bytes follow each page.
    size_t stride = 0;
    uint32_t alloc_offset = 0;
    uint32_t root_cluster = 0;
    // Absolute clusters whose words name the clusters of the allocation table.
    uint32_t indirect[32] = {};
    // Directory entries still allowed: a card has no more entries than pages,
    // so a card whose directories claim more cannot be a real one.
    uint64_t entry_budget = 0;
    // File bytes still allowed: a real card stores each byte once, so files
    // adding up to more than the image (chains sharing clusters) are refused.
    uint64_t content_budget = 0;

    size_t cluster_bytes() const { return size_t(pages_per_cluster) * kCardPageBytes; }

    // Whether absolute cluster a lies wholly inside the data.
    bool cluster_inside(uint64_t a) const {
        // If the cluster's last page fits, the earlier ones do too. For a = 8 with two pages per
        // cluster that is page 17.
        const uint64_t last_page = (a + 1) * pages_per_cluster - 1;
        return data.has(size_t(last_page * stride), kCardPageBytes);
    }
};

// Returns exactly length bytes, starting at relative cluster c. Whole clusters are appended and
// the surplus is cut off; the next link is looked up only while bytes are still needed, so what
// follows the last needed cluster is not checked.
std::optional<std::vector<uint8_t>> read_cluster_chain(const Card& card, uint32_t c, uint64_t length,
                                                       std::string* err) {
    const char* kLeaves = "card image: a cluster chain leaves the card";
    const char* kEnds = "card image: a cluster chain ends before its file";
    // Must come before the reserve, or a corrupt length could ask for gigabytes of memory.
    if (length > card.data.size || length > uint64_t(card.clusters) * card.cluster_bytes()) {
        set_err(err, "card image: a file longer than the card");
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(size_t(length));
    const uint32_t per_cluster = uint32_t(card.cluster_bytes() / 4);
    for (uint64_t taken = 0;; ++taken) {
        // The sum is taken in 64 bits so that a huge alloc_offset cannot wrap back into range.
        // This test also covers each link taken from the table below.
        if (c >= card.clusters || taken > card.clusters || uint64_t(c) + card.alloc_offset >= card.clusters) {
            set_err(err, kLeaves);
            return std::nullopt;
        }
        const uint64_t a = uint64_t(c) + card.alloc_offset;
        for (uint32_t p = 0; p < card.pages_per_cluster; ++p) {
            // Stepping by stride passes over the spare bytes: cluster 41, p = 1, two pages per
            // cluster and stride 528 give page 83 at byte 43824.
            const uint64_t pos = (a * card.pages_per_cluster + p) * card.stride;
            if (!card.data.has(size_t(pos), kCardPageBytes)) {
                set_err(err, kLeaves);
                return std::nullopt;
            }
            out.insert(out.end(), card.data.data + pos, card.data.data + pos + kCardPageBytes);
        }
        if (out.size() >= length) {
            out.resize(size_t(length));
            return out;
        }
        // The table has two levels. With 256 words per cluster, c = 1000 has its link in table
        // cluster k = 3, slot 232, and that table cluster is named by slot 3 of indirect[0].
        const uint32_t k = c / per_cluster;
        const uint32_t s = k / per_cluster;
        // s is tested first because it indexes a 32-element array.
        if (s > 31 || card.indirect[s] >= card.clusters || !card.cluster_inside(card.indirect[s])) {
            set_err(err, kEnds);
            return std::nullopt;
        }
        auto word_of = [&](uint32_t cluster, uint32_t slot) -> uint32_t {
            // slot * 4 lies inside the cluster; find its page and offset.
            const size_t byte = size_t(slot) * 4;
            // With spare bytes a cluster is not contiguous, so the page is located first. A page
            // holds 128 whole words, so none straddles two pages.
            const size_t page = byte / kCardPageBytes, off = byte % kCardPageBytes;
            return card.data.u32(size_t((uint64_t(cluster) * card.pages_per_cluster + page) * card.stride + off));
        };
        const uint32_t fat_cluster = word_of(card.indirect[s], k % per_cluster);
        if (fat_cluster >= card.clusters || !card.cluster_inside(fat_cluster)) {
            set_err(err, kEnds);
            return std::nullopt;
        }
        const uint32_t next = word_of(fat_cluster, c % per_cluster);
        // A free cluster's word lacks the top bit, and the end mark is a stop. Both are failures
        // here, since the file still needs bytes.
        if (!(next & kFatUsed) || next == kFatEnd) {
            set_err(err, kEnds);
            return std::nullopt;
        }
        c = next & ~kFatUsed;
    }
}

// Reads a directory's entries in two passes: its first entry alone, then the whole chain. A count
// of 0 means the size is unknown and comes from the length in that first entry, which is how the
// root is read.
bool read_card_dir(Card& card, uint32_t cluster, std::vector<uint8_t>& entries, std::string* err, uint32_t count) {
    auto first = read_cluster_chain(card, cluster, kEntryBytes, err);
    if (!first) return false;
    if (count == 0) count = q9asset::Bytes(*first).u32(kEntLength);
    // The two dot entries are the minimum; the upper limit keeps one directory to 2 MiB.
    if (count < 2 || count > 4096) {
        set_err(err, "card image: a directory of " + std::to_string(count) + " entries");
        return false;
    }
    if (count > card.entry_budget) {
        set_err(err, "card image: more directory entries than the card has pages");
        return false;
    }
    // Charged before the full read and not refunded, so directories that share clusters still use
    // up the budget.
    card.entry_budget -= count;
    auto all = read_cluster_chain(card, cluster, uint64_t(count) * kEntryBytes, err);
    if (!all) return false;
    entries = std::move(*all);
    return true;
}

// A field without a NUL yields 32 bytes, which the 31-byte name rule then refuses.
std::string entry_name(const uint8_t* e) {
    size_t n = 0;
    while (n < 32 && e[kEntName + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(e + kEntName), n);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Building
// ---------------------------------------------------------------------------

std::vector<uint8_t> build_card_image(const CardSaveDirectories& directories, std::string* err) {
    Builder b;
    b.image.assign(kCardImageBytes, 0xFF);
    b.fat.assign(kAllocClusters, kFatFree);

    const uint64_t root_entries = 2 + uint64_t(directories.size());
    // Two entries fit in a cluster, rounded up: three save directories make five entries in three
    // clusters.
    const uint64_t root_clusters = (root_entries + 1) / 2;
    uint32_t root = 0;
    // The 64-bit comparison comes first so that the cast to 32 bits cannot cut off a large count.
    if (root_clusters > kAllocClusters || !b.allocate(uint32_t(root_clusters), root)) {
        set_err(err, "card full (root directory)");
        return {};
    }
    // The root borrows the first directory's date and no clock is read, so equal input gives an
    // equal image.
    const CardTimestamp root_time = directories.empty() ? CardTimestamp{} : directories.front().created;
    // The root has no parent entry to hold its size, so its own first entry carries the entry
    // count the reader needs.
    write_entry(b.entry(root, 0), 0x8427, uint32_t(root_entries), root_time, root_time, 0, 0, ".");
    write_entry(b.entry(root, 1), 0xA426, 0, root_time, root_time, 0, 0, "..");

    for (size_t j = 0; j < directories.size(); ++j) {
        const CardSaveDirectory& d = directories[j];
        if (!is_storable_name(d.name)) {
            set_err(err, "save directory name not storable: " + d.name);
            return {};
        }
        const uint64_t entries = 2 + uint64_t(d.files.size());
        uint32_t first = 0;
        if ((entries + 1) / 2 > kAllocClusters || !b.allocate(uint32_t((entries + 1) / 2), first)) {
            set_err(err, "card full (directory " + d.name + ")");
            return {};
        }
        // The directory and exists bits are forced on, since the reader skips entries without
        // them. The entry count is stored here, not in the directory's own first entry.
        write_entry(b.entry(root, 2 + j), d.mode | 0x8020, uint32_t(entries), d.created, d.modified, first, 0, d.name);
        // The dot index is this directory's slot in the root: 2 for the first save directory.
        write_entry(b.entry(first, 0), 0x8427, 0, d.created, d.modified, 0, uint32_t(2 + j), ".");
        write_entry(b.entry(first, 1), 0x8427, 0, d.created, d.modified, 0, 0, "..");
        for (size_t i = 0; i < d.files.size(); ++i) {
            const CardSaveFile& f = d.files[i];
            // The entry's length field has 32 bits, so a longer file could not be described.
            if (!is_storable_name(f.name) || f.bytes.size() > 0xFFFFFFFFull) {
                set_err(err, "file not storable: " + d.name + "/" + f.name);
                return {};
            }
            // An empty file takes no cluster and keeps this value; the reader does not look at the
            // cluster when the length is 0.
            uint32_t data_first = 0xFFFFFFFF;
            if (!f.bytes.empty()) {
                // Rounded up to whole clusters: 61772 bytes need 61.
                const uint64_t n = (f.bytes.size() + kClusterBytes - 1) / kClusterBytes;
                if (n > kAllocClusters || !b.allocate(uint32_t(n), data_first)) {
                    set_err(err, "card full (file " + d.name + "/" + f.name + ")");
                    return {};
                }
                // Allocated clusters are consecutive, so the contents go in one piece.
                std::memcpy(b.cluster(data_first), f.bytes.data(), f.bytes.size());
            }
            write_entry(b.entry(first, 2 + i), f.mode | 0x8010, uint32_t(f.bytes.size()), f.created, f.modified,
                        data_first, 0, f.name);
        }
    }

    // The tables lie in clusters below 41, so they overlap no contents. They are written after the
    // last allocate call because b.fat is complete only then.
    write_superblock(b.image.data());
    uint8_t* indirect = b.image.data() + size_t(kIndirectFatCluster) * kClusterBytes;
    for (uint32_t i = 0; i < kFatClusters; ++i) poke32(indirect + i * 4, kFirstFatCluster + i);
    uint8_t* fat = b.image.data() + size_t(kFirstFatCluster) * kClusterBytes;
    // The last 57 words have no allocatable cluster behind them and are marked as ends, so that
    // they do not look free.
    for (uint32_t i = 0; i < kClustersPerCard; ++i) poke32(fat + i * 4, i < kAllocClusters ? b.fat[i] : kFatEnd);
    // A member of a local object is not moved implicitly; without std::move the whole image would
    // be copied.
    return std::move(b.image);
}

std::optional<CardSaveDirectories> read_card_image(const uint8_t* data, size_t size, std::string* err) {
    const q9asset::Bytes bytes(data, size);
    // The size test comes first so that the comparison and the field reads below stay inside the
    // first page.
    if (size < kCardPageBytes || std::memcmp(data, kSuperMagic, kSuperMagicBytes) != 0) {
        set_err(err, "no PS2 memory card superblock");
        return std::nullopt;
    }
    Card card;
    card.data = bytes;
    const uint32_t page_len = bytes.u16(0x28);
    card.pages_per_cluster = bytes.u16(0x2A);
    card.clusters = bytes.u32(0x30);
    // Zero pages per cluster would lead to a division by zero in read_cluster_chain. The upper
    // limits keep the page count within 67,108,864.
    if (page_len != kCardPageBytes || card.pages_per_cluster < 1 || card.pages_per_cluster > 16 || card.clusters < 1 ||
        card.clusters > 4194304) {
        set_err(err, "unsupported card geometry");
        return std::nullopt;
    }
    const uint64_t pages = uint64_t(card.pages_per_cluster) * card.clusters;
    // The larger stride is tried first because an image with spare bytes would pass the 512 test
    // as well. For 16384 pages the limits are 8,650,752 and 8,388,608 bytes.
    if (size / 528 >= pages) {
        card.stride = 528;
    } else if (size / 512 >= pages) {
        card.stride = 512;
    } else {
        set_err(err, "card image shorter than its superblock's " + std::to_string(pages) + " pages");
        return std::nullopt;
    }
    card.entry_budget = pages;
    card.content_budget = size;
    card.alloc_offset = bytes.u32(0x34);
    card.root_cluster = bytes.u32(0x3C);
    for (int i = 0; i < 32; ++i) card.indirect[i] = bytes.u32(0x50 + size_t(i) * 4);

    std::vector<uint8_t> root;
    if (!read_card_dir(card, card.root_cluster, root, err, 0)) return std::nullopt;
    CardSaveDirectories out;
    const size_t root_count = root.size() / kEntryBytes;
    // Slots 0 and 1 are the directory's own dot entries.
    for (size_t r = 2; r < root_count; ++r) {
        const uint8_t* e = root.data() + r * kEntryBytes;
        const q9asset::Bytes ent(e, kEntryBytes);
        const uint16_t mode = ent.u16(kEntMode);
        if (!(mode & kModeDir) || !(mode & kModeExists)) continue;
        CardSaveDirectory dir;
        dir.name = entry_name(e);
        // Skipped before its chain is followed, so damage inside a refused directory does not fail
        // the read.
        if (!is_safe_card_name(dir.name)) continue;
        dir.mode = mode;
        dir.created = get_card_timestamp(e, kEntryBytes, kEntCreated);
        dir.modified = get_card_timestamp(e, kEntryBytes, kEntModified);
        std::vector<uint8_t> entries;
        if (!read_card_dir(card, ent.u32(kEntCluster), entries, err, ent.u32(kEntLength))) return std::nullopt;
        const size_t count = entries.size() / kEntryBytes;
        for (size_t i = 2; i < count; ++i) {
            const uint8_t* fe = entries.data() + i * kEntryBytes;
            const q9asset::Bytes fent(fe, kEntryBytes);
            const uint16_t fmode = fent.u16(kEntMode);
            // Passes over unused slots and also directories nested inside a save directory.
            if (!(fmode & kModeFile) || !(fmode & kModeExists)) continue;
            CardSaveFile f;
            f.name = entry_name(fe);
            if (!is_safe_card_name(f.name)) continue;
            f.mode = fmode;
            f.created = get_card_timestamp(fe, kEntryBytes, kEntCreated);
            f.modified = get_card_timestamp(fe, kEntryBytes, kEntModified);
            const uint32_t length = fent.u32(kEntLength);
            if (length != 0) {
                // A length beyond the image itself is left to read_cluster_chain, which refuses it
                // with its own message.
                if (length <= card.data.size && length > card.content_budget) {
                    set_err(err, "card image: its files hold more than the card");
                    return std::nullopt;
                }
                // The condition keeps the unsigned budget from wrapping in that oversized case.
                if (length <= card.content_budget) card.content_budget -= length;
                auto contents = read_cluster_chain(card, fent.u32(kEntCluster), length, err);
                if (!contents) return std::nullopt;
                f.bytes = std::move(*contents);
            }
            dir.files.push_back(std::move(f));
        }
        out.push_back(std::move(dir));
    }
    return out;
}

}  // namespace q9native::save
