// A whole generated day: snapshot, datagrams, their arrivals on the two lines,
// and what each configured channel is expected to deliver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DayOptions.h"
#include "ExpectedRecord.h"
#include "FeedDatagram.h"
#include "FeedLines.h"
#include "ReceiverModel.h"
#include "feedlib/Frame.h"
#include "feedlib/Snapshot.h"

namespace rook::feedgen {

// Where a line's frames come from and go to, as frames and the snapshot state it.
struct LineAddress {
    feed::FrameAddr frame;
    std::string multi_address;  // as the snapshot's address entry states it
};
LineAddress AddressOf(const LineEndpoints& endpoints);
// The address of a line of a day with default endpoints.
LineAddress AddressOf(Line line);
LineAddress AddressOf(const DayOptions& options, Line line);

struct ChannelResult {
    ChannelOptions channel;
    ReceiverStats stats;
    size_t cached_at_end = 0;
};

struct GeneratedDay {
    DayOptions options;
    feed::SnapshotContent snapshot;
    std::vector<FeedDatagram> datagrams;
    LinesResult lines;
    std::vector<ChannelResult> channels;  // ascending channel number
    // Ordered by frame, then channel, then delivery: what a replay that polls every
    // receiver in channel order after each frame writes.
    std::vector<ExpectedRecord> records;
    uint64_t session_start_micros = 0;  // Unix time of the session's first microsecond
};

// Throws std::invalid_argument when CheckOptions finds fault with the options.
GeneratedDay GenerateDay(const DayOptions& options);

// The Ethernet frame of one arrival and its capture time.
std::vector<uint8_t> FrameOf(const GeneratedDay& day, const Arrival& arrival);
uint64_t CaptureMicros(const GeneratedDay& day, const Arrival& arrival);

}  // namespace rook::feedgen
