/*
 * Decides which CPUs a helper thread may run on, so that it keeps off the cores where receivers
 * run. CHelperCpus holds the process's CPU mask and a count of receivers per core, shared under a
 * mutex; CHelperPlacement holds one helper's choice and what was last applied. Apply tries the
 * named CPU first and otherwise falls back to the rule: every process CPU without a receiver. The
 * actual move is done by the caller's function, and the outcome comes back as a place plus an
 * optional notice text. Receivers should be registered before Apply, which sees only those present
 * at that moment.
 */
#include "base/HelperPlacement.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Rook_U50 {
namespace {

constexpr int32_t kCpuSetCpus = CPU_SETSIZE;
constexpr std::size_t kCpuListSize = 256;

// The format attribute lets the compiler check arguments against the format. Text too long for the
// notice is cut off, still terminated.
__attribute__((format(printf, 3, 4))) void Say(CHelperPlacement::SNotice& notice, bool warning,
                                               const char* format, ...) noexcept {
    notice.warning = warning;
    va_list args;
    va_start(args, format);
    std::vsnprintf(notice.text, sizeof notice.text, format, args);
    va_end(args);
}

cpu_set_t ReadProcessCpus() noexcept {
    cpu_set_t cpus;
    // The process's mask is its first thread's: the calling thread may have
    // been bound to a receive core already.
    if (::sched_getaffinity(::getpid(), sizeof cpus, &cpus) != 0 &&
        ::sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        // With both reads failed the mask is empty, so Spare finds no CPU and the rule leaves the
        // helper where it is.
        CPU_ZERO(&cpus);
    }
    return cpus;
}

}  // namespace

bool IsCpuNumber(int32_t cpu) noexcept {
    return cpu >= 0 && cpu < kCpuSetCpus;
}

void FormatCpuList(const cpu_set_t& cpus, char* out, std::size_t size) noexcept {
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    std::size_t length = 0;
    // Writes runs as ranges: CPUs 0, 1, 2 and 5 give "0-2,5". The length test also keeps size -
    // length from wrapping below zero.
    for (int32_t cpu = 0; cpu < kCpuSetCpus && length < size; ++cpu) {
        if (!CPU_ISSET(cpu, &cpus)) {
            continue;
        }
        int32_t last = cpu;
        while (last + 1 < kCpuSetCpus && CPU_ISSET(last + 1, &cpus)) {
            ++last;
        }
        const char* separator = length == 0 ? "" : ",";
        const int written =
            last == cpu
                ? std::snprintf(out + length, size - length, "%s%d", separator, cpu)
                : std::snprintf(out + length, size - length, "%s%d-%d", separator, cpu, last);
        // snprintf returns the length it wanted, not what fitted, so a truncated entry pushes
        // length to size or beyond and ends the loop.
        length += written > 0 ? static_cast<std::size_t>(written) : 0;
        cpu = last;
    }
}

CHelperCpus& CHelperCpus::Process() noexcept {
    // The mask is read once, on the first call; later changes to the process's affinity are not
    // seen.
    static CHelperCpus process(ReadProcessCpus());
    return process;
}

CHelperCpus::CHelperCpus(const cpu_set_t& processCpus) noexcept : m_processCpus(processCpus) {
    CPU_ZERO(&m_receiveCores);
}

void CHelperCpus::AddReceiveCore(int32_t core) noexcept {
    if (IsCpuNumber(core)) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Several receivers may share a core, so they are counted. With two on core 3, the first
        // removal leaves the core taken and the second frees it.
        ++m_receiversOn[static_cast<std::size_t>(core)];
        CPU_SET(core, &m_receiveCores);
    }
}

void CHelperCpus::RemoveReceiveCore(int32_t core) noexcept {
    if (IsCpuNumber(core)) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t& receivers = m_receiversOn[static_cast<std::size_t>(core)];
        // Stops at zero, so a removal without a matching add cannot wrap the unsigned count.
        receivers -= receivers > 0 ? 1 : 0;
        if (receivers == 0) {
            CPU_CLR(core, &m_receiveCores);
        }
    }
}

bool CHelperCpus::IsReceiveCore(int32_t cpu) const noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return IsCpuNumber(cpu) && CPU_ISSET(cpu, &m_receiveCores);
}

bool CHelperCpus::Spare(cpu_set_t& cpus) const noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    cpu_set_t taken;
    CPU_AND(&taken, &m_processCpus, &m_receiveCores);
    // Process CPUs minus receive cores. With process CPUs 0-3 and receivers on 2 and 5, taken is
    // {2} and the result {0, 1, 3}; a direct XOR with the receive cores would wrongly add 5.
    CPU_XOR(&cpus, &m_processCpus, &taken);
    return CPU_COUNT(&cpus) > 0;
}

