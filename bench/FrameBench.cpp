// Frames through the software-decode entry (feed-line match, sequencing and
// reorder cache, then the parser), polls of the receiver on the simulated
// board, and board-decoded records through the card-decode handler.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "BenchEnv.h"
#include "Compare.h"
#include "base/ByteOrder.h"
#include "base/UdpFrame.h"
#include "board_sim/SimBoard.h"
#include "feed/DfUdp.h"
#include "receiver/FpgaStruct.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

constexpr size_t kFrameCount = 256;
// Reordering: datagrams 1, 3, 4, 2 after the last applied one.
constexpr uint32_t kReorderGroup[] = {1, 3, 4, 2};
constexpr size_t kGroupSize = std::size(kReorderGroup);
// Keeps a batch of queued frames within the board's ring.
constexpr size_t kPollsPerBatch = 64;
constexpr double kFpgaTarget = 1.5;
// Datagrams reordered within the cache, against the same datagrams in order.
constexpr double kReorderedTarget = 1.5;
constexpr int32_t kQuietLogMask = Rook_U50::LOG_ERROR | Rook_U50::LOG_WARNING;

struct SFrames {
    std::vector<Bytes> datagrams;
    std::vector<Bytes> lineA;
    std::vector<Bytes> lineB;
};

// kFrameCount datagrams in groups of four numbered 1..4 after the snapshot.
SFrames MakeFrames() {
    SFrames frames;
    for (size_t i = 0; i < kFrameCount; ++i) {
        const auto instrument = static_cast<int32_t>(1 + (i * 769) % kDayInstruments);
        const uint32_t seqno = kSnapshotSeqno + kReorderGroup[i % kGroupSize];
        frames.datagrams.push_back(
            MarketDatagram(seqno, instrument, static_cast<uint32_t>(i), false, kXorKey));
        frames.lineA.push_back(LineFrame(false, frames.datagrams.back()));
        frames.lineB.push_back(LineFrame(true, frames.datagrams.back()));
    }
    return frames;
}

uint32_t SeqnoOfDatagram(const Bytes& datagram) {
    return Rook_U50::LoadBe32(datagram.data() + kUdpHeaderSeqnoOffset);
}

void Handle(CRookCffexMdApiImpl& impl, const Bytes& frame) {
    Peer::_MdHandler_Soft(frame.data(), static_cast<unsigned>(frame.size()),
                          &Peer::U50UserData(impl));
}

// Each frame as the next one expected.
void InOrder(CRookCffexMdApiImpl& impl, const SFrames& frames) {
    for (size_t i = 0; i < kFrameCount; ++i) {
        Peer::CurUdpNo(impl) = SeqnoOfDatagram(frames.datagrams[i]) - 1;
        Handle(impl, frames.lineA[i]);
    }
}

void ParseInOrder(CRookCffexMdApiImpl& impl, const SFrames& frames) {
    for (const Bytes& datagram : frames.datagrams) {
        Peer::CurUdpNo(impl) = SeqnoOfDatagram(datagram) - 1;
        Peer::WalkChunk(impl, datagram.data(), static_cast<uint32_t>(datagram.size()));
    }
}

void BM_SoftInOrder(benchmark::State& state) {
    CBenchReceiver receiver({});
    const SFrames frames = MakeFrames();
    CRookCffexMdApiImpl& impl = receiver.Impl();
    const uint64_t before = receiver.Spi().Count();
    InOrder(impl, frames);
    if (!receiver.Started() || receiver.Spi().Count() - before != kFrameCount) {
        state.SkipWithError("frames in order were not all delivered");
        return;
    }
    RunCompared(state, kFrameCount, [&] { InOrder(impl, frames); },
                {{"parser alone, same datagrams", [&] { ParseInOrder(impl, frames); }}});
}

void BM_SoftDuplicate(benchmark::State& state) {
    CBenchReceiver receiver({});
    const SFrames frames = MakeFrames();
    CRookCffexMdApiImpl& impl = receiver.Impl();
    auto both = [&] {
        for (size_t i = 0; i < kFrameCount; ++i) {
            Peer::CurUdpNo(impl) = SeqnoOfDatagram(frames.datagrams[i]) - 1;
            Handle(impl, frames.lineA[i]);
            Handle(impl, frames.lineB[i]);  // a repeat: dropped by the parser
        }
    };
    const uint64_t before = receiver.Spi().Count();
    both();
    if (!receiver.Started() || receiver.Spi().Count() - before != kFrameCount) {
        state.SkipWithError("each datagram was not delivered exactly once");
        return;
    }
    RunCompared(state, kFrameCount, both, {{"line A alone", [&] { InOrder(impl, frames); }}});
}

