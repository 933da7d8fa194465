// Care for the files a tool writes: never one of its own inputs, and never
// half-written under its final name.
#pragma once

#include <string>
#include <vector>

namespace rook::tools {

// The first of `inputs` that is the same file as `output` (same device and
// inode, whatever the names), or empty. An output that does not exist yet is
// no input.
std::string InputThatIs(const std::string& output, const std::vector<std::string>& inputs);

// Whether a file written to `path` may be put there by renaming a finished
// one over it: only when nothing or a regular file is there. A rename over a
// device, a FIFO or a symbolic link would replace it with a regular file
// (what reads the device or the FIFO would get nothing, the link would be
// gone), so such a path is written in place.
bool RenameMayReplace(const std::string& path);

// A file written under a temporary name beside its final one and renamed over
// it only when complete, so that a failed or interrupted run leaves no
// half-written file under the final name. Destroyed without Commit(), it
// removes the temporary file.
class StagedFile {
  public:
    explicit StagedFile(std::string path);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return temp_; }
    // Renames the temporary file over the final name, unless RenameMayReplace
    // no longer allows it. Empty on success, else "cannot write PATH: reason".
    std::string Commit();

  private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
};

// "cannot write PATH: <errno text>", for a write that failed just now.
std::string WriteError(const std::string& path);

}  // namespace rook::tools
