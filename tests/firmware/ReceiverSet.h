// Receivers of several channels on the simulated board, started from one
// snapshot in a scratch directory, fed frame by frame through the board's feed
// input, and each polled after every frame until its channel has nothing left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GeneratedDay.h"
#include "feedlib/Snapshot.h"
#include "receiver/ReceiverTestEnv.h"

namespace firmware_test {

// A key table whose row 0 is the segment's code image, so that a snapshot
// carrying the segment makes start-up choose board decoding with key type 0.
std::string WriteKeyTableFor(const receiver_test::CScratchDir& dir,
                             const rook::feed::SnapshotCodeSegment& segment);

// Replaces the configuration's empty "key_table=" line with the given path.
std::string WithKeyTable(std::string configText, const std::string& keyTable);

// What each channel received, by channel.
using Delivered = std::map<int, std::vector<RookCffexMdType>>;

class ReceiverSet {
  public:
    ReceiverSet(const receiver_test::CScratchDir& dir, const rook::feed::SnapshotContent& snapshot);
    ~ReceiverSet();
    ReceiverSet(const ReceiverSet&) = delete;
    ReceiverSet& operator=(const ReceiverSet&) = delete;

    // Starts a receiver of the channel with this configuration; the manager
    // (channel 0) must be started first. Returns what start-up returned.
    int32_t Start(int channel, const std::string& configText);
    // Feeds the frame to board 0, then drains every receiver in start order.
    void Feed(const std::vector<uint8_t>& frame);
    // Feeds the frame and polls nobody.
    void FeedOnly(const std::vector<uint8_t>& frame);
    // Polls the channel until the board has handed it everything queued;
    // returns each poll's result.
    std::vector<int32_t> Drain(int channel);

    const std::vector<RookCffexMdType>& Records(int channel) const;
    int32_t WorkMode(int channel) const;
    // What the channel's receiver counted; read between polls.
    const SRecvCounters& Counters(int channel) const;
    // Destroys the receivers and resets the process, so that another set can
    // start; returns what every channel received.
    Delivered Finish();

  private:
    struct Receiver {
        int channel = 0;
        std::unique_ptr<receiver_test::CFactoryReceiver> api;
        std::unique_ptr<receiver_test::CRecordingSpi> spi;
    };
    const Receiver& Find(int channel) const;

    const receiver_test::CScratchDir& m_dir;
    std::vector<Receiver> m_receivers;
};

inline constexpr int32_t kHostDecodes = 1;
inline constexpr int32_t kBoardDecodes = 2;

// The frames of the day's arrivals on its two lines, in arrival order.
std::vector<std::vector<uint8_t>> ArrivalFrames(const rook::feedgen::GeneratedDay& day);

// Starts a receiver per channel of the day (the manager first) in the work
// mode, replays the frames in order and returns what each channel received.
Delivered ReplayDay(const receiver_test::CScratchDir& dir, const rook::feedgen::GeneratedDay& day,
                    int32_t workMode, const std::vector<std::vector<uint8_t>>& frames);

// Channel by channel, the same number of records with the same 276 bytes each.
void ExpectSameRecords(const Delivered& expected, const Delivered& actual);

}  // namespace firmware_test
