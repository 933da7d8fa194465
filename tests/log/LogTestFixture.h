// A logger under test control: a fixed clock in UTC, the console echo in a
// temporary file, log files in a temporary directory; everything restored
// afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "log/CommonLog.h"

namespace Rook_U50 {

// How a death test's child ends on a fatal signal that the logger passes on.
// The address sanitizer's handler of SIGSEGV was there before the logger's: it
// reports, then aborts.
inline std::function<bool(int)> KilledByPassedOn(int signal) {
    return [signal](int status) {
        if (!WIFSIGNALED(status)) {
            return false;
        }
#if defined(__SANITIZE_ADDRESS__)
        if (signal == SIGSEGV && WTERMSIG(status) == SIGABRT) {
            return true;
        }
#endif
        return WTERMSIG(status) == signal;
    };
}

class LogTestFixture : public ::testing::Test {
  protected:
    // 2024-03-05 07:08:09 UTC.
    static constexpr std::time_t kStartTime = 1709622489;
    static constexpr char kStartStamp[] = "20240305_070809";

    static CCommonLog& Log() { return CCommonLog::GetInstance(); }
    static std::time_t Now() { return s_now; }

    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        s_now = kStartTime;
        std::string pattern = (std::filesystem::temp_directory_path() / "log_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_console = std::tmpfile();
        ASSERT_NE(m_console, nullptr);
        m_startDir = std::filesystem::current_path();
        Log().ResetForTest();
        Log().SetClockForTest(&LogTestFixture::Now);
        Log().SetConsoleForTest(m_console);
    }

    void TearDown() override {
        Log().HoldWriterForTest(false);
        Log().ResetForTest();
        Log().SetConsoleForTest(nullptr);
        Log().SetClockForTest(nullptr);
        std::filesystem::current_path(m_startDir);
        std::fclose(m_console);
        std::filesystem::remove_all(m_dir);
    }

    // Each read of the outputs first writes what the logger has queued.
    std::string ConsoleText() {
        Log().Flush();
        std::fflush(m_console);
        std::rewind(m_console);
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_console)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }

    void ClearConsole() {
        Log().Flush();
        std::fflush(m_console);
        ASSERT_EQ(::ftruncate(::fileno(m_console), 0), 0);
        std::rewind(m_console);
    }

    static std::string FileText(const std::filesystem::path& path) {
        Log().Flush();
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // File names in a directory, sorted.
    static std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
        Log().Flush();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end + 1 - start));
        }
        EXPECT_EQ(start, text.size()) << "text ends in the middle of a line";
        return lines;
    }

    static inline std::time_t s_now = kStartTime;
    std::filesystem::path m_dir;
    std::filesystem::path m_startDir;
    FILE* m_console = nullptr;
};

}  // namespace Rook_U50
