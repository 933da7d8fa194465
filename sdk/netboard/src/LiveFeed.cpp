#include "LiveFeed.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "Board.h"
#include "SimState.h"

namespace rook::sim {

namespace {

// How long the board's reader sleeps in the kernel between looks at its stop
// flag while the interface is quiet (or down).
constexpr int kReaderWaitMs = 50;
constexpr uint64_t kReaderWaitNs = uint64_t{kReaderWaitMs} * 1000000;
// Empty looks at the ring between reads of the clock while busy-polling.
constexpr uint32_t kEmptyLooksPerClock = 1024;
constexpr const char kReaderThreadName[] = "rook-board-feed";
// How long it sleeps while a channel that is being read lacks room.
constexpr auto kRoomWait = std::chrono::microseconds(20);
constexpr uint64_t kNanosPerSecond = 1000000000;

// For how long a consumer has stalled: not the wall clock, which may step.
uint64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNanosPerSecond + uint64_t(now.tv_nsec);
}

}  // namespace

uint64_t RealtimeNs() {
    // The ring's timestamps are wall-clock times; queued frames get the same.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * kNanosPerSecond + uint64_t(now.tv_nsec);
}

LiveFeed::LiveFeed(FeedPorts ports, bool decoding, LineNotice notice, void* noticeContext)
    : m_ports(std::move(ports)),
      m_decoding(decoding),
      m_notice(notice),
      m_noticeContext(noticeContext) {}

LiveFeed::~LiveFeed() {
    m_stop.store(true, std::memory_order_relaxed);
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void LiveFeed::Silence() noexcept {
    if (m_rings) {
        m_rings->Silence();
    }
}

std::unique_ptr<FeedRings> LiveFeed::OpenChannelRings(uint32_t channel, int& error) const {
    auto rings = std::make_unique<FeedRings>();
    error = rings->Open(m_ports, static_cast<int>(channel), m_notice, m_noticeContext);
    if (error != 0) {
        rings.reset();
    }
    return rings;
}

int LiveFeed::Start(Board& board) {
    if (!m_decoding) {
        return 0;
    }
    m_rings = std::make_unique<FeedRings>();
    if (const int error = m_rings->Open(m_ports, kBoardRingChannel, m_notice, m_noticeContext);
        error != 0) {
        m_rings.reset();
        return error;
    }
    m_reader = std::thread([this, &board] { Run(board); });
    ::pthread_setname_np(m_reader.native_handle(), kReaderThreadName);
    return 0;
}

int LiveFeed::PlaceReader(const cpu_set_t& cpus, bool busyPoll) {
    if (!m_reader.joinable()) {
        return ESRCH;
    }
    if (const int error = ::pthread_setaffinity_np(m_reader.native_handle(), sizeof cpus, &cpus);
        error != 0) {
        return error;
    }
    m_busyPoll.store(busyPoll, std::memory_order_relaxed);
    return 0;
}

void LiveFeed::Run(Board& board) {
    // Frame by frame, so that the decoder never queues more than the
    // channels' rings can hold: while a consumer lags, frames wait in the
    // interfaces' rings. A channel whose consumer stopped taking messages is
    // not waited for (Board::HasRoomForFrame): its records are lost there
    // alone.
    const auto feed = [&board](const uint8_t* frame, uint32_t size, uint64_t ns,
                               ChecksumVerdict verdict,
                               uint32_t lines) { board.FeedAt(frame, size, ns, verdict, lines); };
    const auto quiet = [this, &board] {
        std::lock_guard<std::mutex> lock(State().Mutex());
        m_rings->Housekeep();
        board.FeedQuiet();
    };
    // Busy-polling: since when no frame came (as far as the clock was read),
    // and whether one came since.
    uint64_t quietSinceNs = MonotonicNs();
    bool fedSinceClock = false;
    uint32_t emptyLooks = 0;
    while (!m_stop.load(std::memory_order_relaxed)) {
        // A reader given a core of its own spins on its ring, as the card's
        // engine would; one whose interface is down waits in the kernel.
        const bool busy = m_busyPoll.load(std::memory_order_relaxed) && !m_rings->AllDown();
        if (busy && !m_rings->FrameWaiting()) {
            __builtin_ia32_pause();
            if (++emptyLooks < kEmptyLooksPerClock) {
                continue;
            }
            emptyLooks = 0;
            const uint64_t now = MonotonicNs();
            if (fedSinceClock) {
                fedSinceClock = false;
                quietSinceNs = now;
            } else if (now - quietSinceNs >= kReaderWaitNs) {
                quietSinceNs = now;
                quiet();
            }
            continue;
        }
        if (!busy && !m_rings->Wait(kReaderWaitMs)) {
            // Quiet, or the interface is down: nothing to spin on.
            quiet();
            continue;
        }
        bool fed = false;
        {
            // The board's lock, as every producer of the channels' rings takes it.
            std::lock_guard<std::mutex> lock(State().Mutex());
            fed = board.HasRoomForFrame(&MonotonicNs) && m_rings->Drain(1, feed) != 0;
        }
        fedSinceClock = fedSinceClock || fed;
        if (!fed && busy) {
            __builtin_ia32_pause();
        } else if (!fed) {
            std::this_thread::sleep_for(kRoomWait);
        }
    }
}

}  // namespace rook::sim
