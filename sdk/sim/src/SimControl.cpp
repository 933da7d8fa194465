// The control interface of board_sim/SimBoard.h.
#include <mutex>

#include "SimState.h"
#include "board_sim/SimBoard.h"

namespace rook::sim {

// FeedStats copies a port's line bits into LiveInterfaceStats without converting them, so the
// public constants must equal the internal ones. If they drift apart, the build stops here.
static_assert(LiveInterfaceStats::kLineA == kFeedLineA);
static_assert(LiveInterfaceStats::kLineB == kFeedLineB);

namespace {

// Runs fn(board) under the lock when the board exists, else returns fallback.
template <class Fn, class Result>
Result WithBoard(uint32_t index, Result fallback, Fn&& fn) {
    // The lookup and fn share one hold of the mutex, so the board cannot vanish in between. The
    // mutex is not recursive: fn must not call anything that locks it again, including the other
    // functions of this file. The type of the fallback fixes the return type.
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    Board* board = state.FindBoard(index);
    return board != nullptr ? fn(*board) : fallback;
}

}  // namespace

void ResetBoards() {
    SimState& state = State();
    // A board's interface reader takes the lock, so it is stopped outside it.
    std::vector<std::unique_ptr<LiveFeed>> stopping;
    {
        std::lock_guard<std::mutex> lock(state.Mutex());
        for (auto& [index, board] : state.Boards()) {
            stopping.push_back(board->DetachInterface());
        }
    }
    // Destroying the feeds stops their readers while the mutex is free. Without this explicit
    // clear they would live until the end of the function and still be running while Reset removes
    // their boards.
    stopping.clear();
    std::lock_guard<std::mutex> lock(state.Mutex());
    state.Reset();
}

bool CreateBoard(uint32_t index) {
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    return state.AddBoard(index);
}

bool QueueMessage(uint32_t board, uint32_t channel, const void* data, std::size_t size) {
    // The time is read once the mutex is held, so waiting for the lock does not make the stamp
    // older than the queueing.
    return WithBoard(board, false,
                     [&](Board& b) { return b.Queue(channel, data, size, RealtimeNs()); });
}

uint32_t FeedFrame(uint32_t board, const void* frame, std::size_t size) {
    // The time is read before the lock is requested, so it marks the arrival of the call.
    return FeedFrameAt(board, frame, size, RealtimeNs());
}

uint32_t FeedFrameAt(uint32_t board, const void* frame, std::size_t size, uint64_t receivedNs) {
    // A missing board gives 0, the same as a frame for which FeedAt returns 0.
    return WithBoard(board, 0U, [&](Board& b) { return b.FeedAt(frame, size, receivedNs); });
}

LiveFeedStats FeedStats(uint32_t board, bool fetchFromKernel) {
    return WithBoard(board, LiveFeedStats{}, [fetchFromKernel](Board& b) {
        LiveFeedStats stats;
        LiveFeed* live = b.Live();
        // A board without an interface returns the default statistics, with attached left unset.
        if (live == nullptr) {
            return stats;
        }
        stats.attached = true;
        stats.decoding = live->Decoding();
        for (const FeedPort& port : live->Ports()) {
            // The separator depends on interfaces still being empty for the first port, so the
            // name is added before the push_back. Ports eth0 and eth1 give "eth0,eth1".
            stats.interfaceName += (stats.interfaces.empty() ? "" : ",") + port.interfaceName;
            stats.interfaces.push_back({port.interfaceName, port.lines});
        }
        const auto add = [&stats, fetchFromKernel](FeedRings& rings) {
            // Ring i of a set belongs to port i, which is how its figures find their interface.
            // The second bound keeps the index inside the list filled above.
            for (uint32_t i = 0; i < rings.Count() && i < stats.interfaces.size(); ++i) {
                PacketRing& ring = rings.RingAt(i);
                LiveInterfaceStats& port = stats.interfaces[i];
                // Read once and used for both sums, so that the interface's figure and the total
                // agree even if the ring drops more meanwhile.
                const uint64_t drops = fetchFromKernel ? ring.FetchRemainingDrops() : ring.Drops();
                port.frames += ring.Frames();
                port.truncated += ring.Truncated();
                port.kernelDrops += drops;
                port.interfaceDown = port.interfaceDown || ring.Down();
                ++port.rings;
                stats.frames += ring.Frames();
                stats.truncated += ring.Truncated();
                stats.kernelDrops += drops;
                // Sizes are overwritten, not summed: the values of the last ring visited remain.
                stats.slotSize = ring.SlotSize();
                stats.slotsPerRing = ring.Slots();
                stats.interfaceDown = stats.interfaceDown || ring.Down();
                ++stats.rings;
            }
        };
        if (live->BoardRings() != nullptr) {
            add(*live->BoardRings());
        }
        // Channels with their own rings add to the same interface entries. Two interfaces and
        // three such channels, with a ring per interface each, give 6 rings in total and 3 per
        // interface.
        for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
            if (b.ChannelAt(channel).live) {
                add(*b.ChannelAt(channel).live);
            }
        }
        return stats;
    });
}

