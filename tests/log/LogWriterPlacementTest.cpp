// The writer thread keeps off the receivers' cores: started by a thread that
// pinned itself to its receive core, in a process that may use several CPUs
// or only one, with and without log_cpu.
#include <gtest/gtest.h>

#include <iterator>
#include <thread>
#include <vector>

#include "log/CommonLog.h"
#include "log/FreshLogger.h"
#include "support/LogCapture.h"

namespace Rook_U50 {
namespace {

// What log_cpu names, as an index into the CPUs the test may use.
constexpr int kNoneNamed = -1;
// A CPU number the system refuses: far beyond any CPU of this machine.
constexpr int kNoSuchCpu = -2;
constexpr int kAbsentCpu = CPU_SETSIZE - 1;
constexpr char kWriterLinePart[] = "log writer";

struct SPlacementCase {
    const char* name;
    std::size_t processCpus;             // the first that many CPUs the test may use; 0: all
    std::vector<std::size_t> receivers;  // their cores, as indices into those
    int named;                           // log_cpu, set before the receivers bind
    bool onNamed;                        // the writer ends on log_cpu, else by the rule
    std::vector<std::size_t> stays;      // with nothing left, where it stays
    std::string warning;                 // part of the one warning expected; empty: none
};

TEST(LogWriterPlacementTest, TheWriterLeavesEveryReceiversCoreWhileAnotherCpuIsAllowed) {
    const std::set<int> testCpus = CallingThreadCpus();
    if (testCpus.size() < 3 || testCpus.count(kAbsentCpu) != 0) {
        GTEST_SKIP() << "needs three CPUs, and CPU " << kAbsentCpu << " absent";
    }
    const std::vector<int> cpu(testCpus.begin(), testCpus.end());
    const std::vector<SPlacementCase> cases = {
        {"one receiver", 0, {0}, kNoneNamed, false, {}, ""},
        {"two receivers", 0, {1, 0}, kNoneNamed, false, {}, ""},
        {"no receiver", 0, {}, kNoneNamed, false, {}, ""},
        {"log_cpu on a free CPU", 0, {0}, 2, true, {}, ""},
        {"log_cpu on a receiver's core",
         0,
         {0},
         0,
         false,
         {},
         "log_cpu[" + std::to_string(cpu[0]) + "]: is a receiver's core"},
        {"log_cpu the system refuses",
         0,
         {0},
         kNoSuchCpu,
         false,
         {},
         "log_cpu[" + std::to_string(kAbsentCpu) + "]: " + std::strerror(EINVAL)},
        {"a process of one CPU",
         1,
         {0, 0},
         kNoneNamed,
         false,
         {0},
         "every CPU the process may use (" + std::to_string(cpu[0]) + ") is a receiver's core"},
        {"a process of two CPUs, both receiving",
         2,
         {0, 1},
         kNoneNamed,
         false,
         {1},
         "is a receiver's core: the log writer stays where it is"},
    };
    for (const SPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> process = testCpus;
        if (c.processCpus > 0) {
            process = std::set<int>(cpu.begin(), cpu.begin() + c.processCpus);
        }
        std::set<int> receiveCores;
        for (const std::size_t index : c.receivers) {
            receiveCores.insert(cpu[index]);
        }
        const int named = c.named == kNoSuchCpu ? kAbsentCpu : c.named >= 0 ? cpu[c.named] : -1;
        std::set<int> expected;
        for (const int p : process) {
            if (receiveCores.count(p) == 0) {
                expected.insert(p);
            }
        }
        if (c.onNamed) {
            expected = {named};
        } else if (!c.stays.empty()) {
            expected.clear();
            for (const std::size_t index : c.stays) {
                expected.insert(cpu[index]);
            }
        }

        ExpectWellInFreshProcess([&] {
            ASSERT_TRUE(BindCallingThread(process)) << "as taskset would";
            // The first receiver's thread starts the logger, bound to its
            // core already, as an application may bind it.
            std::thread receiver([&] {
                if (!c.receivers.empty()) {
                    ASSERT_TRUE(BindCallingThread({cpu[c.receivers.front()]}));
                }
                CCommonLog& log = CCommonLog::GetInstance();
                QuietLogger();
                EXPECT_EQ(WriterThreadCpus(), process) << "not the starting thread's mask";
                const CLogCapture lines;
                if (named >= 0) {
                    log.SetWriterCpu(named);
                }
                for (const std::size_t index : c.receivers) {
                    log.AddReceiveCore(cpu[index]);
                }
                if (!c.receivers.empty()) {
                    log.AddReceiveCore(cpu[c.receivers.back()]);  // said once only
                }
                EXPECT_EQ(WriterThreadCpus(), expected);
                const std::vector<std::string> warnings = lines.LinesAt(LOG_WARNING);
                if (c.warning.empty()) {
                    EXPECT_TRUE(warnings.empty()) << warnings.front();
                    return;
                }
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find(kWriterLinePart), std::string::npos) << warnings[0];
                EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
            });
            receiver.join();
        });
    }
}

}  // namespace
}  // namespace Rook_U50
