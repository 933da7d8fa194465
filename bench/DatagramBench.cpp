// One whole datagram (eight fields) from the parser's entry to the callback,
// in the clear and encrypted with the test code segment, next to the
// peer-built baseline: the same members read with libprotobuf, one copy of the
// datagram and one call of the callback.
#include <benchmark/benchmark.h>

#include "BenchEnv.h"
#include "Compare.h"
#include "PeerDatagram.h"
#include "base/ByteOrder.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {
namespace {

// Enough datagrams that the sequence of value lengths cannot be learned by
// the branch predictor, as in a live feed.
constexpr size_t kDatagramCount = 4096;
constexpr uint32_t kSeqno = kSnapshotSeqno + 1;
constexpr double kClearTarget = 0.7;
constexpr double kEncryptedTarget = 1.3;

// Datagrams for instruments spread over the whole day's set, all numbered as
// the next one expected; the parser is set back before each.
std::vector<Bytes> Datagrams(bool encrypted) {
    std::vector<Bytes> datagrams;
    for (size_t i = 0; i < kDatagramCount; ++i) {
        const auto instrument = static_cast<int32_t>(1 + (i * 769) % kDayInstruments);
        datagrams.push_back(
            MarketDatagram(kSeqno, instrument, static_cast<uint32_t>(i), encrypted, kXorKey));
    }
    return datagrams;
}

void ParseAll(CRookCffexMdApiImpl& impl, const std::vector<Bytes>& datagrams) {
    for (const Bytes& datagram : datagrams) {
        Peer::CurUdpNo(impl) = kSeqno - 1;
        Peer::WalkChunk(impl, datagram.data(), static_cast<uint32_t>(datagram.size()));
    }
}

void PeerAll(CPeerDatagram& peer, const std::vector<Bytes>& datagrams, CRookCffexMdSpi& spi) {
    for (const Bytes& datagram : datagrams) {
        peer.Consume(datagram.data(), datagram.size(), spi);
    }
}

// Every datagram must reach the callback once, in both forms.
bool Delivers(CBenchReceiver& receiver, const std::vector<Bytes>& datagrams) {
    const uint64_t before = receiver.Spi().Count();
    ParseAll(receiver.Impl(), datagrams);
    return receiver.Spi().Count() - before == datagrams.size();
}

void BM_DatagramClear(benchmark::State& state) {
    CBenchReceiver receiver({});
    const std::vector<Bytes> clear = Datagrams(false);
    if (!receiver.Started() || !Delivers(receiver, clear)) {
        state.SkipWithError("the receiver did not start or did not deliver every datagram");
        return;
    }
    auto peer = std::make_unique<CPeerDatagram>();
    CRookCffexMdSpi& spi = receiver.Spi();
    RunCompared(
        state, kDatagramCount, [&] { ParseAll(receiver.Impl(), clear); },
        {{"protobuf baseline", [&] { PeerAll(*peer, clear, spi); }}}, kClearTarget);
}

void BM_DatagramEncrypted(benchmark::State& state) {
    CBenchReceiver receiver({});
    const std::vector<Bytes> clear = Datagrams(false);
    const std::vector<Bytes> encrypted = Datagrams(true);
    if (!receiver.Started() || !Peer::CodeSegmentRunner(receiver.Impl()).IsMapped() ||
        !Delivers(receiver, encrypted)) {
        state.SkipWithError("the receiver did not start, map the segment or deliver");
        return;
    }
    auto peer = std::make_unique<CPeerDatagram>();
    CRookCffexMdSpi& spi = receiver.Spi();
    RunCompared(
        state, kDatagramCount, [&] { ParseAll(receiver.Impl(), encrypted); },
        {{"same datagrams in the clear", [&] { ParseAll(receiver.Impl(), clear); }},
         {"protobuf baseline", [&] { PeerAll(*peer, clear, spi); }}},
        kEncryptedTarget);
}

BENCHMARK(BM_DatagramClear)->Name("datagram/clear")->UseManualTime();
BENCHMARK(BM_DatagramEncrypted)->Name("datagram/encrypted")->UseManualTime();

}  // namespace
}  // namespace rook::bench
