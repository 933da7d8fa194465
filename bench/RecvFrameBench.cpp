// The whole receive path through the public API: a channel's DMA ring on the
// simulated board is filled with frames before the timed region, then
// RookRecv drains it. Beside it, in the same loop, the fair peer
// (FairPeer.h) drains the same frames from a ring of the same kind and
// geometry, and the decode-only baseline (PeerDatagram.h) reads their
// datagrams. Every row first checks that the peer hands the callback the
// same records as the receiver, byte for byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "A2cRing.h"
#include "BenchEnv.h"
#include "Compare.h"
#include "FairPeer.h"
#include "FeedMix.h"
#include "PeerDatagram.h"
#include "board_sim/SimBoard.h"
#include "feedlib/Frame.h"

namespace rook::bench {
namespace {

constexpr uint32_t kRingFrames = sim::kA2cRingSlots;
constexpr uint32_t kPollsPerDrain = sim::kA2cRingSlots / sim::kPollBatch;
// Enough datagrams that neither the branch predictor nor the caches learn the
// sequence of instruments and values.
constexpr size_t kPoolDatagrams = 4096;
constexpr uint32_t kFirstSeqno = kSnapshotSeqno + 1;
constexpr int32_t kSeveralInstruments = 4;
constexpr double kFrameTarget = 0.5;
constexpr double kDroppedFrameTarget = 2.0;
// A sender that is no feed line of the day.
constexpr uint32_t kStrangerSource = 0x0a090909;  // 10.9.9.9

// A pool of frames replayed as a feed that never goes back: each frame handed
// out is renumbered as the next of this reader's feed.
class CFrameSource {
  public:
    explicit CFrameSource(std::vector<Bytes> frames) : m_frames(std::move(frames)) {}

    template <class Push>
    void Next(uint32_t count, Push&& push) {
        for (uint32_t i = 0; i < count; ++i) {
            Bytes& frame = m_frames[m_at];
            Renumber(frame.data(), frame.size(), m_next++);
            push(frame);
            m_at = (m_at + 1) % m_frames.size();
        }
    }
    // The frames numbered as the `count` datagrams taken last: repeats.
    template <class Push>
    void Again(uint32_t count, Push&& push) {
        for (uint32_t i = 0; i < count; ++i) {
            Bytes& frame = m_frames[i % m_frames.size()];
            Renumber(frame.data(), frame.size(), m_next - count + i);
            push(frame);
        }
    }

  private:
    std::vector<Bytes> m_frames;
    size_t m_at = 0;
    uint32_t m_next = kFirstSeqno;
};

std::vector<Bytes> OnLine(bool lineB, const std::vector<Bytes>& datagrams) {
    std::vector<Bytes> frames;
    for (const Bytes& datagram : datagrams) {
        frames.push_back(LineFrame(lineB, datagram));
    }
    return frames;
}

std::vector<Bytes> FromStranger(const std::vector<Bytes>& datagrams) {
    std::vector<Bytes> frames;
    for (const Bytes& datagram : datagrams) {
        frames.push_back(
            feed::BuildFrame({kStrangerSource, 0xef032a01, 40000, kLineAPort}, datagram));
    }
    return frames;
}

// A ring of the board's kind that the peers read, filled the way the board's
// firmware fills a channel's.
class CPeerRing {
  public:
    CPeerRing() : m_ring(sim::kA2cRingSlots, sim::kA2cMtu) {}
    void Push(const Bytes& frame) { m_ring.Push(frame.data(), frame.size(), 0); }
    template <class Handler>
    void Drain(Handler&& handler) {
        for (uint32_t poll = 0; poll < kPollsPerDrain; ++poll) {
            m_ring.Drain(sim::kPollBatch,
                         [&handler](const uint8_t* data, uint32_t size, uint64_t /*receivedNs*/) {
                             handler(data, size);
                         });
        }
    }

  private:
    sim::A2cRing m_ring;
};

// The three readers of one row, each with its own copy of the frames.
struct SReaders {
    CBenchReceiver receiver{SReceiverSetup{}};
    CFairPeer peer{DaySnapshot(kDayInstruments)};
    CPeerDatagram baseline;
    CPeerRing peerRing;
    CPeerRing baselineRing;

