/*
 * Sets the CPU affinity of the log's writer thread through the shared helper placement, which
 * calls MoveWriter back with the mask it chose, then turns its answer into a notice at warning or
 * debug level.
 */
#include "log/LogWriterPlacement.h"

#include <cstring>

#include "log/LogLevel.h"

namespace Rook_U50 {
namespace {

constexpr SHelperNames kWriterNames = {"[CCommonLog]", "the log writer", "log_cpu", "", ""};

int MoveWriter(void* writer, const cpu_set_t& cpus, bool /*named*/) noexcept {
    // Returns zero or an error number; errno is not used.
    return ::pthread_setaffinity_np(*static_cast<pthread_t*>(writer), sizeof cpus, &cpus);
}

}  // namespace

CWriterPlacement::CWriterPlacement() noexcept : m_placement(kWriterNames, CHelperCpus::Process()) {}

void CWriterPlacement::Apply(pthread_t writer, SNotice& notice) noexcept {
    CHelperPlacement::SNotice said;
    m_placement.Apply(&MoveWriter, &writer, said);
    notice.level = said.warning ? LOG_WARNING : LOG_DEBUG;
    std::memcpy(notice.text, said.text, sizeof notice.text);
}

}  // namespace Rook_U50
