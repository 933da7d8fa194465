// A network interface's received frames through a memory-mapped AF_PACKET
// ring (TPACKET_V2): the kernel writes each frame into the next slot and
// flips the slot's status word; the reader hands the frame over where it lies
// and gives the slot back by flipping the word again. No system call while
// frames flow. A classic BPF filter on the socket lets through only IPv4/UDP
// frames the interface received (on lo every frame is also seen once as
// outgoing, and that copy is not the feed's).
//
// TPACKET_V2 rather than V3: V3 hands frames over a whole block at a time, and
// a block is retired only when it is full or its timer (at least a
// millisecond) runs out, so a quiet feed's frames wait in the kernel. V2
// publishes every frame as soon as it is written (bench/LiveRingBench.cpp:
// p50 about 0.3 us against 0.5 ms).
#pragma once

#include <linux/if_packet.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rook::sim {

// The ring's geometry: slots big enough for a standard Ethernet frame with the
// kernel's slot header, and enough of them for a burst of a day's busiest
// second. Frames longer than a slot are cut by the kernel; the reader counts
// and skips them.
inline constexpr uint32_t kPacketSlotSize = 2048;
inline constexpr uint32_t kPacketBlockSize = 1U << 20;
inline constexpr uint32_t kPacketBlocks = 8;
inline constexpr uint32_t kPacketSlots = kPacketBlocks * (kPacketBlockSize / kPacketSlotSize);

// Told of the kernel's drops, on the reading thread, at most once a second;
// `drops` counts those since the last notice.
using DropNotice = void (*)(void* context, const char* interfaceName, uint64_t drops);

class PacketRing {
  public:
    PacketRing() = default;
    ~PacketRing();
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Opens the socket, its filter and its ring on the named interface. 0, or
    // the errno of the step that failed (ENODEV: no such interface, ENETDOWN:
    // it is down, EPERM: no CAP_NET_RAW), with nothing left open.
    int Open(const std::string& interfaceName, DropNotice notice, void* noticeContext);

    // Hands up to maxFrames waiting frames to handler(frame, size, receivedNs)
    // in order, each in its slot; the slot is given back once the call returned.
    template <class Handler>
    uint32_t Drain(uint32_t maxFrames, Handler&& handler) {
        uint32_t handed = 0;
        while (handed < maxFrames) {
            auto* slot = reinterpret_cast<tpacket2_hdr*>(m_ring + m_next * kPacketSlotSize);
            const uint32_t status = __atomic_load_n(&slot->tp_status, __ATOMIC_ACQUIRE);
            if ((status & TP_STATUS_USER) == 0) {
                break;
            }
            if ((status & TP_STATUS_LOSING) != 0) {
                NoteLosing();
            }
            if (slot->tp_snaplen == slot->tp_len) {
                const uint64_t ns = uint64_t{slot->tp_sec} * kNanosPerSecond + slot->tp_nsec;
                const uint8_t* frame = reinterpret_cast<const uint8_t*>(slot) + slot->tp_mac;
                // The kernel wrote the frame from another CPU: ask for all of
                // its lines at once rather than one miss after another.
                for (uint32_t line = 0; line < slot->tp_snaplen; line += kCacheLine) {
                    __builtin_prefetch(frame + line);
                }
                handler(frame, slot->tp_snaplen, ns);
                ++handed;
            } else {
                Bump(m_truncated);
            }
            __atomic_store_n(&slot->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
            m_next = m_next + 1 == kPacketSlots ? 0 : m_next + 1;
        }
        if (handed != 0) {
            m_frames.store(m_frames.load(std::memory_order_relaxed) + handed,
                           std::memory_order_relaxed);
        }
        return handed;
    }

    // Waits up to timeoutMs for a frame; false on a timeout or an error.
    bool Wait(int timeoutMs) const;

    int Fd() const noexcept { return m_fd; }
    // Frames handed over, frames cut by a slot, and the kernel's drops as
    // counted so far: the reader fetches the kernel's count when a frame
    // flags losses (the first frame the kernel writes after them).
    uint64_t Frames() const noexcept { return m_frames.load(std::memory_order_relaxed); }
    uint64_t Truncated() const noexcept { return m_truncated.load(std::memory_order_relaxed); }
    uint64_t Drops() const noexcept { return m_drops.load(std::memory_order_relaxed); }
    // Also fetches what the kernel has not flagged yet. Reading resets the
    // kernel's count, so that no frame flags those drops any more: for once
    // the ring is no longer read.
    uint64_t FetchRemainingDrops();

  private:
    static constexpr uint64_t kNanosPerSecond = 1000000000;
    static constexpr uint32_t kCacheLine = 64;
    static constexpr uint64_t kNoticeIntervalNs = kNanosPerSecond;

    // Off the per-frame path: only when a frame flags losses.
    void NoteLosing();
    uint64_t FetchDrops();
    void Close();
    static void Bump(std::atomic<uint64_t>& counter) {
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    int m_fd = -1;
    uint8_t* m_ring = nullptr;
    std::size_t m_ringBytes = 0;
    uint32_t m_next = 0;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_truncated{0};
    std::atomic<uint64_t> m_drops{0};
    std::string m_interface;
    DropNotice m_notice = nullptr;
    void* m_noticeContext = nullptr;
    uint64_t m_unnoticedDrops = 0;
    uint64_t m_lastNoticeNs = 0;
};

}  // namespace rook::sim
