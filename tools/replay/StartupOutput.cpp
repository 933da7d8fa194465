/*
 * Diverts standard output at descriptor level into an unnamed temporary file, then puts it back,
 * replays the text and picks error messages out of it. Working on the descriptor also catches
 * output that bypasses stdio. Construct the capture before the receiver starts and call Finish
 * before searching the text it returns.
 */
#include "StartupOutput.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace rook::replay {

namespace {

std::string StripColour(const std::string& line) {
    static const std::regex kEscape("\x1b\\[[0-9;]*m");
    return std::regex_replace(line, kEscape, "");
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

StdoutCapture::StdoutCapture() {
    // Text buffered before the capture would otherwise be flushed into the temporary file later.
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    if (file == nullptr) return;
    capture_fd_ = ::dup(fileno(file));
    std::fclose(file);  // the duplicate keeps the unnamed file alive
    saved_fd_ = ::dup(STDOUT_FILENO);
    if (capture_fd_ < 0 || saved_fd_ < 0 || ::dup2(capture_fd_, STDOUT_FILENO) < 0) {
        if (capture_fd_ >= 0) ::close(capture_fd_);
        if (saved_fd_ >= 0) ::close(saved_fd_);
        // With both at -1, Finish returns at once and standard output stays as it was.
        capture_fd_ = saved_fd_ = -1;
    }
}

StdoutCapture::~StdoutCapture() {
    Finish();
}

std::string StdoutCapture::Finish() {
    // Makes a second call harmless, such as the destructor's after an explicit Finish.
    if (saved_fd_ < 0) return {};
    // Must come before descriptor 1 is restored, or text still buffered would miss the capture.
    std::fflush(stdout);
    ::dup2(saved_fd_, STDOUT_FILENO);
    ::close(saved_fd_);
    saved_fd_ = -1;

    std::string text;
    // The duplicates share one file offset, which the captured writes left at the end, hence the
    // rewind before reading.
    char buffer[4096];
    ::lseek(capture_fd_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(capture_fd_, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(capture_fd_);
    capture_fd_ = -1;
    WriteAll(STDOUT_FILENO, text);
    return text;
}

std::vector<std::string> StartupFailureReasons(const std::string& output) {
    // " [E] [YYYYMMDD][HH:MM:SS][thread] text" is the logger's error line.
    static const std::regex kErrorLine(R"(^\s*\[E\] \[\d+\]\[[\d:]+\]\[\d+\] (.*)$)");
    std::vector<std::string> reasons;
    std::string last;
    std::istringstream lines(output);
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = StripColour(raw);
        std::smatch match;
        if (std::regex_match(line, match, kErrorLine)) {
            reasons.push_back(match[1]);
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            last = line;
        }
    }
    if (reasons.empty() && !last.empty()) reasons.push_back(last);
    return reasons;
}

}  // namespace rook::replay
