/*
 * Opens one of three kinds of destination, writes the CSV header, and on closing decides whether
 * the result is kept. Open fills name_, out_ and, for a replaceable file, staged_; Finish flushes
 * and closes before it commits, so the rename follows only a complete, successful write.
 */
#include "RecordsOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "RecordCsv.h"

namespace rook::replay {

namespace {

constexpr size_t kRecordsBuffer = 1 << 20;
constexpr char kStandardOutput[] = "-";

// /dev/stdout or any other name of the file standard output writes to.
bool IsStandardOutput(const std::string& path) {
    struct stat target {};
    struct stat out {};
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

// Keeps a duplicate of descriptor 1 for the records, then points descriptor 1 at standard error.
// The flush comes first, or text already buffered in stdout would follow the switch.
FILE* TakeStandardOutput() {
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (out != nullptr) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

}  // namespace

// Commits nothing. Members are destroyed after this body, so the stream is closed before staged_
// goes.
RecordsOutput::~RecordsOutput() {
    if (out_ != nullptr) std::fclose(out_);
}

std::string RecordsOutput::Open(const std::string& target) {
    if (target.empty()) return {};
    if (target == kStandardOutput || IsStandardOutput(target)) {
        name_ = target == kStandardOutput ? "standard output" : target;
        out_ = TakeStandardOutput();
    } else if (tools::RenameMayReplace(target)) {
        name_ = target;
        staged_ = std::make_unique<tools::StagedFile>(target);
        out_ = std::fopen(staged_->TempPath().c_str(), "w");
    } else {
        name_ = target;
        out_ = std::fopen(target.c_str(), "w");
    }
    if (out_ == nullptr) return tools::WriteError(name_);
    std::setvbuf(out_, nullptr, _IOFBF, kRecordsBuffer);
    const std::string_view header = tools::RecordCsvHeader();
    std::fprintf(out_, "%.*s\n", static_cast<int>(header.size()), header.data());
    return {};
}

std::string RecordsOutput::Finish(bool complete) {
    if (out_ == nullptr) return {};
    // A line that did not fit the buffer failed before; flushing again fails
    // the same way and tells why.
    errno = 0;
    const bool flushed = std::fflush(out_) == 0 && std::ferror(out_) == 0;
    std::string error = flushed ? std::string() : tools::WriteError(name_);
    // Closing can fail on its own, so errno is cleared again; an earlier flush error still wins.
    errno = 0;
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    if (error.empty() && !closed) error = tools::WriteError(name_);
    if (!error.empty() || !complete || !staged_) return error;
    return staged_->Commit();
}

}  // namespace rook::replay
