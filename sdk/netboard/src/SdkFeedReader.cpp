// The board's own call for where its feed reader runs (board_sdk.h).
#include <cerrno>
#include <mutex>

#include "Handles.h"
#include "SimState.h"
#include "board_sdk.h"

extern "C" {

int rook_board_place_feed_reader(enyx_hw_accelerator* accelerator, size_t cpus_size,
                                 const cpu_set_t* cpus, int busy_poll) {
    if (accelerator == nullptr || cpus == nullptr || cpus_size < sizeof(cpu_set_t)) {
        errno = EINVAL;
        return -1;
    }
    // Under the lock that attaching and letting go take: the feed stays while
    // its reader is moved.
    std::lock_guard<std::mutex> lock(rook::sim::State().Mutex());
    rook::sim::LiveFeed* live = accelerator->board->Live();
    const int error = live == nullptr ? ESRCH : live->PlaceReader(*cpus, busy_poll != 0);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // extern "C"
