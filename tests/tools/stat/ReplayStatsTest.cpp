// rook-replay --stats DIR: its receivers publish in DIR while it runs, so that
// rook-stat in a second terminal follows it; the file goes with the replay, or
// stays behind as stale when the replay is killed; a DIR the file cannot be
// made in fails the start with the library's line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "stats/StatsFile.h"
#include "support/ScratchDir.h"

namespace {

using Rook_U50::test::CScratchDir;

constexpr auto kPatience = std::chrono::seconds(20);

struct SRun {
    int status;
    std::string out;
};

SRun RunCommand(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    SRun run{-1, ""};
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

class ReplayStatsTest : public ::testing::Test {
  protected:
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
    const SRun stat = RunCommand(std::string(ROOK_STAT_TOOL) + " --once --dir " + m_stats.Path());
    EXPECT_EQ(stat.status, 1) << stat.out;
    EXPECT_NE(stat.out.find("no counters file found"), std::string::npos) << stat.out;
}

TEST_F(ReplayStatsTest, DirectoryThatIsMissingFailsTheStartWithTheLibrarysLine) {
    const std::string missing = m_stats.File("missing");
    const SRun replay = RunCommand(Joined(ReplayArgs(missing)));
    EXPECT_EQ(replay.status, 1) << replay.out;
    EXPECT_NE(
        replay.out.find("stats_path[" + missing + "]: cannot create " + missing + "/rook-stats."),
        std::string::npos)
        << replay.out;
    EXPECT_NE(replay.out.find("No such file or directory"), std::string::npos) << replay.out;
}

TEST_F(ReplayStatsTest, RunningReplayIsFollowedAndKilledLeavesAStaleFile) {
    std::vector<std::string> args = ReplayArgs(m_stats.Path());
    for (const char* slow : {"--pace", "recorded", "--speed", "0.001"}) args.push_back(slow);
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
    while (std::chrono::steady_clock::now() < deadline) {
        const SRun run = RunCommand(stat + " --json");
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        if (run.status == 0 && !report.is_discarded() && report["processes"].size() == 1 &&
            report["processes"][0]["receivers"].size() == 1 &&
            report["processes"][0]["receivers"][0]["records"].get<uint64_t>() > 0) {
            receiver = report["processes"][0]["receivers"][0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(replay, SIGKILL);
    waitpid(replay, nullptr, 0);
    ASSERT_FALSE(receiver.is_null()) << "rook-stat never saw the replay's receiver deliver";
    EXPECT_EQ(receiver["state"], "receiving");
    EXPECT_EQ(receiver["channel"], 0);

    const SRun stale = RunCommand(stat + " --once");
    EXPECT_EQ(stale.status, 1) << stale.out;
    EXPECT_NE(stale.out.find("STALE (process gone)"), std::string::npos) << stale.out;
}

}  // namespace
