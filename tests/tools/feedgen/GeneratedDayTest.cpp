/*
 * Checks a generated day from its options to the files written for it. GenerateDay builds the
 * datagrams, their arrivals on the lines, the snapshot and the records a receiver should deliver;
 * WriteDay stores these as capture, snapshot, configuration and expected-record files. The fixture
 * tests write days under a temporary directory and compare the files with each other or with the
 * day in memory, while the plain tests look at the day, its configuration text and the option
 * checks directly. Many comparisons rest on determinism: the same options, seed included, must
 * give the same day again.
 */
#include "GeneratedDay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DayWriter.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Pcap.h"

namespace rook::feedgen {
namespace {

namespace fs = std::filesystem;

// The bytes are read unformatted through stream buffer iterators, so whitespace is kept. A path
// that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's text with its directory's name replaced by DIR.
std::string ReadText(const fs::path& path, const fs::path& dir) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    // Directory names such as "first" and "second" differ even in length, so configuration texts
    // can be compared only after this replacement.
    const std::string name = fs::absolute(dir).string();
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), "DIR");
    }
    return text;
}

// A small day with every fault switched on, so that determinism covers all draws.
DayOptions FaultyDay(uint64_t seed) {
    DayOptions o;
    o.seed = seed;
    o.datagrams = 400;
    // These lists are filled by position, so a change in the member order of the line options
    // would change which fault each number sets. The two lines differ only in the sixth value.
    o.line_a = {true, 0.1, 0.05, 0.1, 3, 0, 20};
    o.line_b = {true, 0.1, 0.05, 0.1, 3, 40, 20};
    o.allow_missing = true;
    o.encrypt = 0.5;
    o.rare_encoding = 0.05;
    o.cache_size = 4;
    // Channel 3 has options switched off but names one option in full, which still subscribes to
    // it, so both ways of matching occur in the day.
    o.channels = {{0, "all", true}, {3, "IF,T,IO2401-C-3500", false}};
    return o;
}

// Gives each test its own directory, named after the test, so that tests do not see each other's
// files. The fixture only removes directories; creating them is left to WriteDay.
class GeneratedDayFiles : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) /
                ("feedgen_" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since leftover files would be
        // counted and compared along with the new ones.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    WrittenFiles Write(const GeneratedDay& day, const std::string& name) {
        WrittenFiles files;
        const std::string error = WriteDay(day, {(root_ / name).string(), 20240105, ""}, &files);
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning WrittenFiles does not allow.
        EXPECT_EQ(error, "");
        return files;
    }

    fs::path root_;
};

TEST_F(GeneratedDayFiles, SameSeedGivesTheSameBytes) {
    Write(GenerateDay(FaultyDay(7)), "first");
    Write(GenerateDay(FaultyDay(7)), "second");
    Write(GenerateDay(FaultyDay(8)), "other");
    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(root_ / "first")) {
        const fs::path name = entry.path().filename();
        SCOPED_TRACE(name.string());
        if (name.extension() == ".ini") {
            // Configurations name their own directory.
            EXPECT_EQ(ReadText(entry.path(), root_ / "first"),
                      ReadText(root_ / "second" / name, root_ / "second"));
        } else {
            EXPECT_EQ(ReadBytes(entry.path()), ReadBytes(root_ / "second" / name));
        }
        // Counting the files keeps the loop from passing on an empty or incomplete directory.
        ++compared;
    }
    EXPECT_EQ(compared, 6u);  // two snapshots, capture, two configurations, expected records
    // Another seed must change these files; otherwise the equality above would also hold for a
    // generator that ignores its seed.
    for (const char* name : {"feed.pcap", "expected.csv", "snapshot.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(ReadBytes(root_ / "first" / name), ReadBytes(root_ / "other" / name));
    }
    // The snapshot is written under two names, one of them carrying the trading day, and both must
    // hold the same bytes.
    EXPECT_EQ(ReadBytes(root_ / "first" / "snapshot.bin"),
              ReadBytes(root_ / "first" / ".20240105_V2.bin"));
}

