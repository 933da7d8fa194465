// The board's own calls for a live feed input (board_sdk.h).
#include <cerrno>
#include <memory>
#include <mutex>

#include "Handles.h"
#include "SimState.h"
#include "board_sdk.h"

using rook::sim::FeedEvent;
// The C header's constants are separate definitions of the same numbers, so renumbering one side
// alone stops the build here.
static_assert(static_cast<int>(FeedEvent::kKernelDrops) == ROOK_BOARD_FEED_KERNEL_DROPS);
static_assert(static_cast<int>(FeedEvent::kCut) == ROOK_BOARD_FEED_CUT);
static_assert(static_cast<int>(FeedEvent::kDown) == ROOK_BOARD_FEED_DOWN);
static_assert(static_cast<int>(FeedEvent::kUp) == ROOK_BOARD_FEED_UP);
static_assert(static_cast<int>(FeedEvent::kTimeSource) == ROOK_BOARD_FEED_TIME_SOURCE);
static_assert(static_cast<int>(rook::sim::TimeSource::kHardware) == ROOK_BOARD_TIME_HARDWARE);
static_assert(rook::sim::kFeedLineA == ROOK_BOARD_LINE_A);
static_assert(rook::sim::kFeedLineB == ROOK_BOARD_LINE_B);
static_assert(rook::sim::kEveryFeedLine == ROOK_BOARD_LINES_ALL);

extern "C" {

// Returns 0, or -1 with errno set: EINVAL for a null accelerator or interface name, otherwise the
// error AttachInterface returned.
int rook_board_attach_feed_interfaces(enyx_hw_accelerator* accelerator,
                                      const char* line_a_interface, const char* line_b_interface,
                                      rook_board_feed_notice notice, void* context) {
    if (accelerator == nullptr || line_a_interface == nullptr || line_b_interface == nullptr) {
        errno = EINVAL;
        return -1;
    }
    rook::sim::SimState& state = rook::sim::State();
    // Declared outside the locked block so that a feed handed back here outlives the lock: its
    // destructor then never runs while State().Mutex() is held.
    std::unique_ptr<rook::sim::LiveFeed> replaced;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(state.Mutex());
        error = accelerator->board->AttachInterface(
            rook::sim::PortsOf(line_a_interface, line_b_interface), notice, context, replaced);
    }
    // Destroyed explicitly before errno is set. Left to the end of the function, the destructor
    // would run after the assignment, and a failing system call in it could overwrite the error.
    // Does nothing when no feed was handed back.
    replaced.reset();
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // extern "C"
