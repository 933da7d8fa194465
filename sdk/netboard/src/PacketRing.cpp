#include "PacketRing.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/net_tstamp.h>
#include <linux/sockios.h>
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
constexpr uint32_t kVlanTagSize = 4;
constexpr uint32_t kIpProtocolOffset = 14 + 9;
constexpr uint32_t kEthertypeIpv4 = 0x0800;
constexpr uint32_t kEthertypeVlan = 0x8100;
constexpr uint32_t kEthertypeServiceVlan = 0x88A8;
constexpr uint32_t kIpProtocolUdp = 17;
constexpr uint32_t kWholeFrame = 0xFFFFFFFFU;

// Drops what the host itself sent, then anything but IPv4/UDP, also behind
// one or two VLAN tags (802.1Q, 802.1ad) the kernel left in the frame (it
// takes the outer tag out of a frame it received, into the slot's header).
// Jump offsets count from the next instruction.
constexpr std::array<sock_filter, 20> kFeedFilter = {{
    /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
    /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 16, 0),  // drop
    /* 2 */ BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kEthertypeOffset),
    /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeIpv4, 8, 0),  // untagged
    /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeVlan, 1, 0),
    /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeServiceVlan, 0, 12),  // else drop
    /* 6 */ BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kEthertypeOffset + kVlanTagSize),
    /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeIpv4, 6, 0),  // one tag
    /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeVlan, 1, 0),
    /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeServiceVlan, 0, 8),  // else drop
    /* 10 */ BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kEthertypeOffset + 2 * kVlanTagSize),
    /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEthertypeIpv4, 4, 6),  // two tags, else drop
    /* 12 */ BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kIpProtocolOffset),
    /* 13 */ BPF_STMT(BPF_JMP | BPF_JA, 3),
    /* 14 */ BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kIpProtocolOffset + kVlanTagSize),
    /* 15 */ BPF_STMT(BPF_JMP | BPF_JA, 1),
    /* 16 */ BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kIpProtocolOffset + 2 * kVlanTagSize),
    /* 17 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIpProtocolUdp, 1, 0),
    /* 18 */ BPF_STMT(BPF_RET | BPF_K, 0),
    /* 19 */ BPF_STMT(BPF_RET | BPF_K, kWholeFrame),
}};

// The interface's flags through an ordinary datagram socket, which needs no
// privilege; 0 or an errno.
int InterfaceIsUp(const std::string& name) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return errno;
    }
    ifreq request{};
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

// What a frame may carry beyond its MTU: the Ethernet header and two VLAN
// tags; and what the kernel puts before it in its slot (its header, the
// link-layer address, alignment).
constexpr uint32_t kLinkHeaderMax = 14 + 2 * 4;
constexpr uint32_t kSlotHeaderRoom = 96;

uint64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

// 0 when the interface's MTU cannot be read: the smallest slot then.
uint32_t InterfaceMtu(int fd, const std::string& name) {
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return ::ioctl(fd, SIOCGIFMTU, &request) == 0 && request.ifr_mtu > 0
               ? static_cast<uint32_t>(request.ifr_mtu)
               : 0;
}

// Whether the interface stamps every frame it receives itself: it can, and
// its receive filter takes all frames (one for PTP's frames only leaves the
// feed's to the kernel). Its configuration is the host's to choose and is
// left as it is.
TimeSource InterfaceTimeSource(int fd, const std::string& name) {
    ethtool_ts_info info{};
    info.cmd = ETHTOOL_GET_TS_INFO;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    constexpr uint32_t kReceiveStamps =
        SOF_TIMESTAMPING_RX_HARDWARE | SOF_TIMESTAMPING_RAW_HARDWARE;
    if (::ioctl(fd, SIOCETHTOOL, &request) != 0 ||
        (info.so_timestamping & kReceiveStamps) != kReceiveStamps) {
        return TimeSource::kKernel;
    }
    hwtstamp_config config{};
    request.ifr_data = reinterpret_cast<char*>(&config);
    return ::ioctl(fd, SIOCGHWTSTAMP, &request) == 0 && config.rx_filter == HWTSTAMP_FILTER_ALL
               ? TimeSource::kHardware
               : TimeSource::kKernel;
}

}  // namespace

RingGeometry GeometryForMtu(uint32_t mtu) {
    const uint64_t wanted = uint64_t{mtu} + kLinkHeaderMax + kSlotHeaderRoom;
    uint32_t slotSize = kPacketSlotSize;
    while (slotSize < wanted && slotSize < kPacketSlotMax) {
        slotSize *= 2;
    }
    const auto fitting = static_cast<uint32_t>(kPacketRingBytesMax / slotSize);
    return {slotSize, fitting < kPacketSlots ? fitting : kPacketSlots};
}

PacketRing::~PacketRing() {
    if (m_fd >= 0) {
        FetchDrops();
        Tell(FeedEvent::kKernelDrops, m_untoldDrops.TakeAll());
        Tell(FeedEvent::kCut, m_untoldCuts.TakeAll());
    }
    Close();
}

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

