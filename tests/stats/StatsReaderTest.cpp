// A counters file from outside: whatever lies at the path, the reader says
// what is wrong with it and reads nothing past its end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "stats/StatsReader.h"
#include "support/ScratchDir.h"

namespace {

using Rook_Stats::SStatsBlock;
using Rook_Stats::SStatsHeader;
using Rook_U50::test::CScratchDir;

// Builds in memory a well-formed counters file whose first block describes one receiver and whose
// other blocks are all zero. Each damage case changes a fresh copy, writes it to a scratch
// directory and has the reader open it, expecting either the values set here or a refusal that
// names the path and the reason. A last test uses the same bytes behind a symbolic link, so that
// only the link can be the cause of the refusal.
std::vector<uint8_t> GoodFile() {
    std::vector<uint8_t> bytes(Rook_Stats::kStatsFileSize, 0);
    SStatsHeader header{};
    header.magic = Rook_Stats::kStatsMagic;
    header.version = Rook_Stats::kStatsLayoutVersion;
    header.headerSize = sizeof(SStatsHeader);
    header.blockSize = sizeof(SStatsBlock);
    header.blockCount = Rook_Stats::kBlockCount;
    header.counterCount = Rook_Stats::kCounterCount;
    header.bucketCount = Rook_Stats::kLatencyBuckets;
    header.pid = static_cast<uint64_t>(getpid());
    std::memcpy(bytes.data(), &header, sizeof header);
    SStatsBlock block{};
    block.state = Rook_Stats::kReceiving;
    block.channel = 3;
    block.latencyCount = 4;
    block.latencyBuckets[10] = 4;
    std::memcpy(bytes.data() + sizeof header, &block, sizeof block);
    return bytes;
}

// Views the start of the buffer as the header, so writes through it change the file's bytes. The
// buffer must still hold a whole header, and the reference does not outlast a resize.
SStatsHeader& HeaderOf(std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<SStatsHeader*>(bytes.data());
}

// The damage gets the whole buffer by reference, so it can shorten the file as well as change
// words in it.
struct SDamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;  // part of the reader's reason; empty: it reads
};

void PrintTo(const SDamageCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsReaderDamage : public ::testing::TestWithParam<SDamageCase> {};

// One body serves both outcomes: a case with an empty reason must read back the good block, and
// any other must fail with its reason in the message.
TEST_P(StatsReaderDamage, SaysWhatIsWrong) {
    const SDamageCase& c = GetParam();
    CScratchDir dir("rook-stats");
    std::vector<uint8_t> bytes = GoodFile();
    c.damage(bytes);
    const std::string path = dir.WriteBytes("rook-stats.1", bytes);
    Rook_Stats::SProcessSample sample;
    std::string error;
    const bool read = Rook_Stats::ReadStatsFile(path, sample, error);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(read) << error;
        // The zeroed blocks are not reported as receivers; only the one filled in is.
        ASSERT_EQ(sample.receivers.size(), 1u);
        EXPECT_EQ(sample.receivers[0].channel, 3u);
        // All four samples lie in bucket 10, so the median falls there too and is reported as
        // 1024, which is 2 to the power 10.
        EXPECT_EQ(Rook_Stats::LatencyPercentileNs(sample.receivers[0], 50), 1024u);
        return;
    }
    EXPECT_FALSE(read);
    // The message has to name the file as well as the reason.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

// The size cases keep the other header words valid, so each points at one mismatch. The block
// count of all ones is the largest 64-bit value: multiplied by the block size it wraps around, so
// a plain product cannot be relied on to show that the blocks exceed the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatsReaderDamage,
    ::testing::Values(
        SDamageCase{"Whole", [](std::vector<uint8_t>&) {}, ""},
        SDamageCase{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }, "shorter than"},
        SDamageCase{"CutInTheHeader", [](std::vector<uint8_t>& b) { b.resize(100); },
                    "shorter than"},
        SDamageCase{"CutInTheBlocks", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
                    "does not fit"},
        SDamageCase{"NotOurs", [](std::vector<uint8_t>& b) { HeaderOf(b).magic = 1; },
                    "not a counters file"},
        SDamageCase{"LaterVersion",
                    [](std::vector<uint8_t>& b) {
                        // Together with the earlier version below, this pins the version to an
                        // exact match: one above and one below are both refused, and the message
                        // gives the number found.
                        HeaderOf(b).version = Rook_Stats::kStatsLayoutVersion + 1;
                    },
                    "layout version " + std::to_string(Rook_Stats::kStatsLayoutVersion + 1)},
        // A file an older writer left, whose words mean other things.
        SDamageCase{"EarlierVersion",
                    [](std::vector<uint8_t>& b) {
                        HeaderOf(b).version = Rook_Stats::kStatsLayoutVersion - 1;
                    },
                    "layout version " + std::to_string(Rook_Stats::kStatsLayoutVersion - 1)},
        SDamageCase{"TooManyBlocks",
                    [](std::vector<uint8_t>& b) { HeaderOf(b).blockCount = ~uint64_t{0}; },
                    "does not fit"},
        SDamageCase{"OtherBlockSize", [](std::vector<uint8_t>& b) { HeaderOf(b).blockSize = 8; },
                    "does not fit"},
        SDamageCase{"TooManyCounters",
                    [](std::vector<uint8_t>& b) { HeaderOf(b).counterCount = 1000; },
                    "does not fit"},
        SDamageCase{"TooManyBuckets",
                    [](std::vector<uint8_t>& b) { HeaderOf(b).bucketCount = 1000; },
                    "does not fit"}),
    [](const ::testing::TestParamInfo<SDamageCase>& info) { return info.param.name; });

// Both paths exist and can be opened by an ordinary open, so the refusals come from what kind of
// thing lies there, not from a missing file.
TEST(StatsReader, FollowsNoSymbolicLinkAndReadsNoDirectory) {
    CScratchDir dir("rook-stats");
    const std::string real = dir.WriteBytes("real", GoodFile());
    const std::string link = dir.File("rook-stats.2");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    Rook_Stats::SProcessSample sample;
    std::string error;
    EXPECT_FALSE(Rook_Stats::ReadStatsFile(link, sample, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    // The scratch directory itself serves as the directory to refuse.
    EXPECT_FALSE(Rook_Stats::ReadStatsFile(dir.Path(), sample, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
