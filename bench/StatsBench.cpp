// The receive path with the counters file on, next to the same path with it
// off, in the same run: one datagram per poll through RookRecv on the
// simulated board, each delivered to the callback. With the file, a poll
// counts itself; one in CStatsWriter::kBusyPollsPerSample reads the clock and
// copies the counters. The second pair follows every datagram with the empty
// polls after which a receiver counts as caught up, as one that keeps up with
// a slow feed does: each datagram is published by the last of them. That is a
// cost per quiet spell, paid while the ring is empty, so the target is the
// first pair's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "BenchEnv.h"
#include "Compare.h"
#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "feed/DfUdp.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

constexpr size_t kPollsPerBatch = 64;
constexpr int32_t kStatsChannel = 1;
constexpr uint32_t kSeqno = kSnapshotSeqno + 1;
// The file's cost per datagram: a handful of plain stores.
constexpr double kStatsTarget = 1.02;

// A receiver of channel `kStatsChannel` whose configuration names a counters
// file in its own directory.
class CStatsReceiver {
  public:
    CStatsReceiver() : m_api(CRookCffexMdApi::CreateRookCffexMdApi()) {
        SReceiverSetup setup;
        setup.channel = kStatsChannel;
        const std::string path = WriteDayFiles(m_dir, setup);
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string config = text.str();
        const std::string section = "[config]\n";
        config.insert(config.find(section) + section.size(), "stats_path=" + m_dir.Path() + "\n");
        m_dir.WriteText("rook.ini", config);
        Peer::Clock(Impl()) = &BenchDay;
        m_started = m_api.RookStart(m_spi, path.c_str()) == 0;
    }
    ~CStatsReceiver() { CRookCffexMdApi::DestroyRookCffexMdApi(m_api); }
    CStatsReceiver(const CStatsReceiver&) = delete;
    CStatsReceiver& operator=(const CStatsReceiver&) = delete;

    bool Started() const { return m_started; }
    CRookCffexMdApiImpl& Impl() { return static_cast<CRookCffexMdApiImpl&>(m_api); }
    CRookCffexMdApi& Api() { return m_api; }
    CCountingSpi& Spi() { return m_spi; }

  private:
    CScratchDir m_dir;
    CCountingSpi m_spi;
    CRookCffexMdApi& m_api;
    bool m_started = false;
};

enum class EEmptyPoll : bool { kNone, kAfterEach };

template <class Receiver>
void PollFrames(Receiver& receiver, int32_t channel, const Bytes& frame,
                EEmptyPoll empty = EEmptyPoll::kNone) {
    for (size_t i = 0; i < kPollsPerBatch; ++i) {
        rook::sim::QueueMessage(0, static_cast<uint32_t>(channel), frame.data(), frame.size());
        Peer::CurUdpNo(receiver.Impl()) = kSeqno - 1;
        receiver.Api().RookRecv();
        if (empty == EEmptyPoll::kAfterEach) {
            for (uint64_t q = 0; q < Rook_Stats::CStatsWriter::kQuietPollsBeforePublish; ++q) {
                receiver.Api().RookRecv();
            }
        }
    }
}

void BM_StatsFileOn(benchmark::State& state) {
    CBenchReceiver off({});  // the manager, channel 0, without the file
    CStatsReceiver on;
    const Bytes frame = LineFrame(false, MarketDatagram(kSeqno, 1, 0, false, kXorKey));
    const uint64_t offBefore = off.Spi().Count();
    const uint64_t onBefore = on.Spi().Count();
    PollFrames(off, 0, frame);
    PollFrames(on, kStatsChannel, frame);
    if (!off.Started() || !on.Started() || off.Spi().Count() - offBefore != kPollsPerBatch ||
        on.Spi().Count() - onBefore != kPollsPerBatch) {
        state.SkipWithError("the receivers did not start or did not deliver every datagram");
        return;
    }
    const EEmptyPoll empty = state.range(0) != 0 ? EEmptyPoll::kAfterEach : EEmptyPoll::kNone;
    RunCompared(
        state, kPollsPerBatch, [&] { PollFrames(on, kStatsChannel, frame, empty); },
        {{"counters file off", [&] { PollFrames(off, 0, frame, empty); }}},
        empty == EEmptyPoll::kNone ? kStatsTarget : kNoTarget);
}

}  // namespace

BENCHMARK(BM_StatsFileOn)
    ->Name("stats_file/on_vs_off")
    ->ArgName("caught_up_after_each")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime();

}  // namespace rook::bench
