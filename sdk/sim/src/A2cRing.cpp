#include "A2cRing.h"

#include <cstring>
#include <new>

namespace rook::sim {

namespace {

constexpr std::size_t kLine = 64;
// Lines of the next slot made ready after a message: as many as the message
// just queued filled (a channel's messages are mostly of one kind), at most
// this many.
constexpr std::size_t kPreparedLinesMax = 8;

uint8_t* LineAlignedZeroed(std::size_t bytes) {
    // Zeroed, so that its pages are in place before the first message.
    void* storage = ::operator new (bytes, std::align_val_t{kLine});
    std::memset(storage, 0, bytes);
    return static_cast<uint8_t*>(storage);
}

}  // namespace

std::size_t A2cRing::StrideFor(uint32_t slotSize) noexcept {
    return (sizeof(SlotHeader) + slotSize + kLine - 1) / kLine * kLine;
}

void A2cRing::FreeStorage::operator()(uint8_t* storage) const noexcept {
    ::operator delete (storage, std::align_val_t{kLine});
}

A2cRing::A2cRing(uint32_t slots, uint32_t slotSize)
    : m_slots(slots),
      m_slotSize(slotSize),
      m_stride(StrideFor(slotSize)),
      m_storage(LineAlignedZeroed(static_cast<std::size_t>(slots) * m_stride)) {}

bool A2cRing::Push(const void* data, std::size_t size, uint64_t receivedNs) {
    if (size > m_slotSize || (data == nullptr && size != 0)) {
        return false;
    }
    if (!HasRoom(1)) {
        return false;
    }
    const uint64_t tail = m_tailOwn;
    SlotHeader& slot = *HeaderAt(tail);
    if (size != 0) {
        std::memcpy(&slot + 1, data, size);
    }
    slot.size = static_cast<uint32_t>(size);
    slot.receivedNs = receivedNs;
    m_tail.store(tail + 1, std::memory_order_release);
    m_tailOwn = tail + 1;
    m_lastLines = (sizeof(SlotHeader) + size + kLine - 1) / kLine;
    PrepareNext(tail + 1);
    return true;
}

void A2cRing::PrepareNext(uint64_t tail) noexcept {
    // Only a slot the consumer is done with: one it is still reading would
    // be taken from under it.
    if (FreeSlots() == 0) {
        return;
    }
    const auto* next = reinterpret_cast<const uint8_t*>(HeaderAt(tail));
    const std::size_t lines = m_lastLines < kPreparedLinesMax ? m_lastLines : kPreparedLinesMax;
    for (std::size_t line = 0; line < lines; ++line) {
#if defined(__x86_64__) || defined(__i386__)
        // For writing: the consumer's copy of the line, read a lap ago, is
        // given up now rather than when the message is stored.
        asm volatile("prefetchw %0" : : "m"(next[line * kLine]));
#else
        __builtin_prefetch(next + line * kLine, 1);
#endif
    }
}

}  // namespace rook::sim
