// Scope holders for the SDK objects the access classes release on their
// failure paths: each is released at most once, when the holder still has it.
// Included only by this directory's sources, the only code that sees the SDK.
#pragma once

#include <sys/types.h>
#include <cstddef>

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

using CAcceleratorList =
    CSdkDescriptorList<enyx_hw_accelerator_descriptor, enyx_hw_free_accelerator_descriptors>;
using CMmioList = CSdkDescriptorList<enyx_hw_mmio_descriptor, enyx_hw_free_mmio_descriptors>;
using CA2cStreamList =
    CSdkDescriptorList<enyx_hw_a2c_stream_descriptor, enyx_hw_free_a2c_stream_descriptors>;
using CC2aStreamList =
    CSdkDescriptorList<enyx_hw_c2a_stream_descriptor, enyx_hw_free_c2a_stream_descriptors>;

}  // namespace Rook_U50
