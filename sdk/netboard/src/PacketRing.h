// A network interface's received frames through a memory-mapped AF_PACKET
// ring (TPACKET_V2): the kernel writes each frame into the next slot and
// flips the slot's status word; the reader hands the frame over where it lies
// and gives the slot back by flipping the word again. No system call while
// frames flow. A classic BPF filter on the socket lets through only IPv4/UDP
// frames the interface received, also behind VLAN tags (on lo every frame is
// also seen once as outgoing, and that copy is not the feed's).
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

#include "RateLimitedCount.h"
#include "board_sim/BoardDecoder.h"

namespace rook::sim {

// The ring's geometry. A slot holds the kernel's slot header and one frame as
// long as the interface's MTU allows (with two VLAN tags), rounded up to a
// power of two so that slots tile the blocks exactly: 2048 bytes for a
// standard Ethernet MTU, at most kPacketSlotMax (lo's MTU of 64 KiB would
// otherwise make every slot that long; 4096 bytes hold the merged frames a
// capture replayed onto lo carries, and keep a burst's worth of slots). The
// ring holds kPacketSlots slots, or fewer of any longer ones within
// kPacketRingBytesMax. A frame longer than its slot is cut by the kernel; the
// reader counts, tells and skips it.
inline constexpr uint32_t kPacketSlotSize = 2048;  // the smallest slot
inline constexpr uint32_t kPacketSlotMax = 4096;
inline constexpr uint32_t kPacketBlockSize = 1U << 20;
inline constexpr uint32_t kPacketSlots = 4096;  // the most slots
inline constexpr uint32_t kPacketBlocks = kPacketSlots / (kPacketBlockSize / kPacketSlotSize);
inline constexpr std::size_t kPacketRingBytesMax = std::size_t{16} << 20;

// Slot size and count for an interface of this MTU.
struct RingGeometry {
    uint32_t slotSize;
    uint32_t slots;
};
RingGeometry GeometryForMtu(uint32_t mtu);

// What a notice tells (the values of board_sdk.h's ROOK_BOARD_FEED_*).
enum class FeedEvent : int { kKernelDrops = 0, kCut = 1, kDown = 2, kUp = 3, kTimeSource = 4 };
// What a kTimeSource notice's count says (ROOK_BOARD_TIME_*).
enum class TimeSource : uint64_t { kKernel = 0, kHardware = 1 };
// Told on the reading thread, at most once a second per kind: `count` is
// what happened since the last notice of that kind (0 for a change of state).
using FeedNotice = void (*)(void* context, const char* interfaceName, int event, uint64_t count);

class PacketRing {
  public:
    PacketRing() = default;
    // Tells what is still untold (unless silenced), then closes.
    ~PacketRing();
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Opens the socket, its filter and its ring on the named interface, its
    // pages touched, and tells where its receive times come from. 0, or the
    // errno of the step that failed (ENODEV: no such interface, ENETDOWN: it
    // is down, EPERM: no CAP_NET_RAW), with nothing left open.
    int Open(const std::string& interfaceName, FeedNotice notice, void* noticeContext);

