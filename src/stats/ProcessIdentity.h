// Which process a counters file belongs to, and whether it still runs.
#pragma once

#include <sys/types.h>
#include <cstdint>

namespace Rook_Stats {

// The process's start in clock ticks since boot (field 22 of /proc/PID/stat);
// 0 when it cannot be read.
uint64_t ProcessStartTicks(pid_t pid);

// Whether the process that wrote a file runs: its id exists and, when the
// file knows its start, started then (a reused id names another process).
bool ProcessAlive(pid_t pid, uint64_t startTicks);

// The wall clock, ns since the epoch.
uint64_t WallNowNs();

}  // namespace Rook_Stats
