// Receivers replaying a day with stats_path set: what rook-stat reads from
// the file, in the middle of the day and at its end, is what the receivers
// counted and delivered; a path the file may not be made at refuses the start
// with one line that says why.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "DayRun.h"
#include "GeneratedDay.h"
#include "stats/StatsFile.h"
#include "stats/StatsWriter.h"
#include "support/LogCapture.h"

namespace reliability_test {
namespace {

using rook::feedgen::DayOptions;

// Frame bytes that make the frame entry turn a frame away.
constexpr std::size_t kEtherTypeOffset = 12;
constexpr std::size_t kUdpDestPortOffset = 14 + 20 + 2;
constexpr uint8_t kIpv6EtherType[] = {0x86, 0xdd};
constexpr uint64_t kTurnedAwayEvery = 40;

std::string WithStatsPath(const std::string& config, const std::string& dir) {
    std::FILE* in = std::fopen(config.c_str(), "r");
    std::string text;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, in)) text.append(chunk, n);
    std::fclose(in);
    const std::string section = "[config]\n";
    text.insert(text.find(section) + section.size(), "stats_path=" + dir + "\n");
    std::FILE* out = std::fopen(config.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return config;
}

// rook-stat --json on this process, as an operator's script runs it.
nlohmann::json StatJson(const std::string& dir, int& status) {
    const std::string command =
        std::string(ROOK_STAT_TOOL) + " --json --dir " + dir + " " + std::to_string(getpid());
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    status = WEXITSTATUS(pclose(pipe));
    return nlohmann::json::parse(text);
}

// Polls the ring empty until the receiver counts as caught up, which
// publishes what it counted.
void CatchUp(CStartedReceiver& receiver) {
    for (uint64_t q = 0; q < Rook_Stats::CStatsWriter::kQuietPollsBeforePublish; ++q) {
        receiver.Api().RookRecv();
    }
}

// `lastFrom`: the first delivery of the last frame, whose records the
// receiver published last.
void ExpectFileSays(const std::string& dir, CStartedReceiver& receiver, std::size_t lastFrom) {
    CatchUp(receiver);
    int status = -1;
    const nlohmann::json report = StatJson(dir, status);
    ASSERT_EQ(report["processes"].size(), 1u) << report.dump(2);
    const nlohmann::json& process = report["processes"][0];
    EXPECT_TRUE(process["alive"].get<bool>());
    ASSERT_EQ(process["receivers"].size(), 1u);
    const nlohmann::json& r = process["receivers"][0];
    const SRecvCounters& counted = receiver.Impl().Counters();
    const nlohmann::json& c = r["counters"];
    EXPECT_EQ(c["checksum_drops"], counted.checksumDrops);
    EXPECT_EQ(c["fragments"], counted.fragments);
    EXPECT_EQ(c["no_line_frames"], counted.noLineFrames);
    EXPECT_EQ(c["non_ipv4_frames"], counted.nonIpv4Frames);
    EXPECT_EQ(c["cut_short_frames"], counted.cutShortFrames);
    EXPECT_EQ(c["polls_refused"], counted.pollsRefused.load());
    EXPECT_GT(counted.noLineFrames, 0u);
    EXPECT_GT(counted.nonIpv4Frames, 0u);

    EXPECT_EQ(c["datagrams"], counted.datagrams);
    EXPECT_EQ(c["repeats"], counted.repeats);
    EXPECT_EQ(c["gaps"], counted.gaps);
    EXPECT_EQ(c["late_arrivals"], counted.lateArrivals);
    EXPECT_GT(counted.repeats, 0u);

    const std::vector<SDelivery>& deliveries = receiver.Deliveries();
    uint64_t untrusted = 0;
    for (const SDelivery& d : deliveries) untrusted += d.record.trust_flag != 1;
    bool lastTrusted = true;
    for (std::size_t i = lastFrom; i < deliveries.size(); ++i) {
        lastTrusted = lastTrusted && deliveries[i].record.trust_flag == 1;
    }
    EXPECT_EQ(r["records"], deliveries.size());
    EXPECT_EQ(r["untrusted"], untrusted);
    EXPECT_EQ(r["last_trusted"].get<bool>(), lastTrusted);
    EXPECT_EQ(r["last_seqno"], CRookCffexMdApiImplTestPeer::CurUdpNo(receiver.Impl()));
    EXPECT_EQ(r["state"], "receiving");
    EXPECT_EQ(r["work_mode"], receiver.Impl().WorkMode());
    // Timed polls only, the first among them; each sample is one of the buckets'.
    const uint64_t samples = r["latency_ns"]["count"];
    EXPECT_GE(samples, 1u);
    EXPECT_LT(samples, deliveries.size());
    uint64_t inBuckets = 0;
    for (const nlohmann::json& b : r["latency_ns"]["buckets"])
        inBuckets += b["count"].get<uint64_t>();
    EXPECT_EQ(inBuckets, samples);
    EXPECT_EQ(status, lastTrusted ? 0 : 3);
}

class ReceiverStatsTest : public receiver_test::ReceiverTest {};

TEST_F(ReceiverStatsTest, FileSaysWhatTheReceiverCountedMidwayAndAtTheEnd) {
    DayOptions options;
    options.seed = 7;
    options.datagrams = 400;
    options.log_level = 1;
    options.line_a.loss = 0.1;
    options.line_b.loss = 0.1;
    options.line_a.duplicate = 0.2;
    options.line_a.reorder = 0.2;
    const rook::feedgen::GeneratedDay day = rook::feedgen::GenerateDay(options);
    const std::string statsDir = m_dir.Path();
    const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
    CStartedReceiver receiver(WithStatsPath(configs.at(0), statsDir));
    ASSERT_EQ(receiver.StartResult(), 0);

    const std::vector<std::vector<uint8_t>> frames = ArrivalFrames(day);
    std::size_t lastFrom = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        lastFrom = receiver.Deliveries().size();
        ASSERT_TRUE(FeedAndPoll(receiver, frames[i]));
        if (i % kTurnedAwayEvery == 0) {
            std::vector<uint8_t> other = frames[i];
            other[kEtherTypeOffset] = kIpv6EtherType[0];
            other[kEtherTypeOffset + 1] = kIpv6EtherType[1];
            FeedAndPoll(receiver, other);
            std::vector<uint8_t> noLine = frames[i];
            noLine[kUdpDestPortOffset] ^= 0x40;
            FeedAndPoll(receiver, noLine);
        }
        // Caught up after every frame: the records of each are published on
        // their own, so that the file's trust word speaks of the last frame's.
        CatchUp(receiver);
        if (i == frames.size() / 2) {
            SCOPED_TRACE("midway");
            ExpectFileSays(statsDir, receiver, lastFrom);
        }
    }
    SCOPED_TRACE("at the end");
    ExpectFileSays(statsDir, receiver, lastFrom);
}

TEST_F(ReceiverStatsTest, SymlinkAtThePathRefusesTheStartWithOneLine) {
    DayOptions options;
    options.datagrams = 10;
    const rook::feedgen::GeneratedDay day = rook::feedgen::GenerateDay(options);
    const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
    const std::string path = Rook_Stats::StatsFileIn(m_dir.Path(), getpid());
    ASSERT_EQ(symlink(m_dir.File("elsewhere").c_str(), path.c_str()), 0);
    Rook_U50::CLogCapture log;
    CStartedReceiver receiver(WithStatsPath(configs.at(0), m_dir.Path()));
    EXPECT_EQ(receiver.StartResult(), -1);
    EXPECT_EQ(log.Count("stats_path[" + m_dir.Path() + "]: " + path +
                        " is a symbolic link, which is not followed"),
              1u);
}

}  // namespace
}  // namespace reliability_test
