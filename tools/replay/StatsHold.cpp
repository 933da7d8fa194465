#include "StatsHold.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace rook::replay {

namespace {

constexpr int kPollEveryMs = 1;
constexpr std::size_t kDrainBytes = 4096;

volatile std::sig_atomic_t g_released = 0;

void Release(int) {
    g_released = 1;
}

// Whether standard input still holds on: nothing to read yet, or bytes that
// are read and dropped. False once it ends, fails or is not open.
bool InputHolds() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kPollEveryMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return true;
    if (ready < 0 || (input.revents & POLLNVAL) != 0) return false;
    char bytes[kDrainBytes];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

void HoldUntilInputEnds(std::vector<std::unique_ptr<ReplayReceiver>>& receivers) {
    g_released = 0;
    const auto previousInt = std::signal(SIGINT, Release);
    const auto previousTerm = std::signal(SIGTERM, Release);
    while (g_released == 0 && InputHolds()) {
        for (auto& r : receivers) r->Poll();
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
}

}  // namespace rook::replay
