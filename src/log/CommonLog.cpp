#include "log/CommonLog.h"

#include <unistd.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>

#include "log/LogFormat.h"

namespace Rook_U50 {
namespace {

constexpr char kColourReset[] = "\x1b[0m \n";
constexpr std::size_t kColourResetLength = sizeof(kColourReset) - 1;

struct LevelStyle {
    char tag;
    int colour;
};

LevelStyle StyleOf(int32_t level) noexcept {
    switch (level) {
        case LOG_ERROR:
            return {'E', 31};
        case LOG_WARNING:
            return {'W', 33};
        case LOG_INFO:
            return {'I', 32};
        case LOG_DEBUG:
            return {'D', 37};
        case LOG_DEBUG_EX:
            return {'X', 34};
        default:
            return {'N', 34};
    }
}

unsigned long CurrentThreadId() noexcept {
    thread_local const unsigned long tid = static_cast<unsigned long>(::gettid());
    return tid;
}

// Writes the stamp of a line, then its text through `expand(out, room)`
// (the text's length, or a negative value when it could not be made), then
// the colour reset that always ends it. Returns the line's length.
// The stamp that opens a line: coloured tag, date, time and thread.
std::size_t FormatStamp(char* out, std::size_t room, int32_t level, const std::tm& localTime,
                        unsigned long threadId) noexcept {
    const LevelStyle style = StyleOf(level);
    const int length = std::snprintf(
        out, room, "\x1b[%d;1m [%c] [%04d%02d%02d][%02d:%02d:%02d][%lu] ", style.colour, style.tag,
        localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour,
        localTime.tm_min, localTime.tm_sec, threadId);
    return length > 0 ? std::min(static_cast<std::size_t>(length), room - 1) : 0;
}

// Writes the stamp of a line through `stamp(out, room)`, then its text through
// `expand(out, room)` (the text's length, or a negative value when it could
// not be made), then the colour reset that always ends it. Returns the line's
// length.
template <typename Stamp, typename Expand>
std::size_t ComposeLine(char (&line)[CCommonLog::kLineBufferSize], Stamp stamp,
                        Expand expand) noexcept {
    std::size_t length = stamp(line, sizeof line);
    // The caller's text is expanded once, into the line itself: nothing of the
    // stamp is ever read as a format, and a long text is cut before the colour
    // reset.
    const std::size_t textRoom = sizeof line - length - kColourResetLength;
    const int textLength = expand(line + length, textRoom);
    if (textLength > 0) {
        length += std::min(static_cast<std::size_t>(textLength), textRoom - 1);
    }
    std::memcpy(line + length, kColourReset, kColourResetLength + 1);
    return length + kColourResetLength;
}

template <typename Expand>
std::size_t ComposeLine(char (&line)[CCommonLog::kLineBufferSize], int32_t level,
                        const std::tm& localTime, unsigned long threadId, Expand expand) noexcept {
    return ComposeLine(
        line,
        [&](char* out, std::size_t room) {
            return FormatStamp(out, room, level, localTime, threadId);
        },
        expand);
}

std::tm LocalTime(std::time_t time) noexcept {
    std::tm localTime{};
    ::localtime_r(&time, &localTime);
    return localTime;
}

// Depth of CCommonLog::CControlPath scopes on this thread.
thread_local int t_controlPathDepth = 0;

// This thread's ring, given back when the thread ends.
struct SRingOwner {
    CLogRing* ring = nullptr;
    bool none = false;  // every ring is taken: the thread formats its own lines
    ~SRingOwner() {
        if (ring != nullptr) {
            ring->Release();
        }
    }
};
thread_local SRingOwner t_ringOwner;

// Orders the entries of different threads' rings; cheap and shared by all cores.
uint64_t OrderStamp() noexcept {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace

CCommonLog& CCommonLog::GetInstance() {
    static CCommonLog instance;
    return instance;
}

CCommonLog::CCommonLog() {
    m_writer = std::make_unique<std::thread>([this] { _WriterLoop(); });
    m_writerRunning.store(true, std::memory_order_release);
    _InstallFatalSignalHandlers(this);
    _InstallForkHandlers(this);
}

CCommonLog::~CCommonLog() {
    Shutdown();
    _RemoveForkHandlers();
    _RestoreFatalSignalHandlers();
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    if (m_logHandler != nullptr) {
        std::fclose(m_logHandler);
    }
}

CCommonLog::CControlPath::CControlPath() noexcept {
    ++t_controlPathDepth;
}

CCommonLog::CControlPath::~CControlPath() {
    if (--t_controlPathDepth == 0) {
        CCommonLog::GetInstance().Flush();
    }
}

void CCommonLog::SetLogLevel(ELOGLEVEL level) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    m_logLevel.store(level, std::memory_order_relaxed);
}

void CCommonLog::SetLogPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    // Messages queued before the path was set open the file where they would
    // have opened it when written at once.
    _DrainLocked();
    if (m_log_flag) {
        return;
    }
    m_log_path = path;
    m_log_flag = true;
}

void CCommonLog::Flush() {
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
}

void CCommonLog::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(m_mutexLog);
        if (m_writer == nullptr) {
            return;
        }
        m_stopWriter = true;
    }
    m_writerWake.notify_all();
    m_writer->join();
    m_writer.reset();
    m_writerRunning.store(false, std::memory_order_release);
    Flush();
}

