// Where the library puts the decoding board's reader of the feed interface
// (the test's own lo): on board_reader_cpu, polling there, else on the CPUs
// the process may use less every receiver's core, as the log writer, also
// for receivers that bind after it; and the lines that say where, and that
// lo's receive times are the kernel's. Each case runs in a fresh process: the
// process's CPUs, its receive cores and its logger are the process's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Namespace.h"
#include "ReaderThread.h"
#include "base/HelperPlacement.h"
#include "board/DriveRegEnyx.h"
#include "board/FeedInterface.h"
#include "board/FeedReaderPlacement.h"
#include "board_sim/SimBoard.h"
#include "log/FreshLogger.h"
#include "support/LogCapture.h"

namespace rook::live {
namespace {

using namespace std::chrono_literals;
using Rook_U50::CHelperPlacement;

// What board_reader_cpu names, as an index into the CPUs the test may use.
constexpr int kNoneNamed = -1;
// A CPU number the system refuses: far beyond any CPU of this machine.
constexpr int kNoSuchCpu = -2;
constexpr int kAbsentCpu = CPU_SETSIZE - 1;
constexpr char kKernelTimeLine[] = "feed interface [lo]: receive times from the kernel";

struct SPlacementCase {
    const char* name;
    std::size_t processCpus;  // the first that many CPUs the test may use; 0: all
    std::vector<std::size_t>
        before;                      // receivers' cores bound before the attach (the manager first)
    int named;                       // board_reader_cpu
    std::vector<std::size_t> after;  // receivers' cores bound after it
    bool onNamed;                    // on board_reader_cpu, polling; else by the rule, sleeping
    std::vector<std::size_t> stays;  // with nothing left, where it stays
    std::string warning;             // a piece of the one warning expected; empty: none
};

// As a receiver's start binds its thread.
void BindReceiver(int core) {
    Rook_U50::CCommonLog::GetInstance().AddReceiveCore(core);
    Rook_U50::KeepFeedReaderOffReceiveCores();
}

TEST(FeedReaderPlacementTest, TheReaderTakesItsCpuOrKeepsOffEveryReceiversCore) {
    if (const std::string& why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::set<int> testCpus = Rook_U50::CallingThreadCpus();
    if (testCpus.size() < 4 || testCpus.count(kAbsentCpu) != 0) {
        GTEST_SKIP() << "needs four CPUs, and CPU " << kAbsentCpu << " absent";
    }
    const std::vector<int> cpu(testCpus.begin(), testCpus.end());
    const std::vector<SPlacementCase> cases = {
        {"by the rule, also off a receiver that binds later",
         0,
         {0},
         kNoneNamed,
         {1},
         false,
         {},
         ""},
        {"board_reader_cpu on a free CPU", 0, {0}, 2, {1}, true, {}, ""},
        {"board_reader_cpu on a receiver's core",
         0,
         {0},
         0,
         {},
         false,
         {},
         "board_reader_cpu[" + std::to_string(cpu[0]) + "]: is a receiver's core"},
        {"board_reader_cpu the system refuses",
         0,
         {0},
         kNoSuchCpu,
         {},
         false,
         {},
         "board_reader_cpu[" + std::to_string(kAbsentCpu) + "]: " + std::strerror(EINVAL)},
        {"a process of two CPUs, both receiving",
         2,
         {0},
         kNoneNamed,
         {1},
         false,
         {1},
         "is a receiver's core: the board's feed reader stays where it is"},
    };
    for (const SPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> process = testCpus;
        if (c.processCpus > 0) {
            process = std::set<int>(cpu.begin(), cpu.begin() + c.processCpus);
        }
        std::set<int> receiveCores;
        for (const std::size_t index : c.before) receiveCores.insert(cpu[index]);
        for (const std::size_t index : c.after) receiveCores.insert(cpu[index]);
        const int named = c.named == kNoSuchCpu ? kAbsentCpu : c.named >= 0 ? cpu[c.named] : -1;
        std::set<int> expected;
        for (const int p : process) {
            if (receiveCores.count(p) == 0) expected.insert(p);
        }
        if (c.onNamed) {
            expected = {named};
        } else if (!c.stays.empty()) {
            expected.clear();
            for (const std::size_t index : c.stays) expected.insert(cpu[index]);
        }

        Rook_U50::ExpectWellInFreshProcess([&] {
            ASSERT_TRUE(Rook_U50::BindCallingThread(process)) << "as taskset would";
            Rook_U50::CCommonLog::GetInstance();
            Rook_U50::QuietLogger();
            const Rook_U50::CLogCapture lines;
            // The manager binds first, and its thread then attaches.
            for (const std::size_t index : c.before) BindReceiver(cpu[index]);
            ASSERT_TRUE(Rook_U50::BindCallingThread({cpu[c.before.front()]}));
            ASSERT_TRUE(sim::PresetRegister(0, sim::reg::kSoftHwSw, 0));
            Rook_U50::CDrvRegEnyx& board = Rook_U50::CDrvRegEnyx::GetInstance();
            ASSERT_EQ(Rook_U50::AttachFeedInterfaces(board, 0, "lo", "lo"), 0);
            Rook_U50::PlaceFeedReader(board, 0, named >= 0 ? named : CHelperPlacement::kByRule);
            for (const std::size_t index : c.after) {
                // Receivers of other channels, on threads of their own.
                std::thread([&] { BindReceiver(cpu[index]); }).join();
            }

            const ReaderThread reader = FindReaderThread();
            ASSERT_TRUE(reader.found);
            EXPECT_EQ(reader.cpus, expected);
            std::this_thread::sleep_for(200ms);
            const uint64_t sleeps = FindReaderThread().sleeps - reader.sleeps;
            if (c.onNamed) {
                EXPECT_LE(sleeps, 1U) << "it polls";
            } else {
                EXPECT_GE(sleeps, 2U) << "it sleeps";
            }
            EXPECT_EQ(lines.Count(kKernelTimeLine), 1U);
            std::vector<std::string> warnings;
            for (const std::string& line : lines.LinesAt(Rook_U50::LOG_WARNING)) {
                if (line.find("feed reader") != std::string::npos) warnings.push_back(line);
            }
            if (c.warning.empty()) {
                EXPECT_TRUE(warnings.empty()) << warnings.front();
            } else {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
            }
            sim::ResetBoards();
        });
    }
}

}  // namespace
}  // namespace rook::live