void SoftReordered(benchmark::State& state, int32_t logMask, double target) {
    SReceiverSetup setup;
    setup.logLevel = logMask;
    CBenchReceiver receiver(setup);
    const SFrames frames = MakeFrames();
    CRookCffexMdApiImpl& impl = receiver.Impl();
    auto reordered = [&] {
        for (size_t i = 0; i < kFrameCount; ++i) {
            if (i % kGroupSize == 0) {
                Peer::CurUdpNo(impl) = kSnapshotSeqno;
            }
            Handle(impl, frames.lineA[i]);
        }
    };
    const uint64_t before = receiver.Spi().Count();
    reordered();
    if (!receiver.Started() || receiver.Spi().Count() - before != kFrameCount ||
        Peer::U50RecvList(impl).GetQueueCount() != 0) {
        state.SkipWithError("reordered datagrams were not all delivered from the cache");
        return;
    }
    RunCompared(state, kFrameCount, reordered, {{"in order", [&] { InOrder(impl, frames); }}},
                target);
}

void BM_SoftReordered(benchmark::State& state) {
    SoftReordered(state, Rook_U50::kDefaultLogMask, kReorderedTarget);
}
void BM_SoftReorderedQuiet(benchmark::State& state) {
    SoftReordered(state, kQuietLogMask, kNoTarget);
}

void EmptyHandler(const unsigned char* msg, unsigned int len, void* user) {
    benchmark::DoNotOptimize(msg);
    benchmark::DoNotOptimize(len);
    benchmark::DoNotOptimize(user);
}

void BM_RecvOneFrame(benchmark::State& state) {
    CBenchReceiver receiver({});
    const SFrames frames = MakeFrames();
    CRookCffexMdApiImpl& impl = receiver.Impl();
    const Bytes& frame = frames.lineA[0];
    const uint32_t seqno = SeqnoOfDatagram(frames.datagrams[0]);
    auto queue = [&frame] { rook::sim::QueueMessage(0, 0, frame.data(), frame.size()); };
    auto polls = [&] {
        for (size_t i = 0; i < kPollsPerBatch; ++i) {
            queue();
            Peer::CurUdpNo(impl) = seqno - 1;
            receiver.Api().RookRecv();
        }
    };
    auto floor = [&] {
        for (size_t i = 0; i < kPollsPerBatch; ++i) {
            queue();
            Peer::DrvDMAEnyx(impl).RecvOnce(&EmptyHandler, nullptr);
        }
    };
    const uint64_t before = receiver.Spi().Count();
    polls();
    if (!receiver.Started() || receiver.Spi().Count() - before != kPollsPerBatch) {
        state.SkipWithError("polled frames were not all delivered");
        return;
    }
    RunCompared(state, kPollsPerBatch, polls, {{"board poll, empty handler", floor}});
}

void BM_RecvNothing(benchmark::State& state) {
    CBenchReceiver receiver({});
    CRookCffexMdApiImpl& impl = receiver.Impl();
    if (!receiver.Started()) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    RunCompared(state, kPollsPerBatch,
                [&] {
                    for (size_t i = 0; i < kPollsPerBatch; ++i) {
                        receiver.Api().RookRecv();
                    }
                },
                {{"board poll, empty handler", [&] {
                      for (size_t i = 0; i < kPollsPerBatch; ++i) {
                          Peer::DrvDMAEnyx(impl).RecvOnce(&EmptyHandler, nullptr);
                      }
                  }}});
}

// The checksums of a batch of frames as the frame entry checks them when the
// feed input has not: the IPv4 header's, then the UDP datagram's. The
// reference reads the same frames without checking them.
[[gnu::noinline]] bool ReadFrames(const std::vector<Bytes>& frames, bool check) {
    bool all = true;
    for (const Bytes& frame : frames) {
        Rook_U50::SUdpFrame read;
        const auto size = static_cast<uint32_t>(frame.size());
        all &= Rook_U50::ReadUdpFrame(frame.data(), size, read) == Rook_U50::EUdpFrameKind::kUdp;
        if (check) {
            all &= Rook_U50::Ipv4HeaderChecksumOk(frame.data(), read) &&
                   Rook_U50::UdpChecksumOk(frame.data(), read);
        }
    }
    return all;
}

void FrameChecksums(benchmark::State& state, const std::vector<Bytes>& frames) {
    if (!ReadFrames(frames, true)) {
        state.SkipWithError("a frame's checksums do not hold");
        return;
    }
    RunCompared(state, static_cast<int64_t>(frames.size()),
                [&] { benchmark::DoNotOptimize(ReadFrames(frames, true)); },
                {{"frames read, not checked",
                  [&] { benchmark::DoNotOptimize(ReadFrames(frames, false)); }}});
}

void BM_FrameChecksumsMarket(benchmark::State& state) {
    FrameChecksums(state, MakeFrames().lineA);
}

// The largest datagram an Ethernet frame of the standard MTU carries whole.
constexpr size_t kFullMtuPayload = 1472;

void BM_FrameChecksumsFullMtu(benchmark::State& state) {
    std::vector<Bytes> frames;
    for (size_t i = 0; i < kFrameCount; ++i) {
        Bytes payload(kFullMtuPayload, static_cast<uint8_t>(i));
        frames.push_back(LineFrame(false, payload));
    }
    FrameChecksums(state, frames);
}

