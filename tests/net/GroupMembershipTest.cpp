/*
 * Checks how feed entries become multicast joins, and whether the kernel then holds just those
 * memberships. The FeedLineJoins tests work on text alone and need no privileges. The membership
 * tests run in a private network namespace that a global environment makes before the first test;
 * it leaves its outcome in one shared string, and the fixture skips its tests unless that string
 * is empty. These tests compare the holder's joins with what /proc/net reports, including after a
 * leave, a destruction and a refused join.
 */
#include "net/GroupMembership.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Rook_U50::CGroupMembership;
using Rook_U50::CLogCapture;
using Rook_U50::FeedLineJoins;
using Rook_U50::SGroupJoin;

// Builds the address in host order with the first octet highest: Ipv4(239, 3, 1, 1) is 0xEF030101.
// The unsigned operands keep a shift of 239 by 24 bits from overflowing a signed int.
constexpr uint32_t Ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// Two veth pairs stand in for the two NICs of a trading host; all four ends
// stay down.
const char* const kInterfaces[] = {"rk-a0", "rk-b0"};

// Empty means the namespace is ready; otherwise the text is the reason for skipping. It starts out
// non-empty, so the tests also skip if the environment never ran. Being a local static, it exists
// from its first use, whatever the order of static initialization.
std::string& NamespaceProblem() {
    static std::string problem = "the namespace was not set up";
    return problem;
}

class DownVethEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Moves only the calling thread into a new namespace. The sockets it opens later and the
        // commands it starts below belong there too, so the host's interfaces are not touched.
        // Without the needed privilege the call fails, and the tests are skipped rather than
        // failed.
        if (::unshare(CLONE_NEWNET) != 0) {
            NamespaceProblem() =
                std::string("no private network namespace: ") + std::strerror(errno);
            return;
        }
        // The interfaces are made down and stay down; nothing here sets one up.
        const bool made = std::system(
                              "ip link add rk-a0 type veth peer name rk-a1 && "
                              "ip link add rk-b0 type veth peer name rk-b1") == 0;
        // The && chain gives status 0 only if both pairs were made, so one missing pair already
        // counts as a problem.
        NamespaceProblem() = made ? "" : "veth interfaces cannot be made (ip from iproute2)";
    }
};

// Registered during static initialization, before the tests are run. GoogleTest takes ownership of
// the object and deletes it; the variable exists only to make the call happen.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DownVethEnvironment);

using Membership = std::tuple<std::string, uint32_t, uint32_t>;  // interface, group, source

// What the kernel holds: /proc/net/mcfilter lists every source-specific
// membership of this namespace, addresses in host order.
std::set<Membership> KernelMemberships() {
    std::ifstream file("/proc/net/mcfilter");
    std::string line;
    std::getline(file, line);  // the column names
    // A set makes the comparison independent of the order in which the kernel lists its entries.
    std::set<Membership> held;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int index = 0;
        std::string device;
        std::string group;
        std::string source;
        fields >> index >> device >> group >> source;
        // The addresses are printed in hexadecimal, hence base 16. The counters that follow the
        // source on each line are not read.
        held.emplace(device, std::stoul(group, nullptr, 16), std::stoul(source, nullptr, 16));
    }
    return held;
}

// Packets every interface of the namespace has sent (/proc/net/dev).
uint64_t PacketsSent() {
    // The two heading lines have no colon and are skipped. After an interface's colon, columns 0
    // to 7 are receive counters, column 8 is bytes sent and column 9 is packets sent.
    std::ifstream file("/proc/net/dev");
    std::string line;
    uint64_t sent = 0;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream counters(line.substr(colon + 1));
        uint64_t value = 0;
        for (int column = 0; column < 10 && counters >> value; ++column) {
            if (column == 9) sent += value;  // the first transmit column: packets
        }
    }
    return sent;
}

class GroupMembershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can rely on both
        // interfaces being there.
        if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
    }
};

TEST(FeedLineJoinsTest, OnlyMulticastLinesInExactFormAskForAJoin) {
    const std::vector<std::string_view> entries = {
        "udp://239.3.1.1:40001/10.0.1.1",    // A: a group
        "udp://127.0.0.1:40002/127.0.0.3",   // B: unicast, received as it is
        "udp://239.03.1.1:40003/10.0.1.1",   // C: a leading zero names no line
        "udp://224.0.0.251:40004/10.0.2.1",  // D: the lowest block is a group too
        "udp://240.0.0.1:40005/10.0.2.1",    // E: above 239 is no group
        "udp://239.3.1.2:40006/10.0.1.01",   // F: the source is not exact
    };
    // The same interface is given for both lines, so that each accepted entry yields one join.
    // With two different ones, D, which comes after B, would join on both and the count would be
    // 3.
    const std::vector<SGroupJoin> joins = FeedLineJoins(entries, "rk-a0", "rk-a0");
    ASSERT_EQ(joins.size(), 2U);
    EXPECT_EQ(joins[0].line, 'A');
    EXPECT_EQ(joins[0].group, Ipv4(239, 3, 1, 1));
    EXPECT_EQ(joins[0].source, Ipv4(10, 0, 1, 1));
    EXPECT_EQ(joins[0].interfaceName, "rk-a0");
    // The letter comes from the entry's place in the list, not from the number of joins: D is the
    // second join but keeps its letter although B and C gave none.
    EXPECT_EQ(joins[1].line, 'D');
    EXPECT_EQ(joins[1].group, Ipv4(224, 0, 0, 251));
}

