// What rook-replay and rook-snapshot promise the scripts and tests built on
// them: exit codes with a clear reason, records alone on standard output, the
// snapshot installed where receivers look, and a checked snapshot report.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GeneratedDays.h"

namespace rook::e2e {
namespace {

namespace fs = std::filesystem;

std::string WithKey(const std::string& config, const std::string& key, const std::string& value) {
    return std::regex_replace(config, std::regex("(^|\n)" + key + "=[^\n]*"),
                              "$1" + key + "=" + value);
}

std::string TodaysSnapshotName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, ".%04d%02d%02d_V2.bin", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

// One small two-channel day shared by the cases, which only read it.
class ToolContract : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        day_ = new ScratchDir;
        configs_ = new std::vector<std::string>(GenerateDay(
            day_->Path(),
            {"--datagrams", "200", "--channel", "0:all:recv", "--channel", "1:IF,IO:norecv"}));
    }
    static void TearDownTestSuite() {
        delete configs_;
        delete day_;
    }
    static std::string Day(const std::string& name) { return *day_ / name; }
    static const std::vector<std::string>& Configs() { return *configs_; }

    static ScratchDir* day_;
    static std::vector<std::string>* configs_;
};
ScratchDir* ToolContract::day_ = nullptr;
std::vector<std::string>* ToolContract::configs_ = nullptr;

struct BadReplay {
    const char* name;
    // Arguments, given the day and a scratch directory for files the case writes.
    std::function<std::vector<std::string>(const ScratchDir& scratch)> args;
    int exit_code;
    std::vector<std::string> reasons;  // texts standard error must hold
};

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
        {"missing capture",
         [&](const ScratchDir& s) {
             return std::vector<std::string>{"--config", ch0, "--pcap", s / "none.pcap"};
         },
         2,
         {"none.pcap"}},
        {"capture that is not one",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--config", ch0, "--pcap", ch1};
         },
         2,
         {ch1}},
        {"truncated snapshot",
         [&](const ScratchDir& s) {
             WriteFile(s / "cut.bin", ReadFile(Day("snapshot.bin")).substr(0, 700));
             return std::vector<std::string>{"--config", ch0,          "--pcap",
                                             pcap,       "--snapshot", s / "cut.bin"};
         },
         2,
         {"not a usable snapshot", "offset"}},
        {"snapshot_dir that does not exist",
         [&](const ScratchDir& s) {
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
             return std::vector<std::string>{"--config", ch0,        "--pcap",  pcap,
                                             "--pace",   "recorded", "--speed", "nan"};
         },
         2,
         {"--speed"}},
        {"speed too small to mean anything",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--config", ch0,        "--pcap",  pcap,
                                             "--pace",   "recorded", "--speed", "1e-300"};
         },
         2,
         {"--speed"}},
        {"unknown flag is named, not a missing one",
         [&](const ScratchDir&) {
             return std::vector<std::string>{"--confg", ch0, "--pcap", pcap};
         },
         2,
         {"--confg"}},
        {"capture of raw IP packets",
         [&](const ScratchDir& s) {
             // A classic pcap header: magic, version 2.4, zone, accuracy, snap length, link type.
             const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};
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
             WriteFile(s / "ch0.ini", WithKey(ReadFile(ch0), "snapshot_dir", s.Path().string()));
             return std::vector<std::string>{"--config", s / "ch0.ini", "--pcap", pcap};
         },
         1,
         {"channel 0", "did not start", "load_from_file is failed"}},
    };
    for (const BadReplay& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir scratch;
        const ToolResult r = RunTool(ReplayTool(), c.args(scratch));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(r.err.find(reason), std::string::npos) << "no '" << reason << "' in\n"
                                                             << r.err;
        }
    }
}