DecoderCounters DecoderStats(uint32_t board) {
    return WithBoard(board, DecoderCounters{}, [](Board& b) { return b.DecoderStats(); });
}

void SetBoardDecoder(uint32_t board, std::shared_ptr<IBoardDecoder> decoder) {
    // WithBoard needs a result to return, so the lambda yields a true that nobody reads. Without
    // such a board the call does nothing.
    WithBoard(board, false, [&](Board& b) {
        b.SetDecoder(std::move(decoder));
        return true;
    });
}

std::vector<RegisterAccess> RegisterLog(uint32_t board) {
    // The log is copied while the mutex is held, so the caller's vector does not change with later
    // accesses.
    return WithBoard(board, std::vector<RegisterAccess>{}, [](Board& b) { return b.Log(); });
}

void ClearRegisterLog(uint32_t board) {
    WithBoard(board, false, [](Board& b) {
        b.ClearLog();
        return true;
    });
}

bool PresetRegister(uint32_t board, uint32_t number, uint32_t value) {
    // The number is checked before the board is looked up, so Preset only sees registers that
    // exist. False can mean a bad number or a missing board.
    if (number >= reg::kRegisterCount) {
        return false;
    }
    return WithBoard(board, false, [&](Board& b) {
        b.Preset(number, value);
        return true;
    });
}

uint32_t PeekRegister(uint32_t board, uint32_t number) {
    if (number >= reg::kRegisterCount) {
        // A 0 is ambiguous: the register may hold 0, the number may be out of range, or the board
        // may not exist.
        return 0;
    }
    return WithBoard(board, 0U, [&](Board& b) { return b.Peek(number); });
}

bool SetVersionVerdict(uint32_t board, uint32_t verdict) {
    return WithBoard(board, false, [&](Board& b) {
        b.SetVerdict(verdict);
        return true;
    });
}

std::vector<ContractRow> LatchedRows(uint32_t board) {
    return WithBoard(board, std::vector<ContractRow>{}, [](Board& b) { return b.Rows(); });
}

bool TableComplete(uint32_t board) {
    return WithBoard(board, false, [](Board& b) { return b.TableComplete(); });
}

std::vector<std::vector<uint8_t>> SentMessages(uint32_t board, uint32_t channel) {
    using Messages = std::vector<std::vector<uint8_t>>;
    // Checked first because ChannelAt must get a number below kChannelCount.
    if (channel >= kChannelCount) {
        return {};
    }
    return WithBoard(board, Messages{}, [&](Board& b) { return b.ChannelAt(channel).sent; });
}

ChannelCounters Counters(uint32_t board, uint32_t channel) {
    if (channel >= kChannelCount) {
        return {};
    }
    return WithBoard(board, ChannelCounters{}, [&](Board& b) {
        const Channel& ch = b.ChannelAt(channel);
        // Three separate loads, not one snapshot: a poll raises handedOver without the mutex, so
        // the figures can be slightly out of step while a receiver runs.
        return ChannelCounters{ch.queued.load(std::memory_order_relaxed),
                               ch.handedOver.load(std::memory_order_relaxed),
                               ch.dropped.load(std::memory_order_relaxed)};
    });
}

bool FailCall(std::string_view function, uint32_t nth, int error) {
    const auto call = FindCall(function);
    // An unknown name gives false and plans nothing, so a test should check the result or a typo
    // goes unnoticed.
    return call && State().Plan(*call, nth, Outcome{Outcome::Kind::kFail, error, 0});
}

bool ForceCount(std::string_view function, uint32_t nth, long count) {
    const auto call = FindCall(function);
    // The count is passed on as given, whatever the real number of matches.
    return call && State().Plan(*call, nth, Outcome{Outcome::Kind::kCount, 0, count});
}

uint64_t CallCount(std::string_view function) {
    const auto call = FindCall(function);
    // An unknown name gives 0, just like a function that was never called.
    return call ? State().Calls(*call) : 0;
}

std::size_t LiveHandles(HandleKind kind) {
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    return state.LiveCount(kind);
}

std::size_t LiveHandles() {
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    return state.LiveCount();
}

uint64_t InvalidReleases() {
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    return state.InvalidReleases();
}

std::size_t OpenStreams() {
    SimState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex());
    // Both counts are taken under one lock, so they belong to the same moment. A channel open in
    // both directions counts as two.
    return state.LiveCount(HandleKind::kA2cStream) + state.LiveCount(HandleKind::kC2aStream);
}

}  // namespace rook::sim
