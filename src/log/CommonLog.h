// The process-wide logger: printf-style messages with a level, each written as
// one coloured line to the console (standard output) and appended to one log
// file per process, "rook_u50_YYYYMMDD_HHMMSS.log" in the configured directory.
//
// The level mask is the only filter. A message whose level is not in the mask
// costs one relaxed atomic load and a bit test at the call site: nothing is
// formatted, no clock is read, no file is opened.
//
// A message that passes the mask is not formatted by its caller: the caller
// reads the clock, copies the format's address and the arguments' values (the
// bytes of strings) into its thread's bounded lock-free queue and returns,
// without a lock or a system call. The logger's writer thread makes the same
// line from them and writes it, each queue in order and the oldest first, so
// each thread's lines keep their order and lines never interleave. When the
// queue is full the message is counted, not kept, and the writer logs the
// count. Flush writes everything queued so far, on the calling thread; the
// writer's shutdown, exit and a fatal signal do too. A message whose arguments
// cannot be kept by value is formatted and written by its caller, after what
// was queued before it. The format itself is read later, at its address: it
// must be a literal (every format of the library is).
//
// Lines are made into a batch under the logger's mutex and written with the
// mutex released. The console never makes anyone wait: what it cannot take at
// once (a full pipe, a stopped terminal) is dropped from the console only,
// counted, and the count goes to the log file. A line the file does not get
// (a full disk, a removed file) is counted, and said once on standard error.
//
// The writer runs where CWriterPlacement puts it, off the receivers' cores,
// named kWriterThreadName. A thread's queue is made ahead of its first
// message (the writer keeps spares, touched), so that message takes no page
// fault.
#pragma once

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "log/LogLevel.h"
#include "log/LogQueue.h"
#include "log/LogWriterPlacement.h"

namespace Rook_U50 {

// Aligned, and so a whole number of cache lines: no other variable of the
// process shares a line with it.
class alignas(CLogRing::kCacheLine) CCommonLog {
  public:
    using LineObserver = void (*)(int32_t level, const char* line, void* ctx);
    using ClockSource = std::time_t (*)();

    // Longest line, colour codes and line end included; longer messages are cut.
    static constexpr std::size_t kLineBufferSize = 2048;
    // Longest log file name, directory included.
    static constexpr std::size_t kFileNameBufferSize = 1024;
    // Messages of one thread that can wait for the writer at once.
    static constexpr std::size_t kQueueCapacity = 4096;
    // Threads that can have a queue at the same time; the lines of any more
    // are formatted and written by their callers.
    static constexpr std::size_t kMaxRings = 64;
    // Queues the writer keeps made and unowned, for threads to come.
    static constexpr std::size_t kSpareRings = 2;
    // The writer thread's name, as /proc/<pid>/task/<tid>/comm shows it.
    static constexpr char kWriterThreadName[] = "rook-log";

    // What the logger could not do, since the process started (in a forked
    // child, since the fork).
    struct SCounts {
        uint64_t refusedLines = 0;         // a full queue could not take them
        uint64_t consoleLinesDropped = 0;  // the console could not take them at once
        uint64_t fileLinesLost = 0;        // the log file did not get them
    };

    // While one is alive, a message of this thread that finds the queue full
    // writes the queue out itself instead of being dropped, and everything
    // logged is written when the last one ends. For control paths (start-up,
    // board programming) that log in bursts and whose callers read the output
    // when they return; never for the receive path.
    class CControlPath {
      public:
        CControlPath() noexcept;
        ~CControlPath();
        CControlPath(const CControlPath&) = delete;
        CControlPath& operator=(const CControlPath&) = delete;
    };

    static CCommonLog& GetInstance();

    CCommonLog(const CCommonLog&) = delete;
    CCommonLog& operator=(const CCommonLog&) = delete;

    // Replaces the mask; any value is taken as a set of level bits.
    void SetLogLevel(ELOGLEVEL level);
    // Only the first call in the process counts, an empty path (the current
    // directory) included; a file already open stays where it is.
    void SetLogPath(const std::string& path);

