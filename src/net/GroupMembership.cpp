/*
 * Turns feed-line entries into source-specific IPv4 joins and takes them from the kernel through
 * one UDP socket. FeedLineJoins only parses and builds the list; Join opens the socket when none
 * is held and records each success in m_joined. Leave walks that record, then closes the socket,
 * and serves both as the rollback of a failed Join and as the destructor's cleanup.
 */
#include "net/GroupMembership.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/ErrnoText.h"
#include "log/CommonLog.h"
#include "snapshot/FeedLine.h"

namespace Rook_U50 {

namespace {

constexpr uint32_t kMulticastMask = 0xF0000000U;
constexpr uint32_t kMulticastPrefix = 0xE0000000U;

struct SAddressText {
    char text[INET_ADDRSTRLEN] = {};
};

// Returned by value, so two calls in one log statement each keep their own text until the
// statement ends.
SAddressText AddressText(uint32_t address) {
    const in_addr network{htonl(address)};
    SAddressText dotted;
    ::inet_ntop(AF_INET, &network, dotted.text, sizeof dotted.text);
    return dotted;
}

sockaddr_storage SocketAddress(uint32_t address) {
    sockaddr_storage storage{};
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    std::memcpy(&storage, &in, sizeof in);
    return storage;
}

// 0, or the errno of the refusal.
int ChangeMembership(int socket, const SGroupJoin& join, int option) {
    group_source_req request{};
    request.gsr_interface = ::if_nametoindex(join.interfaceName.c_str());
    // Index 0 means the name is unknown; passed on, it would let the kernel choose an interface
    // itself.
    if (request.gsr_interface == 0) {
        return ENODEV;
    }
    request.gsr_group = SocketAddress(join.group);
    request.gsr_source = SocketAddress(join.source);
    return ::setsockopt(socket, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : errno;
}

}  // namespace

bool IsMulticastGroup(uint32_t group) {
    return (group & kMulticastMask) == kMulticastPrefix;
}

std::vector<SGroupJoin> FeedLineJoins(const std::vector<std::string_view>& entries,
                                      const std::string& lineA, const std::string& lineB) {
    std::vector<std::string> later = {lineA};
    // With one interface for both lines the name is listed once; a repeated join of the same group
    // and source would be refused and fail the whole Join.
    if (lineB != lineA) {
        later.push_back(lineB);
    }
    std::vector<SGroupJoin> joins;
    char line = 'A';
    for (const std::string_view entry : entries) {
        uint32_t group = 0;
        SFeedLineAddress address;
        if (ParseExactFeedLineGroup(entry, group) && ParseExactFeedLine(entry, address) &&
            IsMulticastGroup(group)) {
            if (line == 'A' || line == 'B') {
                joins.push_back(
                    SGroupJoin{line, group, address.source, line == 'A' ? lineA : lineB});
            } else {
                for (const std::string& name : later) {
                    joins.push_back(SGroupJoin{line, group, address.source, name});
                }
            }
        }
        // Skipped entries use up a letter too: a unicast first entry and a multicast second give
        // one join, named B, on lineB.
        ++line;
    }
    return joins;
}

CGroupMembership::~CGroupMembership() {
    Leave();
}

int32_t CGroupMembership::Join(const std::vector<SGroupJoin>& joins) {
    if (joins.empty()) {
        return 0;
    }
    CCommonLog& log = CCommonLog::GetInstance();
    if (m_socket < 0) {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    for (const SGroupJoin& join : joins) {
        // Without a socket the first pass returns, so errno is still the one socket() set.
        const int error =
            m_socket < 0 ? errno : ChangeMembership(m_socket, join, MCAST_JOIN_SOURCE_GROUP);
        if (error != 0) {
            char text[kErrnoTextSize];
            log.WriteLog(LOG_ERROR,
                         "[%s] [%d] feed line %c: cannot join group %s for source %s on interface "
                         "[%s]. err:%s",
                         __func__, __LINE__, join.line, AddressText(join.group).text,
                         AddressText(join.source).text, join.interfaceName.c_str(),
                         ErrnoText(error, text));
            // Also drops what earlier successful calls joined, since m_joined accumulates across
            // calls.
            Leave();
            return -1;
        }
        m_joined.push_back(join);
        log.WriteLog(LOG_INFO, "[%s] [%d] feed line %c: joined group %s for source %s on [%s]",
                     __func__, __LINE__, join.line, AddressText(join.group).text,
                     AddressText(join.source).text, join.interfaceName.c_str());
    }
    return 0;
}

void CGroupMembership::Leave() {
    if (m_socket < 0) {
        return;
    }
    // Said to the kernel one by one, so that a report goes out for each;
    // closing the socket would drop them all as well.
    for (const SGroupJoin& join : m_joined) {
        // The result is ignored: if the interface has vanished, the close below still ends the
        // membership.
        ChangeMembership(m_socket, join, MCAST_LEAVE_SOURCE_GROUP);
    }
    m_joined.clear();
    ::close(m_socket);
    // Makes a second Leave return at once and lets a later Join open a new socket.
    m_socket = -1;
}

}  // namespace Rook_U50