void CCommonLog::_WriteLog(ELOGLEVEL level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    _WriteLogV(level, fmt, args);
    va_end(args);
}

std::time_t CCommonLog::_Now() const noexcept {
    const ClockSource clock = m_clock.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : std::time(nullptr);
}

void CCommonLog::_WriteLogV(ELOGLEVEL level, const char* fmt, va_list args) {
    const std::time_t now = _Now();
    const unsigned long threadId = CurrentThreadId();
    CLogRing* ring = m_writerRunning.load(std::memory_order_acquire) ? _ThreadRing() : nullptr;
    if (ring == nullptr) {
        _WriteNowV(level, fmt, args, now, threadId);
        return;
    }
    SLogEntry* entry = ring->Claim();
    while (entry == nullptr) {
        if (t_controlPathDepth == 0) {
            ring->CountRefused();
            return;
        }
        Flush();
        entry = ring->Claim();
    }
    // Captured in place: a slot is the queue's only when published.
    if (CaptureArgs(fmt, args, entry->args, sizeof entry->args) == kNotCaptured) {
        _WriteNowV(level, fmt, args, now, threadId);
        return;
    }
    entry->format = fmt;
    entry->time = now;
    entry->threadId = threadId;
    entry->order = OrderStamp();
    entry->level = level;
    ring->Publish();
}

CLogRing* CCommonLog::_ThreadRing() noexcept {
    SRingOwner& owner = t_ringOwner;
    if (owner.ring != nullptr || owner.none) {
        return owner.ring;
    }
    // A ring that a thread which has ended left empty, else a new one.
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count; ++i) {
        CLogRing* ring = m_rings[i].load(std::memory_order_acquire);
        if (ring != nullptr && ring->Adopt()) {
            if (ring->Drained()) {
                return owner.ring = ring;
            }
            ring->Release();
        }
    }
    const std::size_t index = m_ringCount.fetch_add(1, std::memory_order_acq_rel);
    CLogRing* ring = index < kMaxRings ? CLogRing::Make(kQueueCapacity) : nullptr;
    if (ring == nullptr) {
        owner.none = true;  // this thread formats its own lines
        return nullptr;
    }
    ring->Adopt();
    m_rings[index].store(ring, std::memory_order_release);
    return owner.ring = ring;
}

void CCommonLog::_WriteNowV(ELOGLEVEL level, const char* fmt, va_list args, std::time_t now,
                            unsigned long threadId) {
    const std::tm localTime = LocalTime(now);
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line, level, localTime, threadId,
        [&](char* out, std::size_t room) { return std::vsnprintf(out, room, fmt, args); });
    std::lock_guard<std::mutex> guard(m_mutexLog);
    _DrainLocked();
    if (_EmitLocked(level, line, length, localTime)) {
        _FlushOutputsLocked();
    }
}

