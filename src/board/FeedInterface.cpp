/*
 * Makes network interfaces the board's feed input and tells receivers how many frames the kernel
 * dropped on them. When ROOK_BOARD_OWN_FEED_INPUT is set, AttachFeedInterfaces checks the
 * interfaces and hands LogFeedNotice to the board SDK; drop notices go on to CountKernelDrops,
 * which adds to the counters of matching receivers. Otherwise attaching is refused and the message
 * queries give fixed answers or the host's clock. CFeedDropCount enters and removes a receiver in
 * a list shared by the process, and one mutex guards the list.
 */
#include "board/FeedInterface.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "board/DriveRegEnyx.h"
#include "board/ErrnoText.h"
#include "log/CommonLog.h"

#if ROOK_BOARD_OWN_FEED_INPUT
#include "board_sdk.h"
#endif

namespace Rook_U50 {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000;

// The receivers that count the drops, by board and channel.
struct SDropCountEntry {
    const CFeedDropCount* owner;
    uint16_t busId;
    int32_t channel;
    // A copy of the counter pointers, not of the counters: the atomics must stay alive until Stop
    // has removed the entry.
    SFeedDropCounters counters;
};
std::mutex& DropCountMutex() {
    static std::mutex mutex;
    return mutex;
}
// Callers hold DropCountMutex for as long as they use the returned reference.
std::vector<SDropCountEntry>& DropCountEntries() {
    static std::vector<SDropCountEntry> entries;
    return entries;
}

#if ROOK_BOARD_OWN_FEED_INPUT
// A ring's notices name the channel whose ring it is, or this for the
// board's own ring while it decodes.
constexpr int kBoardRingChannel = -1;

void AddIfSet(std::atomic<uint64_t>* counter, uint64_t count) {
    if (counter != nullptr) {
        counter->fetch_add(count, std::memory_order_relaxed);
    }
}

// Rare, off the frame path: told at most once a second per ring.
void CountKernelDrops(uint16_t busId, uint32_t lines, int channel, uint64_t count) {
    // The lock is held for the whole walk, so a Stop on another thread waits; once it has
    // returned, no counter of that receiver is touched through its entry.
    const std::lock_guard<std::mutex> lock(DropCountMutex());
    for (const SDropCountEntry& entry : DropCountEntries()) {
        // A notice for bus 1, channel 2 reaches only receivers of that pair; one with
        // kBoardRingChannel reaches the receivers of all channels on bus 1.
        if (entry.busId != busId || (channel != kBoardRingChannel && channel != entry.channel)) {
            continue;
        }
        AddIfSet(entry.counters.total, count);
        // The lines are bits and both can be set: 5 dropped frames then add 5 to the total, 5 to
        // line A and 5 to line B, so the two line counts can add up to more than the total.
        if ((lines & kFeedLineA) != 0) {
            AddIfSet(entry.counters.lineA, count);
        }
        if ((lines & kFeedLineB) != 0) {
            AddIfSet(entry.counters.lineB, count);
        }
    }
}

// What the board's feed input tells of an interface, at most once a second
// per ring and kind. A frame lost here may still arrive on the other feed
// line. The context is the board's bus number.
void LogFeedNotice(void* context, const char* interfaceName, unsigned lines, int channel, int event,
                   uint64_t count) {
    CCommonLog& log = CCommonLog::GetInstance();
    const auto frames = static_cast<unsigned long long>(count);
    switch (event) {
        case ROOK_BOARD_FEED_KERNEL_DROPS:
            // The bus number travels inside the pointer value itself, as AttachFeedInterfaces
            // packed it; the pointer refers to no memory and must not be dereferenced.
            CountKernelDrops(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(context)), lines,
                             channel, count);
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
        // Here count is not a number of frames but says where the receive times come from.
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

// Why the interface cannot be a feed input now (ENODEV, ENETDOWN), or 0;
// asked of each line's interface, so that the line names the one at fault.
int InterfaceProblem(const std::string& name) {
    // The size test also bounds the copy below: with IFNAMSIZ at 16, as on Linux, 15 characters
    // fit and leave room for the NUL that the zeroed request supplies.
    if (name.empty() || name.size() >= IFNAMSIZ || ::if_nametoindex(name.c_str()) == 0) {
        return ENODEV;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;  // the attach finds out and says why
    }
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    int problem = 0;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) == 0) {
        problem = ENETDOWN;
    }
    ::close(fd);
    return problem;
}
#endif

}  // namespace

