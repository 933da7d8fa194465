// Writes a generated day into a directory: the snapshot (under the receiver's
// dated name and as snapshot.bin), feed.pcap, one ch<N>.ini per channel,
// expected.csv and, for a day the board decodes, keys.bin. Every file is
// written under a temporary name and renamed once all are complete, so that a
// failed run leaves no half-written file under a final name.
#pragma once

#include <cstdint>
#include <functional>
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

// What a written day holds, for its summary.
struct DayCounts {
    DayOptions options;
    uint64_t instruments = 0;
    uint64_t datagrams = 0;
    uint64_t frames = 0;
    uint32_t last_md_seqno = 0;
    LineStats a, b;
    uint64_t missing = 0;
    uint64_t records = 0;
    std::vector<ChannelResult> channels;  // ascending channel number
};

// The receiver's name for the snapshot of a date: ".YYYYMMDD_V2.bin".
std::string DatedSnapshotName(int32_t yyyymmdd);

// One channel's configuration. Every file carries every channel's section,
// because the manager reads them all from its own file. An empty key table
// leaves decoding to the host.
std::string ConfigText(const DayOptions& options, const feed::SnapshotCodeSegment& segment,
                       const std::vector<ChannelOptions>& channels, int channel,
                       const std::string& snapshot_dir, const std::string& log_dir,
                       const std::string& key_table = {});
std::string ConfigText(const GeneratedDay& day, int channel, const std::string& snapshot_dir,
                       const std::string& log_dir, const std::string& key_table = {});

// Empty on success, else what could not be written, naming the file.
std::string WriteDay(const GeneratedDay& day, const WriteSettings& settings, WrittenFiles* files);

// Makes the day from `stream` while writing it, so that neither the day nor
// its expected records are ever held whole. `progress` is called now and then
// with the stream. Empty on success, else what could not be written.
std::string WriteDay(DayStream& stream, const WriteSettings& settings, WrittenFiles* files,
                     DayCounts* counts, const std::function<void(const DayStream&)>& progress = {});

DayCounts CountsOf(const GeneratedDay& day);

}  // namespace rook::feedgen
