#include "board/FeedInterface.h"

#include <cerrno>
#include <ctime>

#include "board/DriveRegEnyx.h"
#include "board/ErrnoText.h"
#include "log/CommonLog.h"

#if ROOK_BOARD_SIMULATED
#include "board_sdk.h"
#endif

namespace Rook_U50 {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000;

#if ROOK_BOARD_SIMULATED
// What the board's feed input tells of the interface, at most once a second
// per kind. A frame lost here may still arrive on the other feed line.
void LogFeedNotice(void* /*context*/, const char* interfaceName, int event, uint64_t count) {
    CCommonLog& log = CCommonLog::GetInstance();
    const auto frames = static_cast<unsigned long long>(count);
    switch (event) {
        case ROOK_BOARD_FEED_KERNEL_DROPS:
            log.WriteLog(
                LOG_WARNING,
                "[%s] [%d] feed interface [%s]: the kernel dropped %llu frames (ring full)",
                __func__, __LINE__, interfaceName, frames);
            break;
        case ROOK_BOARD_FEED_CUT:
            log.WriteLog(LOG_WARNING,
                         "[%s] [%d] feed interface [%s]: %llu frames longer than a ring slot were "
                         "skipped",
                         __func__, __LINE__, interfaceName, frames);
            break;
        case ROOK_BOARD_FEED_DOWN:
            log.WriteLog(LOG_ERROR,
                         "[%s] [%d] feed interface [%s] is down: no frames until it is up again",
                         __func__, __LINE__, interfaceName);
            break;
        case ROOK_BOARD_FEED_UP:
            log.WriteLog(LOG_INFO, "[%s] [%d] feed interface [%s] is up again", __func__, __LINE__,
                         interfaceName);
            break;
        case ROOK_BOARD_FEED_TIME_SOURCE:
            log.WriteLog(LOG_INFO, "[%s] [%d] feed interface [%s]: receive times from the %s",
                         __func__, __LINE__, interfaceName,
                         count == ROOK_BOARD_TIME_HARDWARE ? "hardware (the interface's clock)"
                                                           : "kernel (no hardware receive stamps)");
            break;
        default:
            break;
    }
}
#endif

}  // namespace

uint64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * kNanosPerSecond + uint64_t(now.tv_nsec);
}

#if ROOK_BOARD_SIMULATED

int32_t AttachFeedInterface(CDrvRegEnyx& board, uint16_t busId, const std::string& interfaceName) {
    CCommonLog& log = CCommonLog::GetInstance();
    enyx_hw_accelerator* accelerator = board.GetHwAccelerator(busId);
    int error = ENODEV;
    if (accelerator != nullptr &&
        rook_board_attach_feed_interface(accelerator, interfaceName.c_str(), &LogFeedNotice,
                                         nullptr) == 0) {
        log.WriteLog(LOG_INFO, "[%s] [%d] feed interface [%s] is the board's feed input", __func__,
                     __LINE__, interfaceName.c_str());
        return 0;
    }
    if (accelerator != nullptr) {
        error = errno;
    }
    char text[kErrnoTextSize];
    log.WriteLog(LOG_ERROR, "[%s] [%d] feed interface [%s] cannot be read. err:%s", __func__,
                 __LINE__, interfaceName.c_str(), ErrnoText(error, text));
    return -1;
}

uint64_t MessageReceivedNs() {
    return rook_board_message_time_ns();
}

EChecksumState MessageChecksumState() {
    switch (rook_board_message_checksum_state()) {
        case ROOK_BOARD_CSUM_VALID:
            return EChecksumState::kValid;
        case ROOK_BOARD_CSUM_NOT_READY:
            return EChecksumState::kNotReady;
        default:
            return EChecksumState::kUnknown;
    }
}

#else

int32_t AttachFeedInterface(CDrvRegEnyx& /*board*/, uint16_t /*busId*/,
                            const std::string& interfaceName) {
    CCommonLog::GetInstance().WriteLog(
        LOG_ERROR,
        "[%s] [%d] feed interface [%s] cannot be read: this build takes its feed from the card "
        "only. err:%s",
        __func__, __LINE__, interfaceName.c_str(), "Operation not supported");
    return -1;
}

// The card hands no receive time over; the handler's own time stands in.
uint64_t MessageReceivedNs() {
    return WallClockNs();
}

// The card passes frames as its ports took them: the host checks them.
EChecksumState MessageChecksumState() {
    return EChecksumState::kUnknown;
}

#endif

}  // namespace Rook_U50