// Each line's group on its own interface; an entry after B, which the host
// takes from either interface, on both.
TEST(FeedLineJoinsTest, EachLineJoinsOnItsOwnInterface) {
    const std::vector<std::string_view> entries = {
        "udp://239.3.1.1:40001/10.0.1.1",
        "udp://239.3.2.1:40002/10.0.2.1",
        "udp://239.3.3.1:40003/10.0.3.1",
    };
    std::vector<std::tuple<char, uint32_t, std::string>> joined;
    for (const SGroupJoin& join : FeedLineJoins(entries, kInterfaces[0], kInterfaces[1])) {
        joined.emplace_back(join.line, join.group, join.interfaceName);
    }
    // The vectors are compared in order, so C's join on the first interface must come before the
    // one on the second.
    const std::vector<std::tuple<char, uint32_t, std::string>> expected = {
        {'A', Ipv4(239, 3, 1, 1), kInterfaces[0]},
        {'B', Ipv4(239, 3, 2, 1), kInterfaces[1]},
        {'C', Ipv4(239, 3, 3, 1), kInterfaces[0]},
        {'C', Ipv4(239, 3, 3, 1), kInterfaces[1]},
    };
    EXPECT_EQ(joined, expected);
    // With two interfaces the same entries gave four joins; here C's two fall together, leaving
    // one each for A, B and C.
    EXPECT_EQ(FeedLineJoins(entries, kInterfaces[0], kInterfaces[0]).size(), 3U)
        << "one interface of both lines: each group once";
}

TEST_F(GroupMembershipTest, TheKernelHoldsExactlyTheLinesTriplesUntilTheLeave) {
    const uint64_t sentBefore = PacketsSent();
    {
        // The inner scope ends the holder's life before the last checks, which then see the effect
        // of its destructor.
        CGroupMembership membership;
        const std::vector<SGroupJoin> joins = {
            {'A', Ipv4(239, 3, 1, 1), Ipv4(10, 0, 1, 1), kInterfaces[0]},
            {'B', Ipv4(239, 3, 1, 2), Ipv4(10, 0, 2, 1), kInterfaces[1]},
        };
        ASSERT_EQ(membership.Join(joins), 0);
        // Comparing whole sets shows a missing membership as well as an extra one.
        EXPECT_EQ(KernelMemberships(),
                  (std::set<Membership>{{kInterfaces[0], Ipv4(239, 3, 1, 1), Ipv4(10, 0, 1, 1)},
                                        {kInterfaces[1], Ipv4(239, 3, 1, 2), Ipv4(10, 0, 2, 1)}}));
        membership.Leave();
        EXPECT_TRUE(KernelMemberships().empty());
        // Joining again shows that a holder can be used after Leave, and gives the destructor
        // something to leave.
        ASSERT_EQ(membership.Join(joins), 0);
        EXPECT_EQ(KernelMemberships().size(), 2U);
    }
    EXPECT_TRUE(KernelMemberships().empty()) << "destroying the holder leaves every group";
    EXPECT_EQ(PacketsSent(), sentBefore) << "a down interface sends no report";
}

// In both cases the first join is good and the second is refused, so the test also covers undoing
// a join that had already succeeded.
TEST_F(GroupMembershipTest, ARefusedJoinFailsWithOneLineAndLeavesWhatWasJoined) {
    struct Case {
        const char* name;
        SGroupJoin refused;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown interface",
         {'B', Ipv4(239, 3, 1, 2), Ipv4(10, 0, 2, 1), "rk-none"},
         "No such device"},
        {"unicast group",
         {'B', Ipv4(10, 3, 1, 2), Ipv4(10, 0, 2, 1), kInterfaces[1]},
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before Join is called, or the line that reports the refusal would be missed.
        CLogCapture capture;
        CGroupMembership membership;
        const SGroupJoin good{'A', Ipv4(239, 3, 1, 1), Ipv4(10, 0, 1, 1), kInterfaces[0]};
        EXPECT_EQ(membership.Join({good, c.refused}), -1);
        const std::string expected =
            std::string("feed line B: cannot join group ") +
            (c.refused.group == Ipv4(10, 3, 1, 2) ? "10.3.1.2" : "239.3.1.2") +
            " for source 10.0.2.1 on interface [" + c.refused.interfaceName + "]. err:" + c.reason;
        EXPECT_EQ(capture.Count(expected), 1U);
        // The holder is still alive here, so an empty table is the work of the failed Join itself
        // and not of the destructor.
        EXPECT_TRUE(KernelMemberships().empty());
        EXPECT_TRUE(membership.Joined().empty());
    }
}

}  // namespace
