/*
 * Moves the calling thread into a network namespace whose only interface is lo, then sends paced
 * batches of UDP datagrams there from a separate thread. PrivateLoopback has to succeed before a
 * Sender is built, because a socket belongs to the namespace of the thread that opens it. A batch
 * is requested by raising m_pending; the sending loop lowers it once the last datagram of the
 * batch has been handed to the kernel.
 */
#include "LiveLoopback.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BenchEnv.h"
#include "WireSamples.h"

namespace rook::bench {

namespace {

constexpr int kRealTimePriority = 10;
// Instruments the sent datagrams cycle through.
constexpr uint32_t kSentInstruments = 97;

}  // namespace

const std::string& PrivateLoopback() {
    // Runs once per process: later calls return the stored result, empty on success, and a failure
    // is not retried.
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNET) != 0) {
            return std::string("no private network namespace: ") + std::strerror(errno);
        }
        // No IPv6 in the namespace before anything is up: the kernel then
        // sends no solicitation or listener report of its own.
        for (const char* conf : {"all", "default", "lo"}) {
            const std::string path =
                std::string("/proc/sys/net/ipv6/conf/") + conf + "/disable_ipv6";
            // A file that cannot be opened is skipped, as on a kernel built without IPv6.
            if (FILE* file = std::fopen(path.c_str(), "w")) {
                std::fputs("1", file);
                std::fclose(file);
            }
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        if (up) {
            // The flags read above are kept and only IFF_UP is added, since SIOCSIFFLAGS replaces
            // the whole set.
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        }
        if (fd >= 0) ::close(fd);
        return up ? std::string() : std::string("lo cannot be set up");
    }();
    return why;
}

sockaddr_in Address(uint32_t host, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

RealTimeScope::RealTimeScope() {
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    m_policy = ::sched_getscheduler(0);
    // The old parameters are saved before the switch; if any step fails, the destructor leaves the
    // scheduling alone.
    m_raised = m_policy >= 0 && ::sched_getparam(0, &m_before) == 0 &&
               ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

RealTimeScope::~RealTimeScope() {
    if (m_raised) ::sched_setscheduler(0, m_policy, &m_before);
}

Sender::Sender(int cpu)
    : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_cpu(cpu), m_seqno(kSnapshotSeqno) {
    const sockaddr_in from = Address(kSourceAddress, 0);
    m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    // Started last, as Run reads the socket, CPU and sequence number set above.
    m_thread = std::thread([this] { Run(); });
}

Sender::~Sender() {
    m_stop.store(true);
    // A batch under way is sent whole before the loop sees m_stop, so the socket is closed only
    // after the join.
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
}

void Sender::Run() {
    if (m_cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    const RealTimeScope realTime;
    const sockaddr_in to = Address(kFeedAddress, kFeedPort);
    while (!m_stop.load(std::memory_order_relaxed)) {
        if (m_pending.load(std::memory_order_acquire) == 0) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < kFramesPerBatch; ++i) {
            // The datagrams follow on from the snapshot without a gap.
            ++m_seqno;
            // The instrument number stays within 1 to 97: sequence number 200 gives 1 + 200 % 97 =
            // 7.
            const Bytes datagram = MarketDatagram(
                m_seqno, 1 + static_cast<int32_t>(m_seqno % kSentInstruments), i, false, kXorKey);
            const auto due = std::chrono::steady_clock::now() + kFrameGap;
            while (std::chrono::steady_clock::now() < due) {
            }
            ::sendto(m_fd, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        m_pending.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace rook::bench