    // Hands up to maxFrames waiting frames to
    // handler(frame, size, receivedNs, checksumVerdict) in order, each in its
    // slot; the slot is given back once the call returned. No system call
    // while frames flow; an empty ring now and then looks at what the kernel
    // has not flagged (Housekeep).
    template <class Handler>
    uint32_t Drain(uint32_t maxFrames, Handler&& handler) {
        if (!Ready(m_next)) {
            if (++m_idleDrains == kIdleDrainsPerLook) {
                m_idleDrains = 0;
                Housekeep();
            }
            return 0;
        }
        // Every slot taken: the kernel may be dropping what comes meanwhile,
        // and if nothing comes after, no frame will flag it.
        if (Ready(m_next == 0 ? m_slots - 1 : m_next - 1)) {
            m_mayHaveDropped = true;
        }
        uint32_t handed = 0;
        while (handed < maxFrames) {
            auto* slot = SlotAt(m_next);
            const uint32_t status = __atomic_load_n(&slot->tp_status, __ATOMIC_ACQUIRE);
            if ((status & TP_STATUS_USER) == 0) {
                break;
            }
            if ((status & TP_STATUS_LOSING) != 0) {
                NoteLosing();
            }
            if (slot->tp_snaplen == slot->tp_len) {
                // The NIC's time when the status says TP_STATUS_TS_RAW_HARDWARE
                // (asked for at Open), the kernel's otherwise: the same fields.
                const uint64_t ns = uint64_t{slot->tp_sec} * kNanosPerSecond + slot->tp_nsec;
                const uint8_t* frame = reinterpret_cast<const uint8_t*>(slot) + slot->tp_mac;
                // The kernel wrote the frame from another CPU: ask for all of
                // its lines at once rather than one miss after another.
                for (uint32_t line = 0; line < slot->tp_snaplen; line += kCacheLine) {
                    __builtin_prefetch(frame + line);
                }
                handler(frame, slot->tp_snaplen, ns, VerdictOf(status));
                ++handed;
            } else {
                NoteCut();
            }
            __atomic_store_n(&slot->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
            m_next = m_next + 1 == m_slots ? 0 : m_next + 1;
        }
        if (handed != 0) {
            m_frames.store(m_frames.load(std::memory_order_relaxed) + handed,
                           std::memory_order_relaxed);
            if (m_down.load(std::memory_order_relaxed)) {
                NoteUp();
            }
        }
        if (m_noticePending) {
            TellDue();
        }
        return handed;
    }

    // Waits up to timeoutMs for a frame; false on a timeout or an error (an
    // interface gone down is noted, and the wait then blocks again).
    bool Wait(int timeoutMs);
    // Off the frame path, at most once a second: fetches drops no frame has
    // flagged, notes the interface going down or up, tells what is due.
    void Housekeep();
    // No more notices: for a process that is ending, whose host may be gone.
    void Silence() noexcept { m_notice = nullptr; }

    // A frame is waiting, as the next Drain would see it: no system call.
    bool FrameWaiting() const noexcept { return Ready(m_next); }
    // The receive time of the frame the next Drain hands over first; only
    // once FrameWaiting() said there is one.
    uint64_t NextFrameNs() const noexcept {
        const tpacket2_hdr* slot = SlotAt(m_next);
        return uint64_t{slot->tp_sec} * kNanosPerSecond + slot->tp_nsec;
    }
    int Fd() const noexcept { return m_fd; }
    uint32_t SlotSize() const noexcept { return m_slotSize; }
    uint32_t Slots() const noexcept { return m_slots; }
    bool Down() const noexcept { return m_down.load(std::memory_order_relaxed); }
    // Where the interface's receive times come from, as seen at Open.
    TimeSource Source() const noexcept { return m_source; }
    // Frames handed over, frames cut by a slot, and the kernel's drops as
    // counted so far.
    uint64_t Frames() const noexcept { return m_frames.load(std::memory_order_relaxed); }
    uint64_t Truncated() const noexcept { return m_truncated.load(std::memory_order_relaxed); }
    uint64_t Drops() const noexcept { return m_drops.load(std::memory_order_relaxed); }
    // Also fetches what the kernel has not flagged yet, from any thread. Reading
    // resets the kernel's count, and what it fetches is counted but never
    // told: for a final count once the ring is no longer read.
    uint64_t FetchRemainingDrops();

  private:
    static constexpr uint64_t kNanosPerSecond = 1000000000;
    static constexpr uint32_t kCacheLine = 64;
    static constexpr uint64_t kNoticeIntervalNs = kNanosPerSecond;
    static constexpr uint64_t kStateLookIntervalNs = kNanosPerSecond;
    // Empty polls between looks at the clock: a poll loop spins, so the
    // clock is read rarely while the feed is quiet.
    static constexpr uint32_t kIdleDrainsPerLook = 4096;

    tpacket2_hdr* SlotAt(uint32_t index) const noexcept {
        return reinterpret_cast<tpacket2_hdr*>(m_ring + std::size_t{index} * m_slotSize);
    }
    bool Ready(uint32_t index) const noexcept {
        return (__atomic_load_n(&SlotAt(index)->tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0;
    }
    static ChecksumVerdict VerdictOf(uint32_t status) noexcept {
        if ((status & TP_STATUS_CSUM_VALID) != 0) {
            return ChecksumVerdict::kValid;
        }
        return (status & TP_STATUS_CSUMNOTREADY) != 0 ? ChecksumVerdict::kNotReady
                                                      : ChecksumVerdict::kUnknown;
    }

    // Off the per-frame path: only when something happened.
    [[gnu::noinline]] void NoteLosing();
    [[gnu::noinline]] void NoteCut();
    [[gnu::noinline]] void NoteUp();
    [[gnu::noinline]] void TellDue();
    void LookAtState();
    void Tell(FeedEvent event, uint64_t count);
    // The kernel's drops since the last read, added to the count.
    uint64_t ReadKernelDrops();
    // And queued to be told (the reading thread only).
    void FetchDrops();
    void Close();

    int m_fd = -1;
    uint8_t* m_ring = nullptr;
    std::size_t m_ringBytes = 0;
    uint32_t m_slotSize = kPacketSlotSize;
    uint32_t m_slots = 0;
    uint32_t m_next = 0;
    uint32_t m_idleDrains = 0;
    TimeSource m_source = TimeSource::kKernel;
    bool m_mayHaveDropped = false;
    bool m_noticePending = false;
    // Read by the control interface while the reading thread polls.
    std::atomic<bool> m_down{false};
    uint64_t m_lastStateLookNs = 0;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_truncated{0};
    std::atomic<uint64_t> m_drops{0};
    std::string m_interface;
    FeedNotice m_notice = nullptr;
    void* m_noticeContext = nullptr;
    RateLimitedCount m_untoldDrops{kNoticeIntervalNs};
    RateLimitedCount m_untoldCuts{kNoticeIntervalNs};
};

}  // namespace rook::sim
