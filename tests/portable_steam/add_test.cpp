// Adding the launcher to Steam on made-up Steam folders: new lists, second
// presses, backups made once, lists that cannot be read (cut short, too
// large, a folder, one the user nobody may not read) left untouched,
// pictures replaced across extensions, and the paragraph in six languages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "portable_steam/steam_add.h"
#include "settings/translate.h"
#include "steam_support.h"
#include "tests/common/temp_dir.h"

namespace q9launcher::steam {
namespace {

namespace fs = std::filesystem;

// Nothing is created at this path; it serves only as text in the shortcut. It goes to the child
// program unquoted in shell commands, so it must stay free of blanks and shell characters.
const std::string kExe = "/opt/vantor/q9launcher";

// The icon is left empty because add fills it in with a path in each account's grid folder. Tests
// that compare a whole list set that path on a copy first.
NewShortcut ours() {
    NewShortcut s;
    s.app_name = "Vantor 3: Ruckmar";
    s.exe = kExe;
    s.start_dir = "/opt/vantor";
    return s;
}

// The Exe differs from ours, which is what keeps such an entry from being taken for the launcher's
// own.
NewShortcut other_game(const std::string& name) {
    NewShortcut s;
    s.app_name = name;
    s.exe = "/usr/games/" + name;
    s.start_dir = "/usr/games";
    return s;
}

// The contents are short texts and not real images; the tests only compare the stored bytes. `ext`
// becomes the extension of the file in the grid folder.
ArtFile art(Art kind, const std::string& ext, const std::string& content) {
    ArtFile a;
    a.kind = kind;
    a.ext = ext;
    a.bytes = q9test::bytes_of(content);
    return a;
}

// The five pictures, their contents marked with `tag`.
std::vector<ArtFile> five_pictures(const std::string& tag) {
    // A different `tag` for each press lets a test tell freshly written pictures from those of the
    // press before.
    return {art(Art::cover, "png", "cover " + tag), art(Art::wide, "png", "wide " + tag),
            art(Art::hero, "png", "hero " + tag), art(Art::logo, "png", "logo " + tag),
            art(Art::icon, "png", "icon " + tag)};
}

// A list holding the given shortcuts, as add would write them one by one.
ByteList list_of(const std::vector<NewShortcut>& shortcuts) {
    // Each round parses the bytes made so far and appends one entry, so the order of `shortcuts`
    // is kept. With no shortcuts the loop leaves nothing, and the bytes of an empty list are
    // returned in its place.
    ByteList bytes;
    for (const NewShortcut& s : shortcuts) bytes = with_entry(parse_shortcuts(bytes), s);
    return bytes.empty() ? ByteList(kEmptyList.begin(), kEmptyList.end()) : bytes;
}

// gtest makes a new fixture for each test, so every test has its own temporary Steam folder laid
// out as userdata/<account>/config. The path helpers only join names; creating accounts and lists
// is left to the test.
class AddToSteam : public ::testing::Test {
protected:
    fs::path root() const { return dir_ / "Steam"; }
    fs::path config(const std::string& account) const { return root() / "userdata" / account / "config"; }
    fs::path list(const std::string& account) const { return config(account) / "shortcuts.vdf"; }
    fs::path grid(const std::string& account) const { return config(account) / "grid"; }

    // The temporary root is the only one searched, so a Steam installed on the machine is not
    // touched. Passing {} asks for a press without pictures.
    Request request(std::vector<ArtFile> pictures = five_pictures("1")) const {
        Request r;
        r.shortcut = ours();
        r.roots = {root()};
        r.art = std::move(pictures);
        return r;
    }

    // add, with what it printed on standard output and standard error.
    Result run(const Request& r) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both captures are ended right after the call, as gtest allows only one capture of a
        // stream at a time. out_ and err_ hold the text of the latest press only.
        Result result = add(r);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return result;
    }