    void DrainReceiver() {
        for (uint32_t poll = 0; poll < kPollsPerDrain; ++poll) {
            receiver.Api().RookRecv();
        }
    }
    void DrainPeer() {
        CRookCffexMdSpi& spi = receiver.Spi();
        peerRing.Drain([&](const uint8_t* data, uint32_t size) { peer.OnFrame(data, size, spi); });
    }
    void DrainBaseline() {
        CRookCffexMdSpi& spi = receiver.Spi();
        baselineRing.Drain([&](const uint8_t* data, uint32_t size) {
            baseline.Consume(data + kFramePayloadOffset, size - kFramePayloadOffset, spi);
        });
    }
};

void QueueOnBoard(const Bytes& frame) {
    sim::QueueMessage(0, 0, frame.data(), frame.size());
}

// Runs every frame of the pool through the receiver and the peer, keeping
// what each hands the callback. Empty when they agree byte for byte.
std::string CompareRecords(SReaders& readers, CFrameSource& forReceiver, CFrameSource& forPeer) {
    std::vector<RookCffexMdType> fromReceiver;
    std::vector<RookCffexMdType> fromPeer;
    CCountingSpi& spi = readers.receiver.Spi();
    for (size_t round = 0; round < kPoolDatagrams / kRingFrames; ++round) {
        spi.Keep(&fromReceiver);
        forReceiver.Next(kRingFrames, QueueOnBoard);
        readers.DrainReceiver();
        spi.Keep(&fromPeer);
        forPeer.Next(kRingFrames, [&](const Bytes& f) { readers.peerRing.Push(f); });
        readers.DrainPeer();
    }
    spi.Keep(nullptr);
    if (fromReceiver.size() != kPoolDatagrams || fromPeer.size() != fromReceiver.size()) {
        return "records: receiver " + std::to_string(fromReceiver.size()) + ", peer " +
               std::to_string(fromPeer.size()) + ", frames " + std::to_string(kPoolDatagrams);
    }
    for (size_t i = 0; i < fromReceiver.size(); ++i) {
        const auto* a = reinterpret_cast<const uint8_t*>(&fromReceiver[i]);
        const auto* b = reinterpret_cast<const uint8_t*>(&fromPeer[i]);
        const auto* at = std::mismatch(a, a + sizeof(RookCffexMdType), b).first;
        if (at != a + sizeof(RookCffexMdType)) {
            return "record " + std::to_string(i) + " differs at byte " + std::to_string(at - a);
        }
    }
    return {};
}

// Frames of the mix through RookRecv, the peer and the baseline.
void BM_RecvFrame(benchmark::State& state, EMix mix, int32_t perDatagram) {
    const std::vector<Bytes> datagrams =
        MixDatagrams(mix, perDatagram, kPoolDatagrams, kDayInstruments, kFirstSeqno);
    auto readers = std::make_unique<SReaders>();
    CFrameSource forReceiver(OnLine(false, datagrams));
    CFrameSource forPeer(OnLine(false, datagrams));
    CFrameSource forBaseline(OnLine(false, datagrams));
    if (!readers->receiver.Started()) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    if (const std::string differs = CompareRecords(*readers, forReceiver, forPeer);
        !differs.empty()) {
        state.SkipWithError(("the peer and the receiver disagree: " + differs).c_str());
        return;
    }
    SReaders& r = *readers;
    RunPrepared(
        state, kRingFrames,
        {"", [&] { forReceiver.Next(kRingFrames, QueueOnBoard); }, [&] { r.DrainReceiver(); }},
        {{"fair peer, same frames",
          [&] { forPeer.Next(kRingFrames, [&](const Bytes& f) { r.peerRing.Push(f); }); },
          [&] { r.DrainPeer(); }},
         {"decode-only baseline",
          [&] { forBaseline.Next(kRingFrames, [&](const Bytes& f) { r.baselineRing.Push(f); }); },
          [&] { r.DrainBaseline(); }}},
        kFrameTarget);
}

// Frames the receive path turns away: each reader first takes one ring of
// frames in order, then drains frames that `fill` queues.
void DroppedFrames(
    benchmark::State& state, const std::vector<Bytes>& frames,
    const std::function<void(CFrameSource&, const std::function<void(const Bytes&)>&)>& fill) {
    const std::vector<Bytes> datagrams =
        MixDatagrams(EMix::kUniform, 1, kRingFrames, kDayInstruments, kFirstSeqno);
    auto readers = std::make_unique<SReaders>();
    CFrameSource inOrder(OnLine(false, datagrams));
    CFrameSource peerInOrder(OnLine(false, datagrams));
    SReaders& r = *readers;
    inOrder.Next(kRingFrames, QueueOnBoard);
    r.DrainReceiver();
    peerInOrder.Next(kRingFrames, [&](const Bytes& f) { r.peerRing.Push(f); });
    r.DrainPeer();
    CFrameSource forReceiver(frames);
    CFrameSource forPeer(frames);
    // Both sources stand where the in-order frames left the readers.
    forReceiver.Next(kRingFrames, [](const Bytes&) {});
    forPeer.Next(kRingFrames, [](const Bytes&) {});
    const uint64_t delivered = r.receiver.Spi().Count();
    fill(forReceiver, QueueOnBoard);
    r.DrainReceiver();
    fill(forPeer, [&](const Bytes& f) { r.peerRing.Push(f); });
    r.DrainPeer();
    if (!r.receiver.Started() || delivered != 2 * kRingFrames ||
        r.receiver.Spi().Count() != delivered) {
        state.SkipWithError("the in-order frames were not all delivered, or a dropped one was");
        return;
    }
    RunPrepared(state, kRingFrames,
                {"", [&] { fill(forReceiver, QueueOnBoard); }, [&] { r.DrainReceiver(); }},
                {{"fair peer, same frames",
                  [&] { fill(forPeer, [&](const Bytes& f) { r.peerRing.Push(f); }); },
                  [&] { r.DrainPeer(); }}},
                kDroppedFrameTarget);
}

// The other line's copy of datagrams already taken.
void BM_RecvRepeat(benchmark::State& state) {
    const std::vector<Bytes> datagrams =
        MixDatagrams(EMix::kUniform, 1, kRingFrames, kDayInstruments, kFirstSeqno);
    DroppedFrames(state, OnLine(true, datagrams),
                  [](CFrameSource& source, const std::function<void(const Bytes&)>& push) {
                      source.Again(kRingFrames, push);
                  });
}

// Frames from a sender that is no feed line.
void BM_RecvNoLine(benchmark::State& state) {
    const std::vector<Bytes> datagrams =
        MixDatagrams(EMix::kUniform, 1, kRingFrames, kDayInstruments, kFirstSeqno);
    DroppedFrames(state, FromStranger(datagrams),
                  [](CFrameSource& source, const std::function<void(const Bytes&)>& push) {
                      source.Next(kRingFrames, push);
                  });
}

// A poll that finds the ring empty.
void BM_RecvEmptyPoll(benchmark::State& state) {
    auto readers = std::make_unique<SReaders>();
    SReaders& r = *readers;
    if (!r.receiver.Started()) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    RunCompared(state, sim::kPollBatch,
                [&] {
                    for (uint32_t i = 0; i < sim::kPollBatch; ++i) {
                        r.receiver.Api().RookRecv();
                    }
                },
                {{"fair peer's poll of an empty ring", [&] {
                      for (uint32_t i = 0; i < sim::kPollBatch / kPollsPerDrain; ++i) {
                          r.DrainPeer();
                      }
                  }}});
}

BENCHMARK_CAPTURE(BM_RecvFrame, uniform_1, EMix::kUniform, 1)
    ->Name("recv_frame/uniform/1_instrument")
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RecvFrame, uniform_4, EMix::kUniform, kSeveralInstruments)
    ->Name("recv_frame/uniform/4_instruments")
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RecvFrame, day_like_1, EMix::kDayLike, 1)
    ->Name("recv_frame/day_like/1_instrument")
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RecvFrame, day_like_4, EMix::kDayLike, kSeveralInstruments)
    ->Name("recv_frame/day_like/4_instruments")
    ->UseManualTime();
BENCHMARK(BM_RecvRepeat)->Name("recv_frame/repeat")->UseManualTime();
BENCHMARK(BM_RecvNoLine)->Name("recv_frame/no_line")->UseManualTime();
BENCHMARK(BM_RecvEmptyPoll)->Name("recv_frame/empty_poll")->UseManualTime();

}  // namespace
}  // namespace rook::bench
