/*
 * Puts test datagrams on the wire in two ways: SendUdp lets the kernel's UDP stack build the
 * packets, while SendBuiltFrame lays out the bytes itself and hands them to a FrameWriter. Both
 * share the constants below for their addresses. A failure at any step comes back as false, and
 * the sockets are closed on each path.
 */
#include "LoopbackSend.h"

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "feedlib/Frame.h"

namespace rook::live {

namespace {

constexpr uint32_t kFrom = feed::Ipv4(127, 0, 0, 2);
constexpr uint32_t kTo = feed::Ipv4(127, 0, 0, 1);
constexpr uint16_t kFromPort = 40009;
constexpr std::size_t kMacAddresses = 12;
constexpr uint8_t kVlanId = 42;

}  // namespace

bool SendUdp(uint32_t count, std::size_t payloadSize) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(kFrom);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kTo);
    to.sin_port = htons(kDiscardPort);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    const std::vector<char> payload(payloadSize);
    // The first failed or short send ends the loop and makes the result false; a count of 0
    // succeeds once the bind has.
    for (uint32_t i = 0; ok && i < count; ++i) {
        ok = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(payload.size());
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

bool SendBuiltFrame(std::size_t payloadSize, const std::vector<uint16_t>& vlanTags) {
    std::vector<uint8_t> frame =
        feed::BuildFrame({kFrom, kTo, kFromPort, kDiscardPort}, std::vector<uint8_t>(payloadSize));
    // Each insert lands at byte 12, right after the two MAC addresses, and pushes earlier tags
    // back, so going from the last tag to the first leaves the outer one in front.
    for (auto tag = vlanTags.rbegin(); tag != vlanTags.rend(); ++tag) {
        const uint8_t bytes[] = {static_cast<uint8_t>(*tag >> 8), static_cast<uint8_t>(*tag), 0,
                                 kVlanId};
        frame.insert(frame.begin() + kMacAddresses, std::begin(bytes), std::end(bytes));
    }
    const FrameWriter lo("lo");
    return lo.Ok() && lo.Send(frame);
}

FrameWriter::FrameWriter(const std::string& interfaceName)
    : m_fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)),
      m_ifindex(static_cast<int>(::if_nametoindex(interfaceName.c_str()))) {}

FrameWriter::~FrameWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FrameWriter::Send(const std::vector<uint8_t>& frame) const {
    // The copy below reads the first six bytes, the destination MAC.
    if (frame.size() < ETH_ALEN) return false;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = m_ifindex;
    to.sll_halen = ETH_ALEN;
    std::memcpy(to.sll_addr, frame.data(), ETH_ALEN);
    return ::sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(frame.size());
}

}  // namespace rook::live
