// Where the library's own threads run (the log's writer, the board's feed
// reader): on the CPU a setting names, else on the CPUs the process may use
// less every receiver's core, so that none of them preempts a receive thread
// on its core. One record of the process's CPUs and receive cores serves them
// all, so that every helper follows the same rule; with no CPU left a helper
// stays where it is, and says so once.
#pragma once

#include <sched.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Rook_U50 {

// What the process may use (its first thread's mask when first asked, what
// taskset allowed: the calling thread may be bound to a receive core
// already) and the cores its receive threads took.
class CHelperCpus {
  public:
    // The process's record, read at its first use.
    static CHelperCpus& Process() noexcept;
    explicit CHelperCpus(const cpu_set_t& processCpus) noexcept;

    // A receiver bound to `core`; each Add is undone by one Remove, when the
    // receiver lets its core go. A core is a receive core while any receiver
    // bound to it has not let it go.
    void AddReceiveCore(int32_t core) noexcept;
    void RemoveReceiveCore(int32_t core) noexcept;
    bool IsReceiveCore(int32_t cpu) const noexcept;
    // The CPUs the process may use less the receive cores; false when none is left.
    bool Spare(cpu_set_t& cpus) const noexcept;
    cpu_set_t ProcessCpus() const noexcept;

  private:
    mutable std::mutex m_mutex;
    cpu_set_t m_processCpus;
    cpu_set_t m_receiveCores;
    std::array<uint32_t, CPU_SETSIZE> m_receiversOn{};
};

bool IsCpuNumber(int32_t cpu) noexcept;
// "0-3,5,7-9", cut short (and still terminated) when it does not fit.
void FormatCpuList(const cpu_set_t& cpus, char* out, std::size_t size) noexcept;

// The names a helper's lines use, e.g. {"[CCommonLog]", "the log writer",
// "log_cpu", "", ""}; what the helper does on the named CPU and on the
// rule's CPUs (", and polls", empty: nothing to add) ends those lines.
struct SHelperNames {
    const char* tag;
    const char* helper;
    const char* key;
    const char* onNamed;
    const char* onRule;
};

// One helper's placement: the named CPU, or the rule, and what was said.
class CHelperPlacement {
  public:
    // No CPU named: the rule decides.
    static constexpr int32_t kByRule = -1;
    static constexpr std::size_t kNoticeSize = 512;

    enum class EPlace : int32_t {
        kNamed,   // on the named CPU
        kByRule,  // on the rule's CPUs
        kStays,   // nowhere left: where it was
    };
    // A line about the last change, to be logged by the caller; empty when
    // there is nothing to say.
    struct SNotice {
        bool warning = false;
        char text[kNoticeSize] = {};
        bool Empty() const noexcept { return text[0] == '\0'; }
    };
    // Moves the helper onto `cpus`, `named` when they are the named CPU; 0
    // or an errno.
    using Mover = int (*)(void* helper, const cpu_set_t& cpus, bool named) noexcept;

    CHelperPlacement(const SHelperNames& names, CHelperCpus& cpus) noexcept;

    // A CPU number, or kByRule; another number counts as kByRule.
    void NameCpu(int32_t cpu) noexcept;
    int32_t NamedCpu() const noexcept { return m_namedCpu; }
    CHelperCpus& Cpus() noexcept { return m_cpus; }

    // Moves the helper where the settings say, if that is not where it was
    // last put.
    EPlace Apply(Mover move, void* helper, SNotice& notice) noexcept;
    // A new helper takes the place of the last: it is placed, and what the
    // rule says is said, again.
    void Forget() noexcept {
        m_placed = false;
        m_noCpuLeftSaid = false;
        m_refusedNameSaid = kByRule;
    }

  private:
    EPlace PlaceByRule(Mover move, void* helper, const char* refusal, SNotice& notice) noexcept;

    const SHelperNames m_names;
    CHelperCpus& m_cpus;
    int32_t m_namedCpu = kByRule;
    // What the helper was last given, to say only what changes.
    cpu_set_t m_applied;
    bool m_placed = false;
    bool m_appliedNamed = false;
    bool m_noCpuLeftSaid = false;
    int32_t m_refusedNameSaid = kByRule;
};

}  // namespace Rook_U50
