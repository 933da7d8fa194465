// rook-stat on counters files of every kind it may meet: a healthy process,
// one that is gone, a receiver that failed or lost trust, a file that is not
// one; its exit status and each of its forms.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "stats/StatsFile.h"
#include "stats/StatsLayout.h"
#include "stats/StatsReader.h"
#include "stats/StatsWriter.h"
#include "support/ScratchDir.h"

namespace {

using Rook_Stats::SStatsBlock;
using Rook_Stats::SStatsHeader;
using Rook_U50::test::CScratchDir;

// A process id that surely names no process: a child already reaped.
pid_t GonePid() {
    const pid_t child = fork();
    // _exit skips the exit handlers and stdio buffers the child copied from the test process, so
    // nothing is run or flushed twice.
    if (child == 0) _exit(0);
    // Until it is reaped, the finished child stays a zombie and its id still counts as in use.
    waitpid(child, nullptr, 0);
    return child;
}

// What the cases vary in a counters file. The defaults describe the healthy one: the test's own
// process, which is alive while the tool runs, receiving and trusted. The cases fill the members
// by position, as in SFile{getpid(), kFailed}, so their order matters.
struct SFile {
    pid_t pid = getpid();
    Rook_Stats::EReceiverState state = Rook_Stats::kReceiving;
    bool lastTrusted = true;
    bool damaged = false;
};

// Builds the file image by hand instead of through CStatsWriter, so that a case can name a dead
// process or carry a wrong magic. Only the first block is filled, and the rest of the
// kStatsFileSize bytes stay zero. The values set here are the ones the Prometheus test looks for.
std::string WriteFile(const CScratchDir& dir, const SFile& f) {
    std::vector<uint8_t> bytes(Rook_Stats::kStatsFileSize, 0);
    SStatsHeader header{};
    // Damage is a zero magic alone. The rest of the header stays valid, so nothing else in it
    // gives the tool a reason to refuse the file.
    header.magic = f.damaged ? 0 : Rook_Stats::kStatsMagic;
    header.version = Rook_Stats::kStatsLayoutVersion;
    header.headerSize = sizeof(SStatsHeader);
    header.blockSize = sizeof(SStatsBlock);
    header.blockCount = Rook_Stats::kBlockCount;
    header.counterCount = Rook_Stats::kCounterCount;
    header.bucketCount = Rook_Stats::kLatencyBuckets;
    header.pid = static_cast<uint64_t>(f.pid);
    std::memcpy(bytes.data(), &header, sizeof header);
    SStatsBlock block{};
    block.state = f.state;
    block.channel = 3;
    // Copies the four letters without a terminator; what follows them is already zero from
    // block{}.
    std::memcpy(block.interfaceName, "eth1", 4);
    block.workMode = 1;
    // The other counters stay zero, which the Prometheus test checks with rook_fragments_total.
    block.counters[Rook_Stats::kCounter_checksumDrops] = 5;
    block.lastSeqno = 77;
    block.records = 10;
    // Has to agree with the buckets below: 3 + 1 samples make 4. The sum of 6000 ns comes out as
    // 0.000006000 seconds.
    block.latencyCount = 4;
    block.latencySumNs = 6000;
    block.latencyBuckets[11] = 3;  // 1024 to 2047 ns
    block.latencyBuckets[12] = 1;  // 2048 to 4095 ns
    // The two trust members are set together and opposite: lost trust is untrusted 1 with
    // lastTrusted 0.
    block.untrusted = f.lastTrusted ? 0 : 1;
    block.lastTrusted = f.lastTrusted ? 1 : 0;
    std::memcpy(bytes.data() + sizeof header, &block, sizeof block);
    // The name is the prefix and the process id, which lets the runs with --dir find the file
    // without being given its path.
    return dir.WriteBytes(Rook_Stats::kStatsFilePrefix + std::to_string(f.pid), bytes);
}

struct SRun {
    int status;
    std::string out;
};

// Runs the tool through the shell and collects its standard output. The arguments are split at
// blanks, so a path among them must contain none. Standard error is dropped, so each text a test
// looks for has to come on standard output.
SRun RunStat(const std::string& args) {
    const std::string command = std::string(ROOK_STAT_TOOL) + " " + args + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    SRun run{-1, ""};
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
    // The loop above reads up to the end of the output first, because closing the pipe early could
    // end the tool with SIGPIPE. pclose gives a wait status, from which WEXITSTATUS takes the exit
    // code.
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

// The file is described by a function, not a value, so that GonePid() forks when the case runs. An
// id taken when the cases are registered could belong to a new process by then.
struct SStatusCase {
    const char* name;
    std::function<SFile()> file;
    int status;
    const char* text;  // in the --once view
    const char* json;  // in --json
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SStatusCase& c, std::ostream* out) {
    *out << c.name;
}

class StatToolStatus : public ::testing::TestWithParam<SStatusCase> {};

// Asks for the same file in two ways, by path with --once and by directory with --json, and
// expects the same exit status from both.
TEST_P(StatToolStatus, SaysHowTheProcessAndItsReceiversAre) {
    const SStatusCase& c = GetParam();
    CScratchDir dir("rook-stat");
    const std::string path = WriteFile(dir, c.file());
    const SRun once = RunStat("--once " + path);
    EXPECT_EQ(once.status, c.status) << once.out;
    EXPECT_NE(once.out.find(c.text), std::string::npos) << once.out;
    const SRun json = RunStat("--json --dir " + dir.Path());
    EXPECT_EQ(json.status, c.status) << json.out;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
}

// The exit status is 0 for a healthy process, 1 for one that is gone, 2 for a file that is no
// counters file, and 3 for a failed receiver or lost trust.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatToolStatus,
    ::testing::Values(SStatusCase{"Healthy", [] { return SFile{}; }, 0, "receiving",
                                  "\"stale\": false"},
                      SStatusCase{"ProcessGone", [] { return SFile{GonePid()}; }, 1,
                                  "STALE (process gone)", "\"stale\": true"},
                      SStatusCase{"ReceiverFailed",
                                  [] {
                                      // The process is alive here, so the status 3 comes from the
                                      // receiver's state and not from a stale file.
                                      return SFile{getpid(), Rook_Stats::kFailed};
                                  },
                                  3, "failed", "\"state\": \"failed\""},
                      SStatusCase{"TrustLost",
                                  [] {
                                      // The state stays kReceiving, so lost trust alone has to
                                      // raise the status to 3.
                                      return SFile{getpid(), Rook_Stats::kReceiving, false};
                                  },
                                  3, "LOST", "\"lost_trust\": true"},
                      SStatusCase{"NotACountersFile",
                                  [] {
                                      return SFile{getpid(), Rook_Stats::kReceiving, true, true};
                                  },
                                  2, "not a counters file", "not a counters file"}),
    [](const ::testing::TestParamInfo<SStatusCase>& info) { return info.param.name; });

// Uses the real writer in a child process, where the other tests use WriteFile. SIGKILL cannot be
// caught, so the child gets no chance to tidy up its file.
TEST(StatTool, FileOfAProcessKilledIsStale) {
    CScratchDir dir("rook-stats");
    // The child reports through this pipe once Start() has returned, so the parent does not look
    // for the file too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Rook_Stats::CStatsWriter writer;
        std::string error;
        std::string note;
        const char done = writer.Start(dir.Path(), {0, 0, ""}, error, note) ? 'y' : 'n';
        (void)!write(ready[1], &done, 1);
        // Keeps the process and its writer alive until the parent kills it. The test's own code
        // after the fork must not run in the child, hence the _exit behind it.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting makes read() return 0
    // and the test fail, instead of blocking it forever.
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    ASSERT_EQ(done, 'y');
    const std::string path = Rook_Stats::StatsFileIn(dir.Path(), child);
    Rook_Stats::SProcessSample sample;
    std::string error;
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(path, sample, error)) << error;
    // Checked before the kill, so that the later false can only come from the process ending.
    EXPECT_TRUE(sample.alive);

