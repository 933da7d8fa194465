// Receivers on threads of their own write their blocks while a reader reads
// the file over and over: every value it sees is whole and never goes back,
// and once the writers are done it sees exactly what they wrote.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stats/StatsFile.h"
#include "stats/StatsReader.h"
#include "stats/StatsWriter.h"
#include "support/ScratchDir.h"

namespace {

// Starts all writers on one directory, then lets each publish rising totals into its own block
// from its own thread while a reader samples the file. The values are tied to the loop count, so
// the reader can check each sample by itself and the end totals are known in advance. The writers
// are joined before the reader is told to stop, and they stay alive until the final read.
constexpr int kWriters = 4;
constexpr uint64_t kRecordsEach = 200000;
// Written as the records count, so that a torn word would show as a mismatch.
constexpr uint64_t kCheckMultiplier = 0x100000001ull;

TEST(StatsThreaded, ReaderSeesWholeValuesThatNeverGoBack) {
    Rook_U50::test::CScratchDir dir("rook-stats");
    std::vector<std::unique_ptr<Rook_Stats::CStatsWriter>> writers;
    // Every start is done before the reader begins, so the file is there from its first read.
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<Rook_Stats::CStatsWriter>());
        std::string error;
        std::string note;
        ASSERT_TRUE(
            writers.back()->Start(dir.Path(), {static_cast<uint32_t>(i), 0, ""}, error, note))
            << error;
    }
    const std::string path = Rook_Stats::StatsFileIn(dir.Path(), getpid());

    std::atomic<bool> done{false};
    uint64_t samples = 0;
    std::string fault;
    std::thread reader([&] {
        std::map<uint32_t, uint64_t> seen;
        while (!done.load() && fault.empty()) {
            Rook_Stats::SProcessSample sample;
            std::string error;
            if (!Rook_Stats::ReadStatsFile(path, sample, error)) {
                fault = error;
                break;
            }
            ++samples;
            for (const Rook_Stats::SReceiverSample& r : sample.receivers) {
                const uint64_t check = r.counters[Rook_Stats::kCounter_checksumDrops];
                // The multiplier is 2^32 + 1, so a whole value holds the same count in both 32-bit
                // halves. A high half of 3 with a low half of 4 would leave a remainder of 1. A
                // block not yet written holds 0 and passes.
                if (check % kCheckMultiplier != 0 || r.records < seen[r.channel]) {
                    fault = "channel " + std::to_string(r.channel) + ": torn or backwards";
                }
                seen[r.channel] = r.records;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&writer = *writers[i]] {
            writer.SetState(Rook_Stats::kReceiving);
            for (uint64_t n = 1; n <= kRecordsEach; ++n) {
                writer.RecordLatency(n);
                // Passes running totals, not increments.
                writer.PublishDeliveries({n, n / 2});
                writer.PublishCounter(Rook_Stats::kCounter_checksumDrops, n * kCheckMultiplier);
                writer.PublishSequence(n, n);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    done = true;
    reader.join();
    // Only the reader writes fault and samples, and it has been joined, so they need no lock.
    EXPECT_EQ(fault, "");
    EXPECT_GT(samples, 0u);

    // The writer objects still exist here; the file would be removed with the last of them.
    Rook_Stats::SProcessSample sample;
    std::string error;
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(path, sample, error)) << error;
    ASSERT_EQ(sample.receivers.size(), static_cast<std::size_t>(kWriters));
    for (const Rook_Stats::SReceiverSample& r : sample.receivers) {
        EXPECT_EQ(r.records, kRecordsEach);
        EXPECT_EQ(r.untrusted, kRecordsEach / 2);
        EXPECT_EQ(r.lastSeqno, kRecordsEach);
        // Latencies of 1 to 200000 ns add up to 200000 * 200001 / 2 = 20000100000, which needs
        // more than 32 bits.
        EXPECT_EQ(r.latencySumNs, kRecordsEach * (kRecordsEach + 1) / 2);
        uint64_t inBuckets = 0;
        for (const uint64_t n : r.latencyBuckets) inBuckets += n;
        EXPECT_EQ(inBuckets, kRecordsEach);
    }
}

}  // namespace
