#include "receiver/SignalProcess.h"

#include <array>

std::atomic<bool> CSignalProcess::m_isExit{false};

namespace {

constexpr std::array<int, 2> kLoopEndingSignals = {SIGINT, SIGTERM};

// True when the application (or anyone) has already chosen what the signal does.
bool HasOwner(const struct sigaction& current) {
    if ((current.sa_flags & SA_SIGINFO) != 0) {
        return true;
    }
    return current.sa_handler != SIG_DFL;
}

}  // namespace

int32_t CSignalProcess::InitSignal() {
    int32_t result = 0;
    for (const int signalNumber : kLoopEndingSignals) {
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0) {
            result = -1;
            continue;
        }
        if (HasOwner(current)) {
            continue;
        }
        struct sigaction ours {};
        ours.sa_sigaction = &CSignalProcess::SignalHandler;
        // One-shot: the first signal asks the loop to end, a second one does
        // what the default would have done, so a stuck process can still be
        // stopped.
        ours.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        if (sigaction(signalNumber, &ours, nullptr) != 0) {
            result = -1;
        }
    }
    return result;
}

void CSignalProcess::SignalHandler(int /*iSigNum*/, siginfo_t* /*pSigInfo*/, void* /*pContext*/) {
    // Only an atomic store: nothing else is safe inside a signal handler.
    m_isExit.store(true, std::memory_order_relaxed);
}
