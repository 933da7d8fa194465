/*
 * Decides which CPUs the feed reader may run on and passes that choice to the board. One
 * process-wide record holds the board, the bus id and the placement; both public functions lock
 * it, run the placement through Apply with MoveReader as its callback, and log the notice after
 * the lock is released. Until PlaceFeedReader has recorded a board, KeepFeedReaderOffReceiveCores
 * returns at once.
 */
#include "board/FeedReaderPlacement.h"

#include <cerrno>
#include <mutex>

#include "base/HelperPlacement.h"
#include "board/DriveRegEnyx.h"
#include "log/CommonLog.h"

#if ROOK_BOARD_OWN_FEED_INPUT
#include "board_sdk.h"
#endif

namespace Rook_U50 {

namespace {

constexpr SHelperNames kReaderNames = {"[FeedReader]", "the board's feed reader",
                                       "board_reader_cpu", ", polling its ring without sleeping",
                                       ", sleeping in the kernel while its ring is empty"};

struct SReader {
    std::mutex mutex;
    CHelperPlacement placement{kReaderNames, CHelperCpus::Process()};
    CDrvRegEnyx* board = nullptr;  // null: no reader placed
    uint16_t busId = 0;
    // What the latest MoveReader call returned, 0 when Apply's run made none; kept here so that
    // Apply can recognise ESRCH.
    int lastError = 0;
};

SReader& Reader() {
    static SReader reader;
    return reader;
}

// `state` is the SReader given to placement.Apply, its lock already held. ENODEV is the result
// when the build has no feed input of its own or the board has no accelerator for the bus id.
int MoveReader(void* state, const cpu_set_t& cpus, bool named) noexcept {
    auto& reader = *static_cast<SReader*>(state);
    int error = ENODEV;
#if ROOK_BOARD_OWN_FEED_INPUT
    enyx_hw_accelerator* accelerator = reader.board->GetHwAccelerator(reader.busId);
    if (accelerator != nullptr) {
        error = rook_board_place_feed_reader(accelerator, sizeof cpus, &cpus, named ? 1 : 0) == 0
                    ? 0
                    : errno;
    }
#else
    (void)cpus;
    (void)named;
#endif
    reader.lastError = error;
    return error;
}

// Under the reader's lock; the notice is logged by the caller once released.
void Apply(SReader& reader, CHelperPlacement::SNotice& notice) {
    // Cleared so that an ESRCH from an earlier run cannot drop the board when this one makes no
    // move.
    reader.lastError = 0;
    reader.placement.Apply(&MoveReader, &reader, notice);
    if (reader.lastError == ESRCH) {
        // The board let the interface go: nothing is left to move.
        reader.board = nullptr;
        notice.text[0] = '\0';
    }
}

void Say(const CHelperPlacement::SNotice& notice) {
    if (!notice.Empty()) {
        CCommonLog::GetInstance().WriteLog(notice.warning ? LOG_WARNING : LOG_INFO, "%s",
                                           notice.text);
    }
}

}  // namespace

void PlaceFeedReader(CDrvRegEnyx& board, uint16_t busId, int32_t namedCpu) {
    SReader& reader = Reader();
    CHelperPlacement::SNotice notice;
    {
        const std::lock_guard<std::mutex> lock(reader.mutex);
        // Only the address is kept, so the board must outlive any later call that moves the
        // reader.
        reader.board = &board;
        reader.busId = busId;
        reader.placement.NameCpu(namedCpu);
        reader.placement.Forget();  // a new reader, wherever it was made
        Apply(reader, notice);
    }
    Say(notice);
}

void KeepFeedReaderOffReceiveCores() {
    SReader& reader = Reader();
    CHelperPlacement::SNotice notice;
    {
        const std::lock_guard<std::mutex> lock(reader.mutex);
        if (reader.board == nullptr) {
            return;
        }
        Apply(reader, notice);
    }
    Say(notice);
}

}  // namespace Rook_U50
