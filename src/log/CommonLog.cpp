#include "log/CommonLog.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>

#include "log/LogBatch.h"
#include "log/LogFormat.h"
#include "log/LogLine.h"
#include "log/LogPrefault.h"
#include "log/LogRingMerge.h"

namespace Rook_U50 {
namespace {

unsigned long CurrentThreadId() noexcept {
    thread_local const unsigned long tid = static_cast<unsigned long>(::gettid());
    return tid;
}

// Depth of CCommonLog::CControlPath scopes on this thread.
thread_local int t_controlPathDepth = 0;

// This thread's ring. Plain values: a thread_local with a destructor would
// be registered, with an allocation, at the thread's first message.
struct SRingOwner {
    CLogRing* ring = nullptr;
    bool none = false;  // no ring (every ring taken, or its own given back): it formats its lines
};
thread_local SRingOwner t_ringOwner;

// Lines the ending thread writes after this (in a later destructor) are its
// own to write: the ring may be another thread's by then.
void GiveRingBack(void* ring) noexcept {
    t_ringOwner = {nullptr, true};
    static_cast<CLogRing*>(ring)->Release();
}

// Gives a thread's ring back when the thread ends. Made with the logger;
// without it (the process has used up its keys) a thread's ring is its own
// for good.
struct SRingKey {
    pthread_key_t key{};
    bool made = false;
    SRingKey() noexcept : made(::pthread_key_create(&key, &GiveRingBack) == 0) {}
    void Hold(CLogRing* ring) const noexcept {
        if (made) {
            ::pthread_setspecific(key, ring);
        }
    }
};
const SRingKey& RingKey() noexcept {
    static const SRingKey key;
    return key;
}

// Orders the entries of different threads' rings; cheap and shared by all cores.
// The fence keeps the read of the counter after what came before it: without
// it a line logged just after another thread's could be stamped before it.
uint64_t OrderStamp() noexcept {
#if defined(__x86_64__)
    _mm_lfence();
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

CCommonLog::CCommonLog() : m_batch(std::make_unique<SBatch>()) {
    PrefaultPages(m_batch.get(), sizeof(SBatch));
    RingKey();
    LocalTime(std::time(nullptr));  // the offset a fatal signal's handler starts from
    for (std::size_t i = 0; i < kSpareRings; ++i) {
        _AddSpareRing();
    }
    m_writer = std::make_unique<std::thread>([this] { _WriterLoop(); });
    m_writerHandle = m_writer->native_handle();
    ::pthread_setname_np(m_writerHandle, kWriterThreadName);
    // Off the mask of the thread that made the logger; nothing is set yet,
    // so nothing is said.
    CWriterPlacement::SNotice unsaid;
    m_placement.Apply(m_writerHandle, unsaid);
    m_writerRunning.store(true, std::memory_order_release);
    _InstallFatalSignalHandlers(this);
    _InstallForkHandlers(this);
}

CCommonLog::~CCommonLog() {
    Shutdown();
    _RemoveForkHandlers();
    _RestoreFatalSignalHandlers();
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
    if (_TakeDrain(lock)) {
        _CloseLogFile();
        _ReleaseDrain(lock);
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
    std::unique_lock<std::mutex> lock(m_mutexLog);
    // Messages queued before the path was set open the file where they would
    // have opened it when written at once.
    _Drain(lock);
    if (m_log_flag) {
        return;
    }
    m_log_path = path;
    m_log_flag = true;
}

void CCommonLog::Flush() {
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock);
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

CCommonLog::SCounts CCommonLog::Counts() const noexcept {
    SCounts counts;
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count; ++i) {
        if (const CLogRing* ring = m_rings[i].load(std::memory_order_acquire)) {
            counts.refusedLines += ring->RefusedTotal();
        }
    }
    counts.refusedLines -= std::min(counts.refusedLines, m_refusedBefore);
    counts.consoleLinesDropped = m_consoleDropped.load(std::memory_order_relaxed);
    counts.fileLinesLost = m_fileLinesLost.load(std::memory_order_relaxed);
    return counts;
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
                RingKey().Hold(ring);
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
    RingKey().Hold(ring);
    return owner.ring = ring;
}

void CCommonLog::_WriteNowV(ELOGLEVEL level, const char* fmt, va_list args, std::time_t now,
                            unsigned long threadId) {
    const std::tm localTime = LocalTime(now);
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line, level, localTime, threadId,
        [&](char* out, std::size_t room) { return std::vsnprintf(out, room, fmt, args); });
    const SCallLine callLine{level, line, length, localTime};
    std::unique_lock<std::mutex> lock(m_mutexLog);
    _Drain(lock, &callLine);
}

void CCommonLog::_WriterLoop() {
    // The callers never wake the writer (that would be a system call on their
    // path): it looks at the queue every few milliseconds, sooner while busy.
    constexpr std::chrono::milliseconds kBusyPoll{1};
    constexpr std::chrono::milliseconds kIdlePoll{8};
    std::unique_lock<std::mutex> lock(m_mutexLog);
    std::chrono::milliseconds poll = kBusyPoll;
    while (!m_stopWriter) {
        const bool wrote = !m_holdWriter && _Drain(lock) > 0;
        _KeepSpareRings(lock);
        poll = wrote ? kBusyPoll : std::min(poll * 2, kIdlePoll);
        m_writerWake.wait_for(lock, poll, [this] { return m_stopWriter; });
    }
    _Drain(lock);
}

bool CCommonLog::_TakeDrain(std::unique_lock<std::mutex>& lock) {
    const long self = static_cast<long>(CurrentThreadId());
    // A fatal signal's handler hands the rings back without a notification.
    constexpr std::chrono::milliseconds kRecheck{10};
    while (!m_drainDone.wait_for(lock, kRecheck, [this] {
        return m_drainer.load(std::memory_order_acquire) == 0 ||
               m_dying.load(std::memory_order_acquire);
    })) {
    }
    long free = 0;
    return !m_dying.load(std::memory_order_acquire) &&
           m_drainer.compare_exchange_strong(free, self, std::memory_order_acquire);
}

void CCommonLog::_ReleaseDrain(std::unique_lock<std::mutex>& lock) {
    (void)lock;  // held: a waiter cannot miss the release
    const long self = static_cast<long>(CurrentThreadId());
    long expected = self;
    // A fatal signal may have taken the rings over; they stay its own.
    m_drainer.compare_exchange_strong(expected, 0, std::memory_order_release);
    m_drainDone.notify_all();
}

std::size_t CCommonLog::_Drain(std::unique_lock<std::mutex>& lock, const SCallLine* callLine) {
    if (!_TakeDrain(lock)) {
        return 0;
    }
    // What each ring holds now; among their first entries the oldest goes first.
    CLogRingMerge<kMaxRings> merge(m_rings, m_ringCount.load(std::memory_order_acquire));
    const bool finalDrain = m_stopWriter || !m_writerRunning.load(std::memory_order_acquire);
    _CheckFileRemoved();
    std::size_t written = 0;
    bool refusedCounted = false;
    SBatch& batch = *m_batch;
    for (;;) {
        while (!merge.Empty() && batch.HasRoom() && !m_dying.load(std::memory_order_relaxed)) {
            _BatchEntry(merge.Oldest());
            merge.PopOldest();
            ++written;
        }
        const bool ringsDone = merge.Empty() || m_dying.load(std::memory_order_relaxed);
        if (ringsDone && !refusedCounted && batch.HasRoom()) {
            _BatchRefusedCount();
            refusedCounted = true;
        }
        if (ringsDone && callLine != nullptr && batch.HasRoom()) {
            _BatchLine(callLine->level, callLine->text, callLine->length, callLine->localTime);
            callLine = nullptr;
        }
        if (ringsDone && callLine == nullptr && batch.HasRoom()) {
            _BatchConsoleDropCount(finalDrain);
        }
        if (batch.count == 0) {
            break;
        }
        m_batchWriting.store(true, std::memory_order_release);
        lock.unlock();
        _WriteBatch();
        lock.lock();
        m_batchWriting.store(false, std::memory_order_release);
        batch.Clear();
    }
    _ReleaseDrain(lock);
    return written;
}

void CCommonLog::_BatchEntry(const SLogEntry& entry) {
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
    _BatchLine(entry.level, line, length, memo.localTime);
}

void CCommonLog::_BatchRefusedCount() {
    uint64_t refused = 0;
    const std::size_t count = std::min(m_ringCount.load(std::memory_order_acquire), kMaxRings);
    for (std::size_t i = 0; i < count; ++i) {
        if (CLogRing* ring = m_rings[i].load(std::memory_order_acquire)) {
            refused += ring->TakeRefused();
        }
    }
    if (refused == 0) {
        return;
    }
    const std::tm localTime = LocalTime(_Now());
    char line[kLineBufferSize];
    const std::size_t length = ComposeLine(
        line, LOG_WARNING, localTime, CurrentThreadId(), [&](char* out, std::size_t room) {
            return std::snprintf(out, room,
                                 "[CCommonLog] the log queue was full: %llu messages were not "
                                 "written",
                                 static_cast<unsigned long long>(refused));
        });
    _BatchLine(LOG_WARNING, line, length, localTime);
}

}  // namespace Rook_U50
