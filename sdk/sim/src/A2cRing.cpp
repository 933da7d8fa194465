#include "A2cRing.h"

#include <cstring>

namespace rook::sim {

A2cRing::A2cRing(uint32_t slots, uint32_t slotSize)
    : m_slots(slots),
      m_slotSize(slotSize),
      // Zeroed, so that its pages are in place before the first message.
      m_storage(new uint8_t[static_cast<std::size_t>(slots) * slotSize]()),
      m_sizes(new uint32_t[slots]()),
      m_times(new uint64_t[slots]()) {}

bool A2cRing::Push(const void* data, std::size_t size, uint64_t receivedNs) {
    if (size > m_slotSize || (data == nullptr && size != 0)) {
        return false;
    }
    if (!HasRoom(1)) {
        return false;
    }
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t slot = static_cast<std::size_t>(tail % m_slots);
    if (size != 0) {
        std::memcpy(m_storage.get() + slot * m_slotSize, data, size);
    }
    m_sizes[slot] = static_cast<uint32_t>(size);
    m_times[slot] = receivedNs;
    m_tail.store(tail + 1, std::memory_order_release);
    return true;
}

}  // namespace rook::sim
