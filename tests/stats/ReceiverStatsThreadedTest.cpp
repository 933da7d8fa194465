// Several receivers, each polled on a thread of its own, publish into the
// process's counters file while another thread reads it over and over: the
// reader only ever sees records go up, and once the day is done the file
// holds exactly what each receiver delivered.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DayRun.h"
#include "GeneratedDay.h"
#include "board_sim/SimBoard.h"
#include "stats/StatsFile.h"
#include "stats/StatsReader.h"
#include "stats/StatsWriter.h"

namespace reliability_test {
namespace {

// Generates one day for several channels, starts a receiver for each with the same stats
// directory, and feeds the frames from the test's own thread while pollers drain the receivers and
// a reader samples the shared file. Two flags order the end: fed stops the reader first, then stop
// lets each poller drain what is left and poll on until its counts are published. The file is
// compared with the deliveries only after every thread is joined.
constexpr int kChannels = 4;
constexpr uint32_t kBoard = 0;

// Puts the key straight after the section's header line, so it belongs to that section whatever
// follows. The config has to contain that header line.
void AddStatsPath(const std::string& config, const std::string& dir) {
    std::stringstream text;
    // The input stream is a temporary, closed at the end of this statement, before the same file
    // is truncated and rewritten below.
    text << std::ifstream(config).rdbuf();
    std::string ini = text.str();
    const std::string section = "[config]\n";
    ini.insert(ini.find(section) + section.size(), "stats_path=" + dir + "\n");
    std::ofstream(config, std::ios::trunc) << ini;
}

class ReceiverStatsThreadedTest : public receiver_test::ReceiverTest {};

TEST_F(ReceiverStatsThreadedTest, ReaderFollowsReceiversPollingOnTheirOwnThreads) {
    rook::feedgen::DayOptions options;
    options.seed = 11;
    options.datagrams = 3000;
    options.log_level = 1;
    options.channels.clear();
    for (int c = 0; c < kChannels; ++c) options.channels.push_back({c, "all", true});
    const rook::feedgen::GeneratedDay day = rook::feedgen::GenerateDay(options);
    const std::vector<std::string> configs = WriteDayFiles(m_dir, day);
    std::vector<std::unique_ptr<CStartedReceiver>> receivers;
    for (const std::string& config : configs) {
        // The path has to be in the config before the receiver is built from it.
        AddStatsPath(config, m_dir.Path());
        receivers.push_back(std::make_unique<CStartedReceiver>(config));
        ASSERT_EQ(receivers.back()->StartResult(), 0);
    }
    const std::string path = Rook_Stats::StatsFileIn(m_dir.Path(), getpid());

    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (auto& receiver : receivers) {
        // Captures the receiver itself, not the loop variable, which is gone once the loop ends.
        pollers.emplace_back([&stop, &r = *receiver] {
            while (!stop.load(std::memory_order_acquire)) r.Api().RookRecv();
            // Stop is set only after the last frame was fed, so this loop starts with everything
            // already handed to the board.
            while (r.Api().RookRecv() == 1) {
            }
            // Caught up: the last of these publishes what the ring gave.
            for (uint64_t q = 0; q < Rook_Stats::CStatsWriter::kQuietPollsBeforePublish; ++q) {
                r.Api().RookRecv();
            }
        });
    }
    std::atomic<bool> fed{false};
    std::string fault;
    uint64_t samples = 0;
    std::thread reader([&] {
        std::map<uint32_t, uint64_t> seen;
        while (!fed.load(std::memory_order_acquire) && fault.empty()) {
            Rook_Stats::SProcessSample sample;
            std::string error;
            if (!Rook_Stats::ReadStatsFile(path, sample, error)) {
                fault = error;
            }
            ++samples;
            for (const Rook_Stats::SReceiverSample& r : sample.receivers) {
                // A channel not seen before starts at 0, so its first sample passes.
                if (r.records < seen[r.channel]) fault = "records went back";
                seen[r.channel] = r.records;
            }
        }
    });
    for (const std::vector<uint8_t>& frame : ArrivalFrames(day)) {
        rook::sim::FeedFrame(kBoard, frame.data(), frame.size());
        std::this_thread::yield();
    }
    fed.store(true, std::memory_order_release);
    reader.join();
    stop.store(true, std::memory_order_release);
    for (std::thread& t : pollers) t.join();
    // The reader's plain variables can be read here without a lock because the join came first.
    EXPECT_EQ(fault, "");
    EXPECT_GT(samples, 0u);

    Rook_Stats::SProcessSample sample;
    std::string error;
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(path, sample, error)) << error;
    ASSERT_EQ(sample.receivers.size(), static_cast<std::size_t>(kChannels));
    for (const Rook_Stats::SReceiverSample& r : sample.receivers) {
        // Relies on the configs coming in channel order, so that the receiver at index 2 serves
        // channel 2.
        const CStartedReceiver& receiver = *receivers.at(r.channel);
        EXPECT_EQ(r.records, receiver.Deliveries().size()) << "channel " << r.channel;
        EXPECT_GT(r.records, 0u);
        EXPECT_EQ(r.state, Rook_Stats::kReceiving);
    }
}

}  // namespace
}  // namespace reliability_test
