// Why the packet ring is a TPACKET_V2 one: the same paced frames on lo of a
// private network namespace, timed from the kernel's receive timestamp to a
// bare reader of a V2 ring (the ring the simulated board reads) and of a V3
// ring of the same size whose blocks are retired after the shortest timeout
// the kernel takes (1 ms). Each ring is open only during its own batches.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "Compare.h"
#include "LatencyHistogram.h"
#include "LiveLoopback.h"
#include "PacketRing.h"
#include "board/FeedInterface.h"

namespace rook::bench {
namespace {

constexpr auto kBatchDeadline = std::chrono::milliseconds(500);
constexpr uint32_t kShortestRetireMs = 1;
constexpr uint8_t kUdp = 17;

// A bare reader of a TPACKET_V3 ring on lo: every incoming UDP frame's time.
class V3Ring {
  public:
    ~V3Ring() {
        if (m_ring != nullptr) ::munmap(m_ring, kBytes);
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Open() {
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        const int version = TPACKET_V3;
        tpacket_req3 request{};
        request.tp_block_size = sim::kPacketBlockSize;
        request.tp_block_nr = sim::kPacketBlocks;
        request.tp_frame_size = sim::kPacketSlotSize;
        request.tp_frame_nr = sim::kPacketSlots;
        request.tp_retire_blk_tov = kShortestRetireMs;
        if (m_fd < 0 ||
            ::setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
            ::setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) {
            return false;
        }
        void* ring = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (ring == MAP_FAILED) return false;
        m_ring = static_cast<uint8_t*>(ring);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    }
    // The next retired block, if any: each incoming UDP frame's latency.
    void Drain(tools::LatencyHistogram& latency) {
        auto* block = reinterpret_cast<tpacket_block_desc*>(m_ring + m_block * kBlock);
        if ((__atomic_load_n(&block->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) ==
            0) {
            return;
        }
        const uint64_t now = Rook_U50::WallClockNs();
        auto* frame = reinterpret_cast<uint8_t*>(block) + block->hdr.bh1.offset_to_first_pkt;
        for (uint32_t i = 0; i < block->hdr.bh1.num_pkts; ++i) {
            const auto* header = reinterpret_cast<const tpacket3_hdr*>(frame);
            const auto* from =
                reinterpret_cast<const sockaddr_ll*>(frame + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
            const auto* ip = reinterpret_cast<const iphdr*>(frame + header->tp_mac + ETH_HLEN);
            if (from->sll_pkttype != PACKET_OUTGOING && ip->protocol == kUdp) {
                const uint64_t ns =
                    uint64_t{header->tp_sec} * kNanosPerSecond + uint64_t{header->tp_nsec};
                latency.Record(now > ns ? now - ns : 0);
            }
            frame += header->tp_next_offset;
        }
        __atomic_store_n(&block->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        m_block = (m_block + 1) % sim::kPacketBlocks;
    }

  private:
    static constexpr std::size_t kBlock = sim::kPacketBlockSize;
    static constexpr std::size_t kBytes = kBlock * sim::kPacketBlocks;
    int m_fd = -1;
    uint8_t* m_ring = nullptr;
    uint32_t m_block = 0;
};

// One batch timed on the V2 ring (true) or the V3 ring; false on a miss.
bool TimedBatch(bool v2, Sender& sender, tools::LatencyHistogram& latency) {
    std::unique_ptr<sim::PacketRing> two;
    std::unique_ptr<V3Ring> three;
    if (v2) {
        two = std::make_unique<sim::PacketRing>();
        if (two->Open("lo", nullptr, nullptr) != 0) return false;
    } else {
        three = std::make_unique<V3Ring>();
        if (!three->Open()) return false;
    }
    const uint64_t start = latency.Count();
    sender.StartBatch();
    const auto deadline = std::chrono::steady_clock::now() + kBatchDeadline;
    while (latency.Count() - start < kFramesPerBatch &&
           std::chrono::steady_clock::now() < deadline) {
        if (v2) {
            two->Drain(sim::kPacketSlots,
                       [&latency](const uint8_t*, uint32_t, uint64_t ns, sim::ChecksumVerdict) {
                           const uint64_t now = Rook_U50::WallClockNs();
                           latency.Record(now > ns ? now - ns : 0);
                       });
        } else {
            three->Drain(latency);
        }
    }
    while (!sender.BatchDone()) {
    }
    return latency.Count() - start == kFramesPerBatch;
}

void BM_RingVersion(benchmark::State& state) {
    if (const std::string& why = PrivateLoopback(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double percent = static_cast<double>(state.range(0));
    const RealTimeScope realTime;
    Sender sender;
    tools::LatencyHistogram v2;
    tools::LatencyHistogram v3;
    bool v2First = true;
    for (auto _ : state) {
        for (const bool isV2 : {v2First, !v2First}) {
            if (!TimedBatch(isV2, sender, isV2 ? v2 : v3)) {
                state.SkipWithError("a ring missed frames of its batch");
                return;
            }
        }
        v2First = !v2First;
        state.SetIterationTime(double(v2.Percentile(percent)) * 1e-9);
    }
    state.counters[kItemNs] = double(v2.Percentile(percent));
    state.counters[RefNsKey(0)] = double(v3.Percentile(percent));
    state.counters[RefRatioKey(0)] =
        double(v2.Percentile(percent)) / double(v3.Percentile(percent));
    state.SetLabel("TPACKET_V3 ring, 1 ms block timeout");
}

[[maybe_unused]] const bool kRegistered = [] {
    if (::geteuid() != 0) return false;  // LiveBench.cpp says why
    benchmark::RegisterBenchmark("live/ring_v2_against_v3", BM_RingVersion)
        ->Arg(50)
        ->Arg(99)
        ->Iterations(20)
        ->UseManualTime();
    return true;
}();

}  // namespace
}  // namespace rook::bench
