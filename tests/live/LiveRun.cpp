/*
 * Plays a generated day through two child processes and collects what they leave behind. The
 * listener starts first and its error file is polled until it reports that it listens; only then
 * does the sender run, and once the records file stops growing the listener is interrupted and
 * reaped. GenerateLiveDay has to fill the directory beforehand, since the playback takes its
 * capture and configurations from there. The texts gathered in LiveRun are then what the two
 * checking functions at the end work on.
 */
#include "LiveRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "GeneratedDays.h"
#include "ToolRunner.h"

extern char** environ;

namespace rook::live {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartWait = 30s;
// After the sender is done the receivers may still be behind (sixteen
// threads under ThreadSanitizer on a loaded machine lag by seconds): they are
// taken to be done once their records file has not grown for kQuietWait, but
// are never waited for longer than kDrainLimit.
constexpr auto kQuietWait = 700ms;
constexpr auto kDrainPoll = 50ms;
constexpr auto kDrainLimit = 60s;
// Both senders get this factor, so a capture spanning ten seconds plays in about five with either.
constexpr const char* kSpeed = "2";
// Searched for in the listener's error file. If the tool's wording changes, no run sends anything:
// each waits out kStartWait first.
constexpr const char* kListening = "rook-listen: listening";

// A file that does not exist yet counts as empty, so its creation with content later looks like
// growth to WaitForQuiet.
std::uintmax_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Each change of size restarts the quiet period, so with a look every 50 ms this returns 700 ms or
// slightly more after the last growth seen. Reaching the limit returns just the same, without
// telling the caller.
void WaitForQuiet(const fs::path& records) {
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    auto quietSince = std::chrono::steady_clock::now();
    std::uintmax_t size = SizeOf(records);
    while (std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(kDrainPoll);
        const std::uintmax_t now = SizeOf(records);
        if (now != size) {
            size = now;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= kQuietWait) {
            return;
        }
    }
}

// Blocks until the child ends; death by a signal gives -1, as a failed wait does.
int Reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string ListenTool() {
    return ROOK_LISTEN_TOOL;
}
std::string SendTool() {
    return ROOK_SEND_TOOL;
}
std::string TcpreplayTool() {
    return ROOK_TCPREPLAY_TOOL;
}

const std::vector<std::string> kLoopbackLines = {"--line-a", "127.0.0.2:127.0.0.1:40001",
                                                 "--line-b", "127.0.0.3:127.0.0.1:40002"};

std::vector<std::string> GenerateLiveDay(const fs::path& dir, const std::vector<std::string>& args,
                                         const std::string& interfaceLines) {
    std::vector<std::string> all = kLoopbackLines;
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> configs = e2e::GenerateDay(dir, all);
    if (!configs.empty()) {
        std::string text = e2e::ReadFile(configs.front());
        const std::string section = "[config]\n";
        const size_t at = text.find(section);
        // Inserted right behind the section's heading, so the lines belong to it whatever follows.
        // They must end with a line end, or the last would run into the next key.
        if (at != std::string::npos) text.insert(at + section.size(), interfaceLines);
        e2e::WriteFile(configs.front(), text);
    }
    return configs;
}

LiveRun PlayAndListen(const fs::path& dir, const std::vector<std::string>& configs,
                      const std::vector<std::string>& listenArgs, Sender sender,
                      const std::vector<std::string>& prefix) {
    LiveRun run;
    std::vector<std::string> argv = prefix;
    argv.push_back(ListenTool());
    for (const std::string& c : configs) {
        argv.push_back("--config");
        argv.push_back(c);
    }
    const std::string records = (dir / "live.csv").string();
    const std::string err = (dir / "listen.err").string();
    argv.insert(argv.end(), {"--records", records, "--duration", "120"});
    argv.insert(argv.end(), listenArgs.begin(), listenArgs.end());
    const pid_t listener = e2e::SpawnTool(argv, (dir / "listen.out").string(), err);
    // Both exit codes are still -1 here, which no normal exit yields.
    if (listener < 0) return run;

    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    bool listening = false;
    bool exited = false;
    while (!listening && !exited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        listening = e2e::ReadFile(err).find(kListening) != std::string::npos;
        int status = 0;
        // A successful wait reaps the child, after which its pid may be reused; `exited` keeps the
        // code below from signalling or waiting for it again.
        if (::waitpid(listener, &status, WNOHANG) == listener) {
            exited = true;
            run.listen_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    // Without a listening receiver nothing is sent, and send_exit stays -1.
    if (listening) {
        const std::string pcap = (dir / "feed.pcap").string();
        const e2e::ToolResult sent =
            sender == Sender::kRookSend
                ? e2e::RunTool(SendTool(),
                               {pcap, "--interface", "lo", "--pace", "recorded", "--speed", kSpeed})
                : e2e::RunTool("/usr/bin/taskset",
                               {"-c", std::to_string(::sched_getcpu()), TcpreplayTool(),
                                "--intf1=lo", std::string("--multiplier=") + kSpeed, pcap});
        run.send_exit = sent.exit_code;
        run.send_err = sent.err;
        WaitForQuiet(records);
    }
    if (!exited) {
        ::kill(listener, SIGINT);
        run.listen_exit = Reap(listener);
    }
    run.listen_err = e2e::ReadFile(err);
    if (fs::exists(records)) run.records = e2e::ReadFile(records);
    return run;
}

// A summary containing "frames over 2 rings, 0 kernel drops" gives 0, so -1 keeps a missing line
// from passing as a run without drops.
long long KernelDrops(const std::string& summary) {
    static const std::regex kLine("frames over [0-9]+ rings?, ([0-9]+) kernel drops");
    std::smatch m;
    return std::regex_search(summary, m, kLine) ? std::stoll(m[1].str()) : -1;
}

void ExpectSameRecordsByChannel(const std::string& expected, const std::string& actual) {
    const auto want = e2e::LinesByChannel(expected);
    const auto got = e2e::LinesByChannel(actual);
    for (const auto& [channel, lines] : want) {
        auto it = got.find(channel);
        ASSERT_NE(it, got.end()) << "channel " << channel << " delivered nothing";
        // Does not stop the check, so the common part is still compared and shows where the
        // records first differ.
        EXPECT_EQ(lines.size(), it->second.size()) << "channel " << channel;
        for (size_t i = 0; i < std::min(lines.size(), it->second.size()); ++i) {
            ASSERT_EQ(lines[i], it->second[i]) << "channel " << channel << ", record " << i + 1;
        }
    }
    // Every expected channel was found by now, so a difference means that an unexpected one
    // delivered.
    EXPECT_EQ(want.size(), got.size()) << "channels delivering";
}

}  // namespace rook::live
