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

// How a receiver decodes, as it says in its start-up log line
// "channel[C], m_key_type is K, workmode is [M]." (info level). The replay
// learns it only from what the receiver logs, so that the summary reports the
// receiver's own choice rather than a guess from its files.
struct LoggedWorkMode {
    int32_t key_type = 0;
    int32_t work_mode = 0;
};

// The last such line for `channel` (a receiver logs one per key-table row it
// tries); none when the log level hides info lines or the start failed early.
std::optional<LoggedWorkMode> WorkModeFromStartup(const std::string& output, int32_t channel);

}  // namespace rook::replay
