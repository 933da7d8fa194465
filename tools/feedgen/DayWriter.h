// Writes a generated day into a directory: the snapshot (under the receiver's
// dated name and as snapshot.bin), feed.pcap, one ch<N>.ini per channel,
// expected.csv and, for a day the board decodes, keys.bin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneratedDay.h"

namespace rook::feedgen {

struct WriteSettings {
    std::string out_dir;
    int32_t snapshot_date = 0;  // YYYYMMDD in the dated snapshot's name
    std::string log_dir;        // empty: the output directory
};

struct WrittenFiles {
    std::string snapshot;
    std::string dated_snapshot;
    std::string pcap;
    std::string expected;
    std::string key_table;             // empty unless the board decodes
    std::vector<std::string> configs;  // ascending channel number
};

// The receiver's name for the snapshot of a date: ".YYYYMMDD_V2.bin".
std::string DatedSnapshotName(int32_t yyyymmdd);

// One channel's configuration. Every file carries every channel's section,
// because the manager reads them all from its own file. An empty key table
// leaves decoding to the host.
std::string ConfigText(const GeneratedDay& day, int channel, const std::string& snapshot_dir,
                       const std::string& log_dir, const std::string& key_table = {});

// Empty on success, else what could not be written.
std::string WriteDay(const GeneratedDay& day, const WriteSettings& settings, WrittenFiles* files);

}  // namespace rook::feedgen
