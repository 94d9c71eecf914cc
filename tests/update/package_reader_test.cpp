// The release package readers on archives made by GNU tar, python3's tarfile,
// gzip and zip: the staged tree against tar's own extraction, and every
// refusal with its text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "update/package_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace q9launcher::installer;

// A shell line for fixtures; the paths are the test's own temporary ones.
int sh(const std::string& cmd) { return std::system(("bash -c '" + cmd + "' >/dev/null 2>&1").c_str()); }

// The order is bytes in one entry, bytes in all, then number of entries, as LimitsAtNAndNPlusOne
// shows. At 1 GiB, 4 GiB and 20000, no archive that should be accepted here comes near a limit.
const Limits kBig{1u << 30, 1ull << 32, 20000};

struct Read {
    std::string err;
    EntryCheck check{kBig};
};

// Returns the reader's problem text, empty on success. The last extension picks the reader: ".zip"
// goes to read_zip and anything else to read_tar_gz, since "p.tar.gz" has the extension ".gz".
// keep receives the check's state after the read, also when the read failed.
std::string read_package(const fs::path& pkg, const fs::path& out, const Limits& limits = kBig,
                         EntryCheck* keep = nullptr) {
    fs::create_directories(out);
    EntryCheck check(limits);
    std::string err = pkg.extension() == ".zip" ? read_zip(pkg, out, check) : read_tar_gz(pkg, out, check);
    if (keep) *keep = check;
    return err;
}

// A small release tree: nested folders, an executable, a long path.
void make_tree(const fs::path& root) {
    fs::path top = root / "vantor3-native-2.1.0";
    q9test::write_bytes(top / "VERSION.txt", "Vantor 3 native port 2.1.0\n");
    // 70000 is no multiple of tar's 512-byte block: 136 blocks and 368 bytes, so tar pads the data
    // with 144 bytes that must not reach the staged file.
    q9test::write_bytes(top / "bin/q9launcher", q9test::pattern(70000, 1));
    q9test::write_bytes(top / "docs/readme.txt", "hello\n");
    // The full path comes to 277 bytes: 21 for the top folder and its slash, 4 for docs, six times
    // 41, and 6 for /x.txt. Ustar holds at most 256 (155 prefix, a slash, 100 name), while a
    // single component of 40 stays well under the file system's own limit.
    std::string deep = "docs";
    for (int i = 0; i < 6; ++i) deep += "/" + std::string(40, char('a' + i));  // > 255 bytes in all
    q9test::write_bytes(top / deep / "x.txt", "deep\n");
    // 153 bytes with the top folder and /y.txt. That is too long for the 100-byte name field, but
    // can be split at a slash, so even ustar stores it.
    std::string mid = "docs/" + std::string(60, 'm') + "/" + std::string(60, 'n');  // > 100: ustar prefix
    q9test::write_bytes(top / mid / "y.txt", "mid\n");
    // Sets the modes outright, so they do not depend on the umask of whoever runs the test. The
    // launcher's chmod has to come second, because the find would set it back to 0644.
    sh("cd " + root.string() +
       " && find . -type f -exec chmod 0644 {} + && chmod 0755 vantor3-native-2.1.0/bin/q9launcher");
}

// The parameter is the word given to tar's --format option.
class TarFormats : public ::testing::TestWithParam<std::string> {};

