/*
 * Payloads stay in their slots and only slot numbers move, so sorting never copies frame bytes.
 * m_order stays a permutation of all slots, split at m_count.
 */
#include "HoldQueue.h"

#include <cstring>

namespace rook::firmware {

HoldQueue::HoldQueue() : m_bytes(kSlots * kHeldPayloadMax) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        m_order[i] = i;
    }
}

bool HoldQueue::Insert(uint32_t seqno, uint64_t lane, const uint8_t* payload, std::size_t size) {
    if (size > kHeldPayloadMax || m_count == kSlots) {
        return false;
    }
    // The first free slot number sits right after the held ones.
    const std::size_t slot = m_order[m_count];
    std::memcpy(m_bytes.data() + slot * kHeldPayloadMax, payload, size);
    m_slots[slot] = {seqno, lane, size};

    std::size_t at = m_count;
    // The strict comparison puts an equal number behind those held: inserting 7 into 5, 7, 9
    // shifts only the 9.
    while (at > 0 && m_slots[m_order[at - 1]].seqno > seqno) {
        m_order[at] = m_order[at - 1];
        --at;
    }
    m_order[at] = slot;
    ++m_count;
    return true;
}

HeldFrame HoldQueue::Front() const {
    const std::size_t slot = m_order[0];
    const Slot& held = m_slots[slot];
    return {held.seqno, held.lane, m_bytes.data() + slot * kHeldPayloadMax, held.size};
}

void HoldQueue::PopFront() {
    if (m_count == 0) {
        return;
    }
    const std::size_t freed = m_order[0];
    for (std::size_t i = 1; i < m_count; ++i) {
        m_order[i - 1] = m_order[i];
    }
    --m_count;
    // The freed slot becomes the first free one, so an Insert right after this takes it.
    m_order[m_count] = freed;
}

}  // namespace rook::firmware