// The tool writes the day as it is made; the day held whole must give the
// same files.
TEST_F(GeneratedDayFiles, ADayWrittenAsItIsMadeEqualsTheDayHeldWhole) {
    for (const uint64_t seed : {1, 2}) {
        SCOPED_TRACE(seed);
        DayOptions o = FaultyDay(seed);
        o.line_b.delay_us = 900;  // line A runs far ahead of line B
        Write(GenerateDay(o), "whole");
        // The stream makes its own day from the same options, so equal files also show that
        // streaming takes its random draws in a way that leads to the same result.
        DayStream stream(o);
        WrittenFiles files;
        DayCounts counts;
        ASSERT_EQ(WriteDay(stream, {(root_ / "stream").string(), 20240105, ""}, &files, &counts),
                  "");
        // The configurations are left out here because they contain the name of their directory,
        // which differs between the two runs.
        for (const char* name : {"feed.pcap", "expected.csv", "snapshot.bin"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReadBytes(root_ / "whole" / name), ReadBytes(root_ / "stream" / name));
        }
        // Generates the day once more to have its totals in memory, against which the counts
        // reported by the streaming writer are checked.
        const GeneratedDay day = GenerateDay(o);
        EXPECT_EQ(counts.frames, day.lines.arrivals.size());
        EXPECT_EQ(counts.records, day.records.size());
        EXPECT_EQ(counts.missing, day.lines.missing);
    }
}

TEST_F(GeneratedDayFiles, CaptureHoldsEveryArrivalWithItsTime) {
    const GeneratedDay day = GenerateDay(FaultyDay(3));
    const WrittenFiles files = Write(day, "day");
    int link_type = 0;
    std::string error;
    const auto packets = feed::ReadPcapFile(files.pcap, &link_type, &error);
    ASSERT_TRUE(packets.has_value()) << error;
    EXPECT_EQ(link_type, feed::kLinkTypeEthernet);
    // Packets and arrivals are matched by index below, so the sizes must agree before the loop
    // starts.
    ASSERT_EQ(packets->size(), day.lines.arrivals.size());
    for (size_t i = 0; i < packets->size(); ++i) {
        SCOPED_TRACE(i);
        const Arrival& a = day.lines.arrivals[i];
        const std::vector<uint8_t> frame = FrameOf(day, a);
        // The original length equals the frame's full size, so no packet was cut short in the
        // capture.
        EXPECT_EQ((*packets)[i].orig_len, frame.size());
        EXPECT_EQ((*packets)[i].data, frame);
        EXPECT_EQ((*packets)[i].time.Micros(), CaptureMicros(day, a));
        if (i > 0) {
            EXPECT_GE((*packets)[i].time.Micros(), (*packets)[i - 1].time.Micros());
        }
    }
    // 2024-01-05 09:30:00 in exchange time (UTC+8) is 01:30:00 UTC.
    EXPECT_EQ(day.session_start_micros, 1704418200ull * 1000000);
}

// Both days share the default seed, so the draws for line faults must not shift those that make
// the datagrams. Comparing encoded bytes covers everything that goes on the wire.
TEST(GeneratedDay, LineFaultsLeaveTheDatagramsAlone) {
    DayOptions clean;
    clean.datagrams = 300;
    DayOptions faulty = clean;
    faulty.line_a = {true, 0.3, 0.2, 0.2, 5, 10, 10};
    faulty.line_b.enabled = false;
    const GeneratedDay a = GenerateDay(clean);
    const GeneratedDay b = GenerateDay(faulty);
    ASSERT_EQ(a.datagrams.size(), b.datagrams.size());
    for (size_t i = 0; i < a.datagrams.size(); ++i) {
        ASSERT_EQ(EncodeDatagram(a.datagrams[i], 0), EncodeDatagram(b.datagrams[i], 0)) << i;
    }
}

TEST(GeneratedDay, CleanDayDeliversEveryDatagramTrusted) {
    DayOptions o;
    o.datagrams = 500;
    // 0x7FFFFF00 + 256 is 0x80000000, so a little over half of the 500 datagrams lie beyond the
    // largest signed 32-bit value.
    o.seqno_start = 0x7FFFFF00;  // crosses 2^31
    o.covered = 20;
    const GeneratedDay day = GenerateDay(o);
    ASSERT_EQ(day.channels.size(), 1u);
    const ReceiverStats& s = day.channels[0].stats;
    // The snapshot covers the first 20 datagrams, which leaves 500 - 20 = 480 to apply, each
    // giving one record.
    EXPECT_EQ(s.applied, 480u);
    EXPECT_EQ(s.records, 480u);
    EXPECT_EQ(s.records_trusted, 480u);
    // 480 second copies plus 2 * 20 covered ones make 520, so together with the 480 applied all
    // 1000 arrivals are accounted for.
    EXPECT_EQ(s.repeats, 520u);  // line B's copies and the covered datagrams of both lines
    EXPECT_EQ(s.losses_accepted, 0u);
    EXPECT_EQ(static_cast<uint32_t>(day.snapshot.last_md_seqno), 0x7FFFFF00u + 19);
}

