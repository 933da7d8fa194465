// The decoding board's reader thread as the kernel shows it: found by its
// name among this process's threads, with the CPUs it may run on and how
// often it has given its CPU up (slept).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "log/FreshLogger.h"

namespace rook::live {

inline constexpr char kReaderThreadName[] = "rook-board-feed";

struct ReaderThread {
    bool found = false;
    std::set<int> cpus;
    uint64_t sleeps = 0;  // voluntary context switches
};

inline ReaderThread FindReaderThread() {
    const Rook_U50::SThreadStatus status = Rook_U50::FindThreadStatus(kReaderThreadName);
    return {status.matches != 0, status.cpus, status.voluntarySwitches};
}

}  // namespace rook::live
