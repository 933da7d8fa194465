// Source-specific multicast membership for the feed lines. Behind a switch
// that forwards a group only to a host that joined it, or on a NIC that
// filters multicast addresses, a line nobody joined delivers nothing; the
// join also programs the NIC's own address filter. The socket that holds the
// memberships does nothing else: the feed is read elsewhere (the board's
// rings), and the kernel drops every membership when the socket closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Rook_U50 {

// One (group, source, interface) membership that a feed line asks for.
struct SGroupJoin {
    char line = 'A';      // the feed line's name, 'A' for the first entry
    uint32_t group = 0;   // IPv4, host order
    uint32_t source = 0;  // IPv4, host order
    std::string interfaceName;
};

// 224.0.0.0/4.
bool IsMulticastGroup(uint32_t group);

// The memberships a snapshot's feed-line entries ("scheme://group:port/source",
// the first line A, the next B, ...) ask for: one for each entry whose group
// and source are in their exact forms and whose group is a multicast
// address, line A's on `lineA`, line B's on `lineB`, and the entries after B,
// which the host takes from either interface, on each of them. A unicast line
// (the loopback lines of a test host) is received as it is and asks for none.
std::vector<SGroupJoin> FeedLineJoins(const std::vector<std::string_view>& entries,
                                      const std::string& lineA, const std::string& lineB);

class CGroupMembership {
  public:
    CGroupMembership() = default;
    ~CGroupMembership();
    CGroupMembership(const CGroupMembership&) = delete;
    CGroupMembership& operator=(const CGroupMembership&) = delete;

    // Joins every group for its source on its interface, in order. 0, or -1
    // after one LOG_ERROR line naming the line, group, source, interface and
    // the system's reason; every membership taken before is left again then.
    int32_t Join(const std::vector<SGroupJoin>& joins);
    // Leaves every membership taken; safe to call twice.
    void Leave();

    const std::vector<SGroupJoin>& Joined() const { return m_joined; }

  private:
    int m_socket = -1;
    std::vector<SGroupJoin> m_joined;
};

}  // namespace Rook_U50