// One archive is unpacked twice, by tar into tar/ and by the reader into ours/. The reader drops
// the top folder, so ours/ is compared with tar/vantor3-native-2.1.0 and not with tar/ itself.
TEST_P(TarFormats, StagedTreeEqualsTarsOwn) {
    q9test::TempDir dir;
    make_tree(dir / "src");
    std::string fmt = GetParam();
    // ustar cannot hold the 255-byte path: leave it out there.
    std::string exclude = fmt == "ustar" ? " --exclude=bbbbbbbb*" : "";
    // The pattern drops the second of the six nested folders with all below it. Both trees come
    // from the archive, so the comparison still holds without it. bash passes the star on to tar
    // unchanged, as no path matches the whole word --exclude=bbbbbbbb*.
    ASSERT_EQ(
        sh("cd " + dir.str("src") + " && tar --format=" + fmt + exclude + " -czf ../p.tar.gz vantor3-native-2.1.0"), 0);
    ASSERT_EQ(sh("mkdir " + dir.str("tar") + " && tar -xzf " + dir.str("p.tar.gz") + " -C " + dir.str("tar")), 0);
    EntryCheck check(kBig);
    std::string err = read_package(dir / "p.tar.gz", dir / "ours", kBig, &check);
    ASSERT_EQ(err, "");
    // diff -r compares names and contents but not modes, which is why the modes get a check of
    // their own below.
    EXPECT_EQ(sh("diff -r " + dir.str("tar/vantor3-native-2.1.0") + " " + dir.str("ours")), 0);
    // Modes: only 0755 and 0644, as tar left them.
    EXPECT_EQ(sh("cd " + dir.str("tar/vantor3-native-2.1.0") +
                 " && find . -type f -printf \"%m %p\\n\" | sort > ../../m1 && cd " + dir.str("ours") +
                 " && find . -type f -printf \"%m %p\\n\" | sort > ../m2 && cmp ../m1 ../m2"),
              0);
    // The comparison above shows only that both trees agree; this pins the execute bits to a fixed
    // value.
    EXPECT_EQ(fs::status(dir / "ours/bin/q9launcher").permissions() & fs::perms::all, fs::perms(0755));
    // The accepted top folder is kept in the check without its slash, spelled as in the archive.
    EXPECT_EQ(check.top, "vantor3-native-2.1.0");
}

// Each format carries the 277-byte path in its own way: gnu in a long-name entry ahead of the
// file, pax in a path record of an extended header, and ustar not at all.
INSTANTIATE_TEST_SUITE_P(Gnu, TarFormats, ::testing::Values("ustar", "gnu", "pax"));

TEST(TarReader, TwoGzipMembersAndCutStreams) {
    q9test::TempDir dir;
    make_tree(dir / "src");
    // tail -c +30001 starts at the byte after the first 30000, so the two gzip members join
    // without gap or overlap. 30000 is 58 blocks and 304 bytes, so the seam lies inside a tar
    // block. The cut archive needs one.tar.gz to be longer than 20000 bytes, or head would copy it
    // whole.
    ASSERT_EQ(sh("cd " + dir.str("src") +
                 " && tar --format=gnu -cf ../p.tar vantor3-native-2.1.0 && cd .. && "
                 "head -c 30000 p.tar | gzip > two.tar.gz && tail -c +30001 p.tar | gzip >> two.tar.gz && "
                 "gzip -c p.tar > one.tar.gz && head -c 20000 one.tar.gz > cut.tar.gz"),
              0);
    // A gzip file may hold several members, whose contents are joined. A reader that stopped after
    // the first would see 30000 bytes and report an early end.
    EXPECT_EQ(read_package(dir / "two.tar.gz", dir / "a"), "");
    EXPECT_EQ(q9test::read_bytes(dir / "a/bin/q9launcher"), q9test::pattern(70000, 1));
    EXPECT_EQ(read_package(dir / "cut.tar.gz", dir / "b"), "the package ends early (a download cut short?)");
    // No zero block: the archive is cut at a block boundary.
    ASSERT_EQ(sh("cd " + dir.str() +
                 " && n=$(( $(stat -c %s p.tar) - 10240 )) && "
                 "python3 -c \"import sys,tarfile; t=tarfile.open(\\\"p.tar\\\"); "
                 "print(max(m.offset_data + (m.size+511)//512*512 for m in t.getmembers()))\" > end && "
                 "head -c $(cat end) p.tar | gzip > nozero.tar.gz"),
              0);
    // The file named end holds the offset where the last entry's padded data stops: for 70000
    // bytes of data, (70000+511)//512*512 = 70144 past its start. Every entry is complete up to
    // there, yet the archive is refused, because without a zero block a whole archive cannot be
    // told from a cut one.
    EXPECT_EQ(read_package(dir / "nozero.tar.gz", dir / "c"), "the package ends early (a download cut short?)");
    // Bytes after the first zero block: 4 MiB accepted, one more refused.
    ASSERT_EQ(sh("cd " + dir.str() +
                 " && e=$(cat end) && "
                 "{ head -c $e p.tar; head -c $((4194304+512)) /dev/zero; } | gzip > trail_ok.tar.gz && "
                 "{ head -c $e p.tar; head -c $((4194304+513)) /dev/zero; } | gzip > trail_over.tar.gz"),
              0);
    // Of the 4194304+512 zero bytes, the first 512 are the zero block that ends the archive, which
    // leaves exactly 4194304 after it. The other archive has one byte more, so the "4 MB" of the
    // message means 4194304 bytes.
    EXPECT_EQ(read_package(dir / "trail_ok.tar.gz", dir / "d"), "");
    EXPECT_EQ(read_package(dir / "trail_over.tar.gz", dir / "e"),
              "the package has more than 4 MB after the archive's end");
    // Data that cannot be unpacked gets a text of its own, even in a file of 12 bytes: it must not
    // be reported as a download cut short.
    q9test::write_bytes(dir / "junk.tar.gz", std::vector<uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff});
    EXPECT_EQ(read_package(dir / "junk.tar.gz", dir / "f"), "the package's compressed data is damaged");
}

