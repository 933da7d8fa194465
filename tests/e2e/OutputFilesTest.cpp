#include "OutputFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ToolRunner.h"

namespace rook::tools {
namespace {

namespace fs = std::filesystem;

TEST(InputThatIs, ComparesFilesNotNames) {
    const e2e::ScratchDir dir;
    e2e::WriteFile(dir / "feed.pcap", "capture");
    e2e::WriteFile(dir / "other.csv", "records");
    fs::create_hard_link(dir / "feed.pcap", dir / "linked.csv");
    fs::create_symlink(dir / "feed.pcap", dir / "symlink.csv");
    const std::vector<std::string> inputs = {dir / "ch0.ini", dir / "feed.pcap"};
    EXPECT_EQ(InputThatIs(dir / "feed.pcap", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "linked.csv", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "symlink.csv", inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs((dir.Path() / "." / "feed.pcap").string(), inputs), dir / "feed.pcap");
    EXPECT_EQ(InputThatIs(dir / "other.csv", inputs), "");
    EXPECT_EQ(InputThatIs(dir / "new.csv", inputs), "");
}

TEST(StagedFile, TheFinalNameAppearsOnlyOnCommit) {
    const e2e::ScratchDir dir;
    e2e::WriteFile(dir / "kept.csv", "old");
    {
        StagedFile abandoned(dir / "kept.csv");
        e2e::WriteFile(abandoned.TempPath(), "half");
        EXPECT_EQ(e2e::ReadFile(dir / "kept.csv"), "old");
    }
    EXPECT_EQ(e2e::ReadFile(dir / "kept.csv"), "old");
    {
        StagedFile done(dir / "kept.csv");
        e2e::WriteFile(done.TempPath(), "new");
        EXPECT_EQ(done.Commit(), "");
    }
    EXPECT_EQ(e2e::ReadFile(dir / "kept.csv"), "new");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";

    StagedFile nowhere(dir / "gone/x.csv");
    const std::string error = nowhere.Commit();
    EXPECT_NE(error.find(dir / "gone/x.csv"), std::string::npos) << error;
}

}  // namespace
}  // namespace rook::tools