    q9test::TempDir dir_;
    std::string out_, err_;
};

TEST_F(AddToSteam, NoSteamFolderAndNoAccounts) {
    // An empty root list stands for a computer without Steam, which is reported apart from a Steam
    // without accounts below.
    Request r = request();
    r.roots.clear();
    Result result = run(r);
    EXPECT_FALSE(result.found);
    EXPECT_TRUE(result.accounts.empty());
    EXPECT_EQ(summary(result),
              "Steam was not found on this computer. Install Steam and sign in once, then press Add to Steam again.");

    // userdata exists now, but a folder with this name does not count as an account, so Steam is
    // found and the account list stays empty.
    fs::create_directories(root() / "userdata" / "anonymous");
    result = run(request());
    EXPECT_TRUE(result.found);
    EXPECT_TRUE(result.accounts.empty());
    EXPECT_EQ(summary(result),
              "Steam has no accounts on this computer yet. Start Steam, sign in, close Steam, then "
              "press Add to Steam again.");
    EXPECT_TRUE(out_.empty());
}

TEST_F(AddToSteam, TwoAccountsWithoutListThenASecondPress) {
    fs::create_directories(root() / "userdata" / "1001");  // no config folder yet
    q9test::make_account(root(), "2002");
    // Computed from the shortcut without its icon. The same number is expected for both accounts,
    // although their entries carry different icon paths.
    const uint32_t appid = appid_of(ours());

    Result result = run(request());
    // Stops the test here on a wrong count, because the loop below indexes both results.
    ASSERT_EQ(result.accounts.size(), 2u);
    EXPECT_EQ(summary(result), "Added to Steam (2 accounts). Start Steam to see it.");
    EXPECT_EQ(out_, "q9launcher: Add to Steam: account 1001: added (appid " + std::to_string(appid) +
                        ")\nq9launcher: Add to Steam: account 2002: added (appid " + std::to_string(appid) + ")\n");
    for (const std::string account : {"1001", "2002"}) {
        const AccountResult& a = result.accounts[account == "1001" ? 0 : 1];
        EXPECT_EQ(a.account, account);
        EXPECT_EQ(a.config_dir, config(account));
        EXPECT_TRUE(a.ok && a.added);
        EXPECT_EQ(a.appid, appid);
        EXPECT_TRUE(a.error.empty() && a.art_error.empty());
        // The empty list with our entry under "0", its icon the icon picture.
        NewShortcut with_icon = ours();
        // The icon path lies inside the account's own grid folder, so the two lists differ in
        // these bytes and each is compared with its own expected list.
        with_icon.icon = (grid(account) / grid_name(appid, Art::icon, "png")).string();
        EXPECT_EQ(q9test::read_bytes(list(account)), with_entry(parse_shortcuts({}), with_icon)) << account;
        // There was no list before the press, so there is nothing to back up.
        EXPECT_FALSE(fs::exists(backup_path(list(account))));
        for (const ArtFile& a : five_pictures("1"))
            EXPECT_EQ(q9test::read_bytes(grid(account) / grid_name(appid, a.kind, "png")), a.bytes);
        // Exactly two entries, the list and the grid folder: a temporary file left behind would
        // make it three.
        EXPECT_EQ(std::distance(fs::directory_iterator(config(account)), fs::directory_iterator()), 2);
    }

    // The second press finds the entry and only rewrites the pictures.
    // (Each list names its own account's icon picture.)
    const ByteList first[2] = {q9test::read_bytes(list("1001")), q9test::read_bytes(list("2002"))};
    result = run(request(five_pictures("2")));
    EXPECT_EQ(summary(result), "Already in Steam (2 accounts): its pictures were updated. Start Steam to see it.");
    EXPECT_EQ(out_, "q9launcher: Add to Steam: account 1001: there already, pictures updated (appid " +
                        std::to_string(appid) +
                        ")\nq9launcher: Add to Steam: account 2002: there already, pictures "
                        "updated (appid " +
                        std::to_string(appid) + ")\n");
    for (const std::string account : {"1001", "2002"}) {
        // The bytes must be the same as after the first press, so finding the entry must not add
        // it again or change it.
        EXPECT_EQ(q9test::read_bytes(list(account)), first[account == "1001" ? 0 : 1]);
        EXPECT_FALSE(fs::exists(backup_path(list(account))));
        for (const ArtFile& a : five_pictures("2"))
            EXPECT_EQ(q9test::read_bytes(grid(account) / grid_name(appid, a.kind, "png")), a.bytes);
        // Five files remain after two presses: the new pictures take the names of the old ones.
        EXPECT_EQ(std::distance(fs::directory_iterator(grid(account)), fs::directory_iterator()), 5);
    }
    // ok_count includes accounts that had the entry already, while added_count counts new entries
    // only.
    EXPECT_EQ(result.ok_count(), 2);
    EXPECT_EQ(result.added_count(), 0);
}

TEST_F(AddToSteam, OneAddedOneThere) {
    q9test::make_account(root(), "1001");
    // Only 1001 exists at this press. Account 2002 is made afterwards, so the next press finds one
    // account with the entry and one without it.
    run(request());
    q9test::make_account(root(), "2002");
    const Result result = run(request());
    EXPECT_EQ(summary(result),
              "Added to Steam (1 account). Already in Steam (1 account): its pictures were updated. "
              "Start Steam to see it.");
}

TEST_F(AddToSteam, TheFirstVersionIsBackedUpOnceAndNeverReplaced) {
    q9test::make_account(root(), "1001");
    // A list with a foreign entry gives the press something to preserve; the backup must match
    // these bytes exactly.
    const ByteList original = list_of({other_game("kart")});
    q9test::write_bytes(list("1001"), original);

    // No pictures are sent, so the entry gets no icon path and can be compared with ours()
    // unchanged.
    Result result = run(request({}));
    EXPECT_EQ(summary(result), "Added to Steam (1 account). Start Steam to see it.");
    EXPECT_EQ(q9test::read_bytes(backup_path(list("1001"))), original);
    EXPECT_EQ(q9test::read_bytes(list("1001")), with_entry(parse_shortcuts(original), ours()));

    // The player removed our entry and added another game; a new press
    // adds ours again and leaves the first backup as it was.
    const ByteList changed = list_of({other_game("kart"), other_game("chess")});
    // Overwrites the list with one that lacks our entry and differs from the first version. If the
    // next press made a new backup, its bytes would differ from `original`.
    q9test::write_bytes(list("1001"), changed);
    result = run(request({}));
    EXPECT_EQ(result.added_count(), 1);
    EXPECT_EQ(q9test::read_bytes(list("1001")), with_entry(parse_shortcuts(changed), ours()));
    EXPECT_EQ(q9test::read_bytes(backup_path(list("1001"))), original);
    // No temporary is left beside the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(config("1001")), fs::directory_iterator()), 3);  // + grid
}

TEST_F(AddToSteam, ACutListIsLeftAsItIs) {
    q9test::make_account(root(), "1001");
    q9test::make_account(root(), "2002");
    ByteList cut = list_of({other_game("kart")});
    // Removes one of the closing 0x08 bytes at the end. The kart entry itself is whole, so the
    // damage shows only when the reader looks for the end of the outer list.
    cut.pop_back();
    q9test::write_bytes(list("1001"), cut);

    Result result = run(request());
    ASSERT_EQ(result.accounts.size(), 2u);
    const AccountResult& a = result.accounts[0];
    // Account 1001 fails while 2002 is still added in the same press, as the summary below shows:
    // one unreadable list does not stop the others.
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "A shortcuts.vdf of Steam's could not be read, so it was left as it is.");
    // Standard error names the file and the reason, while the sentence for the player leaves both
    // out.
    EXPECT_EQ(err_, "q9launcher: Add to Steam: " + list("1001").string() + " left as it is (it ends inside a list)\n");
    EXPECT_EQ(q9test::read_bytes(list("1001")), cut);
    EXPECT_FALSE(fs::exists(backup_path(list("1001"))));
    // The grid folder is missing too, so pictures are not written for an account whose list was
    // refused.
    EXPECT_FALSE(fs::exists(grid("1001")));
    EXPECT_EQ(summary(result),
              "Added to Steam (1 account). Start Steam to see it. A shortcuts.vdf of Steam's could "
              "not be read, so it was left as it is.");

