#include "log/LogWriterPlacement.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/LogLevel.h"

namespace Rook_U50 {
namespace {

constexpr int32_t kCpuSetCpus = CPU_SETSIZE;
constexpr std::size_t kCpuListSize = 256;

bool IsCpuNumber(int32_t cpu) noexcept {
    return cpu >= 0 && cpu < kCpuSetCpus;
}

__attribute__((format(printf, 3, 4))) void Say(CWriterPlacement::SNotice& notice, int32_t level,
                                               const char* format, ...) noexcept {
    notice.level = level;
    va_list args;
    va_start(args, format);
    std::vsnprintf(notice.text, sizeof notice.text, format, args);
    va_end(args);
}

// "0-3,5,7-9", cut short (and still terminated) when it does not fit.
void FormatCpuList(const cpu_set_t& cpus, char* out, std::size_t size) noexcept {
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    std::size_t length = 0;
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
        length += written > 0 ? static_cast<std::size_t>(written) : 0;
        cpu = last;
    }
}

}  // namespace

CWriterPlacement::CWriterPlacement() noexcept {
    CPU_ZERO(&m_receiveCores);
    CPU_ZERO(&m_applied);
    // The process's mask is its first thread's: the calling thread may have
    // been bound to a receive core already.
    if (::sched_getaffinity(::getpid(), sizeof m_processCpus, &m_processCpus) != 0 &&
        ::sched_getaffinity(0, sizeof m_processCpus, &m_processCpus) != 0) {
        CPU_ZERO(&m_processCpus);
    }
}

void CWriterPlacement::NameCpu(int32_t cpu) noexcept {
    m_namedCpu = IsCpuNumber(cpu) ? cpu : kByRule;
}

void CWriterPlacement::AddReceiveCore(int32_t core) noexcept {
    if (IsCpuNumber(core)) {
        CPU_SET(core, &m_receiveCores);
    }
}

bool CWriterPlacement::RuleCpus(cpu_set_t& cpus) const noexcept {
    cpu_set_t taken;
    CPU_AND(&taken, &m_processCpus, &m_receiveCores);
    CPU_XOR(&cpus, &m_processCpus, &taken);
    return CPU_COUNT(&cpus) > 0;
}

void CWriterPlacement::Apply(pthread_t writer, SNotice& notice) noexcept {
    notice.text[0] = '\0';
    cpu_set_t target;
    const auto placeOn = [&]() noexcept {
        if (m_placed && CPU_EQUAL(&target, &m_applied)) {
            return 0;
        }
        const int error = ::pthread_setaffinity_np(writer, sizeof target, &target);
        if (error == 0) {
            m_applied = target;
            m_placed = true;
        }
        return error;
    };

    // Why the named CPU was not taken; null when it was, or none is named.
    const char* refusal = nullptr;
    if (m_namedCpu != kByRule) {
        CPU_ZERO(&target);
        CPU_SET(m_namedCpu, &target);
        const bool changes = !m_placed || !CPU_EQUAL(&target, &m_applied);
        const int error = CPU_ISSET(m_namedCpu, &m_receiveCores) ? -1 : placeOn();
        if (error == 0) {
            if (changes) {
                Say(notice, LOG_DEBUG, "[CCommonLog] the log writer runs on CPU %d (log_cpu)",
                    m_namedCpu);
            }
            return;
        }
        refusal = error < 0 ? "is a receiver's core" : std::strerror(error);
        if (m_refusedNameSaid == m_namedCpu) {
            refusal = nullptr;  // said when it was set
        }
        m_refusedNameSaid = m_namedCpu;
    }

    char list[kCpuListSize];
    if (!RuleCpus(target)) {
        FormatCpuList(m_processCpus, list, sizeof list);
        if (refusal != nullptr) {
            Say(notice, LOG_WARNING,
                "[CCommonLog] log_cpu[%d]: %s; every CPU the process may use (%s) is a "
                "receiver's core: the log writer stays where it is",
                m_namedCpu, refusal, list);
        } else if (!m_noCpuLeftSaid) {
            Say(notice, LOG_WARNING,
                "[CCommonLog] every CPU the process may use (%s) is a receiver's core: the log "
                "writer stays where it is",
                list);
        }
        m_noCpuLeftSaid = true;
        return;
    }
    const bool changes = !m_placed || !CPU_EQUAL(&target, &m_applied);
    const int error = placeOn();
    FormatCpuList(target, list, sizeof list);
    if (error != 0) {
        Say(notice, LOG_WARNING, "[CCommonLog] could not place the log writer on CPUs %s: %s", list,
            std::strerror(error));
    } else if (refusal != nullptr) {
        Say(notice, LOG_WARNING, "[CCommonLog] log_cpu[%d]: %s; the log writer runs on CPUs %s",
            m_namedCpu, refusal, list);
    } else if (changes) {
        Say(notice, LOG_DEBUG, "[CCommonLog] the log writer runs on CPUs %s", list);
    }
}

}  // namespace Rook_U50