cpu_set_t CHelperCpus::ProcessCpus() const noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_processCpus;
}

CHelperPlacement::CHelperPlacement(const SHelperNames& names, CHelperCpus& cpus) noexcept
    : m_names(names), m_cpus(cpus) {
    CPU_ZERO(&m_applied);
}

void CHelperPlacement::NameCpu(int32_t cpu) noexcept {
    // A number outside the CPU set's range counts as no name at all, which also keeps Apply's
    // CPU_SET within bounds.
    m_namedCpu = IsCpuNumber(cpu) ? cpu : kByRule;
}

CHelperPlacement::EPlace CHelperPlacement::Apply(Mover move, void* helper,
                                                 SNotice& notice) noexcept {
    notice.text[0] = '\0';
    // Why the named CPU was not taken; null when it was, or none is named.
    const char* refusal = nullptr;
    if (m_namedCpu != kByRule) {
        cpu_set_t target;
        CPU_ZERO(&target);
        CPU_SET(m_namedCpu, &target);
        // Repeated calls with an unchanged target skip both the move and the notice.
        const bool changes = !m_placed || !m_appliedNamed || !CPU_EQUAL(&target, &m_applied);
        // -1 marks a receiver's core, apart from the positive error numbers that strerror explains
        // below. The test runs on each call, so a named CPU that a receiver takes later is given
        // up then.
        int error = m_cpus.IsReceiveCore(m_namedCpu) ? -1 : 0;
        if (error == 0 && changes) {
            error = move(helper, target, true);
        }
        if (error == 0) {
            if (changes) {
                m_applied = target;
                m_placed = true;
                m_appliedNamed = true;
                Say(notice, false, "%s %s runs on CPU %d (%s)%s", m_names.tag, m_names.helper,
                    m_namedCpu, m_names.key, m_names.onNamed);
            }
            return EPlace::kNamed;
        }
        refusal = error < 0 ? "is a receiver's core" : std::strerror(error);
        if (m_refusedNameSaid == m_namedCpu) {
            refusal = nullptr;  // said when it was set
        }
        m_refusedNameSaid = m_namedCpu;
    }
    return PlaceByRule(move, helper, refusal, notice);
}

CHelperPlacement::EPlace CHelperPlacement::PlaceByRule(Mover move, void* helper,
                                                       const char* refusal,
                                                       SNotice& notice) noexcept {
    char list[kCpuListSize];
    cpu_set_t target;
    if (!m_cpus.Spare(target)) {
        FormatCpuList(m_cpus.ProcessCpus(), list, sizeof list);
        // A refused name is reported even if the lack of CPUs was already mentioned; without one,
        // that message comes only once.
        if (refusal != nullptr) {
            Say(notice, true,
                "%s %s[%d]: %s; every CPU the process may use (%s) is a receiver's core: %s "
                "stays where it is",
                m_names.tag, m_names.key, m_namedCpu, refusal, list, m_names.helper);
        } else if (!m_noCpuLeftSaid) {
            Say(notice, true,
                "%s every CPU the process may use (%s) is a receiver's core: %s stays where it is",
                m_names.tag, list, m_names.helper);
        }
        m_noCpuLeftSaid = true;
        return EPlace::kStays;
    }
    // Leaving a named CPU counts as a change even if the sets are equal, for example CPU 3 named
    // and CPU 3 the only spare, because the mover is also told whether the CPU was named.
    const bool changes = !m_placed || m_appliedNamed || !CPU_EQUAL(&target, &m_applied);
    const int error = changes ? move(helper, target, false) : 0;
    // Recorded only on success, so a failed move is tried again at the next Apply.
    if (error == 0) {
        m_applied = target;
        m_placed = true;
        m_appliedNamed = false;
    }
    FormatCpuList(target, list, sizeof list);
    if (error != 0) {
        Say(notice, true, "%s could not place %s on CPUs %s: %s", m_names.tag, m_names.helper, list,
            std::strerror(error));
        return EPlace::kStays;
    }
    if (refusal != nullptr) {
        Say(notice, true, "%s %s[%d]: %s; %s runs on CPUs %s%s", m_names.tag, m_names.key,
            m_namedCpu, refusal, m_names.helper, list, m_names.onRule);
    } else if (changes) {
        Say(notice, false, "%s %s runs on CPUs %s%s", m_names.tag, m_names.helper, list,
            m_names.onRule);
    }
    return EPlace::kByRule;
}

}  // namespace Rook_U50
