// What rook-replay promises the scripts and tests built on it: exit codes with
// a clear reason, records alone on standard output and never over an input,
// the snapshot installed where receivers look, the work mode as the receiver
// chose it; and every tool's version.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GeneratedDays.h"
#include "ToolContract.h"

namespace rook::e2e {
namespace {

namespace fs = std::filesystem;

// Builds the file name from the local date: 5 January 2024 gives ".20240105_V2.bin". tm_year
// counts from 1900 and tm_mon from 0, hence the two additions.
std::string TodaysSnapshotName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, ".%04d%02d%02d_V2.bin", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

// One command line the replay tool must turn down. The arguments come from a function because many
// cases first write a damaged file into the scratch directory, which is made just before the case
// runs.
struct BadReplay {
    const char* name;
    // Arguments, given the day and a scratch directory for files the case writes.
    std::function<std::vector<std::string>(const ScratchDir& scratch)> args;
    // 2 where the arguments or input files are refused, 1 where a receiver was set up but did not
    // start.
    int exit_code;
    std::vector<std::string> reasons;  // texts standard error must hold
};

// Each case spoils one thing in an otherwise valid command line built from the shared day. The
// lambdas hold the three paths by reference, so these must outlive the table.
TEST_F(ToolContract, ReplayRefusesBadInputWithItsReason) {
    const std::string ch0 = Configs().at(0);
    const std::string ch1 = Configs().at(1);
    const std::string pcap = Day("feed.pcap");
    const BadReplay cases[] = {
        {"no arguments",
         [](const ScratchDir&) { return std::vector<std::string>{}; },
         2,
         {"--config"}},
        {"manager not first",
         [&](const ScratchDir&) {
             // Both configurations are valid by themselves; the order alone is wrong.
             return std::vector<std::string>{"--config", ch1, "--config", ch0, "--pcap", pcap};
         },
         2,
         {"must be the manager (channel 0)"}},
        {"channel twice",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--config", ch0, "--config", ch0, "--pcap", pcap};
         },
         2,
         {"channel 0 is configured twice"}},
        {"configuration over 1 MiB",
         [&](const ScratchDir& s) {
             // 1 << 20 is 1048576, so the filler alone fills the limit and the configuration text
             // before it takes the file over.
             WriteFile(s / "ch0.ini", ReadFile(ch0) + std::string(1 << 20, '#'));
             return std::vector<std::string>{"--config", s / "ch0.ini", "--pcap", pcap};
         },
         2,
         {"is larger than 1048576 bytes"}},
        {"missing capture",
         [&](const ScratchDir& s) {
             return std::vector<std::string>{"--config", ch0, "--pcap", s / "none.pcap"};
         },
         2,
         {"none.pcap"}},
        {"capture that is not one",
         [&](const ScratchDir&) {
             // A configuration stands in for the capture: the file exists and can be read, so its
             // content must be what is refused, and by its path.
             return std::vector<std::string>{"--config", ch0, "--pcap", ch1};
         },
         2,
         {ch1}},
        {"truncated snapshot",
         [&](const ScratchDir& s) {
             // The layout used in SnapshotToolTest.cpp puts the code length at 8 + 2 * 66 + 4 + 4
             // + 400 = 548, so 700 bytes keep that field and cut into what follows it.
             WriteFile(s / "cut.bin", ReadFile(Day("snapshot.bin")).substr(0, 700));
             return std::vector<std::string>{"--config", ch0,          "--pcap",
                                             pcap,       "--snapshot", s / "cut.bin"};
         },
         2,
         {"not a usable snapshot", "offset"}},
        {"snapshot_dir that does not exist",
         [&](const ScratchDir& s) {
             // The directory is never created, while the snapshot passed along is a good one, so
             // the directory is the one thing to complain about.
             WriteFile(s / "ch0.ini", WithKey(ReadFile(ch0), "snapshot_dir", s / "gone"));
             return std::vector<std::string>{"--config", s / "ch0.ini", "--pcap",
                                             pcap,       "--snapshot",  Day("snapshot.bin")};
         },
         2,
         {"is not a directory"}},
        {"speed zero",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--config", ch0,        "--pcap",  pcap,
                                             "--pace",   "recorded", "--speed", "0"};
         },
         2,
         {"--speed"}},
        // Neither may run at full speed as if nothing were wrong.
        {"speed not a number",
         [&](const ScratchDir&) {
             // A NaN compares false with every number, so a plain test for "zero or less" would
             // let it through.
             return std::vector<std::string>{"--config", ch0,        "--pcap",  pcap,
                                             "--pace",   "recorded", "--speed", "nan"};
         },
         2,
         {"--speed"}},
        {"speed too small to mean anything",
         [&](const ScratchDir&) {
             // This value is above zero, so a test of the sign alone would accept it.
             return std::vector<std::string>{"--config", ch0,        "--pcap",  pcap,
                                             "--pace",   "recorded", "--speed", "1e-300"};
         },
         2,
         {"--speed"}},
        {"unknown flag is named, not a missing one",
         [&](const ScratchDir&) {
             // The misspelling also leaves the command without --config; the message has to hold
             // the word that was typed.
             return std::vector<std::string>{"--confg", ch0, "--pcap", pcap};
         },
         2,
         {"--confg"}},
        {"capture of raw IP packets",
         [&](const ScratchDir& s) {
             // A classic pcap header: magic, version 2.4, zone, accuracy, snap length, link type.
             const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};
             // Six 4-byte words make up the 24-byte file header and no frame follows, so the link
             // type, 101, has to be refused from the header alone.
             WriteFile(s / "raw.pcap",
                       std::string(reinterpret_cast<const char*>(header), sizeof header));
             return std::vector<std::string>{"--config", ch0, "--pcap", s / "raw.pcap"};
         },
         2,
         {"LINKTYPE_RAW (101", "not Ethernet"}},
        {"unknown pace",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--config", ch0, "--pcap", pcap, "--pace", "fast"};
         },
         2,
         {"--pace"}},
        {"receiver without a snapshot",
         [&](const ScratchDir& s) {
             // The directory exists but holds no snapshot, and none is passed with --snapshot. The
             // arguments are therefore in order and the failure comes from the receiver's start,
             // hence exit code 1.
             WriteFile(s / "ch0.ini", WithKey(ReadFile(ch0), "snapshot_dir", s.Path().string()));
             return std::vector<std::string>{"--config", s / "ch0.ini", "--pcap", pcap};
         },
         1,
         {"channel 0", "did not start", "load_from_file is failed"}},
    };
    for (const BadReplay& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case: several of them write a ch0.ini, and none may find
        // another's.
        const ScratchDir scratch;
        const ToolResult r = RunTool(ReplayTool(), c.args(scratch));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(r.err.find(reason), std::string::npos) << "no '" << reason << "' in\n"
                                                             << r.err;
        }
    }
}