TEST(GeneratedDay, RecordsAreOrderedByFrameThenChannel) {
    const GeneratedDay day = GenerateDay(FaultyDay(5));
    ASSERT_FALSE(day.records.empty());
    bool saw_channel_3 = false;
    for (size_t i = 1; i < day.records.size(); ++i) {
        const ExpectedRecord& p = day.records[i - 1];
        const ExpectedRecord& r = day.records[i];
        // Equal pairs are allowed because one frame can close a gap and so deliver several records
        // on the same channel.
        ASSERT_TRUE(p.frame < r.frame || (p.frame == r.frame && p.channel <= r.channel)) << i;
        saw_channel_3 |= r.channel == 3;
    }
    // Without a record from a second channel the channel part of the order would go untested.
    EXPECT_TRUE(saw_channel_3);
}

TEST(ConfigText, NamesItsChannelAndCarriesEverySection) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        DayOptions o = FaultyDay(1);
        o.trust_segment = trusted;
        const GeneratedDay day = GenerateDay(o);
        const std::string text = ConfigText(day, 3, "/snap", "/logs");
        // Each string is searched for with its line breaks, so the multi-line ones also fix the
        // order of the keys within a channel's section.
        for (const char* line :
             {"[config]\n", "log_path=/logs\n", "cpucore=-1\n", "device=xilinx0:3\n",
              "cache_size=4\n", "cache_flag=1\n", "snapshot_dir=/snap\n", "key_table=\n",
              "[channel0]\ninsts=all\noptions=recv\n",
              "[channel3]\ninsts=IF,T,IO2401-C-3500\noptions=norecv\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
        const std::string digest = feed::SegmentDigest(day.snapshot.code_segment);
        // The line break right after the equals sign is what tells an empty digest from a filled
        // one, so exactly one of the two forms is present in either case.
        EXPECT_EQ(text.find("code_segment_sha256=" + digest + "\n") != std::string::npos, trusted);
        EXPECT_EQ(text.find("code_segment_sha256=\n") != std::string::npos, !trusted);
    }
}

TEST(CheckOptions, RefusesDaysThatCannotBeMade) {
    struct Case {
        const char* name;
        void (*change)(DayOptions&);
    };
    // Each case changes an otherwise valid set of default options. The lambdas capture nothing, so
    // they convert to plain function pointers. A start of 0xFFFFFF00 leaves just 256 sequence
    // numbers before the 32-bit wrap.
    const Case cases[] = {
        {"no datagrams", [](DayOptions& o) { o.datagrams = 0; }},
        {"seqno 0", [](DayOptions& o) { o.seqno_start = 0; }},
        {"seqno wraps", [](DayOptions& o) { o.seqno_start = 0xFFFFFF00u; }},
        {"covers more than sent", [](DayOptions& o) { o.covered = o.datagrams + 1; }},
        {"no such date", [](DayOptions& o) { o.trading_day = 20240231; }},
        {"no line", [](DayOptions& o) { o.line_a.enabled = o.line_b.enabled = false; }},
        {"bad probability", [](DayOptions& o) { o.line_b.loss = 1.5; }},
        {"channel 16",
         [](DayOptions& o) {
             o.channels.push_back({16, "all", true});
         }},
        {"channel twice",
         [](DayOptions& o) {
             // Relies on the default options already having a channel 0.
             o.channels.push_back({0, "IF", true});
         }},
        {"no manager",
         [](DayOptions& o) {
             // Replaces the whole list instead of adding to it, so that no channel 0 remains.
             o.channels = {{1, "all", true}};
         }},
        // The board holds early datagrams in a fixed window and always decrypts.
        {"card decode, cache off",
         [](DayOptions& o) {
             o.board_segment = true;
             o.cache_flag = 0;
         }},
        {"card decode, small cache",
         [](DayOptions& o) {
             o.board_segment = true;
             o.cache_size = 4;
         }},
        {"card decode, untrusted segment",
         [](DayOptions& o) {
             o.board_segment = true;
             o.trust_segment = false;
         }},
    };
    // The unchanged defaults, and the defaults with board_segment set, must pass; otherwise the
    // cases below could be refused for a reason other than the one they name.
    EXPECT_EQ(CheckOptions(DayOptions{}), "");
    DayOptions board;
    board.board_segment = true;
    EXPECT_EQ(CheckOptions(board), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DayOptions o;
        c.change(o);
        EXPECT_NE(CheckOptions(o), "");
        // GenerateDay must refuse the same options by itself, so a caller that skips CheckOptions
        // gets an exception instead of a day.
        EXPECT_THROW(GenerateDay(o), std::invalid_argument);
    }
}

}  // namespace
}  // namespace rook::feedgen