    kill(child, SIGKILL);
    int status = 0;
    // The child must be reaped before the second reading, since a zombie still holds its process
    // id.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(path, sample, error)) << error;
    EXPECT_FALSE(sample.alive) << "the file outlives its process and says so";
    // Names the process by its id together with --dir, the third way of choosing a file besides a
    // path and a directory alone.
    const SRun run = RunStat("--once --dir " + dir.Path() + " " + std::to_string(child));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("STALE (process gone)"), std::string::npos) << run.out;
}

// The directory is empty, so the id leads to no file at all. The status is 1, the same as for a
// stale file, and the reason is part of the standard output.
TEST(StatTool, NoFileForTheProcessIsAProcessGone) {
    CScratchDir dir("rook-stat");
    const SRun run = RunStat("--once --dir " + dir.Path() + " " + std::to_string(GonePid()));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("No such file"), std::string::npos) << run.out;
}

TEST(StatTool, PrometheusGivesOneFamilyPerCounterWithTheReceiversLabels) {
    CScratchDir dir("rook-stat");
    WriteFile(dir, SFile{});
    const SRun run = RunStat("--prometheus --dir " + dir.Path());
    EXPECT_EQ(run.status, 0);
    // Left without the closing brace, so that a line can add its own label, such as le or state,
    // before closing it.
    const std::string labels =
        "{pid=\"" + std::to_string(getpid()) + "\",channel=\"3\",interface=\"eth1\"";
    // Histogram buckets are cumulative and bounded in seconds. The three samples of 1024 to 2047
    // ns are not yet in le 0.000001024, they are in le 0.000002048, and the one of 2048 to 4095 ns
    // joins them by +Inf, which makes 4.
    for (const std::string& line : std::vector<std::string>{
             "# TYPE rook_checksum_drops_total counter",
             "rook_checksum_drops_total" + labels + "} 5",
             "rook_fragments_total" + labels + "} 0",
             "rook_up{pid=\"" + std::to_string(getpid()) + "\"} 1",
             "rook_receiver_state" + labels + ",state=\"receiving\"} 1",
             "rook_last_seqno" + labels + "} 77",
             "rook_records_total" + labels + "} 10",
             std::string("# TYPE rook_latency_seconds histogram"),
             "rook_latency_seconds_bucket" + labels + ",le=\"0.000001024\"} 0",
             "rook_latency_seconds_bucket" + labels + ",le=\"0.000002048\"} 3",
             "rook_latency_seconds_bucket" + labels + ",le=\"+Inf\"} 4",
             "rook_latency_seconds_sum" + labels + "} 0.000006000",
             "rook_latency_seconds_count" + labels + "} 4",
         }) {
        // The added line end makes the value match whole: "} 5" would otherwise also be found in
        // "} 50".
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
    // Every family once: a scraper refuses a name whose TYPE comes twice.
    EXPECT_EQ(run.out.find("# TYPE rook_checksum_drops_total"),
              run.out.rfind("# TYPE rook_checksum_drops_total"));
}

}  // namespace
