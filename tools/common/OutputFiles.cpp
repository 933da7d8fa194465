/*
 * Decides by device, inode and file type whether an output may be written, and how. StagedFile
 * only chooses the temporary name: the caller writes TempPath() and finishes it, then calls
 * Commit(), which checks the target again and renames.
 */
#include "OutputFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace rook::tools {

std::string InputThatIs(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return {};
    for (const std::string& input : inputs) {
        struct stat in {};
        // An input that cannot be examined is passed over.
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            return input;
        }
    }
    return {};
}

bool RenameMayReplace(const std::string& path) {
    struct stat st {};
    // lstat looks at a symbolic link itself, not at its target. Any failure but a missing file
    // counts as no.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

StagedFile::StagedFile(std::string path) : path_(std::move(path)) {
    const std::filesystem::path p(path_);
    // Hidden and named after the process, so that two runs never share one.
    std::string name = ".";
    name += p.filename().string();
    name += ".partial-";
    name += std::to_string(::getpid());
    // In the same directory, since rename cannot cross file systems.
    temp_ = (p.parent_path() / name).string();
}

StagedFile::~StagedFile() {
    if (!committed_) std::remove(temp_.c_str());
}

std::string StagedFile::Commit() {
    if (!RenameMayReplace(path_)) {
        return "cannot write " + path_ +
               ": it is no longer a regular file; a rename would replace it";
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) return WriteError(path_);
    committed_ = true;
    return {};
}

std::string WriteError(const std::string& path) {
    // Saved first, because building the string may change errno.
    const int error = errno;
    return "cannot write " + path + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

}  // namespace rook::tools