// The count of `needle` in `text`.
size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// A reason names the file it is about once: no line of standard error holds
// the path twice.
TEST_F(ToolContract, ReplayNamesAFileOnceInEachLine) {
    const ScratchDir scratch;
    const std::string cut = scratch / "cut.pcap";
    const std::string pcap = ReadFile(Day("feed.pcap"));
    WriteFile(cut, pcap.substr(0, pcap.size() - 10));
    fs::create_directory(scratch / "keys");
    WriteFile(scratch / "ch0.ini",
              WithKey(ReadFile(Configs().at(0)), "key_table", scratch / "keys"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string path;
        int exit_code;
    };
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
        EXPECT_GE(Occurrences(r.err, c.path), 1u) << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(Occurrences(line, c.path), 1u) << line;
        }
    }
}

TEST_F(ToolContract, ReplayNeverWritesRecordsOverAnInput) {
    const ScratchDir scratch;
    // A second name for the capture: the same file, whatever it is called.
    fs::copy_file(Day("feed.pcap"), scratch / "feed.pcap");
    fs::copy_file(Configs().at(0), scratch / "ch0.ini");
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
        EXPECT_EQ(ReadFile(scratch / "feed.pcap"), capture);
        EXPECT_EQ(ReadFile(scratch / "ch0.ini"), config);
    }
}

TEST_F(ToolContract, ReplayReadsConfigurationsFromPipes) {
    const ScratchDir scratch;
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
        WriteFile(scratch / "ch0.ini", WithKey(ReadFile(Configs().at(0)), c.key, c.value));
        const ToolResult r =
            RunTool(ReplayTool(), {"--config", scratch / "ch0.ini", "--pcap", Day("feed.pcap")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("host decodes (work mode 1)"), std::string::npos) << r.err;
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
        EXPECT_TRUE(std::regex_search(
            r.out,
            std::regex("^" + name + R"( \d+\.\d+\.\d+ \(commit ([0-9a-f]+(-dirty)?|unknown)\))")))
            << r.out;
    }
}

