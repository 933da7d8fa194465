// The library reports start-up trouble only on standard output (and in its
// log file). To name the reason when a receiver does not start, its output
// during RookStart is caught, passed on unchanged, and searched for errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rook::replay {

class StdoutCapture {
  public:
    // Points standard output at a temporary file; on failure nothing is caught
    // and Finish() returns an empty text.
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Restores standard output, writes what was caught to it and returns it.
    std::string Finish();

  private:
    int saved_fd_ = -1;
    int capture_fd_ = -1;
};

// The reasons in a receiver's start-up output: the text of every error line
// of the log (colour codes and time stamp removed), or, when there is none,
// the last line that is not blank.
std::vector<std::string> StartupFailureReasons(const std::string& output);

}  // namespace rook::replay