int PacketRing::Open(const std::string& interfaceName, FeedNotice notice, void* noticeContext) {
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
    const int version = TPACKET_V2;
    sock_fprog program{static_cast<unsigned short>(kFeedFilter.size()),
                       const_cast<sock_filter*>(kFeedFilter.data())};
    const RingGeometry geometry = GeometryForMtu(InterfaceMtu(m_fd, interfaceName));
    m_slotSize = geometry.slotSize;
    m_slots = geometry.slots;
    const uint32_t blocks = m_slots / (kPacketBlockSize / m_slotSize);
    tpacket_req request{kPacketBlockSize, blocks, m_slotSize, m_slots};
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    m_ringBytes = std::size_t{kPacketBlockSize} * blocks;
    if (::setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
        ::setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) {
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
    // Every slot's header, and so every page, before the kernel writes any:
    // the first frames then take no page fault.
    for (uint32_t index = 0; index < m_slots; ++index) {
        __atomic_store_n(&SlotAt(index)->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELAXED);
    }
    // The NIC's own receive times where it has them; without, the kernel
    // stamps the frame as before and the slot's status says which it is.
    const int stamps = SOF_TIMESTAMPING_RAW_HARDWARE;
    m_source = ::setsockopt(m_fd, SOL_PACKET, PACKET_TIMESTAMP, &stamps, sizeof stamps) == 0
                   ? InterfaceTimeSource(m_fd, interfaceName)
                   : TimeSource::kKernel;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        Close();
        return error;
    }
    m_next = 0;
    m_interface = interfaceName;
    m_notice = notice;
    m_noticeContext = noticeContext;
    Tell(FeedEvent::kTimeSource, static_cast<uint64_t>(m_source));
    return 0;
}

bool PacketRing::Wait(int timeoutMs) {
    if (Ready(m_next)) {
        return true;
    }
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) <= 0) {
        return false;
    }
    if ((waiting.revents & POLLERR) != 0) {
        // The socket's error stays pending, and poll returns at once, until
        // it is read.
        LookAtState();
        return false;
    }
    return Ready(m_next);
}

void PacketRing::Housekeep() {
    if (m_fd < 0) {
        return;
    }
    if (m_mayHaveDropped) {
        m_mayHaveDropped = false;
        FetchDrops();
    }
    const uint64_t now = MonotonicNs();
    if (now - m_lastStateLookNs >= kStateLookIntervalNs) {
        LookAtState();
    }
    TellDue();
}

void PacketRing::LookAtState() {
    m_lastStateLookNs = MonotonicNs();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return;
    }
    const bool wasDown = m_down.load(std::memory_order_relaxed);
    if (error != ENETDOWN && !wasDown) {
        return;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, m_interface.c_str(), IFNAMSIZ - 1);
    const bool up = ::ioctl(m_fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
    if (!up && !wasDown) {
        m_down.store(true, std::memory_order_relaxed);
        Tell(FeedEvent::kDown, 0);
    } else if (up && wasDown) {
        NoteUp();
    }
}

void PacketRing::NoteUp() {
    m_down.store(false, std::memory_order_relaxed);
    Tell(FeedEvent::kUp, 0);
}

uint64_t PacketRing::ReadKernelDrops() {
    // Reading the statistics resets them, so each read is added once.
    tpacket_stats stats{};
    socklen_t size = sizeof stats;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &size) != 0) {
        return 0;
    }
    m_drops.fetch_add(stats.tp_drops, std::memory_order_relaxed);
    return stats.tp_drops;
}

void PacketRing::FetchDrops() {
    if (const uint64_t drops = ReadKernelDrops(); drops != 0) {
        m_untoldDrops.Add(drops);
        m_noticePending = true;
    }
}

void PacketRing::NoteLosing() {
    FetchDrops();
    TellDue();
}

void PacketRing::NoteCut() {
    m_truncated.store(m_truncated.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_untoldCuts.Add(1);
    m_noticePending = true;
}

void PacketRing::TellDue() {
    const uint64_t now = MonotonicNs();
    Tell(FeedEvent::kKernelDrops, m_untoldDrops.TakeDue(now));
    Tell(FeedEvent::kCut, m_untoldCuts.TakeDue(now));
    m_noticePending = m_untoldDrops.Pending() || m_untoldCuts.Pending();
}

void PacketRing::Tell(FeedEvent event, uint64_t count) {
    const bool stateChange =
        event == FeedEvent::kDown || event == FeedEvent::kUp || event == FeedEvent::kTimeSource;
    if (m_notice != nullptr && (count != 0 || stateChange)) {
        m_notice(m_noticeContext, m_interface.c_str(), static_cast<int>(event), count);
    }
}

uint64_t PacketRing::FetchRemainingDrops() {
    ReadKernelDrops();
    return Drops();
}

}  // namespace rook::sim
