// A feed interface the board cannot read fails the manager's start with -1
// and one line naming the interface (and its feed line, when each line has
// its own) and the system's reason, and leaves no socket and no ring mapped.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "GeneratedDays.h"
#include "LiveRun.h"
#include "Namespace.h"
#include "ToolRunner.h"
#include "board_sim/SimBoard.h"
#include "rook/RookCffexMdApi.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

namespace fs = std::filesystem;

class NullSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType*) override {}
};

// Sockets among the process's descriptors, and mappings of a socket.
size_t OpenSockets() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        n += !ec && target.string().rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return n;
}
size_t SocketMappings() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) {
        n += line.find("socket:") != std::string::npos ? 1 : 0;
    }
    return n;
}

// Leaves the calling process without CAP_NET_RAW, as an unprivileged user.
bool DropRawSocketPrivilege() {
    if (::prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~(1U << CAP_NET_RAW);
    data[0].permitted &= ~(1U << CAP_NET_RAW);
    data[0].inheritable &= ~(1U << CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

enum class Setup { kNone, kLoopbackDown, kNoPrivilege };

// The child's exit code: the result bits below, or one of these when its
// setup failed (above every combination of the bits).
constexpr int kResultBits = 0x1F;
constexpr int kLoopbackStaysUp = 0x20;
constexpr int kPrivilegeStays = 0x21;

struct BadCase {
    const char* name;
    const char* interfaceLines;  // in the manager's section config
    const char* named;           // what the line names: the interface, and its feed line
    Setup setup;
    const char* reason;  // the system's text in the line
    // The generator's own lines, whose groups are multicast: start-up must
    // refuse the interface before it joins anything.
    bool multicastLines = false;
};

// Source-specific memberships the namespace holds (/proc/net/mcfilter, after
// its line of column names).
size_t Memberships() {
    std::ifstream file("/proc/net/mcfilter");
    size_t n = 0;
    for (std::string line; std::getline(file, line);) ++n;
    return n == 0 ? 0 : n - 1;
}

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInterface : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInterface, FailsStartNamingItAndLeavesNothingOpen) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const BadCase& c = GetParam();
    e2e::ScratchDir dir;
    std::vector<std::string> configs =
        c.multicastLines ? e2e::GenerateDay(dir.Path(), {"--datagrams", "10"})
                         : e2e::GenerateDay(dir.Path(), {"--datagrams", "10", "--line-a",
                                                         "127.0.0.2:127.0.0.1:40001", "--line-b",
                                                         "127.0.0.3:127.0.0.1:40002"});
    ASSERT_FALSE(configs.empty());
    std::string text = e2e::ReadFile(configs.front());
    text.insert(text.find("[config]\n") + 9, c.interfaceLines);
    e2e::WriteFile(configs.front(), text);

    // In a child, so that a privilege once dropped stays out of other tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.setup == Setup::kLoopbackDown && !SetLoopbackUp(false)) ::_exit(kLoopbackStaysUp);
        if (c.setup == Setup::kNoPrivilege && !DropRawSocketPrivilege()) ::_exit(kPrivilegeStays);
        const size_t sockets = OpenSockets();
        const size_t mappings = SocketMappings();
        // A board still holding an earlier test's interface would mask the refusal.
        int code = sim::FeedStats(0).attached ? 8 : 0;
        Rook_U50::CLogCapture log;
        NullSpi spi;
        CRookCffexMdApi& api = CRookCffexMdApi::CreateRookCffexMdApi();
        const int32_t result = api.RookStart(spi, configs.front().c_str());
        const std::string line =
            std::string("feed interface [") + c.named + " cannot be read. err:" + c.reason;
        if (result != -1) code |= 1;
        if (log.Count(line) != 1) code |= 2;
        if (OpenSockets() != sockets || SocketMappings() != mappings) code |= 4;
        if (sim::FeedStats(0).attached) code |= 8;
        if (Memberships() != 0) code |= 16;
        CRookCffexMdApi::DestroyRookCffexMdApi(api);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, kLoopbackStaysUp) << "lo could not be set down";
    ASSERT_NE(code, kPrivilegeStays) << "CAP_NET_RAW could not be dropped";
    ASSERT_EQ(code & ~kResultBits, 0) << "exit code " << code;
    EXPECT_EQ(code & 1, 0) << "RookStart did not return -1";
    EXPECT_EQ(code & 2, 0) << "not exactly one line naming [" << c.named << " and '" << c.reason
                           << "'";
    EXPECT_EQ(code & 4, 0) << "a socket or a ring mapping was left open";
    EXPECT_EQ(code & 8, 0) << "the board still has the interface";
    EXPECT_EQ(code & 16, 0) << "a multicast membership was taken";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BadInterface,
    ::testing::Values(BadCase{"UnknownInterface", "feed_interface=nosuch0\n", "nosuch0]",
                              Setup::kNone, "No such device"},
                      BadCase{"InterfaceDown", "feed_interface=lo\n", "lo]", Setup::kLoopbackDown,
                              "Network is down"},
                      BadCase{"MulticastLinesOnAnInterfaceDown", "feed_interface=lo\n", "lo]",
                              Setup::kLoopbackDown, "Network is down", true},
                      BadCase{"NoRawSocketPrivilege", "feed_interface=lo\n", "lo]",
                              Setup::kNoPrivilege, "Operation not permitted"},
                      BadCase{"LineAOnAnUnknownInterface",
                              "feed_interface_a=nosuch0\nfeed_interface_b=lo\n",
                              "nosuch0] (line A)", Setup::kNone, "No such device"},
                      BadCase{"LineAOnAnInterfaceDown",
                              "feed_interface_a=lo\nfeed_interface_b=nosuch0\n", "lo] (line A)",
                              Setup::kLoopbackDown, "Network is down"},
                      BadCase{"MulticastLineBOnAnUnknownInterface",
                              "feed_interface_a=lo\nfeed_interface_b=nosuch0\n",
                              "nosuch0] (line B)", Setup::kNone, "No such device", true}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::live
