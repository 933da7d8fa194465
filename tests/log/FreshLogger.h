// How the logger behaves from its start: each case runs in a forked child of
// a test process that has never used the logger, so the child's first use
// starts it, with the child's own threads and CPU mask. The child's
// expectations fail in the child; its exit status tells the parent.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log/CommonLog.h"

namespace Rook_U50 {

// Runs `body` in a child and expects it to end well within ten seconds.
inline void ExpectWellInFreshProcess(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        body();
        std::exit(::testing::Test::HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    }
    constexpr int kPolls = 1000;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < kPolls && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        ::usleep(10000);
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS)
        << "the child failed (its lines above), status " << status;
}

// The started logger writes nowhere: no console lines, no file in the
// working directory.
inline void QuietLogger() {
    CCommonLog& log = CCommonLog::GetInstance();
    static FILE* const discard = std::fopen("/dev/null", "w");
    log.SetConsoleForTest(discard);
    EXPECT_TRUE(log.SetLogFileForTest("/dev/null"));
}

// "0-3,5" as the kernel lists CPUs.
inline std::set<int> ParseCpuList(const std::string& list) {
    std::set<int> cpus;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        end = end == std::string::npos ? list.size() : end;
        const std::string part = list.substr(at, end - at);
        const std::size_t dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int cpu = first; cpu <= last; ++cpu) {
            cpus.insert(cpu);
        }
        at = end + 1;
    }
    return cpus;
}

inline std::set<int> CpusOfMask(const cpu_set_t& mask) {
    std::set<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            cpus.insert(cpu);
        }
    }
    return cpus;
}

inline std::set<int> CallingThreadCpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    EXPECT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    return CpusOfMask(mask);
}

inline bool BindCallingThread(const std::set<int>& cpus) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int cpu : cpus) {
        CPU_SET(cpu, &mask);
    }
    return ::sched_setaffinity(0, sizeof mask, &mask) == 0;
}

// A thread of this process as the kernel shows it (/proc/self/task/*/status),
// found by its name.
struct SThreadStatus {
    int matches = 0;  // threads of that name
    std::set<int> cpus;
    uint64_t voluntarySwitches = 0;  // how often it gave its CPU up (slept)
};
inline SThreadStatus FindThreadStatus(const std::string& name) {
    const std::string wanted = "Name:\t" + name;
    const std::string cpusKey = "Cpus_allowed_list:\t";
    const std::string switchesKey = "voluntary_ctxt_switches:\t";
    SThreadStatus found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        bool named = false;
        for (std::string line; std::getline(status, line);) {
            if (!named && line == wanted) {
                named = true;
                ++found.matches;
            }
            if (named && line.rfind(cpusKey, 0) == 0) {
                found.cpus = ParseCpuList(line.substr(cpusKey.size()));
            } else if (named && line.rfind(switchesKey, 0) == 0) {
                found.voluntarySwitches = std::stoull(line.substr(switchesKey.size()));
            }
        }
    }
    return found;
}

// The CPUs the kernel lets the logger's writer thread run on, found by its
// name among this process's threads; none when it has no such thread.
inline std::optional<std::set<int>> WriterThreadCpus() {
    const SThreadStatus writer = FindThreadStatus(CCommonLog::kWriterThreadName);
    EXPECT_LE(writer.matches, 1) << "one writer thread";
    if (writer.matches == 0) {
        return std::nullopt;
    }
    return writer.cpus;
}

}  // namespace Rook_U50