    // With the other account gone, no account succeeds and the paragraph has to open with "Not
    // added to Steam."
    fs::remove_all(root() / "userdata" / "2002");
    result = run(request());
    EXPECT_EQ(summary(result),
              "Not added to Steam. A shortcuts.vdf of Steam's could not be read, so it was left as it is.");
}

TEST_F(AddToSteam, AListThatCannotBeReadIsNotWritten) {
    const fs::path config_dir = q9test::make_account(root(), "1001");
    // `make` puts something unreadable at the list's path and runs inside the loop, after the
    // folder has been reset. The pipe has no writer, so an ordinary blocking open for reading
    // would hang the test instead of failing it.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"over 64 MiB",
         [&] {
             std::ofstream(list("1001")).put(0);
             // One byte over the cap, so it is the smallest size that must be refused. Resizing
             // extends the file without writing 64 MiB of data.
             fs::resize_file(list("1001"), kListCap + 1);
         },
         "larger than " + std::to_string(kListCap) + " bytes"},
        {"a folder", [&] { fs::create_directories(list("1001") / "inside"); }, "not a regular file"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(list("1001").c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        // Every case uses the same path, so what the previous one left there, even a folder or a
        // pipe, has to go before the next is made.
        fs::remove_all(config_dir);
        fs::create_directories(config_dir);
        c.make();
        const Result result = run(request());
        EXPECT_EQ(summary(result),
                  "Not added to Steam. Could not read " + list("1001").string() + " (" + c.reason + ").")
            << c.what;
        EXPECT_FALSE(fs::exists(backup_path(list("1001")))) << c.what;
        EXPECT_FALSE(fs::exists(grid("1001"))) << c.what;
        // This failure is reported in the paragraph only. A list that can be read but not parsed
        // also gets a line on standard error.
        EXPECT_TRUE(err_.empty()) << c.what;
    }
}