// Entries a package may not hold, each made by the tool that makes them.
TEST(TarReader, RefusedEntryKinds) {
    // Each case builds its own source folder, packs it with tar and expects the reader to refuse
    // the archive with a text naming the entry.
    q9test::TempDir dir;
    const std::string top = "vantor3-native-2.1.0";
    struct Case {
        std::string make;  // commands in the source folder, which holds top/a.txt
        std::string tar_options;
        // The whole expected text, or just its end when it starts with ':', for cases where the
        // entry's name is not known beforehand.
        std::string want;
    };
    // The two mknod cases need the right to create device nodes; without it the command fails and
    // the ASSERT ends the test there. The last case is refused under the name ././@LongLink
    // because a 120-byte target does not fit the header's 100-byte link field: GNU tar puts the
    // target in an entry of its own ahead of the link, and the reader stops at that one.
    const Case cases[] = {
        {"ln -s a.txt " + top + "/link", "", top + "/link: a symbolic link (not allowed in a package)"},
        // The link is whichever of the two names tar meets second.
        {"ln " + top + "/a.txt " + top + "/hard", "", ": a hard link (not allowed in a package)"},
        {"mkfifo " + top + "/fifo", "", top + "/fifo: a FIFO (not allowed in a package)"},
        {"mknod " + top + "/dev c 1 3", "", top + "/dev: a character device (not allowed in a package)"},
        {"mknod " + top + "/blk b 7 0", "", top + "/blk: a block device (not allowed in a package)"},
        {"truncate -s 1M " + top + "/sparse && echo x >> " + top + "/sparse", "--format=gnu -S",
         top + "/sparse: a sparse file (not allowed in a package)"},
        // pax's three sparse forms: the map in the pax header (0.0, 0.1), or
        // ahead of the data under a made-up name (0.1, 1.0).
        {"truncate -s 3M " + top + "/sparse.bin && echo x >> " + top + "/sparse.bin",
         "--format=pax --sparse --sparse-version=0.0", top + "/sparse.bin: a sparse file (not allowed in a package)"},
        {"truncate -s 3M " + top + "/sparse.bin && echo x >> " + top + "/sparse.bin",
         "--format=pax --sparse --sparse-version=0.1", top + "/sparse.bin: a sparse file (not allowed in a package)"},
        {"truncate -s 3M " + top + "/sparse.bin && echo x >> " + top + "/sparse.bin",
         "--format=pax --sparse --sparse-version=1.0", top + "/sparse.bin: a sparse file (not allowed in a package)"},
        {"ln -s " + std::string(120, 'l') + " " + top + "/longlink", "--format=gnu",
         "././@LongLink: a link (long link name) (not allowed in a package)"},
    };
    // Numbers the source folder, archive and output folder, so nothing left by one case can end up
    // in the next one's archive or tree.
    int n = 0;
    for (const Case& c : cases) {
        std::string src = dir.str("src" + std::to_string(n));
        std::string pkg = dir.str("p" + std::to_string(n) + ".tar.gz");
        // The steps are joined by &&, so a tool that fails shows up here with its command, and not
        // as a puzzling answer from the reader.
        ASSERT_EQ(sh("mkdir -p " + src + "/" + top + " && cd " + src + " && echo a > " + top + "/a.txt && " + c.make +
                     " && tar " + c.tar_options + " -czf " + pkg + " " + top),
                  0)
            << c.make;
        std::string err = read_package(pkg, dir / ("o" + std::to_string(n)));
        // Compares the end of the text only. The strict > also demands at least one character of a
        // name before the colon.
        if (c.want[0] == ':') {
            EXPECT_TRUE(err.size() > c.want.size() &&
                        err.compare(err.size() - c.want.size(), c.want.size(), c.want) == 0)
                << err;
        } else {
            EXPECT_EQ(err, c.want) << c.make;
        }
        ++n;
    }
}

