#include "Namespace.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace rook::live {

namespace {

// Off for every interface, the ones made later too.
bool DisableIpv6() {
    for (const char* path : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"}) {
        std::ofstream file(path);
        if (!(file << "1\n")) return false;
    }
    return true;
}

std::string& Reason() {
    static std::string reason = "the namespace was not set up";
    return reason;
}

// A fresh namespace for each test, whether the binary runs one test or all of
// them: what a test did to its interfaces (lo set down) stays with it. The
// namespace is the calling thread's, which the test's sockets, the threads it
// starts and the tools it spawns inherit.
class FreshNamespacePerTest final : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo& /*test*/) override {
        if (::unshare(CLONE_NEWNET) != 0) {
            Reason() = std::string("no private network namespace (unshare -n: ") +
                       std::strerror(errno) + ")";
            return;
        }
        if (!DisableIpv6()) {
            Reason() = "IPv6 cannot be turned off in the private namespace";
            return;
        }
        Reason() = SetLoopbackUp(true) ? "" : "lo of the private namespace cannot be set up";
    }
};

class NamespaceEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshNamespacePerTest);
    }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new NamespaceEnvironment);

}  // namespace

const std::string& NamespaceUnavailable() {
    return Reason();
}

bool SetLoopbackUp(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags =
            static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

std::string MakeVethPair(const std::string& end, const std::string& peer) {
    // Made down; set up only with IPv6 off, as every interface here.
    const std::string command = "ip link add " + end + " type veth peer name " + peer +
                                " && ip link set " + end + " up && ip link set " + peer + " up";
    return std::system(command.c_str()) == 0
               ? ""
               : "veth pair " + end + "/" + peer + " cannot be made (ip from iproute2)";
}

}  // namespace rook::live
