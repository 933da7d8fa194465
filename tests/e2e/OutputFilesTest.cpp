/*
 * Checks the helpers that keep a tool's output from damaging other files, using real files, links
 * and special files in scratch directories. InputThatIs finds an input that an output path would
 * overwrite, RenameMayReplace judges what stands at a path, and StagedFile writes under a
 * temporary name that Commit renames to the final one.
 */
#include "OutputFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ToolRunner.h"

namespace rook::tools {
namespace {

namespace fs = std::filesystem;

TEST(InputThatIs, ComparesFilesNotNames) {
    const e2e::ScratchDir dir;
    e2e::WriteFile(dir / "feed.pcap", "capture");
    e2e::WriteFile(dir / "other.csv", "records");
    // A hard link has no path that leads back to the original, so resolving names would not find
    // it; the files themselves must be compared.
    fs::create_hard_link(dir / "feed.pcap", dir / "linked.csv");
    fs::create_symlink(dir / "feed.pcap", dir / "symlink.csv");
    // ch0.ini is never created: an input that does not exist must be passed over and the search go
    // on. The result is the name from this list, not the output's name.
    const std::vector<std::string> inputs = {dir / "ch0.ini", dir / "feed.pcap"};
    EXPECT_EQ(InputThatIs(dir / "feed.pcap", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "linked.csv", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "symlink.csv", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs((dir.Path() / "." / "feed.pcap").string(), inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "other.csv", inputs), "");
    EXPECT_EQ(InputThatIs(dir / "new.csv", inputs), "");
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, and the result is compared with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Each case stages in a directory of its own, which is listed once the staged
// file is gone: a temporary file left behind shows there (two files staged
// for one path in one process share the temporary name, so a later case would
// hide it).
TEST(StagedFile, TheFinalNameAppearsOnlyOnCommitAndNothingElseStays) {
    struct Case {
        const char* name;
        std::function<void(const e2e::ScratchDir&)> before;  // what is at the final name
        bool commit;
        std::string error;                 // a text the commit's error holds; empty: succeeds
        std::string final_text;            // read at the final name afterwards
        std::vector<std::string> entries;  // the directory afterwards
    };
    const auto old_file = [](const e2e::ScratchDir& s) { e2e::WriteFile(s / "kept.csv", "old"); };
    const Case cases[] = {
        {"abandoned", old_file, false, "", "old", {"kept.csv"}},
        {"committed over a file", old_file, true, "", "new", {"kept.csv"}},
        {"committed where nothing was",
         [](const e2e::ScratchDir&) {},
         true,
         "",
         "new",
         {"kept.csv"}},
        {"committed over a link",
         [](const e2e::ScratchDir& s) {
             e2e::WriteFile(s / "target.csv", "old");
             // The link's target is relative, so it resolves in the scratch directory beside the
             // link.
             fs::create_symlink("target.csv", s / "kept.csv");
         },
         true,
         "no longer a regular file",
         "old",
         {"kept.csv", "target.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::ScratchDir dir;
        c.before(dir);
        {
            // The inner scope destroys the staged file before the checks below, as an uncommitted
            // temporary file is removed by then.
            StagedFile staged(dir / "kept.csv");
            e2e::WriteFile(staged.TempPath(), "new");
            if (c.commit) {
                const std::string error = staged.Commit();
                if (c.error.empty()) {
                    EXPECT_EQ(error, "");
                } else {
                    EXPECT_NE(error.find(c.error), std::string::npos) << error;
                    EXPECT_NE(error.find(dir / "kept.csv"), std::string::npos) << error;
                }
            }
        }
        // Reading follows a link, so in the last case "old" shows that the target was not written
        // through, and the listing shows that both names are still there.
        EXPECT_EQ(e2e::ReadFile(dir / "kept.csv"), c.final_text);
        EXPECT_EQ(Entries(dir.Path()), c.entries) << "a temporary file was left behind";
    }
}

TEST(StagedFile, ACommitThatCannotRenameNamesTheFile) {
    const e2e::ScratchDir dir;
    // The directory "gone" does not exist, so the rename has nowhere to go; the error must come
    // back from Commit as text.
    StagedFile nowhere(dir / "gone/x.csv");
    const std::string error = nowhere.Commit();
    EXPECT_NE(error.find(dir / "gone/x.csv"), std::string::npos) << error;
}

TEST(RenameMayReplace, OnlyNothingOrARegularFile) {
    const e2e::ScratchDir dir;
    e2e::WriteFile(dir / "file", "");
    fs::create_symlink("file", dir / "link");
    fs::create_symlink("none", dir / "dangling");
    fs::create_directory(dir / "dir");
    // Must succeed, or the "fifo" case would find nothing at that name and expect the wrong
    // answer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A link is judged as itself, whatever it points to, so "link" and "dangling" are both
    // refused. "none/x" counts as nothing there, though its directory is missing, while "file/x"
    // is refused because its parent is a file and not a directory.
    const std::pair<std::string, bool> cases[] = {
        {"none", true},  {"file", true}, {"link", false},  {"dangling", false},
        {"fifo", false}, {"dir", false}, {"none/x", true}, {"file/x", false},
    };
    for (const auto& [name, replaceable] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RenameMayReplace(dir / name), replaceable);
    }
    EXPECT_FALSE(RenameMayReplace("/dev/full"));
}

}  // namespace
}  // namespace rook::tools