// Headers made by python3's tarfile, patched where no tool makes them.
TEST(TarReader, DamagedAndOddHeaders) {
    q9test::TempDir dir;
    // entry() gives a header and its data, pad() fills data up to whole 512-byte blocks, and
    // write() adds two zero blocks and compresses. A tar checksum is the sum of the header's bytes
    // with its own 8 bytes counted as blanks, 8*32 = 256, hence the + 256 and the blanks set
    // before each sum. The px record states its own length: the first try says 43, the real length
    // is 39, and as both have two digits the second try is exact.
    const std::string script = R"PY(
import io, tarfile, gzip, sys
out = sys.argv[1]
def entry(name, data=b"x", type=tarfile.REGTYPE, fmt=tarfile.USTAR_FORMAT, pax=None, size=None):
    t = tarfile.TarInfo(name); t.type = type; t.size = len(data) if size is None else size; t.mode = 0o644
    if pax: t.pax_headers = pax
    return t.tobuf(format=fmt, encoding="utf-8", errors="strict"), data
def pad(b): return b + b"\0" * ((512 - len(b) % 512) % 512)
def write(name, blocks, tail=b"\0" * 1024):
    with open(out + "/" + name, "wb") as f: f.write(gzip.compress(b"".join(blocks) + tail))
def fixsum(h, field):
    h = bytearray(h); h[148:156] = field
    return bytes(h)
top = "vantor3-native-2.1.0/"
h, d = entry(top + "a.txt")
write("good.tar.gz", [h, pad(d)])
write("sum_spaces.tar.gz", [fixsum(h, b"        "), pad(d)])
s = sum(h[:148]) + 256 + sum(h[156:])
write("sum_nul_space.tar.gz", [fixsum(h, b"%06o\0 " % s), pad(d)])
h7, _ = entry(top + "c", type=b"7")
write("contig.tar.gz", [h7, pad(b"x")])
big = bytearray(entry(top + "huge", b"")[0]); big[124:136] = b"\x80" + (9 << 30).to_bytes(11, "big")
big[148:156] = b"        "; big[148:156] = b"%06o\0 " % sum(big)
write("base256.tar.gz", [bytes(big)])
hp, _ = entry(top + "short", pax={"path": top + "from-pax"}, fmt=tarfile.PAX_FORMAT)
write("pax_path.tar.gz", [hp, pad(b"x")])
bad = b"5 a=b\n"  # the length counts 6 bytes
hx, _ = entry("././@PaxHeader", bad, type=tarfile.XHDTYPE)
write("pax_bad.tar.gz", [hx, pad(bad), h, pad(d)])
hx, _ = entry("././@PaxHeader", b"", type=tarfile.XHDTYPE, size=1048577)
write("pax_big.tar.gz", [hx, b"\0" * (1048577 + 511) ])
hl, _ = entry("././@LongLink", b"\0", type=tarfile.GNUTYPE_LONGNAME, fmt=tarfile.GNU_FORMAT)
write("long_empty.tar.gz", [hl, pad(b"\0"), h, pad(d)])
# A long name and a pax path for one entry: the pax path wins, and both are
# forgotten after it.
ln = (top + "from-long").encode() + b"\0"
hl, _ = entry("././@LongLink", ln, type=tarfile.GNUTYPE_LONGNAME, fmt=tarfile.GNU_FORMAT)
px = b"%d path=%s\n" % (len(top) + 19 + 3, (top + "from-pax2").encode())
px = b"%d path=%s\n" % (len(px), (top + "from-pax2").encode())
hx, _ = entry("././@PaxHeader", px, type=tarfile.XHDTYPE)
hb, _ = entry(top + "plain")
write("long_and_pax.tar.gz", [hl, pad(ln), hx, pad(px), hb, pad(b"x"), h, pad(d)])
write("empty.tar.gz", [entry(top, b"", type=tarfile.DIRTYPE)[0]])
hm = bytearray(h); hm[257:265] = b"ustar\0\0\0"; hm[148:156] = b"        "; hm[148:156] = b"%06o\0 " % sum(hm)
write("magic.tar.gz", [bytes(hm), pad(d)])
)PY";
    // Run from a file, since sh() wraps its command in single quotes inside double quotes and a
    // script this size would not survive that. Its argument is the folder the archives go to.
    q9test::write_bytes(dir / "make.py", script);
    ASSERT_EQ(sh("python3 " + dir.str("make.py") + " " + dir.str()), 0);
    const std::string top = "vantor3-native-2.1.0/";
    struct Case {
        const char* file;
        std::string want;
    };
    // Changed headers get a fresh checksum, except in sum_spaces, so the refusal comes from the
    // changed field. base256 states 9 GiB, more than 11 octal digits can hold, and is refused with
    // a text of its own though kBig's limit for one entry is lower. pax_big states 1048577 bytes,
    // one over 1 MiB. In magic the word ustar is intact, but the two version bytes after it are
    // zero.
    const Case cases[] = {
        {"good", ""},
        {"sum_spaces", "the package is damaged (a tar header's checksum)"},
        {"sum_nul_space", ""},
        {"contig", top + "c: not a plain file or folder (not allowed in a package)"},
        {"base256", "an entry over 8 GB"},
        {"pax_path", ""},
        {"pax_bad", "the package is damaged (a pax record)"},
        {"pax_big", "the package is damaged (a long name or pax record over 1 MB)"},
        {"long_empty", "the package is damaged (an empty long name)"},
        {"long_and_pax", ""},
        {"empty", "an empty package"},
        {"magic", "not a ustar archive"},
    };
    for (const Case& c : cases) {
        fs::path out = dir / (std::string("out-") + c.file);
        EXPECT_EQ(read_package(dir / (std::string(c.file) + ".tar.gz"), out), c.want) << c.file;
    }
    // The names on disk show which source won. a.txt follows the entry that had both a long name
    // and a pax path; had either been carried over, it would have been staged under that name
    // instead.
    EXPECT_TRUE(fs::exists(dir / "out-pax_path/from-pax"));
    EXPECT_TRUE(fs::exists(dir / "out-long_and_pax/from-pax2"));
    EXPECT_TRUE(fs::exists(dir / "out-long_and_pax/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "out-long_and_pax/from-long"));
}

TEST(ZipReader, ZipArchivesMadeByZip) {
    q9test::TempDir dir;
    make_tree(dir / "src");
    const std::string top = "vantor3-native-2.1.0";
    // The order of steps matters: good.zip is made before the link exists, link.zip while it does,
    // and the link is removed before the last two. The -y option stores the link itself; without
    // it zip would store the file it points to.
    ASSERT_EQ(sh("cd " + dir.str("src") + " && zip -qr ../good.zip " + top + " && ln -s readme.txt " + top +
                 "/docs/link && zip -qry ../link.zip " + top + " && rm " + top +
                 "/docs/link && zip -qr -P pw ../enc.zip " + top + " && zip -qr -Z bzip2 ../bz.zip " + top),
              0);
    EXPECT_EQ(read_package(dir / "good.zip", dir / "ours"), "");
    // Compared with the source folder directly, which by now holds no link again.
    EXPECT_EQ(sh("diff -r " + dir.str("src/" + top) + " " + dir.str("ours")), 0);
    EXPECT_EQ(fs::status(dir / "ours/bin/q9launcher").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "ours/docs/readme.txt").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(read_package(dir / "link.zip", dir / "l"), top + "/docs/link: a link (not allowed in a package)");
    // Which entry is refused first depends on the order in which zip walks the folder, so only the
    // part after the name is checked, here and for bzip2 below.
    std::string enc = read_package(dir / "enc.zip", dir / "e");
    EXPECT_NE(enc.find(": encrypted (not supported)"), std::string::npos) << enc;
    std::string bz = read_package(dir / "bz.zip", dir / "b");
    EXPECT_NE(bz.find(": compression method 12 (only stored and deflate)"), std::string::npos) << bz;
    // An entry made on Windows: 0644 even with Unix execute bits in its attributes.
    q9test::write_bytes(dir / "win.py",
                        "import zipfile, sys\n"
                        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                        "i = zipfile.ZipInfo('" +
                            top +
                            "/run.exe')\n"
                            "i.create_system = 0\n"
                            "i.external_attr = 0o100755 << 16\n"
                            "z.writestr(i, b'MZ')\n"
                            "z.close()\n");
    // The script contains single quotes, which would end the quoting in sh(), so it too is run
    // from a file. The shift by 16 puts the mode where zip tools on Unix keep it, in the upper
    // half of the attributes; a system number of 0 means they are not to be read as a Unix mode.
    ASSERT_EQ(sh("python3 " + dir.str("win.py") + " " + dir.str("win.zip")), 0);
    EXPECT_EQ(read_package(dir / "win.zip", dir / "w"), "");
    EXPECT_EQ(fs::status(dir / "w/run.exe").permissions() & fs::perms::all, fs::perms(0644));
}

// check_entry returns the problem, empty if the entry is accepted, and then sets rel to the path
// inside the top folder. What it accepted is remembered in the check, which is how a later entry
// can clash with an earlier one.
TEST(EntryRules, OneTableOfCases) {
    struct Case {
        std::vector<std::pair<std::string, bool>> before;  // accepted entries first (name, folder)
        std::string name;
        bool folder;
        std::string want;
        // Looked at only when the entry is accepted.
        std::string relative;
    };
    const std::string t = "vantor3-native-2.0";
    // The first entry may spell the top folder in any case, but later ones must repeat that
    // spelling exactly. Below it, names are compared without case. A file a/b/c makes a and a/b
    // folders, so a later file a/b clashes even though no folder entry was seen. Kept names cover
    // appdata and appdata.old but not appdata2. Backslashes count as slashes. The name with a NUL
    // is built with its length, as a plain literal would stop at the x.
    const Case cases[] = {
        {{}, t + "/", true, "", ""},
        {{}, "Vantor3-Native-2.0/readme.txt", false, "", "readme.txt"},
        {{{"Vantor3-Native-2.0/readme.txt", false}},
         t + "/x",
         false,
         t + "/x: outside the package's folder Vantor3-Native-2.0",
         ""},
        {{},
         "vantor3-native-/x",
         false,
         "not a release package (its files are not in a vantor3-native-<version> folder): vantor3-native-/x",
         ""},
        {{},
         "other/x",
         false,
         "not a release package (its files are not in a vantor3-native-<version> folder): other/x",
         ""},
        {{}, t, false, t + ": a file beside the package's folder", ""},
        {{}, t + "/a/", false, t + "/a/: a file whose name ends in '/'", ""},
        {{}, t + "/../x", false, t + "/../x: a \"..\" component (leads out of the folder)", ""},
        {{{t + "/Readme.txt", false}},
         t + "/README.TXT",
         false,
         t + "/README.TXT: twice in the package (names that differ only in case are one file on Windows and macOS)",
         ""},
        {{{t + "/a/b", false}}, t + "/A/b/c", false, t + "/A/b/c: a file and a folder of one name", ""},
        {{{t + "/a/b", false}}, t + "/a/b/", true, t + "/a/b/: a file and a folder of one name", ""},
        {{{t + "/a/b/c", false}}, t + "/a/b", false, t + "/a/b: a file and a folder of one name", ""},
        {{}, t + "/previous-version/x", false, t + "/previous-version/x: a name the updater keeps for itself", ""},
        {{}, t + "/.update-anything", false, t + "/.update-anything: a name the updater keeps for itself", ""},
        {{}, t + "/AppData/x", false, t + "/AppData/x: a name the updater keeps for itself", ""},
        {{}, t + "/appdata.old", true, t + "/appdata.old: a name the updater keeps for itself", ""},
        {{}, t + "/appdata2", false, "", "appdata2"},
        {{}, t + "\\bin\\update-manifest", false, "", "bin/update-manifest"},
        // Control bytes of a name are shown escaped, so a problem stays one
        // whole line.
        {{}, t + "/a\nb", false, t + "/a\\nb: a control character in the name", ""},
        {{}, std::string("x\0y", 3), false, "x\\x00y: a control character in the name", ""},
        {{}, t + "/\x1b[2J", false, t + "/\\x1B[2J: a control character in the name", ""},
    };
    for (const Case& c : cases) {
        // A fresh check for each case, because the top folder and the names seen so far would
        // otherwise carry over.
        EntryCheck check(kBig);
        std::string rel;
        for (const auto& [name, folder] : c.before) ASSERT_EQ(check_entry(check, name, folder, 1, rel), "") << name;
        EXPECT_EQ(check_entry(check, c.name, c.folder, 1, rel), c.want) << c.name;
        if (c.want.empty()) {
            EXPECT_EQ(rel, c.relative) << c.name;
        }
    }
}

TEST(EntryRules, LimitsAtNAndNPlusOne) {
    const std::string t = "vantor3-native-2.0/";
    // At most 100 bytes in one entry, 250 bytes in all and 5 entries. Each block below starts with
    // a new check, so the sums begin at zero.
    Limits small{100, 250, 5};
    std::string rel;
    {
        EntryCheck c(small);
        EXPECT_EQ(check_entry(c, t + "a", false, 100, rel), "");
        EXPECT_EQ(check_entry(c, t + "b", false, 101, rel), t + "b: 101 bytes, over the limit of 100");
    }
    {
        EntryCheck c(small);
        EXPECT_EQ(check_entry(c, t + "a", false, 100, rel), "");
        EXPECT_EQ(check_entry(c, t + "b", false, 100, rel), "");
        EXPECT_EQ(check_entry(c, t + "c", false, 50, rel), "");  // exactly 250 in all
        // 100 + 100 + 50 fills the total exactly, and a single byte more is refused. This text
        // names no entry, unlike the one for an entry that is too big.
        EXPECT_EQ(check_entry(c, t + "d", false, 1, rel), "more than 250 bytes in all");
    }
    {
        EntryCheck c(small);
        EXPECT_EQ(check_entry(c, t, true, 0, rel), "");  // folders count
        // The folder and these four files make 5 entries. At one byte each they stay far from both
        // byte limits, so the sixth can fail on the count alone.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(check_entry(c, t + std::to_string(i), false, 1, rel), "");
        EXPECT_EQ(check_entry(c, t + "x", false, 1, rel), "more than 5 entries");
    }
}

}  // namespace
