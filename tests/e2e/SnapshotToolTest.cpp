// What rook-snapshot promises: a report of what a snapshot holds, and a check
// that fails with every reason a receiver would have.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "ToolContract.h"

namespace rook::e2e {
namespace {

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
