// The process's counters file as the writer makes it: where, with which mode,
// what it refuses to take over, when it goes, and what a reader makes of a
// file whose process is gone or whose filesystem is full.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>

#include "stats/StatsFile.h"
#include "stats/StatsReader.h"
#include "stats/StatsWriter.h"
#include "support/ScratchDir.h"

namespace {

using Rook_Stats::CStatsWriter;
using Rook_U50::test::CScratchDir;

// An account other than the test's own, for a file someone else owns.
constexpr uid_t kOtherUid = 65534;

// The name depends on the process id, so every writer a test starts in one directory shares this
// path, and a test can plant something there before the writer comes to it.
std::string OwnFile(const CScratchDir& dir) {
    return Rook_Stats::StatsFileIn(dir.Path(), getpid());
}

// Uses lstat so that a symbolic link counts as existing even when its target does not; stat would
// follow the link and report the missing target.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Follows one file through the lives of two writers in the same process. They are held by pointer
// so that each can be ended on its own, with the file looked at in between.
TEST(StatsFile, MadeWithItsModeAndHeaderAndRemovedWithTheLastBlock) {
    CScratchDir dir("rook-stats");
    // With the mask cleared, the mode checked below is the one the writer asked for. A mask of
    // 077, for example, would cut a requested 0640 down to 0600. The mask belongs to the whole
    // process, so it is put back right after the starts.
    const mode_t previous = umask(0);
    std::string error;
    std::string note;
    auto first = std::make_unique<CStatsWriter>();
    auto second = std::make_unique<CStatsWriter>();
    ASSERT_TRUE(first->Start(dir.Path(), {0, 0, "lo"}, error, note)) << error;
    ASSERT_TRUE(second->Start(dir.Path(), {1, 0, ""}, error, note)) << error;
    umask(previous);

    struct stat st {};
    ASSERT_EQ(stat(OwnFile(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), Rook_Stats::kStatsFileSize);
    // st_blocks counts units of 512 bytes. A file merely extended to its size would pass the
    // st_size check but have fewer blocks than this.
    EXPECT_GE(static_cast<std::size_t>(st.st_blocks) * 512, Rook_Stats::kStatsFileSize)
        << "the file's space is reserved when it is made";

    Rook_Stats::SProcessSample sample;
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(OwnFile(dir), sample, error)) << error;
    EXPECT_EQ(sample.pid, static_cast<uint64_t>(getpid()));
    EXPECT_TRUE(sample.alive);
    ASSERT_EQ(sample.receivers.size(), 2u);
    EXPECT_EQ(sample.receivers[0].interfaceName, "lo");
    EXPECT_EQ(sample.receivers[0].state, Rook_Stats::kStarting);
    EXPECT_EQ(sample.receivers[1].channel, 1u);

    first.reset();
    ASSERT_TRUE(Exists(OwnFile(dir))) << "another receiver still publishes";
    ASSERT_TRUE(Rook_Stats::ReadStatsFile(OwnFile(dir), sample, error)) << error;
    // The stopped receiver's block stays in its place and readable, marked as stopped, for as long
    // as the file lives.
    EXPECT_EQ(sample.receivers[0].state, Rook_Stats::kStopped);
    second.reset();
    EXPECT_FALSE(Exists(OwnFile(dir)));
}

// A process has one counters file. The second start succeeds although it names another directory,
// and the note tells the caller which file is really in use.
TEST(StatsFile, AnotherDirectoryJoinsTheFileAlreadyOpen) {
    CScratchDir dir("rook-stats");
    CScratchDir other("rook-stats");
    std::string error;
    std::string note;
    CStatsWriter first;
    CStatsWriter second;
    ASSERT_TRUE(first.Start(dir.Path(), {0, 0, ""}, error, note)) << error;
    ASSERT_TRUE(second.Start(other.Path(), {1, 0, ""}, error, note)) << error;
    EXPECT_NE(note.find(OwnFile(dir)), std::string::npos) << note;
    EXPECT_FALSE(Exists(OwnFile(other)));
}

// What may already lie at the file's path.
enum class EAtPath { kSymlink, kOtherOwner, kDirectory, kOwnLeftover, kNoDirectory };
// One thing to plant at the path and the outcome expected of Start. The line is compared only when
// the start is to be refused.
struct SAtPathCase {
    const char* name;
    EAtPath what;
    bool starts;
    const char* line;  // part of the refusal
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const SAtPathCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsFileAtPath : public ::testing::TestWithParam<SAtPathCase> {};

// Plants the case's object first, then starts a writer on the directory and compares the result
// and, for a refusal, its reason.
TEST_P(StatsFileAtPath, IsTakenOverOnlyWhenItIsALeftoverOfOurs) {
    const SAtPathCase& c = GetParam();
    CScratchDir dir("rook-stats");
    std::string base = dir.Path();
    const std::string path = OwnFile(dir);
    const std::string target = dir.File("target");
    switch (c.what) {
        case EAtPath::kSymlink:
            // The target is left unmade, so the link dangles. An open that followed it with
            // O_CREAT would create the target, which the last check of this test would notice.
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        case EAtPath::kOtherOwner:
            if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
            std::ofstream(path) << "x";
            ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0);
            break;
        case EAtPath::kDirectory:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
        case EAtPath::kOwnLeftover:
            std::ofstream(path) << "left by an earlier process with this id";
            break;
        case EAtPath::kNoDirectory:
            // Only here does the writer get another directory than the scratch one, and nothing
            // creates it.
            base = dir.File("missing");
            break;
    }
    CStatsWriter writer;
    std::string error;
    std::string note;
    EXPECT_EQ(writer.Start(base, {0, 0, ""}, error, note), c.starts) << error;
    if (!c.starts) {
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    EXPECT_FALSE(Exists(target)) << "a symbolic link's target is never made";
}

// The case names become part of the test names, so they have to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatsFileAtPath,
    ::testing::Values(SAtPathCase{"Symlink", EAtPath::kSymlink, false, "is a symbolic link"},
                      SAtPathCase{"OtherOwner", EAtPath::kOtherOwner, false,
                                  "is owned by uid 65534, not by this process's uid"},
                      SAtPathCase{"Directory", EAtPath::kDirectory, false, "not a regular file"},
                      SAtPathCase{"OwnLeftover", EAtPath::kOwnLeftover, true, ""},
                      SAtPathCase{"NoDirectory", EAtPath::kNoDirectory, false,
                                  "No such file or directory"}),
    [](const ::testing::TestParamInfo<SAtPathCase>& info) { return info.param.name; });

// Runs in a child of its own: a tmpfs of a few pages, filled, in a mount
// namespace nobody else sees. The exit code says what happened.
enum EFullCode { kRefused = 0, kStarted = 1, kNoNamespace = 2, kNotFull = 3 };

// Changes the mounts of the calling process, so it has to run in a child that exits afterwards.
// The refusal's text comes back through error.
int StartOnAFullTmpfs(const std::string& mountPoint, std::string& error) {
    // The order matters: first a namespace of its own, then every mount in it made private, then
    // the tmpfs. Where the root mount is shared, a tmpfs mounted without the second step would
    // spread back to the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) {
        return kNoNamespace;
    }
    const int fd = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    char page[4096] = {};
    // The 16k allow at most four of these 4096-byte pages, so the loop soon ends on a failed
    // write.
    while (write(fd, page, sizeof page) > 0) {
    }
    // Taken before close, which may change errno. It tells a full filesystem from any other
    // failure, such as a filler that could not be opened.
    const bool full = errno == ENOSPC;
    close(fd);
    if (!full) return kNotFull;
    CStatsWriter writer;
    std::string note;
    return writer.Start(mountPoint, {0, 0, ""}, error, note) ? kStarted : kRefused;
}

// The child reports in two ways: its exit code says what happened, and the pipe carries the
// refusal's text, since memory written after fork is not seen by the parent.
TEST(StatsFile, OnAFullTmpfsRefusesTheStart) {
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    CScratchDir dir("rook-stats");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        const int code = StartOnAFullTmpfs(dir.Path(), error);
        (void)!write(pipeFds[1], error.data(), error.size());
        // Leaves without running destructors or exit handlers. Otherwise the child's copy of the
        // scratch directory object would clean up what the parent still uses, and the child would
        // carry on with the test run.
        _exit(code);
    }
    // With the parent's write end closed, the read below returns at end of file if the child exits
    // without writing, instead of blocking.
    close(pipeFds[1]);
    char text[512] = {};
    const ssize_t n = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
    // A tmpfs that could not be filled fails here too, rather than passing as a refusal.
    ASSERT_EQ(WEXITSTATUS(status), kRefused);
    const std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_NE(line.find("cannot reserve"), std::string::npos) << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
}

}  // namespace