// A list that is a link: written through only to a file that is there,
// inside the account's own folder; otherwise nothing is written anywhere and
// the paragraph says why.
TEST_F(AddToSteam, AListThatIsALinkIsWrittenOnlyInsideItsAccount) {
    const std::string missing = "is a link to a file that is not there, so it was left as it is.";
    const std::string outside = "is a link to a file outside this account's Steam folder, so it was left as it is.";
    const ByteList kart = list_of({other_game("kart")});
    // Relative link texts start from the config folder, where the link lies. "../../shared.vdf"
    // therefore leads from userdata/1001/config to userdata/shared.vdf, outside the account, and
    // "../own.vdf" to userdata/1001/own.vdf, inside it.
    const struct {
        const char* what;
        std::string link;      // the link's text
        fs::path destination;  // where it leads
        bool there;            // a list is at the destination
        std::string refusal;   // the reason's tail; empty: the list is written
    } cases[] = {
        {"dangling, outside", (dir_ / "elsewhere" / "shortcuts.vdf").string(), dir_ / "elsewhere" / "shortcuts.vdf",
         false, missing},
        {"dangling, at the root", "/q9-no-such-folder/shortcuts.vdf", "/q9-no-such-folder/shortcuts.vdf", false,
         missing},
        {"dangling, inside", "missing.vdf", config("1001") / "missing.vdf", false, missing},
        {"a file outside Steam", (dir_ / "outside.vdf").string(), dir_ / "outside.vdf", true, outside},
        {"Steam's own folder, not the account's", "../../shared.vdf", root() / "userdata" / "shared.vdf", true,
         outside},
        {"the account's own folder", "../own.vdf", root() / "userdata" / "1001" / "own.vdf", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are rebuilt for each row, so the link, backup and grid of one row cannot
        // affect the next. `elsewhere` is made again and left empty, which lets a stray file there
        // be noticed below.
        fs::remove_all(dir_ / "elsewhere");
        fs::remove_all(root());
        q9test::make_account(root(), "1001");
        fs::create_directories(dir_ / "elsewhere");
        if (c.there) q9test::write_bytes(c.destination, kart);
        fs::create_symlink(c.link, list("1001"));

        const Result result = run(request());
        ASSERT_EQ(result.accounts.size(), 1u);
        // The link must survive in either outcome. Renaming a new file onto the link's own path
        // would replace it with a plain file and leave the destination unchanged.
        EXPECT_EQ(fs::read_symlink(list("1001")), fs::path(c.link));
        if (c.refusal.empty()) {
            EXPECT_EQ(summary(result), "Added to Steam (1 account). Start Steam to see it.");
            NewShortcut with_icon = ours();
            with_icon.icon = (grid("1001") / grid_name(appid_of(ours()), Art::icon, "png")).string();
            EXPECT_EQ(q9test::read_bytes(c.destination), with_entry(parse_shortcuts(kart), with_icon));
            // The backup stands beside the link, under the link's name, and holds what the
            // destination contained before the press.
            EXPECT_EQ(q9test::read_bytes(backup_path(list("1001"))), kart);
            continue;
        }
        const std::string reason = "Steam's list " + list("1001").string() + " " + c.refusal;
        EXPECT_FALSE(result.accounts[0].ok);
        EXPECT_EQ(result.accounts[0].error, reason);
        EXPECT_EQ(summary(result), "Not added to Steam. " + reason);
        EXPECT_EQ(err_, "q9launcher: Add to Steam: " + reason + "\n");
        if (c.there) {
            EXPECT_EQ(q9test::read_bytes(c.destination), kart);
        } else {
            // symlink_status does not follow links, so even a dangling link left at this path
            // would count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.destination)));
        }
        // Catches a temporary file as well as a list written through the link.
        EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(backup_path(list("1001")))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(backup_path(c.destination))));
        EXPECT_FALSE(fs::exists(grid("1001")));
    }
}

