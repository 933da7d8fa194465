/*
 * Runs a command-line tool as a child process and collects its exit code and both outputs. RunTool
 * points the outputs at two files in a ScratchDir, waits for the child and only then reads them,
 * so a tool that writes a lot cannot block on a full pipe.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

extern char** environ;

namespace rook::e2e {

namespace fs = std::filesystem;

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    ScratchDir io;
    const std::string out_path = io / "stdout";
    const std::string err_path = io / "stderr";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolResult result;
    const pid_t pid = SpawnTool(argv, out_path, err_path);
    if (pid < 0) return result;
    int status = 0;
    // A signal may interrupt the wait, so EINTR retries; any other error returns with exit_code
    // still -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    // A child killed by a signal keeps exit_code -1, but its output is still read.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

pid_t SpawnTool(const std::vector<std::string>& argv, const std::string& out_path,
                const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number, and pid is not reliable after a failure, hence the
    // reset.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::path(testing::TempDir()) / "rook-e2e-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure path_ stays empty, and the destructor then
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace rook::e2e