    int32_t GetLogLevel() const noexcept { return m_logLevel.load(std::memory_order_relaxed); }
    bool IsEnabled(int32_t level) const noexcept { return (GetLogLevel() & level) != 0; }

#if defined(__clang__)
    // clang cannot forward variable arguments from an inlined function, so the
    // mask test happens in the callee.
    void WriteLog(ELOGLEVEL level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        if (!IsEnabled(level)) {
            return;
        }
        va_list args;
        va_start(args, fmt);
        _WriteLogV(level, fmt, args);
        va_end(args);
    }
#else
    // Always inlined so that the mask test happens at the call site; the
    // arguments are forwarded untouched to the formatting part.
    __attribute__((always_inline)) inline void WriteLog(ELOGLEVEL level, const char* fmt, ...)
        __attribute__((format(printf, 3, 4))) {
        if (!IsEnabled(level)) {
            return;
        }
        _WriteLog(level, fmt, __builtin_va_arg_pack());
    }
#endif

    // Writes every message queued before the call, on the calling thread:
    // to the file, and to the console what it takes at once.
    void Flush();
    // Stops the writer thread after it has written everything queued; later
    // messages are written by their callers. Exit does it too.
    void Shutdown();
    // Readable from any thread at any time.
    SCounts Counts() const noexcept;

    // The CPU the writer runs on; CWriterPlacement::kByRule: the CPUs the
    // process may use less the receivers' cores. Said when it cannot be.
    void SetWriterCpu(int32_t cpu);
    // A receiver has bound its thread to `core`: the writer moves off it.
    void AddReceiveCore(int32_t core);
    // The receiver bound to `core` let it go (once per AddReceiveCore).
    void RemoveReceiveCore(int32_t core);

    // --- Test hooks; the library itself never calls them. ---

    // Wall clock source for line stamps and file names; null restores time().
    void SetClockForTest(ClockSource clock);
    // Where the console echo goes; null restores standard output.
    void SetConsoleForTest(FILE* console);
    // Writes what is queued, then sends every later line to this existing
    // file (a device such as /dev/full, say) in place of the log file.
    // False when it cannot be opened.
    bool SetLogFileForTest(const char* path);
    // Called under the logger's mutex with each line as it is written (just
    // before it goes out), on the thread that writes it. Setting it writes
    // what is queued first.
    void SetLineObserver(LineObserver observer, void* ctx);
    void GetLineObserver(LineObserver& observer, void*& ctx) const;
    // Writes what is queued, closes the file, forgets the path and whether it
    // was set, restores the default mask. Leaves the other hooks as they are.
    void ResetForTest();
    // While held, the writer thread leaves the queue alone (Flush still
    // writes it), so that a test can fill it.
    void HoldWriterForTest(bool hold);
    // Name of the open log file, once what is queued is written; empty while
    // none is open.
    std::string CurrentFileName();

  private:
    struct SBatch;
    // A line made at the call, written after what was queued before it.
    struct SCallLine {
        int32_t level;
        const char* text;
        std::size_t length;
        std::tm localTime;
    };

    CCommonLog();
    ~CCommonLog();