// A list the user may not read: the launcher runs as the user nobody (by
// setpriv) against a list only root may read.
TEST_F(AddToSteam, AListThatMayNotBeReadIsNotWritten) {
    // Only root may switch to another user, and the run of setpriv shows whether the tool is
    // there. Under CI the test fails instead of skipping, so a missing tool cannot go unnoticed.
    if (::geteuid() != 0 || !q9test::run_tool({"setpriv", "--version"})) {
        if (std::getenv("CI")) FAIL() << "needs root and setpriv";
        GTEST_SKIP() << "needs root and setpriv";
    }
    const fs::path child = dir_ / "q9_steam_child";
    // The child runs as another user, who may have no way into the build folder, so it is copied
    // into the temporary folder that the next step opens to everyone.
    fs::copy_file(Q9_STEAM_CHILD, child);
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    q9test::make_account(root(), "1001");
    const ByteList original = list_of({other_game("kart")});
    q9test::write_bytes(list("1001"), original);
    // Read and write for the owner only. The folders above stay open, so the refusal comes from
    // the list itself.
    fs::permissions(list("1001"), fs::perms::owner_read | fs::perms::owner_write);

    // Starts as a failure, so a command that sets no status is not taken for a success.
    int status = 1;
    const std::string out =
        q9test::capture("ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
                            q9test::shell_quoted(child.string()) + " add " + q9test::shell_quoted(root().string()) +
                            " " + kExe + " 2>&1",
                        &status);
    EXPECT_EQ(status, 0) << out;
    // Both streams are merged and compared in full, so this also shows that nothing but the
    // summary was printed.
    EXPECT_EQ(out, "summary: Not added to Steam. Could not read " + list("1001").string() + " (Permission denied).\n");
    EXPECT_EQ(q9test::read_bytes(list("1001")), original);
    EXPECT_FALSE(fs::exists(backup_path(list("1001"))));
    EXPECT_FALSE(fs::exists(grid("1001")));
}

// A power cut must never leave the player's other shortcuts as an empty
// list: the backup and the new list are synced before they take their names
// (watched with strace in a child that adds the game).
TEST_F(AddToSteam, TheBackupAndTheListAreSyncedBeforeTheirRenames) {
    if (!q9test::run_tool({"strace", "-V"})) {
        if (std::getenv("CI")) FAIL() << "needs strace";
        GTEST_SKIP() << "needs strace";
    }
    q9test::make_account(root(), "1001");
    q9test::write_bytes(list("1001"), list_of({other_game("kart")}));
    // The trace goes to a file of its own, which keeps it out of the child's output. The -y option
    // prints the path behind a descriptor; without it an fsync line would show a bare number and
    // could not be matched to a file.
    const fs::path log = dir_ / "trace.txt";
    int status = 1;
    // LeakSanitizer does not work under ptrace.
    const std::string out =
        q9test::capture("ASAN_OPTIONS=detect_leaks=0 strace -f -y -e trace=fsync,rename,renameat2 -o " +
                            q9test::shell_quoted(log.string()) + " " + q9test::shell_quoted(Q9_STEAM_CHILD) + " add " +
                            q9test::shell_quoted(root().string()) + " " + kExe + " 2>&1",
                        &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "q9launcher: Add to Steam: account 1001: added (appid " + std::to_string(appid_of(ours())) +
                       ")\nsummary: Added to Steam (1 account). Start Steam to see it.\n");

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The line numbers of the temporary's fsync and of its rename into place.
    auto first = [&](const std::string& call, const std::string& a, const std::string& b) {
        // Returns the first line that holds all the given texts; an empty `b` asks for nothing.
        // Line order stands for the order of the calls.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(call) != std::string::npos && lines[i].find(a) != std::string::npos &&
                (b.empty() || lines[i].find(b) != std::string::npos))
                return int(i);
        return -1;
    };
    // The two searches do not mix: "shortcuts.vdf.tmp-" does not occur in the backup's temporary
    // name, where ".q9backup" comes before ".tmp-".
    for (const std::string& target : {list("1001").string() + ".q9backup", list("1001").string()}) {
        const int synced = first("fsync(", target + ".tmp-", "");
        // "rename" also matches renameat2. The quotes around the target make the match cover the
        // whole destination name, not just its beginning.
        const int renamed = first("rename", target + ".tmp-", "\"" + target + "\"");
        // Needed beside the next check: a missing fsync gives -1, and any rename found would be
        // greater than that.
        EXPECT_GE(synced, 0) << target;
        EXPECT_GT(renamed, synced) << target;
    }
}

