// One reader's rings on the board's feed interfaces: one ring per interface,
// each knowing the feed lines its interface carries, so that a frame is
// taken as a frame of those lines only. A channel's consumer drains them in
// its polls; the decoding board's reader waits on them all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PacketRing.h"

namespace rook::sim {

// The lines as board_sdk.h's ROOK_BOARD_LINE_* masks them: bit n for line n.
inline constexpr uint32_t kFeedLineA = 1;
inline constexpr uint32_t kFeedLineB = 2;
inline constexpr uint32_t kEveryFeedLine = kFeedLineA | kFeedLineB;
// One interface per line at most.
inline constexpr uint32_t kFeedPortsMax = 2;

struct FeedPort {
    std::string interfaceName;
    uint32_t lines;
};
using FeedPorts = std::vector<FeedPort>;

// Line A's and line B's interfaces as ports: one port for a name given twice.
FeedPorts PortsOf(const std::string& lineA, const std::string& lineB);

// A notice as the SDK's caller takes it: which lines the ring's interface
// carries, and the channel whose ring it is (kBoardRingChannel: the board's).
using LineNotice = void (*)(void* context, const char* interfaceName, unsigned lines, int channel,
                            int event, uint64_t count);
inline constexpr int kBoardRingChannel = -1;

class FeedRings {
  public:
    FeedRings() = default;
    // Not moved once open: each ring tells its notice through its port.
    FeedRings(const FeedRings&) = delete;
    FeedRings& operator=(const FeedRings&) = delete;

    // A ring on every port. 0, or the errno of the first that failed, with
    // none left open.
    int Open(const FeedPorts& ports, int channel, LineNotice notice, void* noticeContext);

    // Up to maxFrames frames over the rings in the order they were received,
    // whichever ring holds the older one, so that the two lines' copies
    // reach the sequencing as they would from one interface even when the
    // consumer lags: handler(frame, size, receivedNs, verdict, lines).
    template <class Handler>
    uint32_t Drain(uint32_t maxFrames, Handler&& handler) {
        if (m_count == 1) {
            return DrainRing(m_ports[0], maxFrames, handler);
        }
        PacketRing& a = *m_ports[0].ring;
        PacketRing& b = *m_ports[1].ring;
        uint32_t handed = 0;
        while (handed < maxFrames) {
            const bool fromA = a.FrameWaiting();
            const bool fromB = b.FrameWaiting();
            if (!fromA && !fromB) {
                break;
            }
            const bool aFirst = !fromB || (fromA && a.NextFrameNs() <= b.NextFrameNs());
            handed += DrainRing(m_ports[aFirst ? 0 : 1], 1, handler);
        }
        // An empty ring's drain does its idle bookkeeping (drops no frame
        // flagged, the interface's state).
        for (Port& port : m_ports) {
            if (!port.ring->FrameWaiting()) {
                DrainRing(port, 0, handler);
            }
        }
        return handed;
    }

    // Waits up to timeoutMs for a frame on any ring; false on a timeout or
    // an error (an interface gone down is noted by its ring).
    bool Wait(int timeoutMs);
    void Housekeep();
    void Silence() noexcept;

    // A frame waits on some ring; no system call.
    bool FrameWaiting() const noexcept {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_ports[i].ring->FrameWaiting()) {
                return true;
            }
        }
        return false;
    }
    // Every interface is down: nothing can arrive to spin for.
    bool AllDown() const noexcept {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (!m_ports[i].ring->Down()) {
                return false;
            }
        }
        return true;
    }
    uint32_t Count() const noexcept { return m_count; }
    PacketRing& RingAt(uint32_t index) { return *m_ports[index].ring; }
    uint32_t LinesAt(uint32_t index) const { return m_ports[index].tag.lines; }

  private:
    // What a ring's notice adds: its lines and channel.
    struct Tag {
        LineNotice notice = nullptr;
        void* context = nullptr;
        uint32_t lines = 0;
        int channel = kBoardRingChannel;
    };
    static void Tell(void* tag, const char* interfaceName, int event, uint64_t count);

    struct Port;
    template <class Handler>
    static uint32_t DrainRing(Port& port, uint32_t maxFrames, Handler& handler) {
        const uint32_t lines = port.tag.lines;
        return port.ring->Drain(maxFrames, [&handler, lines](const uint8_t* frame, uint32_t size,
                                                             uint64_t ns, ChecksumVerdict verdict) {
            handler(frame, size, ns, verdict, lines);
        });
    }

    // The ring after its tag, so that the ring's last notice, when it
    // closes, still finds it.
    struct Port {
        Tag tag;
        std::unique_ptr<PacketRing> ring;
    };
    std::array<Port, kFeedPortsMax> m_ports;
    uint32_t m_count = 0;
};

}  // namespace rook::sim
