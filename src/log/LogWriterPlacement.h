// Where the log's writer thread runs. Left alone it would keep the CPU mask of
// the thread that first logged, often a receive thread pinned to its core,
// and preempt it there every few milliseconds. Instead: the CPU a setting
// names, else the helpers' rule (base/HelperPlacement.h): the CPUs the process
// may use less every receiver's core; with none left it stays where it is,
// and says so once.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "base/HelperPlacement.h"

namespace Rook_U50 {

class CWriterPlacement {
  public:
    // No CPU named: the rule decides.
    static constexpr int32_t kByRule = CHelperPlacement::kByRule;
    static constexpr std::size_t kNoticeSize = CHelperPlacement::kNoticeSize;

    // A line for the logger to write about the last change, once its lock is
    // released; empty when there is nothing to say.
    struct SNotice {
        int32_t level = 0;
        char text[kNoticeSize] = {};
        bool Empty() const noexcept { return text[0] == '\0'; }
    };

    // Reads the CPUs the process may use now, if nothing has yet.
    CWriterPlacement() noexcept;

    // A CPU number, or kByRule; another number counts as kByRule.
    void NameCpu(int32_t cpu) noexcept { m_placement.NameCpu(cpu); }
    // A thread bound to this CPU receives; the writer leaves it, as every
    // other helper of the process does, until its receiver lets it go.
    void AddReceiveCore(int32_t core) noexcept { m_placement.Cpus().AddReceiveCore(core); }
    void RemoveReceiveCore(int32_t core) noexcept { m_placement.Cpus().RemoveReceiveCore(core); }

    // Moves `writer` where the settings say, if that is not where it was last put.
    void Apply(pthread_t writer, SNotice& notice) noexcept;

  private:
    CHelperPlacement m_placement;
};

}  // namespace Rook_U50
