// Where the log's writer thread runs. Left alone it would keep the CPU mask of
// the thread that first logged, often a receive thread pinned to its core,
// and preempt it there every few milliseconds. Instead: the CPU a setting
// names, else the CPUs the process may use (its mask when the logger
// started, what taskset allowed) less every receiver's core; with none left
// it stays where it is, and says so once.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>

namespace Rook_U50 {

class CWriterPlacement {
  public:
    // No CPU named: the rule decides.
    static constexpr int32_t kByRule = -1;
    static constexpr std::size_t kNoticeSize = 512;

    // A line for the logger to write about the last change, once its lock is
    // released; empty when there is nothing to say.
    struct SNotice {
        int32_t level = 0;
        char text[kNoticeSize] = {};
        bool Empty() const noexcept { return text[0] == '\0'; }
    };

    // Reads the CPUs the process may use now.
    CWriterPlacement() noexcept;

    // A CPU number, or kByRule; another number counts as kByRule.
    void NameCpu(int32_t cpu) noexcept;
    // A thread bound to this CPU receives; the writer leaves it for good.
    void AddReceiveCore(int32_t core) noexcept;

    // Moves `writer` where the settings say, if that is not where it was last put.
    void Apply(pthread_t writer, SNotice& notice) noexcept;

  private:
    // The rule's CPUs; false when none is left.
    bool RuleCpus(cpu_set_t& cpus) const noexcept;

    cpu_set_t m_processCpus;
    cpu_set_t m_receiveCores;
    int32_t m_namedCpu = kByRule;
    // What the writer was last given, to say only what changes.
    cpu_set_t m_applied;
    bool m_placed = false;
    bool m_noCpuLeftSaid = false;
    int32_t m_refusedNameSaid = kByRule;
};

}  // namespace Rook_U50
