#include "FrameSender.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rook::send {

FrameSender::~FrameSender() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FrameSender::Open(const std::string& interfaceName) {
    ifindex_ = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    if (ifindex_ == 0) return "interface " + interfaceName + ": " + std::strerror(errno);
    // Protocol 0: the socket sends only and never queues frames to read.
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return "interface " + interfaceName + ": " + std::strerror(errno);
    // A sender that moves between CPUs hands its frames to different CPUs'
    // receive queues on a virtual interface such as lo, and they can arrive
    // out of order; staying on one CPU keeps the capture's order.
    const int cpu = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0) {
        CPU_SET(static_cast<size_t>(cpu), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    return {};
}

std::string FrameSender::Send(const uint8_t* frame, std::size_t size) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = ifindex_;
    to.sll_halen = ETH_ALEN;
    if (size >= ETH_ALEN) std::memcpy(to.sll_addr, frame, ETH_ALEN);
    for (;;) {
        const ssize_t sent =
            ::sendto(fd_, frame, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == static_cast<ssize_t>(size)) return {};
        if (sent < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
        return sent < 0 ? std::strerror(errno) : "frame cut short";
    }
}

}  // namespace rook::send