// The flag RookRecv takes and releases, alone, against a whole poll of an
// empty ring.
void BM_PollFlag(benchmark::State& state) {
    CBenchReceiver receiver({});
    CRookCffexMdApiImpl& impl = receiver.Impl();
    if (!receiver.Started()) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    std::atomic<bool>& flag = Peer::Polling(impl);
    RunCompared(state, kPollsPerBatch,
                [&] {
                    for (size_t i = 0; i < kPollsPerBatch; ++i) {
                        benchmark::DoNotOptimize(flag.exchange(true, std::memory_order_acquire));
                        flag.store(false, std::memory_order_release);
                    }
                },
                {{"RookRecv, nothing queued", [&] {
                      for (size_t i = 0; i < kPollsPerBatch; ++i) {
                          receiver.Api().RookRecv();
                      }
                  }}});
}

// Board messages: a 4-byte header (type 1, a record) and the record.
Bytes RecordMessages() {
    Bytes messages(kFrameCount * kRecordMessageSize, 0);
    for (size_t i = 0; i < kFrameCount; ++i) {
        uint8_t* msg = messages.data() + i * kRecordMessageSize;
        Rook_U50::StoreLe16(msg, DMA_UDP);
        RookCffexMdType record{};
        record.inst_no = static_cast<int32_t>(i + 1);
        record.last_price = static_cast<int64_t>(3500000 + i * 200);
        std::memcpy(msg + kDmaMsgHeaderSize, &record, sizeof record);
    }
    return messages;
}

// Never inlined and each on its own cache line: every loop is the same counted
// loop around one call, wherever the linker puts the rest of the binary.
[[gnu::noinline, gnu::aligned(64)]] void ThroughHandler(Rook_U50::DmaMessageHandler handler,
                                                        const uint8_t* messages, void* user) {
    for (size_t i = 0; i < kFrameCount; ++i) {
        handler(messages + i * kRecordMessageSize, kRecordMessageSize, user);
    }
}

[[gnu::noinline, gnu::aligned(64)]] void StraightToCallback(CRookCffexMdSpi* spi,
                                                            const uint8_t* messages) {
    for (size_t i = 0; i < kFrameCount; ++i) {
        spi->OnCffexMarketData(reinterpret_cast<const RookCffexMdType*>(
            messages + i * kRecordMessageSize + kDmaMsgHeaderSize));
    }
}

// The handler is reached through a function pointer, as the board's poll
// reaches it; the floor calls the same callback object through its virtual
// slot. The bare handler makes the same two calls with no check at all, so the
// table separates what the checks cost from what the second call costs.
void BM_FpgaHandler(benchmark::State& state) {
    CBenchReceiver receiver({});
    const Bytes messages = RecordMessages();
    // Read through volatile slots, so that no loop sees which handler or
    // callback it calls.
    Rook_U50::DmaMessageHandler volatile handlerSlot = Peer::_MdHandler_Fpga;
    Rook_U50::DmaMessageHandler volatile bareSlot = &BareRecordHandler;
    CRookCffexMdSpi* volatile spiSlot = &receiver.Spi();
    const Rook_U50::DmaMessageHandler handler = handlerSlot;
    const Rook_U50::DmaMessageHandler bare = bareSlot;
    CRookCffexMdSpi* const spi = spiSlot;
    void* user = &Peer::U50UserData(receiver.Impl());
    auto viaHandler = [&] { ThroughHandler(handler, messages.data(), user); };
    auto direct = [&] { StraightToCallback(spi, messages.data()); };
    auto viaBare = [&] { ThroughHandler(bare, messages.data(), user); };
    const uint64_t before = receiver.Spi().Count();
    viaHandler();
    viaBare();
    if (!receiver.Started() || receiver.Spi().Count() - before != 2 * kFrameCount) {
        state.SkipWithError("records were not all delivered");
        return;
    }
    RunCompared(
        state, kFrameCount, viaHandler,
        {{"direct callback, same records", direct}, {"bare handler, same two calls", viaBare}},
        kFpgaTarget);
}

BENCHMARK(BM_SoftInOrder)->Name("soft_handler/in_order")->UseManualTime();
BENCHMARK(BM_SoftDuplicate)->Name("soft_handler/ab_duplicate")->UseManualTime();
BENCHMARK(BM_SoftReordered)->Name("soft_handler/reordered")->UseManualTime();
BENCHMARK(BM_SoftReorderedQuiet)->Name("soft_handler/reordered_log_errors_only")->UseManualTime();
BENCHMARK(BM_RecvOneFrame)->Name("RookRecv/one_frame")->UseManualTime();
BENCHMARK(BM_RecvNothing)->Name("RookRecv/nothing_queued")->UseManualTime();
BENCHMARK(BM_FrameChecksumsMarket)->Name("frame_checksums/market_frames")->UseManualTime();
BENCHMARK(BM_FrameChecksumsFullMtu)->Name("frame_checksums/1472_byte_payload")->UseManualTime();
BENCHMARK(BM_PollFlag)->Name("RookRecv/poll_flag")->UseManualTime();
BENCHMARK(BM_FpgaHandler)->Name("fpga_handler")->UseManualTime();

}  // namespace
}  // namespace rook::bench
