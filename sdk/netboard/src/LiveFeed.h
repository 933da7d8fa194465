// Network interfaces as a board's feed input, one per feed line or one for
// both. While the board passes frames through (decode switch 1) every open
// channel reads each interface through a ring of its own, polled by that
// channel's consumer. While the board decodes (switch 0) one thread of the
// board reads them all, as the card's silicon would its ports, and feeds the
// board's decoder, which queues records on the channels' rings.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "FeedRings.h"

namespace rook::sim {

class Board;

uint64_t RealtimeNs();

class LiveFeed {
  public:
    LiveFeed(FeedPorts ports, bool decoding, LineNotice notice, void* noticeContext);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // With decoding, opens the board's own rings and starts its reader. 0 or
    // an errno, with nothing left open.
    int Start(Board& board);
    // The rings of one channel's consumer; null with `error` set when one
    // cannot be opened.
    std::unique_ptr<FeedRings> OpenChannelRings(uint32_t channel, int& error) const;

    const FeedPorts& Ports() const noexcept { return m_ports; }
    bool Decoding() const noexcept { return m_decoding; }
    FeedRings* BoardRings() noexcept { return m_rings.get(); }
    // Where the board's reader runs, and whether it polls its rings without
    // sleeping. 0 or an errno (ESRCH: the board has no reader).
    int PlaceReader(const cpu_set_t& cpus, bool busyPoll);
    // The process is ending: the board's ring tells nothing more. Under the
    // board core's lock, which its reader holds while it tells.
    void Silence() noexcept;

  private:
    void Run(Board& board);

    const FeedPorts m_ports;
    const bool m_decoding;
    const LineNotice m_notice;
    void* const m_noticeContext;
    std::unique_ptr<FeedRings> m_rings;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busyPoll{false};
    std::thread m_reader;
};

}  // namespace rook::sim
