// The build-time tool that turns settings/translations.tsv into the six
// tables: a faulty table stops it with the file's line, a good one becomes
// C++ that keeps every text byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

// Runs the translation tool as a child process on small tables written to a temporary directory,
// then checks its exit status, its stderr and the C++ it wrote. Both tests go through run_tool,
// which returns a ToolRun and leaves tables.cpp in the caller's directory. That directory must
// therefore outlive the checks on the output. A status of -1 means that the child did not start or
// did not exit normally, so it matches neither expected result.
struct ToolRun {
    int status = -1;
    std::string errors;  // what the tool wrote to stderr
};

ToolRun run_tool(const q9test::TempDir& dir, const std::string& table_text) {
    const std::string table = dir.file("translations.tsv");
    const std::string errors = dir.file("errors.txt");
    q9test::write_bytes(table, table_text);
    const std::string output = dir.file("tables.cpp");
    // The pointers in args point into these strings, so argv must stay alive and unchanged until
    // the spawn. The closing null ends the list, as posix_spawn requires.
    std::vector<std::string> argv = {Q9_TRANSLATION_TOOL, table, output};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is opened on the file in the child only, so the test's own stderr is left as it
    // was.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const std::vector<uint8_t> bytes = q9test::read_bytes(errors);
    run.errors.assign(bytes.begin(), bytes.end());
    return run;
}

const std::string kHeading = "# a comment\n\nEnglish\tFR\tGE\tIT\tSP\tDU\tSW\n";

TEST(TranslationTablesTool, RefusesAFaultyTableWithItsLine) {
    const struct {
        std::string table;
        std::string reason;
    } cases[] = {
        {kHeading + "OK\tOK\tOK\tOK\tOK\tOK\n", "translations.tsv:4: 6 cells, 7 expected"},
        {kHeading + "OK\tOK\tOK\tOK\tOK\tOK\tOK\tOK\n", "translations.tsv:4: 8 cells, 7 expected"},
        {kHeading + "Cancel\tAnnuler\t\tAnnulla\tCancelar\tAnnuleren\tAvbryt\n",
         "translations.tsv:4: the GE cell is empty"},
        {kHeading + "A\\q\tb\tc\td\te\tf\tg\n",
         "translations.tsv:4: the English cell: a backslash starts no known escape"},
        {"English\tFR\tDE\tIT\tSP\tDU\tSW\n", "translations.tsv:1: the heading line must be English FR GE IT SP DU SW"},
        {"# only a comment\n", "translations.tsv: no heading line"},
        {kHeading, "translations.tsv: no rows"},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case keeps an output file from one case from failing the next
        // one's check that none exists.
        q9test::TempDir dir;
        const ToolRun run = run_tool(dir, c.table);
        EXPECT_EQ(run.status, 1) << c.table;
        // A substring search, since the message may have more text around the reason, such as the
        // directory.
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "tables.cpp")) << c.table;
    }
}

TEST(TranslationTablesTool, WritesEveryTextAsAnExactLiteral) {
    q9test::TempDir dir;
    const ToolRun run = run_tool(dir, kHeading + "Say \"hi\"\\n\tb\\\\\tc\\t\td\te\tf\tg\r\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<uint8_t> bytes = q9test::read_bytes(dir / "tables.cpp");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\"Say \\\"hi\\\"\\n\","), std::string::npos) << text;
    EXPECT_NE(text.find("{kEnglish[0], \"b\\\\\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("{kEnglish[0], \"c\\t\"}"), std::string::npos) << text;
    // The closing quote right after g makes this fail if the CR were kept in the last cell.
    EXPECT_NE(text.find("{kEnglish[0], \"g\"}"), std::string::npos) << "the CR of a CRLF line is no part of the text";
    EXPECT_NE(text.find("const std::size_t kSWCount = std::size(kSW);"), std::string::npos);
}

}  // namespace
