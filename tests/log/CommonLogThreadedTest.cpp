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

}  // namespace
}  // namespace Rook_U50
