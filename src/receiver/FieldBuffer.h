// The copy of the current field's body that decryption works on.
//
// Room for the largest body a field header can announce is taken once, when
// the receiver is made, so that filling it on the receive path is one copy of
// the body: no capacity check, no growth, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "feed/DfUdp.h"

class CFieldBuffer {
  public:
    static constexpr size_t kCapacity = kMaxFieldBodySize;
    // The most that AssignFromChunk copies whole.
    static constexpr size_t kWideCopyBytes = 32;

    CFieldBuffer() : m_storage(std::make_unique<uint8_t[]>(kCapacity)) {}

    // Copies `len` bytes of `body`; a longer body is cut to the capacity
    // (a field header cannot announce one). Bodies are mostly a few dozen
    // bytes: those are copied with two overlapping moves each way instead of a
    // call, never touching a byte outside either range.
    void Assign(const uint8_t* body, size_t len) {
        m_size = len < kCapacity ? len : kCapacity;
        uint8_t* to = m_storage.get();
        if (m_size >= 16 && m_size <= 32) {
            CopyEnds<16>(to, body, m_size);
        } else if (m_size >= 8 && m_size < 16) {
            CopyEnds<8>(to, body, m_size);
        } else if (m_size >= 4 && m_size < 8) {
            CopyEnds<4>(to, body, m_size);
        } else if (m_size != 0) {  // an empty body may have no address
            std::memcpy(to, body, m_size);
        }
    }
    // Assign, for a body followed by readable memory (`readable` bytes from
    // `body`, the rest of its chunk): a body of up to kWideCopyBytes with
    // that many readable is copied with the same two 16-byte moves whatever
    // its length, so that the copy takes no branch on the length, which
    // varies from one field to the next. The bytes after the body in the
    // copy are not part of it.
    void AssignFromChunk(const uint8_t* body, size_t len, size_t readable) {
        if (len <= kWideCopyBytes && readable >= kWideCopyBytes) [[likely]] {
            m_size = len;
            CopyEnds<kWideCopyBytes / 2>(m_storage.get(), body, kWideCopyBytes);
            return;
        }
        Assign(body, len);
    }
    void clear() { m_size = 0; }

    uint8_t* data() { return m_storage.get(); }
    const uint8_t* data() const { return m_storage.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

  private:
    // The first and the last kStep bytes: all of a range of kStep to
    // 2 * kStep bytes.
    template <size_t kStep>
    static void CopyEnds(uint8_t* to, const uint8_t* from, size_t len) {
        uint8_t head[kStep];
        uint8_t tail[kStep];
        std::memcpy(head, from, kStep);
        std::memcpy(tail, from + len - kStep, kStep);
        std::memcpy(to, head, kStep);
        std::memcpy(to + len - kStep, tail, kStep);
    }

    std::unique_ptr<uint8_t[]> m_storage;
    size_t m_size = 0;
};
