/*
 * Opens a filtered, memory-mapped packet socket on an interface and keeps account of the frames
 * the kernel dropped. Open takes its steps in a fixed order and undoes them through Close on
 * failure; only after it succeeds may Drain and Wait touch the ring. Both look at the slot m_next
 * points to, which Drain moves on. Drops arrive through FetchDrops, which feeds a running total
 * and, by way of NoteLosing, the rate-limited notice.
 */
#include "PacketRing.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace rook::sim {

namespace {

constexpr uint32_t kEthertypeOffset = 12;
// The protocol is byte 9 of the IPv4 header, behind 14 bytes of Ethernet header: byte 23 of an
// untagged frame.
constexpr uint32_t kIpProtocolOffset = 14 + 9;
constexpr uint32_t kEthertypeIpv4 = 0x0800;
constexpr uint32_t kIpProtocolUdp = 17;
// A socket filter returns how many bytes to keep, so the largest value keeps the frame uncut and 0
// drops it.
constexpr uint32_t kWholeFrame = 0xFFFFFFFFU;

// Drops what the host itself sent, then anything but IPv4/UDP.
constexpr std::array<sock_filter, 8> kFeedFilter = {{
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 4, 0),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kEthertypeOffset),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeIpv4, 0, 2),
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kIpProtocolOffset),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolUdp, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, 0),
    BPF_STMT(BPF_RET | BPF_K, kWholeFrame),
}};

// The interface's flags through an ordinary datagram socket, which needs no
// privilege; 0 or an errno.
int InterfaceIsUp(const std::string& name) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return errno;
    }
    ifreq request{};
    // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    int error = 0;
    if (::ioctl(probe, SIOCGIFFLAGS, &request) != 0) {
        error = errno;
    } else if ((request.ifr_flags & IFF_UP) == 0) {
        error = ENETDOWN;
    }
    ::close(probe);
    return error;
}

}  // namespace

PacketRing::~PacketRing() {
    Close();
}

// Works from any stage of Open and may run twice: each resource is released only if held and then
// marked as gone.
void PacketRing::Close() {
    if (m_ring != nullptr) {
        ::munmap(m_ring, m_ringBytes);
        m_ring = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int PacketRing::Open(const std::string& interfaceName, DropNotice notice, void* noticeContext) {
    // The kernel's name field includes the terminating null, so a name of IFNAMSIZ characters is
    // already too long.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
        return ENODEV;
    }
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        return errno == ENXIO ? ENODEV : errno;
    }
    if (const int error = InterfaceIsUp(interfaceName); error != 0) {
        return error;
    }
    // Protocol 0: nothing is queued before the filter and the ring are in
    // place and the socket is bound.
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return errno;
    }
    // The version has to be set before the ring is requested, as it decides the header layout in
    // the slots.
    const int version = TPACKET_V2;
    sock_fprog program{static_cast<unsigned short>(kFeedFilter.size()),
                       const_cast<sock_filter*>(kFeedFilter.data())};
    // The kernel wants the slot count to match the blocks exactly: 8 blocks of 1 MiB hold 512
    // slots of 2048 bytes each, 4096 in all.
    tpacket_req request{kPacketBlockSize, kPacketBlocks, kPacketSlotSize, kPacketSlots};
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    m_ringBytes = std::size_t{kPacketBlockSize} * kPacketBlocks;
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
        ::setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) {
        // Saved first, because the calls in Close may overwrite errno.
        const int error = errno;
        Close();
        return error;
    }
    void* ring = ::mmap(nullptr, m_ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (ring == MAP_FAILED) {
        const int error = errno;
        Close();
        return error;
    }
    m_ring = static_cast<uint8_t*>(ring);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        Close();
        return error;
    }
    m_next = 0;
    m_interface = interfaceName;
    m_notice = notice;
    m_noticeContext = noticeContext;
    return 0;
}

bool PacketRing::Wait(int timeoutMs) const {
    const auto* slot = reinterpret_cast<const tpacket2_hdr*>(m_ring + m_next * kPacketSlotSize);
    // A frame already waiting is seen in shared memory, which saves the system call.
    if ((__atomic_load_n(&slot->tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0) {
        return true;
    }
    pollfd waiting{m_fd, POLLIN, 0};
    return ::poll(&waiting, 1, timeoutMs) > 0;
}

uint64_t PacketRing::FetchDrops() {
    // Reading the statistics resets them, so each read is added once.
    tpacket_stats stats{};
    socklen_t size = sizeof stats;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &size) != 0) {
        return 0;
    }
    m_drops.fetch_add(stats.tp_drops, std::memory_order_relaxed);
    // Returns only the drops since the previous read, while m_drops keeps the total.
    return stats.tp_drops;
}

void PacketRing::NoteLosing() {
    // Held-back drops add up for the next notice: 5 at 0 s are told at once, 3 at 0.4 s wait, and
    // 2 more at 1.1 s bring a notice of 5.
    m_unnoticedDrops += FetchDrops();
    if (m_unnoticedDrops == 0 || m_notice == nullptr) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowNs = uint64_t(now.tv_sec) * kNanosPerSecond + uint64_t(now.tv_nsec);
    // Zero means no notice was given yet, so the first loss is told without delay. The monotonic
    // clock keeps the interval true when the wall clock is set.
    if (m_lastNoticeNs != 0 && nowNs - m_lastNoticeNs < kNoticeIntervalNs) {
        return;
    }
    m_lastNoticeNs = nowNs;
    m_notice(m_noticeContext, m_interface.c_str(), m_unnoticedDrops);
    m_unnoticedDrops = 0;
}

uint64_t PacketRing::FetchRemainingDrops() {
    // The result is ignored because the total already includes it; these drops do not enter
    // m_unnoticedDrops, so no notice tells of them.
    FetchDrops();
    return Drops();
}

}  // namespace rook::sim