// A reason names the file it is about once: no line of standard error holds
// the path twice.
TEST_F(ToolContract, ReplayNamesAFileOnceInEachLine) {
    const ScratchDir scratch;
    const std::string cut = scratch / "cut.pcap";
    const std::string pcap = ReadFile(Day("feed.pcap"));
    // A record header takes 16 bytes before its data, so losing the last 10 bytes always leaves
    // the final record incomplete.
    WriteFile(cut, pcap.substr(0, pcap.size() - 10));
    // The key table's path exists but is a directory, so a check for existence alone would not
    // catch it.
    fs::create_directory(scratch / "keys");
    WriteFile(scratch / "ch0.ini",
              WithKey(ReadFile(Configs().at(0)), "key_table", scratch / "keys"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string path;
        int exit_code;
    };
    // The damaged capture is refused as input with 2; the key table fails with 1, as a receiver
    // that does not start does.
    const Case cases[] = {
        {"damaged capture", {"--config", Configs().at(0), "--pcap", cut}, cut, 2},
        {"key table that is a directory",
         {"--config", scratch / "ch0.ini", "--pcap", Day("feed.pcap")},
         scratch / "keys",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunTool(ReplayTool(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // The path must turn up somewhere in the output, and the loop below then allows it once in
        // each line. Two lines that each name it pass; one line that names it twice fails.
        EXPECT_GE(Occurrences(r.err, c.path), 1u) << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(Occurrences(line, c.path), 1u) << line;
        }
    }
}

// Works on copies, since a failure here would destroy the inputs that other tests share.
TEST_F(ToolContract, ReplayNeverWritesRecordsOverAnInput) {
    const ScratchDir scratch;
    // A second name for the capture: the same file, whatever it is called.
    fs::copy_file(Day("feed.pcap"), scratch / "feed.pcap");
    fs::copy_file(Configs().at(0), scratch / "ch0.ini");
    // A hard link has a different path but the same inode, so comparing path texts would miss this
    // clash.
    fs::create_hard_link(scratch / "feed.pcap", scratch / "alias.csv");
    const std::string capture = ReadFile(scratch / "feed.pcap");
    const std::string config = ReadFile(scratch / "ch0.ini");
    for (const std::string& output :
         {scratch / "feed.pcap", scratch / "ch0.ini", scratch / "alias.csv"}) {
        SCOPED_TRACE(output);
        const ToolResult r = RunTool(ReplayTool(), {"--config", scratch / "ch0.ini", "--pcap",
                                                    scratch / "feed.pcap", "--records", output});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("would be overwritten"), std::string::npos) << r.err;
        // The exit code alone would not show a file that was emptied before the refusal, so the
        // bytes are compared after every run. This covers the alias as well, which is the same
        // file as the capture.
        EXPECT_EQ(ReadFile(scratch / "feed.pcap"), capture);
        EXPECT_EQ(ReadFile(scratch / "ch0.ini"), config);
    }
}

// What a pipe or a device gives is read once into memory: it must end by
// 1 MiB (/dev/zero never ends; a pipe of 2 MiB shows the same without the
// risk).
TEST_F(ToolContract, ReplayRefusesAConfigurationPipeOver1MiB) {
    // exec puts the tool in the shell's place, so the exit code is the tool's own. The <( ) form
    // needs bash, and the single quotes mean that the paths must not contain one. 2097152 bytes
    // are twice the limit.
    const std::string command = "exec '" + ReplayTool() +
                                "' --config <(head -c 2097152 /dev/zero) --pcap '" +
                                Day("feed.pcap") + "'";
    const ToolResult r = RunTool("/bin/bash", {"-c", command});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("is larger than 1048576 bytes"), std::string::npos) << r.err;
}

// A pipe gives its bytes once, so a configuration that was opened a second time by its path would
// come up empty. Matching records show that both channels got their full settings.
TEST_F(ToolContract, ReplayReadsConfigurationsFromPipes) {
    const ScratchDir scratch;
    // The / binds tighter than +, so scratch / "records.csv" becomes a path before it is joined to
    // the command.
    const std::string command = "exec '" + ReplayTool() + "' --config <(cat '" + Configs().at(0) +
                                "') --config <(cat '" + Configs().at(1) + "') --pcap '" +
                                Day("feed.pcap") + "' --records '" + scratch / "records.csv" + "'";
    const ToolResult r = RunTool("/bin/bash", {"-c", command});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(FirstDifference(ReadFile(Day("expected.csv")), ReadFile(scratch / "records.csv")),
              "");
}

// The summary learns the work mode from the receiver, not from its log, so
// neither a quiet log level nor a log that cannot be written hides it; the
// latter is said as such.
TEST_F(ToolContract, ReplayReportsTheWorkModeWhateverTheLogKeeps) {
    struct Case {
        const char* name;
        const char* key;
        std::string value;
        // Whether standard error must say that the log cannot be written.
        bool log_unusable;
    };
    const ScratchDir scratch;
    WriteFile(scratch / "not-a-directory", "");
    const Case cases[] = {
        {"errors only", "log_level", "1", false},
        {"no such directory", "log_path", scratch / "gone", true},
        {"a file, not a directory", "log_path", scratch / "not-a-directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the shared original each time, so the key changed by one case does not carry
        // over to the next.
        WriteFile(scratch / "ch0.ini", WithKey(ReadFile(Configs().at(0)), c.key, c.value));
        const ToolResult r =
            RunTool(ReplayTool(), {"--config", scratch / "ch0.ini", "--pcap", Day("feed.pcap")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("host decodes (work mode 1)"), std::string::npos) << r.err;
        // Compares two truth values, so the message must be there when the log is unusable and
        // absent when it is not. For "errors only" the text looked for is "log_path 1 cannot be
        // written", which must not appear.
        EXPECT_EQ(r.err.find("log_path " + c.value + " cannot be written") != std::string::npos,
                  c.log_unusable)
            << r.err;
    }
}

TEST_F(ToolContract, EveryToolTellsItsVersionAndCommit) {
    const std::pair<std::string, std::string> tools[] = {{FeedgenTool(), "rook-feedgen"},
                                                         {ReplayTool(), "rook-replay"},
                                                         {SnapshotTool(), "rook-snapshot"}};
    for (const auto& [path, name] : tools) {
        SCOPED_TRACE(name);
        const ToolResult r = RunTool(path, {"--version"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Accepts, for example, "rook-replay 1.2.3 (commit 0a1b2c3-dirty)" or "(commit unknown)";
        // the -dirty ending is allowed after a hash alone. The search lets more text follow.
        EXPECT_TRUE(std::regex_search(
            r.out,
            std::regex("^" + name + R"( \d+\.\d+\.\d+ \(commit ([0-9a-f]+(-dirty)?|unknown)\))")))
            << r.out;
    }
}

TEST_F(ToolContract, RecordsOnStandardOutputStandAloneAndTheSummaryCountsThem) {
    std::vector<std::string> args = ReplayArgs(DayDir(), Configs());
    // "-" sends the records to standard output, while the summary is looked for on standard error.
    args.insert(args.end(), {"--records", "-"});
    const ToolResult r = RunTool(ReplayTool(), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The library's own console lines must not end up among the records.
    const std::string expected = ReadFile(Day("expected.csv"));
    EXPECT_EQ(FirstDifference(expected, r.out), "");

    const auto by_channel = LinesByChannel(expected);
    for (const char* channel : {"0", "1"}) {
        SCOPED_TRACE(channel);
        // The blanks before the number and the word after it pin the whole count: "channel 0  12
        // records" is not found in a line that says 112. The expected count comes from the lines
        // of expected.csv for that channel.
        const std::string line = std::string("channel ") + channel + "  " +
                                 std::to_string(by_channel.at(channel).size()) + " records";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("p99.9"), std::string::npos) << r.err;
}

// Dates the generated day 1 January 1999, so that its own snapshot does not carry today's name,
// then runs the same replay without and with --snapshot. The two receivers look in different
// directories, and both must get a copy.
TEST_F(ToolContract, SnapshotIsInstalledUnderTodaysNameWhereEachReceiverLooks) {
    const ScratchDir scratch;
    const std::vector<std::string> configs =
        GenerateDay(scratch.Path() / "day", {"--datagrams", "100", "--snapshot-date", "19990101",
                                             "--channel", "0:all:recv", "--channel", "4:T:recv"});
    ASSERT_EQ(configs.size(), 2u);
    // Channel 4 looks in a directory of its own.
    fs::create_directory(scratch.Path() / "other");
    // Changing the configuration in place is fine here because this day belongs to the test, not
    // to the suite.
    WriteFile(configs[1], WithKey(ReadFile(configs[1]), "snapshot_dir", scratch / "other"));
    std::vector<std::string> args = ReplayArgs(scratch.Path() / "day", configs);
    args.insert(args.end(), {"--records", scratch / "records.csv"});

    // This run has to fail first: it shows that the later success comes from --snapshot and not
    // from a file that was already there.
    ASSERT_EQ(RunTool(ReplayTool(), args).exit_code, 1) << "today's snapshot is not there yet";
    const std::string snapshot = (scratch.Path() / "day" / "snapshot.bin").string();
    args.insert(args.end(), {"--snapshot", snapshot});
    const ToolResult r = RunTool(ReplayTool(), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const fs::path& dir : {scratch.Path() / "day", scratch.Path() / "other"}) {
        SCOPED_TRACE(dir.string());
        // Each copy must equal the source byte for byte, under the name for today's local date.
        EXPECT_EQ(ReadFile(dir / TodaysSnapshotName()), ReadFile(snapshot));
    }
    // With the snapshots installed, the replay must also deliver the records the generator
    // expected, for the channel with the moved directory too.
    EXPECT_EQ(FirstDifference(ReadFile(scratch.Path() / "day" / "expected.csv"),
                              ReadFile(scratch / "records.csv")),
              "");
}

}  // namespace
}  // namespace rook::e2e