TEST_F(AddToSteam, APictureInAnotherFormatReplacesTheOldOne) {
    q9test::make_account(root(), "1001");
    const uint32_t appid = appid_of(ours());
    // The first press leaves a hero picture as png. A jpeg of the same kind and a cover are then
    // placed by hand, so the next press meets two old heroes and one file it must not touch.
    run(request({art(Art::hero, "png", "hero png")}));
    q9test::write_bytes(grid("1001") / grid_name(appid, Art::hero, "jpeg"), "stale");
    q9test::write_bytes(grid("1001") / grid_name(appid, Art::cover, "jpg"), "another kind");

    const Result result = run(request({art(Art::hero, "jpg", "\xFF\xD8\xFF hero jpeg")}));
    EXPECT_EQ(result.ok_count(), 1);
    // A picture written as jpg removes the same kind under the other extensions, so one hero
    // remains. The cover checked at the end shows that the removal is limited to that kind.
    EXPECT_FALSE(fs::exists(grid("1001") / grid_name(appid, Art::hero, "png")));
    EXPECT_FALSE(fs::exists(grid("1001") / grid_name(appid, Art::hero, "jpeg")));
    EXPECT_EQ(q9test::read_bytes(grid("1001") / grid_name(appid, Art::hero, "jpg")),
              q9test::bytes_of("\xFF\xD8\xFF hero jpeg"));
    EXPECT_TRUE(fs::exists(grid("1001") / grid_name(appid, Art::cover, "jpg")));
}

TEST_F(AddToSteam, EntriesOfOtherShapes) {
    q9test::make_account(root(), "1001");
    q9test::make_account(root(), "2002");
    // An entry whose Exe differs only in case is another program.
    NewShortcut upper = ours();
    // The path differs from kExe only in case, so the comparison must respect case: our entry is
    // added and the list then holds two.
    upper.exe = "/OPT/VANTOR/q9launcher";
    q9test::write_bytes(list("1001"), list_of({upper}));
    // An entry without appid field, under another name, with spaces around
    // its Exe: ours, its pictures named from its stored texts.
    const std::string stored_exe = "  \"" + kExe + "\" ";
    // Opens the list "shortcuts" and in it an entry under the key "4". A zero byte starts a nested
    // list, and its name ends with a zero.
    const ByteList no_appid = {0x00, 's', 'h', 'o', 'r', 't', 'c', 'u', 't', 's', 0x00, 0x00, '4', 0x00};
    ByteList bytes = no_appid;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"AppName", "Old Name"}, {"Exe", stored_exe}}) {
        // 0x01 marks a text field: the type byte, the name, a zero, the value and another zero.
        bytes.push_back(0x01);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
    }
    // One 0x08 closes the entry, one the list "shortcuts" and one the whole file.
    bytes.insert(bytes.end(), {0x08, 0x08, 0x08});
    q9test::write_bytes(list("2002"), bytes);

    const Result result = run(request({art(Art::cover, "png", "c")}));
    ASSERT_EQ(result.accounts.size(), 2u);
    EXPECT_TRUE(result.accounts[0].added);
    EXPECT_EQ(parse_shortcuts(q9test::read_bytes(list("1001"))).entries.size(), 2u);
    EXPECT_FALSE(result.accounts[1].added);
    EXPECT_TRUE(result.accounts[1].ok);
    // Without a stored appid the number is worked out from the texts exactly as stored, with the
    // blanks and quotes around the Exe and the old name. Using the trimmed path or our own name
    // would put the picture under another file name.
    const uint32_t appid = shortcut_appid(stored_exe, "Old Name");
    EXPECT_EQ(result.accounts[1].appid, appid);
    EXPECT_TRUE(fs::exists(grid("2002") / grid_name(appid, Art::cover, "png")));
    // The entry is recognised but not tidied: no appid field is added and the name is not changed.
    EXPECT_EQ(q9test::read_bytes(list("2002")), bytes);
}

TEST_F(AddToSteam, APictureThatCannotBeWritten) {
    q9test::make_account(root(), "1001");
    // A plain file takes the grid folder's place, so the folder cannot be made and each picture
    // path fails with "Not a directory".
    q9test::write_bytes(grid("1001"), "a file where the grid folder goes");
    const uint32_t appid = appid_of(ours());
    const Result result = run(request());
    ASSERT_EQ(result.accounts.size(), 1u);
    // Five pictures were asked for, but only the cover, the first of them, is named in the
    // message. The shortcut still counts as added, since art_error is kept apart from ok.
    const std::string failed = (grid("1001") / grid_name(appid, Art::cover, "png")).string() + " (Not a directory)";
    EXPECT_TRUE(result.accounts[0].ok);
    EXPECT_EQ(result.accounts[0].art_error, "Could not write " + failed + ".");
    EXPECT_EQ(summary(result), "Added to Steam (1 account). Start Steam to see it. Could not write " + failed + ".");
    EXPECT_EQ(out_, "q9launcher: Add to Steam: account 1001: added (appid " + std::to_string(appid) +
                        "); Could not write " + failed + ".\n");
}

