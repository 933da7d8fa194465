/*
 * Runs a set of receivers, one per channel, on a simulated board and collects the records each one
 * delivers. The constructor resets the process state and writes the snapshot, and Start then adds
 * receivers. Feed hands a frame to the board and polls each channel until its queue is used up.
 * Finish takes the records out and tears everything down. ReplayDay goes through that whole course
 * for a generated day, and ExpectSameRecords compares the outcomes of two runs.
 */
#include "firmware/ReceiverSet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DayWriter.h"
#include "board_sim/SimBoard.h"

namespace firmware_test {

namespace {

constexpr uint32_t kBoard = 0;
// Far more than one frame can make a channel's ring hold.
constexpr int kMaxPollsPerDrain = 1000;
// The line break is part of the match, so only a line with an empty value is found, not one that
// already names a file.
constexpr char kNoKeyTable[] = "key_table=\n";

}  // namespace

// Writes three rows, each as long as the compiled code: the code itself first, then two rows of
// 0xEE as filler. Returns the path for the configuration.
std::string WriteKeyTableFor(const receiver_test::CScratchDir& dir,
                             const rook::feed::SnapshotCodeSegment& segment) {
    const std::size_t rowSize = segment.compiled_code.size();
    std::vector<uint8_t> table(3 * rowSize, 0xEE);
    std::copy(segment.compiled_code.begin(), segment.compiled_code.end(), table.begin());
    return dir.WriteBytes("keys.bin", table);
}

// Puts the path into the first empty key_table line. Without such a line the test is marked as
// failed and the text comes back unchanged.
std::string WithKeyTable(std::string configText, const std::string& keyTable) {
    const std::size_t at = configText.find(kNoKeyTable);
    EXPECT_NE(at, std::string::npos) << "no empty key_table line in\n" << configText;
    if (at != std::string::npos) {
        configText.replace(at, std::strlen(kNoKeyTable), "key_table=" + keyTable + "\n");
    }
    return configText;
}

ReceiverSet::ReceiverSet(const receiver_test::CScratchDir& dir,
                         const rook::feed::SnapshotContent& snapshot)
    : m_dir(dir) {
    receiver_test::ResetProcessState();
    // Set after the reset, so that the reset cannot undo it.
    Rook_U50::CCommonLog::GetInstance().SetLogPath(dir.Path());
    dir.WriteBytes(receiver_test::SnapshotNameFor(receiver_test::FixedClock()),
                   rook::feed::EncodeSnapshot(snapshot));
}

ReceiverSet::~ReceiverSet() {
    // The receivers give their board handles back before the board is reset.
    m_receivers.clear();
    receiver_test::ResetProcessState();
}

// Keeps the receiver even when the start fails, so its mode and counters can still be read.
int32_t ReceiverSet::Start(int channel, const std::string& configText) {
    Receiver receiver;
    receiver.channel = channel;
    receiver.api = std::make_unique<receiver_test::CFactoryReceiver>();
    receiver.spi = std::make_unique<receiver_test::CRecordingSpi>();
    const std::string path =
        m_dir.WriteText("channel" + std::to_string(channel) + ".ini", configText);
    // The receiver is handed a reference to the spi. It stays good when the vector grows, because
    // the spi lives on the heap and only its pointer moves.
    const int32_t result = receiver.api->Api().RookStart(*receiver.spi, path.c_str());
    m_receivers.push_back(std::move(receiver));
    return result;
}

// Leaves the messages queued, for a test that wants to poll at a moment of its own choosing.
void ReceiverSet::FeedOnly(const std::vector<uint8_t>& frame) {
    rook::sim::FeedFrame(kBoard, frame.data(), frame.size());
}

void ReceiverSet::Feed(const std::vector<uint8_t>& frame) {
    FeedOnly(frame);
    for (const Receiver& receiver : m_receivers) {
        Drain(receiver.channel);
    }
}

// Returns the result of each poll in order, or an empty list when nothing was queued. The channel
// must have been started.
std::vector<int32_t> ReceiverSet::Drain(int channel) {
    const Receiver& receiver = Find(channel);
    std::vector<int32_t> polls;
    // The limit turns a receiver that stops making progress into a test failure instead of an
    // endless loop.
    for (int n = 0; n < kMaxPollsPerDrain; ++n) {
        // Read anew each round, since the poll below is what moves the counters on.
        const rook::sim::ChannelCounters counters =
            rook::sim::Counters(kBoard, static_cast<uint32_t>(channel));
        if (counters.handedOver >= counters.queued) {
            return polls;
        }
        polls.push_back(receiver.api->Api().RookRecv());
    }
    ADD_FAILURE() << "channel " << channel << " still has messages after " << kMaxPollsPerDrain
                  << " polls";
    return polls;
}

// An unknown channel marks the test as failed and gives a static receiver with null api and spi,
// so the reference stays valid. The const readers check for those nulls and fall back to an empty
// result.
const ReceiverSet::Receiver& ReceiverSet::Find(int channel) const {
    for (const Receiver& receiver : m_receivers) {
        if (receiver.channel == channel) {
            return receiver;
        }
    }
    static const Receiver none;
    ADD_FAILURE() << "no receiver of channel " << channel;
    return none;
}

// The reference points into the receiver's own spi and is good only until Finish or the destructor
// drops the receivers.
const std::vector<RookCffexMdType>& ReceiverSet::Records(int channel) const {
    static const std::vector<RookCffexMdType> empty;
    const Receiver& receiver = Find(channel);
    return receiver.spi ? receiver.spi->records : empty;
}

int32_t ReceiverSet::WorkMode(int channel) const {
    const Receiver& receiver = Find(channel);
    return receiver.api ? receiver.api->Impl().WorkMode() : 0;
}

const SRecvCounters& ReceiverSet::Counters(int channel) const {
    static const SRecvCounters none;
    const Receiver& receiver = Find(channel);
    return receiver.api ? receiver.api->Impl().Counters() : none;
}

// Records are copied out before the receivers are cleared, as their spis go with them. The set is
// empty afterwards; the destructor's second round then has no receivers left to release.
Delivered ReceiverSet::Finish() {
    Delivered delivered;
    for (const Receiver& receiver : m_receivers) {
        delivered[receiver.channel] = receiver.spi->records;
    }
    m_receivers.clear();
    receiver_test::ResetProcessState();
    return delivered;
}

// One frame for each arrival, in arrival order, so a caller can change or drop some before
// replaying them.
std::vector<std::vector<uint8_t>> ArrivalFrames(const rook::feedgen::GeneratedDay& day) {
    std::vector<std::vector<uint8_t>> frames;
    frames.reserve(day.lines.arrivals.size());
    for (const rook::feedgen::Arrival& arrival : day.lines.arrivals) {
        frames.push_back(rook::feedgen::FrameOf(day, arrival));
    }
    return frames;
}

// The frames are the caller's and need not be those of the day. Only kBoardDecodes gets a key
// table; in another mode the empty path leaves the configuration as generated.
Delivered ReplayDay(const receiver_test::CScratchDir& dir, const rook::feedgen::GeneratedDay& day,
                    int32_t workMode, const std::vector<std::vector<uint8_t>>& frames) {
    ReceiverSet set(dir, day.snapshot);
    const std::string keys = workMode == kBoardDecodes
                                 ? WriteKeyTableFor(dir, day.snapshot.code_segment)
                                 : std::string();
    for (const rook::feedgen::ChannelResult& c : day.channels) {
        const int channel = c.channel.channel;
        std::string config = rook::feedgen::ConfigText(day, channel, dir.Path(), dir.Path());
        if (!keys.empty()) {
            config = WithKeyTable(config, keys);
        }
        EXPECT_EQ(set.Start(channel, config), 0) << "channel " << channel;
        EXPECT_EQ(set.WorkMode(channel), workMode) << "channel " << channel;
    }
    // Fed only once every channel has started, so that no receiver misses the first frames.
    for (const std::vector<uint8_t>& frame : frames) {
        set.Feed(frame);
    }
    return set.Finish();
}

// Compares raw bytes, so any padding in the record counts as well. It stops at the first record
// that differs, across all channels, to keep one fault from filling the log.
void ExpectSameRecords(const Delivered& expected, const Delivered& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [channel, want] : expected) {
        SCOPED_TRACE(::testing::Message() << "channel " << channel);
        // Checked first because at() would throw for a missing channel.
        ASSERT_EQ(actual.count(channel), 1u);
        const std::vector<RookCffexMdType>& got = actual.at(channel);
        EXPECT_EQ(want.size(), got.size());
        // Differing sizes are already reported; the common part is still compared, to show where
        // the two runs part.
        for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
            const auto* a = reinterpret_cast<const uint8_t*>(&want[i]);
            const auto* b = reinterpret_cast<const uint8_t*>(&got[i]);
            std::size_t at = 0;
            while (at < sizeof(RookCffexMdType) && a[at] == b[at]) {
                ++at;
            }
            if (at < sizeof(RookCffexMdType)) {
                ADD_FAILURE() << "record " << i << " (instrument " << want[i].inst_no
                              << ") first differs at byte " << at;
                return;
            }
        }
    }
}

}  // namespace firmware_test
