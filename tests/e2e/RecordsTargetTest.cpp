// Where rook-replay's --records may point: a regular file is replaced whole
// or not at all; anything else is written in place and stays what it was.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "ToolContract.h"

namespace rook::e2e {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A device that takes no byte, made in `dir` so that a tool replacing it
// harms nothing else; /dev/full itself where device files cannot be made
// (there a rename into /dev is not allowed either).
std::string FullDevice(const fs::path& dir) {
    constexpr unsigned kMemMajor = 1;
    constexpr unsigned kFullMinor = 7;
    const std::string path = (dir / "full").string();
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(kMemMajor, kFullMinor)) == 0) return path;
    return "/dev/full";
}

TEST_F(ToolContract, RecordsReplaceOnlyARegularFileAndAreWrittenInPlaceElsewhere) {
    const std::string expected = ReadFile(Day("expected.csv"));
    struct Case {
        const char* name;
        // Makes the target in the scratch directory; returns --records.
        std::function<std::string(const ScratchDir&)> make;
        // The records as the reader of the target got them.
        std::function<std::string(const ScratchDir&, const ToolResult&)> got;
        fs::file_type type;  // of the target afterwards, not following a link
    };
    const Case cases[] = {
        {"a regular file",
         [](const ScratchDir& s) {
             WriteFile(s / "records.csv", "old");
             return s / "records.csv";
         },
         [](const ScratchDir& s, const ToolResult&) { return ReadFile(s / "records.csv"); },
         fs::file_type::regular},
        {"a link to a file",
         [](const ScratchDir& s) {
             WriteFile(s / "kept.csv", "old");
             fs::create_symlink("kept.csv", s / "link.csv");
             return s / "link.csv";
         },
         [](const ScratchDir& s, const ToolResult&) { return ReadFile(s / "kept.csv"); },
         fs::file_type::symlink},
        {"a link to nothing yet",
         [](const ScratchDir& s) {
             fs::create_symlink("made.csv", s / "link.csv");
             return s / "link.csv";
         },
         [](const ScratchDir& s, const ToolResult&) { return ReadFile(s / "made.csv"); },
         fs::file_type::symlink},
        // What /dev/stdout is, without touching the system's own.
        {"a link to standard output",
         [](const ScratchDir& s) {
             fs::create_symlink("/proc/self/fd/1", s / "stdout");
             return s / "stdout";
         },
         [](const ScratchDir&, const ToolResult& r) { return r.out; }, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir scratch;
        const std::string target = c.make(scratch);
        const std::set<std::string> before = Entries(scratch.Path());
        std::vector<std::string> args = ReplayArgs(DayDir(), Configs());
        args.insert(args.end(), {"--records", target});
        const ToolResult r = RunTool(ReplayTool(), args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(FirstDifference(expected, c.got(scratch, r)), "");
        EXPECT_EQ(fs::symlink_status(target).type(), c.type);
        std::set<std::string> after = Entries(scratch.Path());
        after.erase("made.csv");
        EXPECT_EQ(after, before) << "a file was left behind or taken away";
    }
}

// The shell's reader must get every record through the FIFO it opened.
TEST_F(ToolContract, RecordsReachTheReaderOfAFifo) {
    const ScratchDir scratch;
    const std::string fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The shell waits for the reader, which ends once the writer closed (or,
    // should the FIFO have been replaced, when its time is up).
    std::string command =
        "timeout 30 cat '" + fifo + "' > '" + scratch / "got.csv" + "' & '" + ReplayTool() + "'";
    for (const std::string& a : ReplayArgs(DayDir(), Configs())) command += " '" + a + "'";
    command += " --records '" + fifo + "'; status=$?; wait; exit $status";
    const ToolResult r = RunTool("/bin/bash", {"-c", command});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadFile(Day("expected.csv")), ReadFile(scratch / "got.csv")), "");
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(Entries(scratch.Path()), (std::set<std::string>{"fifo", "got.csv"}));
}

TEST_F(ToolContract, RecordsThatCannotBeWrittenFailTheReplayWithTheReason) {
    const ScratchDir scratch;
    const std::string full = FullDevice(scratch.Path());
    const std::set<std::string> before = Entries(scratch.Path());
    std::vector<std::string> args = ReplayArgs(DayDir(), Configs());
    args.insert(args.end(), {"--records", full});
    const ToolResult r = RunTool(ReplayTool(), args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write " + full + ": No space left on device"), std::string::npos)
        << r.err;
    EXPECT_EQ(fs::symlink_status(full).type(), fs::file_type::character);
    EXPECT_EQ(Entries(scratch.Path()), before);
}

// A replay that stops at a damaged record leaves the old file as it was, and
// no new one under the name.
TEST_F(ToolContract, ACaptureCutMidRecordPutsNoRecordsUnderTheirName) {
    const ScratchDir scratch;
    const std::string pcap = ReadFile(Day("feed.pcap"));
    WriteFile(scratch / "cut.pcap", pcap.substr(0, pcap.size() - 10));
    WriteFile(scratch / "old.csv", "old");
    for (const char* name : {"old.csv", "new.csv"}) {
        SCOPED_TRACE(name);
        const ToolResult r =
            RunTool(ReplayTool(), {"--config", Configs().at(0), "--pcap", scratch / "cut.pcap",
                                   "--records", scratch / name});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
        EXPECT_EQ(Entries(scratch.Path()), (std::set<std::string>{"cut.pcap", "old.csv"}));
        EXPECT_EQ(ReadFile(scratch / "old.csv"), "old");
    }
}

}  // namespace
}  // namespace rook::e2e
