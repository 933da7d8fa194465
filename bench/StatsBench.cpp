// The receive path with the counters file on, next to the same path with it
// off, in the same run: one datagram per poll through RookRecv on the
// simulated board, each delivered to the callback. The receiver with the file
// copies its counters after each poll that handed a frame over and times each
// record; the one without does neither.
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

template <class Receiver>
void PollFrames(Receiver& receiver, int32_t channel, const Bytes& frame) {
    for (size_t i = 0; i < kPollsPerBatch; ++i) {
        rook::sim::QueueMessage(0, static_cast<uint32_t>(channel), frame.data(), frame.size());
        Peer::CurUdpNo(receiver.Impl()) = kSeqno - 1;
        receiver.Api().RookRecv();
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
    RunCompared(state, kPollsPerBatch, [&] { PollFrames(on, kStatsChannel, frame); },
                {{"counters file off", [&] { PollFrames(off, 0, frame); }}});
}

}  // namespace

BENCHMARK(BM_StatsFileOn)->Name("stats_file/on_vs_off")->UseManualTime();

}  // namespace rook::bench
