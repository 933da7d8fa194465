// What the replay needs to know of each receiver's configuration file before
// the library reads it: the card and channel it serves and where it looks for
// the day's snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rook::replay {

struct ReceiverConfig {
    std::string path;          // as the user named it
    std::string library_path;  // the file the library reads: `path`, or a copy of it
    int32_t bus = 0;
    int32_t channel = 0;
    std::string snapshot_dir;
    // The file names none, so the receiver takes its default (/tmp), where a
    // production receiver on the host looks too.
    bool default_snapshot_dir = false;
    std::string log_path;  // empty: the current directory
};

// Why the receiver cannot write its log into the configured log_path (it then
// logs nothing at all, not even to the console), or empty when it can.
std::string LogPathProblem(const ReceiverConfig& config);

// Copies of configurations that can be read only once (a pipe, as the shell's
// <(...) gives), in a private directory removed with this object, so that the
// library reads the same text the replay read.
class ConfigCopies {
  public:
    ConfigCopies() = default;
    ~ConfigCopies();
    ConfigCopies(const ConfigCopies&) = delete;
    ConfigCopies& operator=(const ConfigCopies&) = delete;

    // The path of a new copy holding `text`; empty with `error` set on failure.
    std::string Keep(const std::string& text, std::string& error);

  private:
    std::string dir_;
    int count_ = 0;
};

// Reads the files in the order given, which is the order the receivers start
// in, each once: one that is not a regular file is copied into `copies` and
// the library is given the copy. Empty on success; otherwise what is wrong: a
// file that cannot be read or is larger than 1 MiB, a channel outside the card's range, a channel
// named twice, a card other than the manager's, or a first file that is not the
// manager (channel 0).
std::string LoadReceiverConfigs(const std::vector<std::string>& paths,
                                std::vector<ReceiverConfig>& configs, ConfigCopies& copies);

}  // namespace rook::replay
