// What the replay needs to know of each receiver's configuration file before
// the library reads it: the card and channel it serves and where it looks for
// the day's snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rook::replay {

struct ReceiverConfig {
    std::string path;
    int32_t bus = 0;
    int32_t channel = 0;
    std::string snapshot_dir;
};

// Reads the files in the order given, which is the order the receivers start
// in. Empty on success; otherwise what is wrong: a file that cannot be read, a
// channel outside the card's range, a channel named twice, a card other than
// the manager's, or a first file that is not the manager (channel 0).
std::string LoadReceiverConfigs(const std::vector<std::string>& paths,
                                std::vector<ReceiverConfig>& configs);

}  // namespace rook::replay