    void _WriteLog(ELOGLEVEL level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void _WriteLogV(ELOGLEVEL level, const char* fmt, va_list args);
    // Formats on the calling thread and writes after everything queued.
    void _WriteNowV(ELOGLEVEL level, const char* fmt, va_list args, std::time_t now,
                    unsigned long threadId);
    std::time_t _Now() const noexcept;
    void _WriterLoop();
    // Under the mutex: a spare queue is made, with the mutex released, when
    // fewer than kSpareRings are left.
    void _KeepSpareRings(std::unique_lock<std::mutex>& lock);
    void _AddSpareRing() noexcept;
    // Applies m_placement to the writer, then logs what it says.
    void _PlaceWriter(std::unique_lock<std::mutex>& lock);
    // A fatal signal writes what is queued, then gets its previous handling.
    static void _InstallFatalSignalHandlers(CCommonLog* log);
    static void _RestoreFatalSignalHandlers();
    static void _OnFatalSignal(int signal, siginfo_t* info, void* context);
    // A forked child writes its own lines: it has no writer thread.
    static void _InstallForkHandlers(CCommonLog* log);
    static void _RemoveForkHandlers();
    static void _ForkPrepare();
    static void _ForkParent();
    static void _ForkChild();
    // What is queued, without the mutex: the thread that drains stops at its
    // next line and hands the rings over.
    void _DrainOnSignal() noexcept;

    // The rings, the batch and the outputs belong to one drainer at a time.
    // Taken with `lock` held; false when a fatal signal has taken them.
    bool _TakeDrain(std::unique_lock<std::mutex>& lock);
    void _ReleaseDrain(std::unique_lock<std::mutex>& lock);
    // With `lock` held: writes what the rings hold, the oldest first, then the
    // count of refused messages, then `callLine`, in batches, each written
    // with the mutex released. Returns the entries written.
    std::size_t _Drain(std::unique_lock<std::mutex>& lock, const SCallLine* callLine = nullptr);
    // This thread's ring, taken on its first message; null when none is left.
    CLogRing* _ThreadRing() noexcept;
    void _BatchEntry(const SLogEntry& entry);
    void _BatchRefusedCount();
    // The count of console lines dropped, for the file, once the console
    // takes lines again or on the last drain.
    void _BatchConsoleDropCount(bool finalDrain);
    void _BatchConsoleLine(const char* text, std::size_t length);
    // A removed file is closed, and said.
    void _CheckFileRemoved();
    // Opens the file if needed and adds one whole line for both outputs.
    void _BatchLine(int32_t level, const char* line, std::size_t length, const std::tm& localTime);
    // Without the mutex, by the drainer: the batch to the file and the console.
    void _WriteBatch();
    void _WriteFileLines();
    // False when no file could be opened; the console is told why.
    bool _OpenLogFile(const std::tm& localTime);
    // The file's descriptor and its name, or -1; no allocation, no report.
    int _OpenLogFd(const std::tm& localTime, char (&name)[kFileNameBufferSize]) const noexcept;
    void _CloseLogFile();
    FILE* Console() const noexcept {
        return m_console != nullptr ? m_console : stdout;
    }

    // What every call reads, the receive path's mask tests among them, on a
    // line of their own: the writer changes its mutex and condition variable
    // at every poll, and a line shared with them would be taken from the
    // caller's cache each time, to be fetched back from the writer's core.
    std::atomic<int32_t> m_logLevel{kDefaultLogMask};
    std::atomic<ClockSource> m_clock{nullptr};
    // False before the writer runs and after it stopped: callers write.
    std::atomic<bool> m_writerRunning{false};

    alignas(CLogRing::kCacheLine) mutable std::mutex m_mutexLog;
    std::string m_log_path;
    bool m_log_flag = false;

    // The log file, -1 while none is open. Read by a fatal signal's handler.
    std::atomic<int> m_logFd{-1};
    // The open file was removed, or replaced for a test: none is opened again.
    bool m_fileFixed = false;
    bool m_fileFailureSaid = false;  // by the drainer
    std::string m_fileName;
    FILE* m_console = nullptr;
    std::atomic<int> m_consoleFd{1};
    LineObserver m_observer = nullptr;
    void* m_observerCtx = nullptr;

    // Never freed: a thread that outlives the logger may still give its back.
    std::atomic<CLogRing*> m_rings[kMaxRings] = {};
    std::atomic<std::size_t> m_ringCount{0};
    bool m_stopWriter = false;  // under m_mutexLog
    bool m_holdWriter = false;  // under m_mutexLog
    std::condition_variable m_writerWake;
    // Under m_mutexLog; applied while the writer runs (not in a forked child).
    CWriterPlacement m_placement;
    pthread_t m_writerHandle{};

    // The thread that drains (its id), 0 when none does.
    std::atomic<long> m_drainer{0};
    std::condition_variable m_drainDone;
    // Set by a fatal signal: drainers stop at their next line.
    std::atomic<bool> m_dying{false};
    // The drainer is writing its batch (it has not only made it).
    std::atomic<bool> m_batchWriting{false};
    std::unique_ptr<SBatch> m_batch;
    // Console lines dropped and not yet reported in the file; by the drainer.
    uint64_t m_consoleDropsUnreported = 0;

    // Refused lines before a fork, which the parent reports.
    uint64_t m_refusedBefore = 0;
    std::atomic<uint64_t> m_consoleDropped{0};
    std::atomic<uint64_t> m_fileLinesLost{0};

    // The drainer's last stamp.
    struct SStampMemo {
        bool valid = false;
        std::time_t time = 0;
        int32_t level = 0;
        unsigned long threadId = 0;
        std::tm localTime{};
        char text[64];
        std::size_t length = 0;
    };
    SStampMemo m_stampMemo;
    std::unique_ptr<std::thread> m_writer;
};

}  // namespace Rook_U50