// A full disk (a tmpfs of the helper's own mount namespace, filled before
// the press): an account that has the shortcut already is not told that its
// pictures were updated, and an account without a list is not added; each
// sentence names the file (never the writer's temporary) and why.
TEST_F(AddToSteam, OnAFullDisk) {
    // Prepared outside the small file system and copied in by the shell, because the mount hides
    // whatever the root folder held before.
    const fs::path ready = dir_ / "ready.vdf";
    q9test::write_bytes(ready, list_of({ours()}));
    const uint32_t appid = entry_appid(parse_shortcuts(q9test::read_bytes(ready)).entries.at(0));
    const std::string r = q9test::shell_quoted(root().string());
    const std::string there = r + "/userdata/1001/config", fresh = r + "/userdata/2002/config";
    fs::create_directories(root());
    int status = 1;
    // The private mount namespace keeps the tmpfs away from the rest of the system, and it
    // vanishes with the shell. The account folders and the ready list must be in place before dd
    // fills the space. dd is expected to end with an error, so a semicolon and not && leads on to
    // the child.
    const std::string out = q9test::capture(
        "unshare -m sh -c " +
            q9test::shell_quoted("mount --make-rprivate / && mount -t tmpfs -o size=256k tmpfs " + r +
                                 " && echo mounted && mkdir -p " + there + "/grid " + fresh + " && cp " +
                                 q9test::shell_quoted(ready.string()) + " " + there +
                                 "/shortcuts.vdf && { dd if=/dev/zero of=" + r + "/fill bs=4k 2>/dev/null; " +
                                 "ASAN_OPTIONS=detect_leaks=0 " + q9test::shell_quoted(Q9_STEAM_CHILD) + " add " + r +
                                 " " + kExe + "; }") +
            " 2>&1",
        &status);
    // "mounted" is printed right after the mount succeeds. Its absence means the set-up was not
    // possible here, which is told apart from a wrong answer by the launcher.
    if (out.find("mounted\n") == std::string::npos) {
        if (std::getenv("CI")) FAIL() << "no mount namespace with a tmpfs: " << out;
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << out;
    }
    const std::string picture = (grid("1001") / grid_name(appid, Art::wide, "png")).string();
    EXPECT_EQ(status, 0) << out;
    // Both failures appear in one paragraph: the list of 2002 comes first, then the picture of
    // 1001, although 1001 is the lower account.
    EXPECT_NE(out.find("summary: Already in Steam (1 account): not all of its pictures could be written. Start Steam "
                       "to see it. Could not write " +
                       list("2002").string() + " (No space left on device). Could not write " + picture +
                       " (No space left on device).\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("account 1001: there already (appid " + std::to_string(appid) + "); Could not write " + picture +
                       " (No space left on device).\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(".tmp"), std::string::npos) << out;
}

TEST(SteamFiles, WriteAtomicAndBackupOnce) {
    q9test::TempDir dir;
    std::string error;
    EXPECT_TRUE(write_atomic(dir / "a.bin", q9test::bytes_of("one"), &error)) << error;
    EXPECT_TRUE(write_atomic(dir / "a.bin", q9test::bytes_of("two"), &error)) << error;
    EXPECT_EQ(q9test::read_bytes(dir / "a.bin"), q9test::bytes_of("two"));
    // The parent folder is not created on the way, and the message names the target and not the
    // temporary file.
    EXPECT_FALSE(write_atomic(dir / "missing" / "a.bin", q9test::bytes_of("x"), &error));
    EXPECT_EQ(error, (dir / "missing" / "a.bin").string() + " (No such file or directory)");
    // A folder in the target's place: the rename fails, the temporary goes.
    fs::create_directories(dir / "folder" / "inside");
    EXPECT_FALSE(write_atomic(dir / "folder", q9test::bytes_of("x"), &error));
    EXPECT_EQ(error, (dir / "folder").string() + " (Is a directory)");
    // Two entries, a.bin and the folder: neither of the failed writes left a temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    EXPECT_EQ(backup_path("/s/shortcuts.vdf"), fs::path("/s/shortcuts.vdf.q9backup"));
    // A missing source counts as success, since there is nothing to keep, and no empty backup is
    // made.
    EXPECT_TRUE(backup_once(dir / "none.vdf", &error));
    EXPECT_FALSE(fs::exists(dir / "none.vdf.q9backup"));
    EXPECT_TRUE(backup_once(dir / "a.bin", &error)) << error;
    EXPECT_EQ(q9test::read_bytes(dir / "a.bin.q9backup"), q9test::bytes_of("two"));
    q9test::write_bytes(dir / "a.bin", "three");
    // The source now says "three", but the existing backup stays at "two" and the call still
    // succeeds.
    EXPECT_TRUE(backup_once(dir / "a.bin", &error));
    EXPECT_EQ(q9test::read_bytes(dir / "a.bin.q9backup"), q9test::bytes_of("two"));
    EXPECT_FALSE(backup_once(dir / "folder", &error));
    EXPECT_EQ(error, (dir / "folder.q9backup").string() + " (cannot read " + (dir / "folder").string() +
                         ": not a regular file)");
    EXPECT_FALSE(fs::exists(dir / "folder.q9backup"));

    ByteList bytes = {1, 2, 3};
    // "three" is five bytes, so a cap of 5 accepts it and a cap of 4 refuses it: the limit is
    // inclusive. The old contents of `bytes` are replaced, not added to.
    EXPECT_TRUE(read_file(dir / "a.bin", bytes, 5));
    EXPECT_EQ(bytes, q9test::bytes_of("three"));
    EXPECT_FALSE(read_file(dir / "a.bin", bytes, 4));
    EXPECT_FALSE(read_file(dir / "folder", bytes, 100));
}

// Every sentence the paragraph can hold has its row in all six tables.
TEST(SteamTexts, EverySentenceIsInEveryTable) {
    // Collects 34 paragraphs: one without Steam, one without accounts, six with a single failure
    // and 26 mixtures. They come from summary itself, so a change of wording there is checked
    // against the tables.
    std::vector<std::string> texts;
    Result r;
    texts.push_back(summary(r));
    r.found = true;
    texts.push_back(summary(r));
    AccountResult failed;
    for (const std::string& e : {std::string("Could not read /s/shortcuts.vdf (Permission denied)."),
                                 std::string("A shortcuts.vdf of Steam's could not be read, so it was left as it is."),
                                 std::string("Could not make the backup /s/shortcuts.vdf.q9backup (Input/output "
                                             "error)."),
                                 std::string("Could not write /s/shortcuts.vdf (No space left on device)."),
                                 std::string("Steam's list /s/shortcuts.vdf is a link to a file that is not there, so "
                                             "it was left as it is."),
                                 std::string("Steam's list /s/shortcuts.vdf is a link to a file outside this account's "
                                             "Steam folder, so it was left as it is.")}) {
        failed.error = e;
        r.accounts = {failed};
        texts.push_back(summary(r));
    }
    AccountResult added, there, there_unwritten;
    // Makes three kinds of success: newly added, there already, and there already with a picture
    // that could not be written. The last two differ only in art_error.
    added.ok = added.added = there.ok = there_unwritten.ok = true;
    added.art_error = "Could not write /s/grid/1p.png (No space left on device).";
    there_unwritten.art_error = added.art_error;
    // Counts of 0, 1 and 2 cover a sentence that is absent, in the singular and in the plural. The
    // case of three zeros is left out because it would hold only the failed account, which was
    // collected above.
    for (int a = 0; a <= 2; ++a) {
        for (int t = 0; t <= 2; ++t) {
            for (int u = 0; u <= 2; ++u) {
                if (a + t + u == 0) continue;
                r.accounts.assign(size_t(a), added);
                r.accounts.insert(r.accounts.end(), size_t(t), there);
                r.accounts.insert(r.accounts.end(), size_t(u), there_unwritten);
                // `failed` still carries the last error of the loop above, so every mixture also
                // ends with a failure sentence.
                r.accounts.push_back(failed);
                texts.push_back(summary(r));
            }
        }
    }
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        for (const std::string& text : texts) {
            std::vector<std::string> missing;
            // `missing` receives the parts for which the table has no row, so a failure names the
            // language and the paragraph.
            const std::string translated = q9settings::lookup_translation(*form, text, &missing);
            EXPECT_TRUE(missing.empty()) << table.code << ": \"" << text << "\"";
            // Catches a row that merely repeats the English text, which the check for missing rows
            // would let through.
            EXPECT_NE(translated, text) << table.code;
        }
    }
}

}  // namespace
}  // namespace q9launcher::steam
