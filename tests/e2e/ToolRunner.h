// Runs the project's command-line tools as a user would, and scratch
// directories for their files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rook::e2e {

struct ToolResult {
    int exit_code = -1;  // -1 when the tool could not be run or did not exit
    std::string out;
    std::string err;
};

// Runs `program` with `args`, standard input empty, and collects what it writes.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args);

// Starts argv[0] (a path, or a name looked up on PATH) with standard input
// from /dev/null and its two outputs in the named files, without waiting.
// The child's pid, or -1.
pid_t SpawnTool(const std::vector<std::string>& argv, const std::string& out_path,
                const std::string& err_path);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// A fresh directory named after the running test, removed when it ends.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace rook::e2e
