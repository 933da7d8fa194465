// rook_bench_replay: a long replay through one receiver on the simulated board,
// for counting what the steady state asks of the kernel. It starts a receiver,
// warms it up, writes a begin marker line to standard error, polls many
// datagrams (each on both feed lines) or board records, writes an end marker
// and a summary. scripts/count-syscalls counts the system calls between the
// markers.
//
// Usage: rook_bench_replay [soft|card] [datagrams]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchEnv.h"
#include "FeedMix.h"
#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "feed/DfUdp.h"
#include "receiver/FpgaStruct.h"

namespace {

using namespace rook::bench;

constexpr uint32_t kBoard = 0;
constexpr uint32_t kChannel = 0;
constexpr size_t kDistinctDatagrams = 512;
constexpr uint64_t kWarmUp = 2000;
constexpr uint64_t kDefaultDatagrams = 200000;
constexpr char kBeginMarker[] = "rook_bench_replay: steady state begins\n";
constexpr char kEndMarker[] = "rook_bench_replay: steady state ends\n";

void Marker(const char* text) {
    // One plain write, so the trace shows exactly where the steady state lies.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

struct SFeed {
    std::vector<Bytes> lineA;
    std::vector<Bytes> lineB;
};

SFeed SoftFrames() {
    SFeed feed;
    for (size_t i = 0; i < kDistinctDatagrams; ++i) {
        const auto instrument = static_cast<int32_t>(1 + (i * 769) % kDayInstruments);
        const Bytes datagram =
            MarketDatagram(0, instrument, static_cast<uint32_t>(i), i % 2 == 1, kXorKey);
        feed.lineA.push_back(LineFrame(false, datagram));
        feed.lineB.push_back(LineFrame(true, datagram));
    }
    return feed;
}

std::vector<Bytes> CardRecords() {
    std::vector<Bytes> messages;
    for (size_t i = 0; i < kDistinctDatagrams; ++i) {
        Bytes message(kRecordMessageSize, 0);
        Rook_U50::StoreLe16(message.data(), DMA_UDP);
        RookCffexMdType record{};
        record.inst_no = static_cast<int32_t>(1 + i);
        std::memcpy(message.data() + kDmaMsgHeaderSize, &record, sizeof record);
        messages.push_back(message);
    }
    return messages;
}

void Queue(Bytes& message) {
    rook::sim::QueueMessage(kBoard, kChannel, message.data(), message.size());
}

// One datagram: its frames on line A and B, numbered `seqno`, then polls until
// the board has handed both over.
void Datagram(CRookCffexMdApi& api, SFeed& feed, uint64_t index, uint32_t seqno) {
    Bytes& a = feed.lineA[index % kDistinctDatagrams];
    Bytes& b = feed.lineB[index % kDistinctDatagrams];
    // Renumbered with their UDP checksums mended: a frame whose checksum does
    // not hold is dropped before sequencing.
    Renumber(a.data(), a.size(), seqno);
    Renumber(b.data(), b.size(), seqno);
    Queue(a);
    Queue(b);
    api.RookRecv();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "soft";
    const uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : kDefaultDatagrams;
    if ((mode != "soft" && mode != "card") || count == 0) {
        std::fprintf(stderr, "usage: rook_bench_replay [soft|card] [datagrams]\n");
        return 2;
    }
    SReceiverSetup setup;
    setup.cardDecode = mode == "card";
    CBenchReceiver receiver(setup);
    if (!receiver.Started()) {
        std::fprintf(stderr, "rook_bench_replay: the receiver did not start\n");
        return 1;
    }
    CRookCffexMdApi& api = receiver.Api();
    SFeed feed = SoftFrames();
    std::vector<Bytes> records = CardRecords();
    uint32_t seqno = kSnapshotSeqno;
    auto run = [&](uint64_t n, uint64_t& index) {
        for (uint64_t i = 0; i < n; ++i, ++index) {
            if (setup.cardDecode) {
                Queue(records[index % kDistinctDatagrams]);
                api.RookRecv();
            } else {
                Datagram(api, feed, index, ++seqno);
            }
        }
    };
    uint64_t index = 0;
    run(kWarmUp, index);
    const uint64_t before = receiver.Spi().Count();
    Marker(kBeginMarker);
    run(count, index);
    Marker(kEndMarker);
    const uint64_t delivered = receiver.Spi().Count() - before;
    std::fprintf(stderr, "rook_bench_replay: %s mode, %llu datagrams, %llu delivered\n",
                 mode.c_str(), static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(delivered));
    return delivered == count ? 0 : 1;
}