// Nanoseconds since the Unix epoch: 2 s and 5 ns give 2000000005. The clock follows adjustments of
// the system time, so a later call can return a smaller value.
uint64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * kNanosPerSecond + uint64_t(now.tv_nsec);
}

#if ROOK_BOARD_OWN_FEED_INPUT

int32_t AttachFeedInterfaces(CDrvRegEnyx& board, uint16_t busId, const std::string& lineA,
                             const std::string& lineB) {
    CCommonLog& log = CCommonLog::GetInstance();
    char text[kErrnoTextSize];
    // The same name on both sides means one interface for both lines: it is checked once, and the
    // messages leave out the line label.
    const bool one = lineA == lineB;
    const std::pair<const std::string*, const char*> lines[] = {{&lineA, one ? "" : " (line A)"},
                                                                {&lineB, " (line B)"}};
    for (const auto& [name, line] : lines) {
        if (const int problem = InterfaceProblem(*name); problem != 0) {
            log.WriteLog(LOG_ERROR, "[%s] [%d] feed interface [%s]%s cannot be read. err:%s",
                         __func__, __LINE__, name->c_str(), line, ErrnoText(problem, text));
            return -1;
        }
        if (one) {
            break;
        }
    }
    enyx_hw_accelerator* accelerator = board.GetHwAccelerator(busId);
    // Stands when the board could not be opened, since the && then skips the attach. If the attach
    // ran and failed, errno is taken below before another call can change it.
    int error = ENODEV;
    if (accelerator != nullptr &&
        rook_board_attach_feed_interfaces(accelerator, lineA.c_str(), lineB.c_str(), &LogFeedNotice,
                                          reinterpret_cast<void*>(uintptr_t{busId})) == 0) {
        if (one) {
            log.WriteLog(LOG_INFO, "[%s] [%d] feed interface [%s] is the board's feed input",
                         __func__, __LINE__, lineA.c_str());
        } else {
            log.WriteLog(LOG_INFO,
                         "[%s] [%d] feed interfaces [%s] (line A) and [%s] (line B) are the "
                         "board's feed input",
                         __func__, __LINE__, lineA.c_str(), lineB.c_str());
        }
        return 0;
    }
    if (accelerator != nullptr) {
        error = errno;
    }
    const std::string names = one ? lineA : lineA + "] and [" + lineB;
    log.WriteLog(LOG_ERROR, "[%s] [%d] feed interface [%s] cannot be read. err:%s", __func__,
                 __LINE__, names.c_str(), ErrnoText(error, text));
    return -1;
}

uint32_t MessageFeedLines() {
    return rook_board_message_feed_lines();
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

int32_t AttachFeedInterfaces(CDrvRegEnyx& /*board*/, uint16_t /*busId*/, const std::string& lineA,
                             const std::string& /*lineB*/) {
    CCommonLog::GetInstance().WriteLog(
        LOG_ERROR,
        "[%s] [%d] feed interface [%s] cannot be read: this build takes its feed from the card "
        "only. err:%s",
        __func__, __LINE__, lineA.c_str(), "Operation not supported");
    return -1;
}

// The card matches the lines on its own ports.
uint32_t MessageFeedLines() {
    return kEveryFeedLine;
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

CFeedDropCount::~CFeedDropCount() {
    // The list holds this object's address and its counter pointers, so the entry must go before
    // the object does. Without an entry this removes nothing.
    Stop();
}

void CFeedDropCount::Start(uint16_t busId, int32_t channel, const SFeedDropCounters& counters) {
    const std::lock_guard<std::mutex> lock(DropCountMutex());
    std::vector<SDropCountEntry>& entries = DropCountEntries();
    // A second Start replaces the first: channel 2 and then channel 3 leave one entry, for channel
    // 3. The removal is written out instead of calling Stop, which would lock the same
    // non-recursive mutex again.
    std::erase_if(entries, [this](const SDropCountEntry& e) { return e.owner == this; });
    entries.push_back({this, busId, channel, counters});
}

void CFeedDropCount::Stop() {
    const std::lock_guard<std::mutex> lock(DropCountMutex());
    std::erase_if(DropCountEntries(), [this](const SDropCountEntry& e) { return e.owner == this; });
}

}  // namespace Rook_U50
