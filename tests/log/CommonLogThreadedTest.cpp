#include <map>
#include <regex>
#include <set>
#include <thread>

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

}  // namespace
}  // namespace Rook_U50
