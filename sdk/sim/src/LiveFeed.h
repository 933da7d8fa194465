// A network interface as a board's feed input. While the board passes frames
// through (decode switch 1) every open channel reads the interface through a
// ring of its own, polled by that channel's consumer. While the board decodes
// (switch 0) one thread of the board reads the interface, as the card's
// silicon would, and feeds the board's decoder, which queues records on the
// channels' rings.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "PacketRing.h"

namespace rook::sim {

class Board;

uint64_t RealtimeNs();

class LiveFeed {
  public:
    LiveFeed(std::string interfaceName, bool decoding, FeedNotice notice, void* noticeContext);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // With decoding, opens the board's own ring and starts its reader. 0 or
    // an errno, with nothing left open.
    int Start(Board& board);
    // A ring for one channel's consumer; null with `error` set when it cannot
    // be opened.
    std::unique_ptr<PacketRing> OpenChannelRing(int& error) const;

    const std::string& Interface() const noexcept { return m_interface; }
    bool Decoding() const noexcept { return m_decoding; }
    PacketRing* BoardRing() noexcept { return m_ring.get(); }
    // Where the board's reader runs, and whether it polls its ring without
    // sleeping. 0 or an errno (ESRCH: the board has no reader).
    int PlaceReader(const cpu_set_t& cpus, bool busyPoll);
    // The process is ending: the board's ring tells nothing more. Under the
    // simulator's lock, which its reader holds while it tells.
    void Silence() noexcept;

  private:
    void Run(Board& board);

    const std::string m_interface;
    const bool m_decoding;
    const FeedNotice m_notice;
    void* const m_noticeContext;
    std::unique_ptr<PacketRing> m_ring;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busyPoll{false};
    std::thread m_reader;
};

}  // namespace rook::sim
