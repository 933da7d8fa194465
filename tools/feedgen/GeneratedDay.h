// A whole generated day: snapshot, datagrams, their arrivals on the two lines,
// and what each configured channel is expected to deliver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DayOptions.h"
#include "ExpectedRecord.h"
#include "FeedDatagram.h"
#include "FeedLines.h"
#include "ReceiverModel.h"
#include "Rng.h"
#include "feedlib/Frame.h"
#include "feedlib/Snapshot.h"

namespace rook::feedgen {

class Market;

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

// The day made one frame at a time, in memory that does not grow with its
// length: the datagrams, their arrivals on the lines and the records every
// channel delivers for each frame. GenerateDay() collects the same steps.
class DayStream {
  public:
    // Throws std::invalid_argument when CheckOptions finds fault with the options.
    explicit DayStream(const DayOptions& options);
    ~DayStream();
    DayStream(const DayStream&) = delete;
    DayStream& operator=(const DayStream&) = delete;

    const DayOptions& Options() const { return options_; }
    const feed::SnapshotContent& Snapshot() const { return snapshot_; }
    uint64_t SessionStartMicros() const { return session_start_micros_; }
    // Configured channels, ascending.
    const std::vector<ChannelOptions>& Channels() const { return channels_; }

    struct Step {
        Arrival arrival;
        const FeedDatagram* datagram = nullptr;  // valid until the next call
        std::vector<ExpectedRecord> records;     // by channel, then delivery order
    };
    // The next frame; false once every frame has been made.
    bool Next(Step& step);

    // Counts so far (final once Next() returned false).
    uint64_t DatagramsMade() const { return made_; }
    uint64_t Frames() const { return frames_; }
    const LineStats& StatsA() const { return lines_.StatsA(); }
    const LineStats& StatsB() const { return lines_.StatsB(); }
    uint64_t Missing() const { return lines_.Missing(); }
    std::vector<ChannelResult> ChannelResults() const;

    // Called with each datagram as it is made (for callers that keep them all).
    void OnDatagram(std::function<void(const FeedDatagram&)> observer) {
        observer_ = std::move(observer);
    }

  private:
    struct Live {
        FeedDatagram datagram;
        int copies_left = 0;
    };
    void MakeDatagram();

    DayOptions options_;
    std::unique_ptr<Market> market_;
    feed::SnapshotContent snapshot_;
    uint64_t session_start_micros_ = 0;
    std::vector<ChannelOptions> channels_;
    std::vector<ReceiverModel> receivers_;
    FeedLines lines_;
    Rng timing_;
    uint64_t send_ = 0;
    uint64_t made_ = 0;
    uint64_t frames_ = 0;
    // Datagrams whose copies are still on a line, from index `first_live_` on.
    std::deque<Live> live_;
    uint64_t first_live_ = 0;
    std::function<void(const FeedDatagram&)> observer_;
};

// Throws std::invalid_argument when CheckOptions finds fault with the options.
GeneratedDay GenerateDay(const DayOptions& options);

// The Ethernet frame of one arrival and its capture time.
std::vector<uint8_t> FrameOf(const DayOptions& options, const FeedDatagram& datagram, Line line);
std::vector<uint8_t> FrameOf(const GeneratedDay& day, const Arrival& arrival);
uint64_t CaptureMicros(const GeneratedDay& day, const Arrival& arrival);

}  // namespace rook::feedgen