void CCommonLog::_WriterLoop() {
    // The callers never wake the writer (that would be a system call on their
    // path): it looks at the queue every few milliseconds, sooner while busy.
    constexpr std::chrono::milliseconds kBusyPoll{1};
    constexpr std::chrono::milliseconds kIdlePoll{8};
    std::unique_lock<std::mutex> lock(m_mutexLog);
    std::chrono::milliseconds poll = kBusyPoll;
    while (!m_stopWriter) {
        const bool wrote = !m_holdWriter && _DrainLocked() > 0;
        poll = wrote ? kBusyPoll : std::min(poll * 2, kIdlePoll);
        m_writerWake.wait_for(lock, poll, [this] { return m_stopWriter; });
    }
    _DrainLocked();
}

std::size_t CCommonLog::_DrainLocked() {
    // What each ring holds now; among their first entries the oldest goes first.
    CLogRing* rings[kMaxRings];
    uint64_t limits[kMaxRings];
    std::size_t active = 0;
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count; ++i) {
        CLogRing* ring = m_rings[i].load(std::memory_order_acquire);
        if (ring != nullptr && ring->Consumed() < ring->Published()) {
            rings[active] = ring;
            limits[active] = ring->Published();
            ++active;
        }
    }
    std::size_t written = 0;
    while (active > 0) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < active; ++i) {
            if (rings[i]->Front().order < rings[oldest]->Front().order) {
                oldest = i;
            }
        }
        _WriteEntryLocked(rings[oldest]->Front());
        rings[oldest]->Pop();
        ++written;
        if (rings[oldest]->Consumed() == limits[oldest]) {
            --active;
            rings[oldest] = rings[active];
            limits[oldest] = limits[active];
        }
    }
    _ReportDroppedLocked();
    if (written > 0) {
        _FlushOutputsLocked();
    }
    return written;
}

void CCommonLog::_WriteEntryLocked(const SLogEntry& entry) {
    // Lines come in runs of one thread, level and second: their stamp and
    // local time are made once per run.
    SStampMemo& memo = m_stampMemo;
    if (!memo.valid || memo.time != entry.time || memo.level != entry.level ||
        memo.threadId != entry.threadId) {
        memo.localTime = LocalTime(entry.time);
        memo.length =
            FormatStamp(memo.text, sizeof memo.text, entry.level, memo.localTime, entry.threadId);
        memo.time = entry.time;
        memo.level = entry.level;
        memo.threadId = entry.threadId;
        memo.valid = true;
    }
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line,
        [&](char* out, std::size_t) {
            std::memcpy(out, memo.text, memo.length);
            return memo.length;
        },
        [&](char* out, std::size_t room) {
            return FormatCaptured(out, room, entry.format, entry.args);
        });
    _EmitLocked(entry.level, line, length, memo.localTime);
}

void CCommonLog::_ReportDroppedLocked() {
    uint64_t dropped = 0;
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count; ++i) {
        if (CLogRing* ring = m_rings[i].load(std::memory_order_acquire)) {
            dropped += ring->TakeRefused();
        }
    }
    if (dropped == 0) {
        return;
    }
    const std::tm localTime = LocalTime(_Now());
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line, LOG_WARNING, localTime, CurrentThreadId(), [&](char* out, std::size_t room) {
            return std::snprintf(out, room,
                                 "[CCommonLog] the log queue was full: %llu messages were not "
                                 "written",
                                 static_cast<unsigned long long>(dropped));
        });
    if (_EmitLocked(LOG_WARNING, line, length, localTime)) {
        _FlushOutputsLocked();
    }
}

bool CCommonLog::_EmitLocked(int32_t level, const char* line, std::size_t length,
                             const std::tm& localTime) {
    if (m_logHandler == nullptr && !_OpenLogFile(localTime)) {
        return false;
    }
    std::fwrite(line, 1, length, Console());
    std::fwrite(line, 1, length, m_logHandler);
    if (m_observer != nullptr) {
        m_observer(level, line, m_observerCtx);
    }
    return true;
}

void CCommonLog::_FlushOutputsLocked() {
    std::fflush(Console());
    if (m_logHandler != nullptr) {
        std::fflush(m_logHandler);
    }
}

}  // namespace Rook_U50
