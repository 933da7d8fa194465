// Replays captured frames through started receivers on the simulated card.
//
// Without threads every frame is handed to the card's feed input and then each
// receiver, in start order, is polled until the card shows nothing pending for
// its channel, so what each channel delivers and in which order is fixed.
// With threads a feeder hands frames over while one thread per receiver polls,
// as an application would; the feeder waits whenever a channel's ring could be
// full, so nothing is dropped, and the pollers stop once the feed has ended and
// their channel is drained.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FeedCensus.h"
#include "Pacing.h"
#include "ReplayReceiver.h"
#include "feedlib/Pcap.h"

namespace rook::replay {

// The capture as the replay reads it: one frame at a time, so that a day of
// any size replays in the same memory, each frame counted into the census as
// it passes.
class CaptureStream {
  public:
    CaptureStream(feed::PcapReader& reader, uint64_t file_size)
        : reader_(reader), file_size_(file_size) {}

    // The next frame, valid until the next call; null at the end of the capture
    // or at a damaged record (then Error() says why).
    const feed::PcapPacket* Next();

    const std::string& Error() const { return reader_.Error(); }
    uint64_t FileSize() const { return file_size_; }
    uint64_t BytesRead() const { return reader_.Position(); }
    FeedCensus Census() const { return census_.Finish(); }

  private:
    feed::PcapReader& reader_;
    uint64_t file_size_;
    FeedCensusBuilder census_;
    feed::PcapPacket current_;
};

// The capture at `path`; null with `error` set when it cannot be read or its
// frames are not Ethernet frames.
std::unique_ptr<feed::PcapReader> OpenEthernetCapture(const std::string& path, std::string& error);

struct ReplayOptions {
    Pace pace = Pace::kMax;
    double speed = 1.0;
    bool threads = false;
    bool progress = false;
};

struct ChannelEnd {
    uint32_t channel = 0;
    uint64_t dropped = 0;  // frames the card could not queue for the channel
    uint64_t pending = 0;  // messages still queued when the replay ended
};

struct ReplayOutcome {
    uint64_t frames_fed = 0;
    std::vector<ChannelEnd> channels;  // start order
    std::string error;                 // a receiver that stopped polling
};

ReplayOutcome RunReplay(CaptureStream& frames,
                        std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                        const ReplayOptions& options);

}  // namespace rook::replay
