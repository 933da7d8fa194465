// The process-wide exit flag of the receive loop.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

class CSignalProcess {
  public:
    // Installs the loop's handler for SIGINT and SIGTERM where the disposition
    // is still the default; never replaces a handler the application set.
    static int32_t InitSignal();
    static void SignalHandler(int iSigNum, siginfo_t* pSigInfo, void* pContext);

    // For tests: clear the flag so that a later loop runs again.
    static void ResetExitForTest() { m_isExit.store(false, std::memory_order_relaxed); }
    static void RequestExitForTest() { m_isExit.store(true, std::memory_order_relaxed); }
    static bool ExitRequestedForTest() { return m_isExit.load(std::memory_order_relaxed); }

  protected:
    // Read at the top of every poll; lock-free and async-signal-safe.
    static std::atomic<bool> m_isExit;
};
