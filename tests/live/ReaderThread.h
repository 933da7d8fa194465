// The decoding board's reader thread as the kernel shows it: found by its
// name among this process's threads, with the CPUs it may run on and how
// often it has given its CPU up (slept).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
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
    const std::string wanted = std::string("Name:\t") + kReaderThreadName;
    const std::string cpusKey = "Cpus_allowed_list:\t";
    const std::string sleepsKey = "voluntary_ctxt_switches:\t";
    ReaderThread reader;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        bool named = false;
        for (std::string line; std::getline(status, line);) {
            named = named || line == wanted;
            if (named && line.rfind(cpusKey, 0) == 0) {
                reader.found = true;
                reader.cpus = Rook_U50::ParseCpuList(line.substr(cpusKey.size()));
            } else if (named && line.rfind(sleepsKey, 0) == 0) {
                reader.sleeps = std::stoull(line.substr(sleepsKey.size()));
            }
        }
    }
    return reader;
}

}  // namespace rook::live
