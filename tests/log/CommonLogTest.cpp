/*
 * Pins down what the logger lets a user see: which levels are written, the exact text on console,
 * file and observer, how the file is named, and what still gets out when the process ends. The
 * tests share one logger and move its clock by hand through s_now, so names and timestamps compare
 * as fixed text. Looped cases that need a new file call ResetForTest before SetLogPath, because
 * the first path otherwise stays in force. Tests of the queue hold the writer first, so that their
 * lines are still waiting when the interesting step comes.
 */
#include "log/CommonLog.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <functional>
#include <sstream>

#include "log/LogTestFixture.h"
#include "support/LogCapture.h"

namespace Rook_U50 {
namespace {

// Resets the colour set by the level's prefix; the space before the newline is part of the format,
// and comparisons are exact to the byte.
constexpr char kLineEnd[] = "\x1b[0m \n";

// The name comes from the clock's starting value, 2024-03-05 07:08:09. A test that moves s_now
// before the file opens has to spell out another name.
std::string StartFileName() {
    return std::string("rook_u50_20240305_070809.log");
}

// The kernel's id of the calling thread. Tests log from their own thread, so this is the id a line
// must carry, whichever thread writes it out.
std::string ThreadIdText() {
    return std::to_string(static_cast<unsigned long>(::gettid()));
}

using CommonLogTest = LogTestFixture;

// A level is written when it shares at least one bit with the mask, not when it ranks above a
// threshold: mask 2 passes LOG_WARNING but neither LOG_ERROR nor LOG_INFO, and mask 1 passes level
// 3 because 1 & 3 is 1. Mask 0 silences errors too, and mask -1 lets even the unnamed level 64
// through.
TEST_F(CommonLogTest, MaskSelectsLevelsAsBits) {
    struct Case {
        int32_t mask;
        int32_t level;
        bool written;
    };
    const Case cases[] = {
        {kDefaultLogMask, LOG_DEBUG_EX, false},
        {kDefaultLogMask, LOG_DEBUG, true},
        {2, LOG_WARNING, true},
        {2, LOG_ERROR, false},
        {2, LOG_INFO, false},
        {0, LOG_ERROR, false},
        {0, LOG_DEBUG_EX, false},
        {1, 3, true},
        {31, LOG_DEBUG_EX, true},
        {-1, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " level " << c.level);
        Log().ResetForTest();
        ClearConsole();
        // The case's index in the array names its directory, so files of earlier cases cannot
        // disturb the count below. The subtraction needs c to be a reference into the array; a
        // copy would have an unrelated address.
        const std::filesystem::path dir = m_dir / std::to_string(&c - cases);
        std::filesystem::create_directory(dir);
        Log().SetLogPath(dir.string());
        Log().SetLogLevel(static_cast<ELOGLEVEL>(c.mask));
        EXPECT_EQ(Log().GetLogLevel(), c.mask);
        EXPECT_EQ(Log().IsEnabled(c.level), c.written);

        Log().WriteLog(static_cast<ELOGLEVEL>(c.level), "message %d", 1);

        EXPECT_EQ(!ConsoleText().empty(), c.written);
        EXPECT_EQ(FilesIn(dir).size(), c.written ? 1u : 0u) << "a file only once a line is written";
    }
}

TEST_F(CommonLogTest, TagAndColourPerLevel) {
    struct Case {
        int32_t level;
        const char* prefix;
    };
    // The last two levels match no single named one: 3 combines two bits and 32 lies beyond the
    // named levels. Both fall back to the tag [N], in the colour of LOG_DEBUG_EX.
    const Case cases[] = {
        {LOG_ERROR, "\x1b[31;1m [E] "},    {LOG_WARNING, "\x1b[33;1m [W] "},
        {LOG_INFO, "\x1b[32;1m [I] "},     {LOG_DEBUG, "\x1b[37;1m [D] "},
        {LOG_DEBUG_EX, "\x1b[34;1m [X] "}, {3, "\x1b[34;1m [N] "},
        {32, "\x1b[34;1m [N] "},
    };
    Log().SetLogPath(m_dir.string());
    // All bits set, so that the mask filters out none of the levels, the odd ones included.
    Log().SetLogLevel(static_cast<ELOGLEVEL>(-1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ClearConsole();
        Log().WriteLog(static_cast<ELOGLEVEL>(c.level), "x");
        EXPECT_EQ(ConsoleText().rfind(c.prefix, 0), 0u) << ConsoleText();
    }
}

TEST_F(CommonLogTest, LineLayoutOnConsoleFileAndObserver) {
    CLogCapture capture;
    Log().SetLogPath(m_dir.string());
    Log().WriteLog(LOG_INFO, "[%s:%d] [%s] value %d", "Receiver.cpp", 42, "Start", -7);

    // One string serves for all three outputs: the file and the observer get the colour codes just
    // as the console does.
    const std::string expected = "\x1b[32;1m [I] [20240305][07:08:09][" + ThreadIdText() +
                                 "] [Receiver.cpp:42] [Start] value -7" + kLineEnd;
    EXPECT_EQ(ConsoleText(), expected);
    EXPECT_EQ(Log().CurrentFileName(), (m_dir / StartFileName()).string());
    EXPECT_EQ(FilesIn(m_dir), std::vector<std::string>{StartFileName()});
    EXPECT_EQ(FileText(m_dir / StartFileName()), expected);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{expected});
    EXPECT_EQ(capture.LinesAt(LOG_INFO).size(), 1u);

    // The file stays open: later lines with a later time append to it.
    s_now += 3600;
    // An hour on, the line is stamped 08:08:09 while the file keeps its 07:08:09 name, which shows
    // that the name is fixed at opening.
    Log().WriteLog(LOG_ERROR, "second");
    EXPECT_EQ(FilesIn(m_dir), std::vector<std::string>{StartFileName()});
    EXPECT_EQ(FileText(m_dir / StartFileName()), ConsoleText());
    EXPECT_TRUE(capture.Contains("[20240305][08:08:09]"));
}

// Directives are placed where a second pass of formatting would trip on them: in the directory's
// name and in an argument's text. Only the caller's format is expanded, and just once, so "100%%
// of %s" gives "100% of " followed by the argument unchanged.
TEST_F(CommonLogTest, PercentSignsAreNeverReadAsDirectives) {
    const std::filesystem::path dir = m_dir / "pct%s%n%d";
    std::filesystem::create_directory(dir);
    Log().SetLogPath(dir.string());
    Log().WriteLog(LOG_INFO, "100%% of %s", "%n%s%d");

    EXPECT_NE(ConsoleText().find("] 100% of %n%s%d\x1b[0m \n"), std::string::npos);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{StartFileName()});
}

TEST_F(CommonLogTest, LongMessagesAreCutBeforeTheLineEnd) {
    Log().SetLogPath(m_dir.string());
    const std::string text(5000, 'x');
    Log().WriteLog(LOG_INFO, "%s", text.c_str());
    Log().WriteLog(LOG_INFO, "next");

    const std::vector<std::string> lines = SplitLines(ConsoleText());
    ASSERT_EQ(lines.size(), 2u);
    // The cut line fills the buffer but for one byte, and its tail is still the whole line end.
    // The message gives way, so the colour reset and newline survive and the next line starts on
    // its own.
    EXPECT_EQ(lines[0].size(), CCommonLog::kLineBufferSize - 1);
    EXPECT_TRUE(lines[0].ends_with(std::string("xxx") + kLineEnd));
    EXPECT_TRUE(lines[1].ends_with(std::string("] next") + kLineEnd));
    EXPECT_EQ(FileText(m_dir / StartFileName()), ConsoleText());
}

TEST_F(CommonLogTest, OnlyTheFirstPathCounts) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& other)> steps;
        bool inWorkingDirectory;
    };
    // Each entry runs its steps with "work" as the current directory and "other" as the path that
    // comes too late. An empty first path counts as a choice, and so does logging before any path
    // is given.
    const Case cases[] = {
        {"a second path changes nothing",
         [&](const std::filesystem::path& other) {
             Log().SetLogPath(m_dir.string());
             Log().SetLogPath(other.string());
             Log().WriteLog(LOG_INFO, "line");
         },
         false},
        {"a first empty path pins the working directory",
         [](const std::filesystem::path& other) {
             Log().SetLogPath("");
             Log().SetLogPath(other.string());
             Log().WriteLog(LOG_INFO, "line");
         },
         true},
        {"a line before any path opens the file in the working directory",
         [](const std::filesystem::path& other) {
             Log().WriteLog(LOG_INFO, "line");
             Log().SetLogPath(other.string());
             Log().WriteLog(LOG_INFO, "line");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().ResetForTest();
        const std::filesystem::path work = m_dir / "work";
        const std::filesystem::path other = m_dir / "other";
        std::filesystem::remove_all(work);
        std::filesystem::remove_all(other);
        // The first case leaves its file here. Were it still present when a case logs to this
        // directory, the logger would pick a name with the process id instead.
        std::filesystem::remove(m_dir / StartFileName());
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(other);
        std::filesystem::current_path(work);

        c.steps(other);

        EXPECT_TRUE(FilesIn(other).empty());
        if (c.inWorkingDirectory) {
            // With no path the name has no directory part, so it is relative to the current
            // directory.
            EXPECT_EQ(Log().CurrentFileName(), StartFileName());
            EXPECT_EQ(FilesIn(work), std::vector<std::string>{StartFileName()});
        } else {
            EXPECT_EQ(FilesIn(m_dir), std::vector<std::string>{StartFileName()});
        }
        // Steps out of "work" before the next case deletes it.
        std::filesystem::current_path(m_startDir);
    }
}

// A failed open loses that line for good: the console gets only the failure notice, the observer
// gets nothing, and the line is not kept for later. Each new line tries again, so logging recovers
// by itself once the directory exists, under the name of that moment, 07:08:11 here.
TEST_F(CommonLogTest, UnwritableDirectoryThenWritable) {
    const std::filesystem::path later = m_dir / "later";
    Log().SetLogPath(later.string());
    CLogCapture capture;

    Log().WriteLog(LOG_ERROR, "lost %d", 1);
    s_now += 1;
    Log().WriteLog(LOG_ERROR, "lost %d", 2);
    // Each attempt names the file from its own time.
    EXPECT_EQ(ConsoleText(), "fopen: " + (later / "rook_u50_20240305_070809.log").string() +
                                 " failed\nfopen: " +
                                 (later / "rook_u50_20240305_070810.log").string() + " failed\n");
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_TRUE(Log().CurrentFileName().empty());

    std::filesystem::create_directory(later);
    s_now += 1;
    ClearConsole();
    Log().WriteLog(LOG_ERROR, "kept");
    EXPECT_EQ(FilesIn(later), std::vector<std::string>{"rook_u50_20240305_070811.log"});
    EXPECT_EQ(FileText(later / "rook_u50_20240305_070811.log"), ConsoleText());
    EXPECT_EQ(capture.Count("kept"), 1u);
    EXPECT_EQ(capture.Count("lost"), 0u);
}

TEST_F(CommonLogTest, FileNameThatDoesNotFitIsNotOpened) {
    const std::string longPath = m_dir.string() + "/" + std::string(1100, 'd');
    Log().SetLogPath(longPath);
    Log().WriteLog(LOG_ERROR, "x");
    // Only the start and end of the notice are checked, which leaves open how much of the overlong
    // name it shows.
    EXPECT_EQ(ConsoleText().rfind("fopen: ", 0), 0u);
    EXPECT_TRUE(ConsoleText().ends_with(" failed\n"));
    EXPECT_TRUE(FilesIn(m_dir).empty());
}

TEST_F(CommonLogTest, ExistingFileIsNeverTruncated) {
    const std::string pid = std::to_string(::getpid());
    const std::string pidName = "rook_u50_20240305_070809_" + pid + ".log";
    struct Case {
        std::vector<std::string> existing;
        std::string chosen;
    };
    // Names are tried in a fixed order: the time alone, then with the process id, then with _1, _2
    // and so on after it. Each case occupies one more of them and expects the next.
    const Case cases[] = {
        {{StartFileName()}, pidName},
        {{StartFileName(), pidName}, "rook_u50_20240305_070809_" + pid + "_1.log"},
        {{StartFileName(), pidName, "rook_u50_20240305_070809_" + pid + "_1.log"},
         "rook_u50_20240305_070809_" + pid + "_2.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Log().ResetForTest();
        ClearConsole();
        const std::filesystem::path dir = m_dir / std::to_string(c.existing.size());
        std::filesystem::create_directory(dir);
        for (const std::string& name : c.existing) {
            std::ofstream(dir / name) << "another process\n";
        }
        Log().SetLogPath(dir.string());
        Log().WriteLog(LOG_INFO, "mine");

        EXPECT_EQ(Log().CurrentFileName(), (dir / c.chosen).string());
        EXPECT_EQ(FileText(dir / c.chosen), ConsoleText());
        for (const std::string& name : c.existing) {
            EXPECT_EQ(FileText(dir / name), "another process\n") << name;
        }
    }
}

TEST_F(CommonLogTest, LineFormattedAtTheCallFollowsTheLinesQueuedBeforeIt) {
    Log().SetLogPath(m_dir.string());
    // Holding the writer keeps the first line queued while the second is formatted at once, the
    // situation in which the two could swap places.
    Log().HoldWriterForTest(true);
    Log().WriteLog(LOG_INFO, "queued %d", 1);
    errno = ENOENT;
    Log().WriteLog(LOG_INFO, "at the call: %m");  // errno's text is read at the call
    // Clears errno so that a %m expanded later, by the writer, would give a different text and
    // fail the check.
    errno = 0;
    Log().WriteLog(LOG_INFO, "queued %d", 2);

    const std::vector<std::string> lines = SplitLines(ConsoleText());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("] queued 1\x1b"), std::string::npos);
    EXPECT_NE(lines[1].find("] at the call: " + std::string(std::strerror(ENOENT))),
              std::string::npos);
    EXPECT_NE(lines[2].find("] queued 2\x1b"), std::string::npos);
    EXPECT_EQ(FileText(m_dir / StartFileName()), ConsoleText());
}

// How a process ends with a message still queued; the message must reach the
// console (standard error here, which the death test reads) first.
struct SProcessEndCase {
    const char* name;
    void (*end)();
    // Judges the child's wait status, so an exit code and a fatal signal can be told apart.
    std::function<bool(int)> status;
    // A regular expression searched for in the child's standard error.
    const char* output;
};

// The ways out differ in what gets a chance to flush: exit runs exit handlers, an explicit
// Shutdown works without them, and the others end in a signal. The sent SIGSEGV differs from a
// real fault in that no faulting instruction runs again to raise it a second time.
const SProcessEndCase kProcessEndCases[] = {
    {"exit", [] { std::exit(0); }, ::testing::ExitedWithCode(0), "queued before the end 7"},
    {"shutdown_then_lines_written_at_the_call",
     [] {
         CCommonLog::GetInstance().Shutdown();
         CCommonLog::GetInstance().WriteLog(LOG_INFO, "after %s", "shutdown");
         std::_Exit(0);  // no exit handlers: Shutdown alone wrote the queue
     },
     ::testing::ExitedWithCode(0), "queued before the end 7.*after shutdown"},
    {"abort", [] { std::abort(); }, ::testing::KilledBySignal(SIGABRT), "queued before the end 7"},
    {"fault", [] { __builtin_trap(); }, ::testing::KilledBySignal(SIGILL),
     "queued before the end 7"},
    {"segv_sent", [] { ::kill(::getpid(), SIGSEGV); }, KilledByPassedOn(SIGSEGV),
     "queued before the end 7"},
};

// GoogleTest finds this by argument type and prints the case's name; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const SProcessEndCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessEndTest : public LogTestFixture,
                       public ::testing::WithParamInterface<SProcessEndCase> {};

TEST_P(ProcessEndTest, QueuedLinesAreWrittenBeforeTheProcessEnds) {
    // The writer thread does not survive a fork: the child runs from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SProcessEndCase& c = GetParam();
    // The order in the child matters. The first line is flushed so that the file is open before
    // its directory goes, the console is then pointed at standard error, and the writer is held
    // before the last line so that it is still queued when c.end() runs. Both the status and the
    // output must match.
    EXPECT_EXIT(
        {
            Log().SetLogPath(m_dir.string());
            Log().WriteLog(LOG_INFO, "opens the file");
            Log().Flush();
            std::filesystem::remove_all(m_dir);  // the child's own; it never tears down
            Log().SetConsoleForTest(stderr);
            Log().HoldWriterForTest(true);
            Log().WriteLog(LOG_INFO, "queued before the end %d", 7);
            c.end();
        },
        c.status, c.output);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndTest, ::testing::ValuesIn(kProcessEndCases),
                         [](const ::testing::TestParamInfo<SProcessEndCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace Rook_U50
