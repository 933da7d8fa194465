// The receive cores that the library's own threads keep off: a core is one
// while any receiver bound to it has not let it go, and free again after, so
// that a helper placed later (or on a CPU named for it) may take a core that
// a receiver destroyed earlier in the process used.
#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

#include "base/HelperPlacement.h"

namespace {

using Rook_U50::CHelperCpus;

constexpr int32_t kCore = 3;
constexpr int32_t kOther = 5;

struct SStep {
    bool add;  // else the receiver lets it go
    int32_t core;
};

TEST(HelperCpusTest, ACoreIsTakenWhileAnyReceiverBoundToItKeepsIt) {
    struct Case {
        const char* name;
        std::vector<SStep> steps;
        bool coreTaken;
        bool otherTaken;
    };
    const Case cases[] = {
        {"bound", {{true, kCore}}, true, false},
        {"bound, then let go", {{true, kCore}, {false, kCore}}, false, false},
        {"two receivers on it, one lets go",
         {{true, kCore}, {true, kCore}, {false, kCore}},
         true,
         false},
        {"two receivers on it, both let go",
         {{true, kCore}, {true, kCore}, {false, kCore}, {false, kCore}},
         false,
         false},
        {"a letting go with nothing bound changes nothing",
         {{false, kCore}, {true, kCore}},
         true,
         false},
        {"another core let go", {{true, kCore}, {true, kOther}, {false, kOther}}, true, false},
        {"numbers outside the CPU set are ignored",
         {{true, -1}, {true, CPU_SETSIZE}, {false, -1}, {true, kOther}},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu_set_t process;
        CPU_ZERO(&process);
        CPU_SET(kCore, &process);
        CPU_SET(kOther, &process);
        CHelperCpus cpus(process);
        for (const SStep& step : c.steps) {
            if (step.add) {
                cpus.AddReceiveCore(step.core);
            } else {
                cpus.RemoveReceiveCore(step.core);
            }
        }
        EXPECT_EQ(cpus.IsReceiveCore(kCore), c.coreTaken);
        EXPECT_EQ(cpus.IsReceiveCore(kOther), c.otherTaken);
        cpu_set_t spare;
        const bool any = cpus.Spare(spare);
        EXPECT_EQ(any, !(c.coreTaken && c.otherTaken));
        EXPECT_EQ(any && CPU_ISSET(kCore, &spare), !c.coreTaken);
        EXPECT_EQ(any && CPU_ISSET(kOther, &spare), !c.otherTaken);
    }
}

}  // namespace
