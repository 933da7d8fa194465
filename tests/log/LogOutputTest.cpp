// What the logger does when an output will not take its lines: a console that
// does not read (a full pipe, a stopped terminal), a file on a full disk or
// one that was removed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "log/CommonLog.h"
#include "log/LogTestFixture.h"

namespace Rook_U50 {
namespace {

// The search resumes one character after the start of each match, so overlapping matches count:
// "aa" is found twice in "aaa". An empty part would match at each position and give the text's
// size plus one.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A console no one reads: the pair's write end, filled to the brim, left as
// blocking as the application had it.
struct SStuckConsoleCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Follows pipe(): fills both descriptors and returns 0 on success. The test reads from ends[0]
    // and writes to ends[1], an order that matters for a pipe; a socket pair works either way.
    int (*make)(int ends[2]);
};

const SStuckConsoleCase kStuckConsoleCases[] = {
    {"pipe", [](int ends[2]) { return ::pipe(ends); }},
    {"socket", [](int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const SStuckConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

// With O_NONBLOCK set, the write that finds no room returns -1 instead of waiting forever. The
// flags belong to the open file, not to this call, so they are put back before returning.
void Fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// The write end is still open, so a blocking read of the drained console would wait for more
// rather than report an end; O_NONBLOCK turns that into -1 and ends the loop.
void Empty(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char block[4096];
    while (::read(fd, block, sizeof block) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

// LogTestFixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StuckConsoleTest : public LogTestFixture,
                         public ::testing::WithParamInterface<SStuckConsoleCase> {};

// In a child of its own, so that Shutdown can be called and a wait on the
// console ends in SIGALRM rather than a test that never ends.
TEST_P(StuckConsoleTest, NeitherFlushNorShutdownWaitsAndTheFileCountsWhatTheConsoleDropped) {
    // The threadsafe style runs the test binary anew for the child, which reaches the statement
    // through its own SetUp. A plain fork would copy only the calling thread, leaving the logger
    // without its writer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr unsigned kHangSeconds = 20;
    constexpr int kDropped = 3;
    EXPECT_EXIT(
        {
            const auto check = [this](bool holds, const char* what) {
                // A failed EXPECT in the child would not change its exit code, so each condition
                // is turned into one: 1 for a failure, against the 0 that the parent expects.
                if (!holds) {
                    std::fprintf(stderr, "not so: %s\n", what);
                    // The child leaves without TearDown, so it removes its own directory on this
                    // path as on the successful one.
                    std::filesystem::remove_all(m_dir);
                    std::_Exit(1);
                }
            };
            ::alarm(kHangSeconds);
            int ends[2];
            check(GetParam().make(ends) == 0, "the console is made");
            Fill(ends[1]);
            const int flags = ::fcntl(ends[1], F_GETFL);
            FILE* console = ::fdopen(ends[1], "w");
            Log().SetLogPath(m_dir.string());
            Log().SetConsoleForTest(console);
            for (int i = 0; i < kDropped; ++i) {
                // The file is later searched for "] not on the console ": these three lines and
                // the one written before Shutdown make kDropped + 1 = 4. "on the console again"
                // does not match, as it lacks the "not".
                Log().WriteLog(LOG_INFO, "not on the console %d", i);
            }
            Log().Flush();
            check(Log().Counts().consoleLinesDropped == kDropped, "the dropped lines are counted");
            check(::fcntl(ends[1], F_GETFL) == flags, "the console's flags are the application's");

            // Once the console reads again, it takes lines and the file says
            // how many it did not take.
            Empty(ends[0]);
            Log().WriteLog(LOG_INFO, "on the console again");
            Log().Flush();
            char taken[4096] = {};
            check(::read(ends[0], taken, sizeof taken - 1) > 0 &&
                      std::strstr(taken, "on the console again") != nullptr,
                  "the console takes lines again");
            Fill(ends[1]);
            Log().WriteLog(LOG_INFO, "not on the console at the end");
            Log().Shutdown();

            const std::string file = FileText(Log().CurrentFileName());
            check(CountOf(file, "] not on the console ") == kDropped + 1,
                  "the file has every line");
            check(CountOf(file, "the console could not take 3 lines at once") == 1,
                  "the file says what the console dropped");
            check(CountOf(file, "the console could not take 1 lines at once") == 1,
                  "the shutdown says what the console dropped last");
            std::filesystem::remove_all(m_dir);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Consoles, StuckConsoleTest, ::testing::ValuesIn(kStuckConsoleCases),
                         [](const ::testing::TestParamInfo<SStuckConsoleCase>& info) {
                             return std::string(info.param.name);
                         });

// Standard error, in a file, while one is alive.
class CStandardErrorCapture {
  public:
    // The descriptor is replaced rather than the stream, so output through stdio and direct writes
    // to descriptor 2 both land in the file. The old descriptor is duplicated first, since dup2
    // closes it.
    CStandardErrorCapture() : m_file(std::tmpfile()), m_saved(::dup(STDERR_FILENO)) {
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    // Standard error is restored before the file is closed; until then descriptor 2 still refers
    // to the temporary file.
    ~CStandardErrorCapture() {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }
    // The flush comes first, so that whatever the logger says while writing its queued lines is in
    // the file before it is read.
    std::string Text() {
        Log().Flush();
        // Descriptor 2 shares its file offset with m_file, and the writes left it at the end.
        // Reading up to the end puts it back there, so later output is appended.
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) {
            text.append(buffer, n);
        }
        return text;
    }

  private:
    // The fixture's accessor of the same name is protected, and this class does not derive from
    // the fixture.
    static CCommonLog& Log() { return CCommonLog::GetInstance(); }
    FILE* m_file;
    int m_saved;
};

using LostFileTest = LogTestFixture;

// Each case loses lines in two batches with a flush after each: the count must grow with both, 3
// and then 5, while the explanation on standard error appears once.
TEST_F(LostFileTest, LinesTheFileDoesNotGetAreCountedAndSaidOnce) {
    struct Case {
        const char* name;
        // Makes the file stop taking lines, after one line reached it.
        std::function<void(const std::filesystem::path& dir)> lose;
        const char* said;
    };
    const Case cases[] = {
        {"full disk",
         [](const std::filesystem::path&) { ASSERT_TRUE(Log().SetLogFileForTest("/dev/full")); },
         "could not be written (No space left on device): the lines it does not get are "
         "counted"},
        {"removed directory",
         [](const std::filesystem::path& dir) { std::filesystem::remove_all(dir); },
         "was removed: its lines are lost from now on (the console still has them), and "
         "counted"},
    };
    constexpr uint64_t kFirstLost = 3;
    constexpr uint64_t kLaterLost = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().ResetForTest();
        // Both cases share one console file. Without this the second case would also count the
        // first one's lines, 10 instead of 5.
        ClearConsole();
        // The case's index in the array, 0 or 1, gives each case a directory of its own.
        const std::filesystem::path dir = m_dir / std::to_string(&c - cases);
        std::filesystem::create_directory(dir);
        Log().SetLogPath(dir.string());
        Log().WriteLog(LOG_INFO, "kept");
        // FilesIn flushes before it lists, so the first line has reached the file by the time the
        // file is lost.
        ASSERT_EQ(FilesIn(dir).size(), 1u);
        // Only differences from this value are compared, so losses counted before this case do not
        // matter.
        const uint64_t lostBefore = Log().Counts().fileLinesLost;
        // Starts before the loss, so that nothing said from that moment on is missed, and ends
        // with each pass of the loop.
        CStandardErrorCapture standardError;
        c.lose(dir);

        for (uint64_t i = 0; i < kFirstLost; ++i) {
            Log().WriteLog(LOG_INFO, "lost %d", static_cast<int>(i));
        }
        Log().Flush();
        EXPECT_EQ(Log().Counts().fileLinesLost - lostBefore, kFirstLost);
        for (uint64_t i = 0; i < kLaterLost; ++i) {
            Log().WriteLog(LOG_INFO, "lost later %d", static_cast<int>(i));
        }
        Log().Flush();
        EXPECT_EQ(Log().Counts().fileLinesLost - lostBefore, kFirstLost + kLaterLost);
        const std::string said = standardError.Text();
        EXPECT_EQ(CountOf(said, c.said), 1u) << said;
        // "] lost " matches both "lost 0" and "lost later 0", hence the sum of the two batches.
        EXPECT_EQ(CountOf(ConsoleText(), "] lost "), kFirstLost + kLaterLost)
            << "the console still has them";
    }
}

}  // namespace
}  // namespace Rook_U50
