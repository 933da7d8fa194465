/*
 * Logs from several threads at once and checks which lines reach the console and the file, and in
 * what order. Cases that need lines to stay queued go by one sequence: hold the writer, let the
 * threads log, join them, release the writer, then read the output. Order within a thread is
 * checked by counting up its line numbers, and order across threads by passing a turn through an
 * atomic. The last case starts threads one after another, to see that queues are reused.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log/CommonLog.h"
#include "log/LogTestFixture.h"

namespace Rook_U50 {
namespace {

using CommonLogThreadedTest = LogTestFixture;

constexpr int kLinesPerThread = 500;

TEST_F(CommonLogThreadedTest, ThreadsWriteWholeLinesInTheSameOrderEverywhere) {
    Log().SetLogPath(m_dir.string());
    auto writer = [](int thread) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            Log().WriteLog(LOG_INFO, "thread %d line %d", thread, i);
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();

    const std::string console = ConsoleText();
    ASSERT_EQ(FileText(Log().CurrentFileName()), console) << "same lines, same order";

    // Groups: the bracketed id, the thread number, the line number. regex_match must cover the
    // whole line, so text mixed in from the other thread fails, and so does any date or time but
    // this one.
    const std::regex whole(
        "\x1b\\[32;1m \\[I\\] \\[20240305\\]\\[07:08:09\\]\\[(\\d+)\\] thread (\\d) line (\\d+)"
        "\x1b\\[0m \n");
    std::map<int, int> nextLine;
    std::map<int, std::set<std::string>> threadIds;
    const std::vector<std::string> lines = SplitLines(console);
    ASSERT_EQ(lines.size(), 2u * kLinesPerThread);
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const int thread = std::stoi(match[2]);
        EXPECT_EQ(std::stoi(match[3]), nextLine[thread]++) << "each thread's lines in order";
        threadIds[thread].insert(match[1]);
    }
    // Stops here unless both threads were seen, because begin() below needs a non-empty set.
    ASSERT_EQ(threadIds.size(), 2u);
    EXPECT_EQ(threadIds[1].size(), 1u);
    EXPECT_EQ(threadIds[2].size(), 1u);
    EXPECT_NE(*threadIds[1].begin(), *threadIds[2].begin());
}

// With the writer held, threads fill their queues together: each keeps
// exactly its capacity, its first lines in order, and the writer then logs how
// many were refused, after them.
TEST_F(CommonLogThreadedTest, FullQueuesKeepEachThreadsOrderAndCountWhatTheyRefused) {
    constexpr int kThreads = 4;
    constexpr int kRefusedEach = 100;
    constexpr int kLinesEach = static_cast<int>(CCommonLog::kQueueCapacity) + kRefusedEach;
    constexpr std::size_t kKept = kThreads * CCommonLog::kQueueCapacity;
    Log().SetLogPath(m_dir.string());
    // The count may already include refusals from earlier cases, so only the difference is
    // checked.
    const uint64_t refusedBefore = Log().Counts().refusedLines;
    // Held before the threads start: a queue drained while it fills would take more than its
    // capacity, and the exact counts below would not hold.
    Log().HoldWriterForTest(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i) {
                Log().WriteLog(LOG_INFO, "thread %d line %d", t, i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Log().HoldWriterForTest(false);

    const std::string console = ConsoleText();
    ASSERT_EQ(FileText(Log().CurrentFileName()), console);
    const std::vector<std::string> lines = SplitLines(console);
    ASSERT_EQ(lines.size(), kKept + 1);
    const std::regex kept("\\x1b\\[32;1m \\[I\\] .*\\] thread (\\d) line (\\d+)\\x1b\\[0m \n");
    std::map<int, int> nextLine;
    for (std::size_t i = 0; i < kKept; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, kept)) << lines[i];
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), nextLine[thread]++) << "thread " << thread;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextLine[t], static_cast<int>(CCommonLog::kQueueCapacity)) << "thread " << t;
    }
    const std::size_t refused = kThreads * kRefusedEach;
    EXPECT_EQ(Log().Counts().refusedLines - refusedBefore, refused);
    // One warning stands for all four queues: 4 * 100 gives 400 messages in its text.
    EXPECT_NE(lines.back().find("\x1b[33;1m [W] "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("the log queue was full: " + std::to_string(refused) +
                                " messages were not written"),
              std::string::npos)
        << lines.back();

    // The count is reported once; the queue takes lines again.
    Log().WriteLog(LOG_INFO, "after");
    const std::vector<std::string> later = SplitLines(ConsoleText());
    ASSERT_EQ(later.size(), lines.size() + 1);
    EXPECT_NE(later.back().find("] after\x1b"), std::string::npos);
}

// The file as it is now, without writing what is queued.
std::string UnflushedText(const std::filesystem::path& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        text += content.str();
    }
    return text;
}

TEST_F(CommonLogThreadedTest, TheWriterWritesALineWithoutBeingAsked) {
    constexpr auto kBound = std::chrono::seconds(10);  // generous: this is not a timing test
    Log().SetLogPath(m_dir.string());
    Log().WriteLog(LOG_INFO, "written by the writer");
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // Only reads the files, so nothing here prompts the writer. Running out of time just ends the
    // loop, and the check after it then fails.
    while (UnflushedText(m_dir).find("] written by the writer") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(UnflushedText(m_dir).find("] written by the writer"), std::string::npos);
}

// Threads take turns, one line each: the file has the lines in the order the
// turns went, whatever thread's queue each is in.
TEST_F(CommonLogThreadedTest, LinesOfSeveralThreadsComeOutOldestFirst) {
    constexpr int kThreads = 3;
    constexpr int kTurns = 60;
    Log().SetLogPath(m_dir.string());
    // Holding the writer leaves lines in all three queues at once, so the order has to come from
    // merging them.
    Log().HoldWriterForTest(true);
    std::atomic<int> turn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &turn] {
            // Thread 1 takes turns 1, 4, 7 and so on up to 58, which makes 20 lines for each
            // thread.
            for (int mine = t; mine < kTurns; mine += kThreads) {
                // The acquire load pairs with the release store below: the previous thread's
                // WriteLog has returned before this one starts.
                while (turn.load(std::memory_order_acquire) != mine) {
                }
                Log().WriteLog(LOG_INFO, "turn %d", mine);
                turn.store(mine + 1, std::memory_order_release);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Log().HoldWriterForTest(false);

    const std::vector<std::string> lines = SplitLines(ConsoleText());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kTurns));
    for (int i = 0; i < kTurns; ++i) {
        EXPECT_TRUE(lines[i].ends_with("] turn " + std::to_string(i) + "\x1b[0m \n")) << lines[i];
    }
}

// More threads than there can be queues, one after another: each ends, and
// gives its queue back, before the next starts. The last one still has a
// queue: its line waits for the writer.
TEST_F(CommonLogThreadedTest, AThreadThatEndsGivesItsQueueBack) {
    constexpr std::size_t kThreads = CCommonLog::kMaxRings + 8;
    Log().SetLogPath(m_dir.string());
    for (std::size_t i = 0; i < kThreads; ++i) {
        std::thread([] { Log().WriteLog(LOG_INFO, "a thread's only line"); }).join();
        Log().Flush();
    }
    // With the writer held, a queued line stays out of the file, while a thread without a queue
    // writes at the call. That difference shows whether the last thread got one.
    Log().HoldWriterForTest(true);
    std::thread([] { Log().WriteLog(LOG_INFO, "queued by the last thread"); }).join();
    EXPECT_EQ(UnflushedText(m_dir).find("queued by the last thread"), std::string::npos)
        << "written at the call: the thread found no queue";
    Log().HoldWriterForTest(false);
    EXPECT_NE(FileText(Log().CurrentFileName()).find("queued by the last thread"),
              std::string::npos);
}

}  // namespace
}  // namespace Rook_U50
