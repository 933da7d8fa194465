// rook-replay --stats DIR: its receivers publish in DIR while it runs, so that
// rook-stat in a second terminal follows it, and with --hold the file keeps
// the replay's final counters, which are the summary's and agree with the
// capture's census; the file goes with the replay, or stays behind as stale
// when the replay is killed; a DIR the file cannot be made in fails the start
// with the library's line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReplaySummaryText.h"
#include "stats/StatsCounters.h"
#include "stats/StatsFile.h"
#include "support/ScratchDir.h"

namespace {

using Rook_U50::test::CScratchDir;

// An upper bound for the polling loops, which stop as soon as they have what they wait for.
constexpr auto kPatience = std::chrono::seconds(20);

struct SRun {
    int status;
    std::string out;
};

// Runs the command through the shell and returns its exit code and all its output. Standard error
// is merged into the output so that a failed assertion can print the tool's own message.
SRun RunCommand(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    SRun run{-1, ""};
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

// A lossy day: repeats, gaps, the cache parked and overflowing.
constexpr char kLossyDay[] = " --datagrams 400 --loss-a 0.2 --loss-b 0.2 --allow-missing --seed 3";
// About two seconds for that day: long enough to be watched while it runs.
constexpr char kWatchedSpeed[] = "0.05";
// StartHeld's log is searched for this text to learn that the replay has finished its work, so it
// must match what the tool prints.
constexpr char kHoldLine[] = "rook-replay: holding the counters file";

std::string ReadText(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Started with its standard input a pipe the test holds and its standard
// error in a file; closing the pipe lets a held replay end.
struct SHeldReplay {
    // Both stay -1 if the pipe cannot be made, and pid is -1 if the fork fails, so callers check
    // for pid > 0. The caller then owns both: it closes input and waits for pid.
    pid_t pid = -1;
    int input = -1;
};

SHeldReplay StartHeld(std::vector<std::string> args, const std::string& errPath) {
    int in[2];
    if (pipe(in) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The child closes both original pipe ends after the copy. If it kept the write end, it
        // would hold its own input open and never see end of file.
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        // execv wants writable pointers ended by a null one. They point into args, which therefore
        // must not change before the call.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers inherited from
        // the test process, and 127 is the shell's code for a command that was not found.
        _exit(127);
    }
    close(in[0]);
    return {pid, in[1]};
}

// The one receiver of the one process rook-stat --json reports; null when it
// reports anything else.
nlohmann::json OnlyReceiver(const nlohmann::json& report) {
    // The discarded check has to come first: output that is not JSON, such as an empty one, has no
    // members to look up.
    if (report.is_discarded() || report["processes"].size() != 1 ||
        report["processes"][0]["receivers"].size() != 1) {
        return nullptr;
    }
    return report["processes"][0]["receivers"][0];
}

class ReplayStatsTest : public ::testing::Test {
  protected:
    // Makes a small day of input for ReplayArgs. A failed assertion here keeps the test body from
    // running.
    void SetUp() override {
        const SRun day = RunCommand(std::string(ROOK_FEEDGEN_TOOL) + " --out " + m_day.Path() +
                                    " --datagrams 200");
        ASSERT_EQ(day.status, 0) << day.out;
    }
    std::vector<std::string> ReplayArgs(const std::string& statsDir) const {
        return {ROOK_REPLAY_TOOL,
                "--config",
                m_day.File("ch0.ini"),
                "--pcap",
                m_day.File("feed.pcap"),
                "--snapshot",
                m_day.File("snapshot.bin"),
                "--stats",
                statsDir};
    }
    // Arguments are joined without quoting and the line goes to a shell, so they must not contain
    // spaces or shell characters.
    static std::string Joined(const std::vector<std::string>& args) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        return line;
    }
    CScratchDir m_day{"rook-stat-day"};
    CScratchDir m_stats{"rook-stat-dir"};
};

TEST_F(ReplayStatsTest, FileIsGoneWhenTheReplayEnds) {
    const SRun replay = RunCommand(Joined(ReplayArgs(m_stats.Path())));
    ASSERT_EQ(replay.status, 0) << replay.out;
    // The replay has exited by now, since RunCommand waits for it, so a file still found here
    // would be one it left behind.
    const SRun stat = RunCommand(std::string(ROOK_STAT_TOOL) + " --once --dir " + m_stats.Path());
    EXPECT_EQ(stat.status, 1) << stat.out;
    EXPECT_NE(stat.out.find("no counters file found"), std::string::npos) << stat.out;
}

TEST_F(ReplayStatsTest, DirectoryThatIsMissingFailsTheStartWithTheLibrarysLine) {
    const std::string missing = m_stats.File("missing");
    const SRun replay = RunCommand(Joined(ReplayArgs(missing)));
    EXPECT_EQ(replay.status, 1) << replay.out;
    // The match stops at the file name's prefix because StatsFileIn builds the name from the
    // process id, and the id of a replay run through the shell is not known here.
    EXPECT_NE(
        replay.out.find("stats_path[" + missing + "]: cannot create " + missing + "/rook-stats."),
        std::string::npos)
        << replay.out;
    EXPECT_NE(replay.out.find("No such file or directory"), std::string::npos) << replay.out;
}

TEST_F(ReplayStatsTest, RunningReplayIsFollowedAndKilledLeavesAStaleFile) {
    std::vector<std::string> args = ReplayArgs(m_stats.Path());
    // The replay keeps the recorded pace at a thousandth of its speed, so that it is still running
    // when it is watched and then killed.
    for (const char* slow : {"--pace", "recorded", "--speed", "0.001"}) args.push_back(slow);
    // Started by fork, not RunCommand, because the test needs the process id and must go on while
    // the replay runs.
    const pid_t replay = fork();
    ASSERT_GE(replay, 0);
    if (replay == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const std::string stat =
        std::string(ROOK_STAT_TOOL) + " --dir " + m_stats.Path() + " " + std::to_string(replay);
    nlohmann::json receiver;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The counters file appears some time after the start, so early runs may report nothing.
    // Waiting for a first record also makes sure that the receiver has really delivered.
    while (std::chrono::steady_clock::now() < deadline) {
        const SRun run = RunCommand(stat + " --json");
        // With exceptions off, output that is not JSON comes back as a discarded value and the
        // loop just tries again.
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        if (run.status == 0 && !report.is_discarded() && report["processes"].size() == 1 &&
            report["processes"][0]["receivers"].size() == 1 &&
            report["processes"][0]["receivers"][0]["records"].get<uint64_t>() > 0) {
            receiver = report["processes"][0]["receivers"][0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // SIGKILL cannot be caught, so the replay gets no chance to remove its file. This comes before
    // the assertion so that a failure does not leave the replay running.
    kill(replay, SIGKILL);
    // Until it is reaped, a killed child is a zombie that still holds its process id and could
    // pass for a live process.
    waitpid(replay, nullptr, 0);
    ASSERT_FALSE(receiver.is_null()) << "rook-stat never saw the replay's receiver deliver";
    EXPECT_EQ(receiver["state"], "receiving");
    EXPECT_EQ(receiver["channel"], 0);

    const SRun stale = RunCommand(stat + " --once");
    EXPECT_EQ(stale.status, 1) << stale.out;
    EXPECT_NE(stale.out.find("STALE (process gone)"), std::string::npos) << stale.out;
}

TEST_F(ReplayStatsTest, FollowedWhileRunningAndHeldAtTheEndItsCountersAreTheSummarys) {
    CScratchDir day{"rook-stat-lossy"};
    const SRun made =
        RunCommand(std::string(ROOK_FEEDGEN_TOOL) + " --out " + day.Path() + kLossyDay);
    ASSERT_EQ(made.status, 0) << made.out;
    // Spelled out instead of using ReplayArgs because the files come from the lossy day and no
    // snapshot is given.
    std::vector<std::string> args = {ROOK_REPLAY_TOOL,
                                     "--config",
                                     day.File("ch0.ini"),
                                     "--pcap",
                                     day.File("feed.pcap"),
                                     "--stats",
                                     m_stats.Path(),
                                     "--hold",
                                     "--pace",
                                     "recorded",
                                     "--speed",
                                     kWatchedSpeed};
    const std::string errPath = day.File("replay.err");
    const SHeldReplay replay = StartHeld(args, errPath);
    ASSERT_GT(replay.pid, 0);
    const std::string stat = std::string(ROOK_STAT_TOOL) + " --json --dir " + m_stats.Path() + " " +
                             std::to_string(replay.pid) + " 2>/dev/null";

    // While it runs: every counter only goes up.
    std::vector<nlohmann::json> running;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool held = false;
    while (!held && std::chrono::steady_clock::now() < deadline) {
        // The log is read before the sample is taken, so once the hold line is seen no further
        // sample is added to running.
        held = ReadText(errPath).find(kHoldLine) != std::string::npos;
        const nlohmann::json r =
            OnlyReceiver(nlohmann::json::parse(RunCommand(stat).out, nullptr, false));
        if (!held && !r.is_null() && r["records"].get<uint64_t>() > 0) running.push_back(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(held) << ReadText(errPath);
    // This sample has to come before the pipe is closed: closing it ends the hold, and the file
    // goes with the replay.
    const SRun atEnd = RunCommand(stat);
    close(replay.input);
    int status = -1;
    // Waiting here gives the exit status and also makes sure that the file's removal and the log
    // are complete before they are checked.
    ASSERT_EQ(waitpid(replay.pid, &status, 0), replay.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(errPath);
    EXPECT_NE(access(Rook_Stats::StatsFileIn(m_stats.Path(), replay.pid).c_str(), F_OK), 0)
        << "the file goes once the hold is let go";

    const nlohmann::json end = OnlyReceiver(nlohmann::json::parse(atEnd.out, nullptr, false));
    ASSERT_FALSE(end.is_null()) << atEnd.out;
    // The replay's summary is taken from its standard error, the same log that was polled for the
    // hold line.
    const rook::e2e::ParsedSummary summary = rook::e2e::ParseReplaySummary(ReadText(errPath));
    ASSERT_EQ(summary.channels.size(), 1u) << ReadText(errPath);
    const rook::e2e::SummaryChannel& counted = summary.channels[0];
    for (const Rook_Stats::SCounterName& c : Rook_Stats::kCounterNames) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(end["counters"][c.name].get<uint64_t>(), counted.Counted(c.name));
        // Neighbouring samples are compared, so the loop starts at 1 and does nothing with fewer
        // than two.
        for (std::size_t i = 1; i < running.size(); ++i) {
            EXPECT_LE(running[i - 1]["counters"][c.name], running[i]["counters"][c.name]);
        }
        // The assertion that samples exist comes only after this loop, so back() needs its own
        // guard against an empty list.
        if (!running.empty()) {
            EXPECT_LE(running.back()["counters"][c.name], end["counters"][c.name]);
        }
    }
    ASSERT_FALSE(running.empty()) << "rook-stat never saw the replay's receiver deliver";
    // Strictly less: if the first sample already had the final count, the file would not have been
    // followed while the replay was working.
    EXPECT_LT(running.front()["counters"]["datagrams"], end["counters"]["datagrams"])
        << "the first sample was taken while the replay ran";
    EXPECT_EQ(end["records"].get<uint64_t>(), counted.records);
    // The summary counts trusted records and the counters file untrusted ones, so the two are
    // compared through the total.
    EXPECT_EQ(end["untrusted"].get<uint64_t>(), counted.records - counted.trusted);
    EXPECT_EQ(end["last_seqno"].get<uint64_t>(), counted.Counted("last_seqno"));
    EXPECT_EQ(end["state"], "receiving");
    EXPECT_GE(end["latency_ns"]["count"].get<uint64_t>(), 1u);

    // The census of the capture: every frame and datagram reached the
    // receiver, and each number from the first to the last was applied once
    // or passed over as missing.
    const rook::e2e::SummaryCensus& census = summary.census;
    const nlohmann::json& c = end["counters"];
    EXPECT_EQ(c["frames"].get<uint64_t>(), census.frames);
    EXPECT_EQ(c["datagrams"].get<uint64_t>(), census.datagrams);
    EXPECT_EQ(end["last_seqno"].get<uint64_t>(), census.last_seqno);
    // Datagrams less repeats are the distinct numbers received, and the missing ones fill the
    // range, whose two ends both count. For numbers 1 to 10 with two missing and three repeats, 11
    // - 3 + 2 equals 10 - 1 + 1.
    EXPECT_EQ(c["datagrams"].get<uint64_t>() - c["repeats"].get<uint64_t>() +
                  c["datagrams_missing"].get<uint64_t>(),
              census.last_seqno - census.first_seqno + 1);
    // The options in kLossyDay have to cause real gaps and overflows; with none, the comparisons
    // above would match zeros and show little.
    EXPECT_GT(c["gaps"].get<uint64_t>(), 0u);
    EXPECT_GT(c["cache_overflows"].get<uint64_t>(), 0u);
}

}  // namespace
