// Scope holders for the SDK objects the access classes release on their
// failure paths: each is released at most once, when the holder still has it.
// Included only by this directory's sources, the only code that sees the SDK.
#pragma once

#include <sys/types.h>
#include <cerrno>
#include <cstddef>

#include "board/SdkFailureLog.h"
#include "board_sdk.h"

namespace Rook_U50 {

// The access classes look every object up one at a time.
inline constexpr std::size_t kOneDescriptor = 1;

class CSdkFilter {
  public:
    CSdkFilter() : m_filter(enyx_hw_filter_create()) {}
    ~CSdkFilter() { Destroy(); }
    CSdkFilter(const CSdkFilter&) = delete;
    CSdkFilter& operator=(const CSdkFilter&) = delete;

    enyx_hw_filter* Get() const noexcept { return m_filter; }
    void Destroy() {
        if (m_filter != nullptr) {
            enyx_hw_filter_destroy(m_filter);
            m_filter = nullptr;
        }
    }

  private:
    enyx_hw_filter* m_filter;
};

// Room for one descriptor, freed when an enumeration filled it.
template <class Descriptor, void (*FreeDescriptors)(Descriptor**, size_t)>
class CSdkDescriptorList {
  public:
    CSdkDescriptorList() = default;
    ~CSdkDescriptorList() { Free(); }
    CSdkDescriptorList(const CSdkDescriptorList&) = delete;
    CSdkDescriptorList& operator=(const CSdkDescriptorList&) = delete;

    Descriptor** Entries() noexcept { return m_entries; }
    Descriptor* First() const noexcept { return m_entries[0]; }
    // An enumeration that matched anything filled the list, even when it
    // matched more than it had room for.
    void TakeCount(ssize_t count) noexcept { m_filled = count > 0; }
    void Free() {
        if (m_filled) {
            FreeDescriptors(m_entries, kOneDescriptor);
            m_filled = false;
        }
    }

  private:
    Descriptor* m_entries[kOneDescriptor] = {};
    bool m_filled = false;
};

// What the failure lines of opening the one object an enumeration matches say.
struct SOneObjectText {
    const char* notFound;  // not exactly one matched
    const char* notMade;   // the object could not be made from its descriptor
};

// The one object an enumeration matches, made from its descriptor:
// `enumerate(entries)` fills a List's room and returns the count, `make`
// makes the object from the descriptor. Null, logged on the caller's line,
// when not exactly one matches or the object cannot be made; the descriptors
// are freed either way, after errno is read.
template <class List, class Enumerate, class Make>
auto OpenTheOne(Enumerate enumerate, Make make, const SOneObjectText& text, CCommonLog& log,
                const char* operation, int line) {
    List list;
    errno = 0;  // a count of 0 is no SDK error and leaves errno as it was
    const ssize_t count = enumerate(list.Entries());
    list.TakeCount(count);
    decltype(make(list.First())) object = nullptr;
    if (count != 1) {
        LogSdkFailure(log, operation, line, text.notFound, errno);
        return object;
    }
    object = make(list.First());
    if (object == nullptr) {
        LogSdkFailure(log, operation, line, text.notMade, errno);
    }
    return object;
}

using CAcceleratorList =
    CSdkDescriptorList<enyx_hw_accelerator_descriptor, enyx_hw_free_accelerator_descriptors>;
using CMmioList = CSdkDescriptorList<enyx_hw_mmio_descriptor, enyx_hw_free_mmio_descriptors>;
using CA2cStreamList =
    CSdkDescriptorList<enyx_hw_a2c_stream_descriptor, enyx_hw_free_a2c_stream_descriptors>;
using CC2aStreamList =
    CSdkDescriptorList<enyx_hw_c2a_stream_descriptor, enyx_hw_free_c2a_stream_descriptors>;

}  // namespace Rook_U50
