// The process's counters file: made by the first receiver that asks for one,
// shared by the process's receivers (one block each), removed when the last
// block is given back. Control path only: every call takes a mutex.
#pragma once

#include <sys/types.h>

#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>

#include "stats/StatsLayout.h"

namespace Rook_Stats {

// The directory a stats_path setting names ("default": /dev/shm).
std::string StatsDirectoryOf(const std::string& setting);
// The file of process `pid` in `dir`.
std::string StatsFileIn(const std::string& dir, pid_t pid);

class CStatsFile {
  public:
    static CStatsFile& Instance();
    CStatsFile(const CStatsFile&) = delete;
    CStatsFile& operator=(const CStatsFile&) = delete;

    // A free block of the file in `dir`, the file made first when none is
    // open; nullptr with `error` set when the file cannot be made. `note`
    // says when the file already open lies in another directory.
    SStatsBlock* Acquire(const std::string& dir, std::string& error, std::string& note);
    // Gives a block back, its state left as `state` for readers.
    void Release(SStatsBlock* block, EReceiverState state);
    // The header of the open file (nullptr when none is).
    SStatsHeader* Header();
    std::string Path();

  private:
    CStatsFile() = default;
    bool Open(const std::string& dir, std::string& error);
    void Close();

    std::mutex m_mutex;
    std::string m_path;
    int m_fd = -1;
    void* m_map = nullptr;
    std::bitset<kBlockCount> m_taken;
    uint64_t m_generation = 0;
};

}  // namespace Rook_Stats