TEST_F(ToolContract, RecordsOnStandardOutputStandAloneAndTheSummaryCountsThem) {
    std::vector<std::string> args = ReplayArgs(day_->Path(), Configs());
    args.insert(args.end(), {"--records", "-"});
    const ToolResult r = RunTool(ReplayTool(), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The library's own console lines must not end up among the records.
    const std::string expected = ReadFile(Day("expected.csv"));
    EXPECT_EQ(FirstDifference(expected, r.out), "");

    const auto by_channel = LinesByChannel(expected);
    for (const char* channel : {"0", "1"}) {
        SCOPED_TRACE(channel);
        const std::string line = std::string("channel ") + channel + "  " +
                                 std::to_string(by_channel.at(channel).size()) + " records";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("p99.9"), std::string::npos) << r.err;
}

TEST_F(ToolContract, SnapshotIsInstalledUnderTodaysNameWhereEachReceiverLooks) {
    const ScratchDir scratch;
    const std::vector<std::string> configs =
        GenerateDay(scratch.Path() / "day", {"--datagrams", "100", "--snapshot-date", "19990101",
                                             "--channel", "0:all:recv", "--channel", "4:T:recv"});
    ASSERT_EQ(configs.size(), 2u);
    // Channel 4 looks in a directory of its own.
    fs::create_directory(scratch.Path() / "other");
    WriteFile(configs[1], WithKey(ReadFile(configs[1]), "snapshot_dir", scratch / "other"));
    std::vector<std::string> args = ReplayArgs(scratch.Path() / "day", configs);
    args.insert(args.end(), {"--records", scratch / "records.csv"});

    ASSERT_EQ(RunTool(ReplayTool(), args).exit_code, 1) << "today's snapshot is not there yet";
    const std::string snapshot = (scratch.Path() / "day" / "snapshot.bin").string();
    args.insert(args.end(), {"--snapshot", snapshot});
    const ToolResult r = RunTool(ReplayTool(), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const fs::path& dir : {scratch.Path() / "day", scratch.Path() / "other"}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(ReadFile(dir / TodaysSnapshotName()), ReadFile(snapshot));
    }
    EXPECT_EQ(FirstDifference(ReadFile(scratch.Path() / "day" / "expected.csv"),
                              ReadFile(scratch / "records.csv")),
              "");
}

TEST_F(ToolContract, SnapshotReportShowsCountsAndTheSegmentDigest) {
    const ToolResult r = RunTool(SnapshotTool(), {Day("snapshot.bin"), "--json", "--check"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    EXPECT_EQ(report["feed_lines"].size(), 2u);
    EXPECT_EQ(report["price_encodings"].size(), 20u);  // the generator's 8 futures and 12 options
    EXPECT_EQ(report["books"].size(), 20u);
    EXPECT_EQ(report["size"], ReadFile(Day("snapshot.bin")).size());
    // The digest a configuration lists to trust the segment.
    const std::string config = ReadFile(Configs().at(0));
    const std::string sha = report["code_segment"]["sha256"].get<std::string>();
    EXPECT_NE(config.find("code_segment_sha256=" + sha + "\n"), std::string::npos) << sha;

    const ToolResult text = RunTool(SnapshotTool(), {Day("snapshot.bin")});
    EXPECT_EQ(text.exit_code, 0);
    for (const std::string& shown : {sha, std::string("IO2401-C-3500"), std::string("books")}) {
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << " not in\n" << text.out;
    }
}

TEST_F(ToolContract, SnapshotCheckFailsWithTheLoadersReason) {
    const ScratchDir scratch;
    const std::string good = ReadFile(Day("snapshot.bin"));
    // Address entry 0 begins after the 8-byte count and its 2-byte channel number.
    std::string bad_address = good;
    const std::string garbage = std::string("no address here") + std::string(45, '\0');
    bad_address.replace(10, garbage.size(), garbage);
    WriteFile(scratch / "address.bin", bad_address);
    WriteFile(scratch / "cut.bin", good.substr(0, good.size() - 1));
    // Line A's port with a leading zero: it parses, but frames are matched by
    // the exact form, so the line would take nothing.
    std::string zero_port = good;
    const std::string padded =
        std::string("udp://239.3.1.1:037110/10.0.1.1") + std::string(29, '\0');
    zero_port.replace(10, padded.size(), padded);
    WriteFile(scratch / "zero_port.bin", zero_port);
    // A terminal escape after line A's source: shown escaped, never raw.
    std::string escape = good;
    const std::string with_escape =
        std::string("udp://239.3.1.1:37110/10.0.1.1\x1b[2J") + std::string(26, '\0');
    escape.replace(10, with_escape.size(), with_escape);
    WriteFile(scratch / "escape.bin", escape);
    // code_len follows the two address entries (8 + 2 * 66), the trading day,
    // the last sequence number and the 400-byte code image.
    constexpr size_t kCodeLenOffset = 8 + 2 * 66 + 4 + 4 + 400;
    for (const int32_t len : {0, 401}) {
        std::string bad_len = good;
        bad_len.replace(kCodeLenOffset, sizeof len, reinterpret_cast<const char*>(&len),
                        sizeof len);
        WriteFile(scratch / ("code_len_" + std::to_string(len) + ".bin"), bad_len);
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        const char* reason;
    };
    const Case cases[] = {
        {"bad line A address, shown", {scratch / "address.bin"}, 0, ""},
        {"bad line A address, checked", {scratch / "address.bin", "--check"}, 1, "feed line A"},
        {"one byte short", {scratch / "cut.bin", "--check"}, 1, "offset"},
        {"line A in a form no frame matches",
         {scratch / "zero_port.bin", "--check"},
         1,
         "exact form"},
        {"control bytes in a text", {scratch / "escape.bin", "--check"}, 1, "\\x1b[2J"},
        {"code segment that cannot run",
         {scratch / "code_len_0.bin", "--check"},
         1,
         "outside 1 to 400"},
        {"code segment longer than its image",
         {scratch / "code_len_401.bin", "--check"},
         1,
         "outside 1 to 400"},
        {"a directory", {scratch.Path().string()}, 2, "Is a directory"},
        {"one byte short, shown", {scratch / "cut.bin"}, 1, "offset"},
        {"no such file", {scratch / "none.bin"}, 2, "none.bin"},
        {"no file named", {}, 2, "FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunTool(SnapshotTool(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape on standard error";
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "a raw escape on standard output";
    }
}

}  // namespace
}  // namespace rook::e2e
