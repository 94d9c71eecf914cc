#include "music/song_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "music/folder.h"
#include "music/tags.h"
#include "music_support.h"

namespace fs = std::filesystem;

namespace {

TEST(OpenFile, OpensRegularFilesOnly) {
    q9test::TempDir dir;
    q9test::write_bytes(dir.path() / "song.mp3", std::string("ID3"));
    fs::create_symlink(dir.path() / "song.mp3", dir.path() / "link.mp3");
    fs::create_directory(dir.path() / "folder.mp3");
    ASSERT_EQ(mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);

    for (const char* name : {"song.mp3", "link.mp3"}) {
        q9music::FileHandle f = q9music::open_file(dir.file(name));
        ASSERT_TRUE(f) << name;
        char buf[8] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf, f.get()), 3u) << name;
    }
    // A named pipe with no writer would block an ordinary open for ever.
    for (const char* name : {"folder.mp3", "pipe.mp3", "missing.mp3", ""})
        EXPECT_FALSE(q9music::open_file(dir.file(name))) << name;
    EXPECT_FALSE(q9music::open_file(""));

    // The tag reader falls back on the name, and the folder walk lists only
    // the regular file and the link to it.
    EXPECT_EQ(q9music::read_tags(dir.file("pipe.mp3")).title, "pipe");
    EXPECT_EQ(q9music::list_audio_files(dir.path().string()),
              (std::vector<std::string>{dir.file("link.mp3"), dir.file("song.mp3")}));
}

}  // namespace
