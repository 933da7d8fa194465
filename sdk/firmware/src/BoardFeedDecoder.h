// The board's feed decoder (see board_firmware/FeedDecoder.h for what it does).
// It takes the host's programming at the first frame after the contract table
// is complete and keeps it until the host resets the board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ChunkWalk.h"
#include "DmaMessage.h"
#include "FrameView.h"
#include "HoldQueue.h"
#include "MarketBook.h"
#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

class BoardFeedDecoder final : public sim::IBoardDecoder, private ChunkSink {
  public:
    void OnFrame(const uint8_t* frame, std::size_t size, sim::IBoardContext& board) override;
    void OnProgrammingCleared() override;
    sim::DecoderCounters Counters() const override { return m_counters; }
    // A channel that lost messages is told once it has room, even when no
    // record for it follows.
    void OnQuiet(sim::IBoardContext& board) override;

  private:
    // A loss of the channel's own that its consumer has not been told of.
    struct ChannelLoss {
        bool owed = false;
        uint32_t firstLost = 0;
        uint64_t lane = 0;
    };
    struct FeedLine {
        uint32_t sourceAddress = 0;
        uint32_t destinationPort = 0;
    };

    void TakeProgramming(const sim::IBoardContext& board);
    void Sequence(const uint8_t* payload, std::size_t size, uint64_t lane);
    void Decode(const uint8_t* payload, std::size_t size, uint64_t lane);
    void DecodeHeldThatFollowOn();
    // `trustOf`: the instrument whose record the message is, for its
    // channel's trust flag; null for an event. `seqno`: the first sequence
    // number a channel misses if the message does not fit its ring.
    void SendToOpenChannels(uint32_t channelMask, uint8_t* message, std::size_t size,
                            const Instrument* trustOf, uint32_t seqno);
    // Queues the message on the channel, after the loss event the channel
    // is owed. A ring too full for either loses it, and the channel is owed
    // a loss event from `seqno` on.
    void Deliver(uint32_t channel, const uint8_t* message, std::size_t size, uint32_t seqno);
    // Sends the loss event the channel is owed; false while it does not fit.
    bool TellOwedLoss(uint32_t channel);
    // A frame refused before sequencing, counted by its kind.
    void CountRefused(FrameKind kind);

    void OnGap(uint32_t firstMissing) override;
    void OnField(uint16_t fieldId, const uint8_t* body, std::size_t size,
                 uint32_t encrypt) override;
    void OnDatagramEnd() override;

    bool m_programmed = false;
    std::array<FeedLine, 2> m_lines{};
    uint32_t m_lastSeqno = 0;
    MarketBook m_book;
    HoldQueue m_held;
    // Set while a frame is handled: where messages go, and the feed line of the
    // datagrams being decoded.
    sim::IBoardContext* m_board = nullptr;
    uint64_t m_lane = 0;
    RecordMessage m_recordMessage{};
    EventMessage m_eventMessage{};
    EventMessage m_channelEvent{};
    std::array<ChannelLoss, kChannelCount> m_channelLosses{};
    sim::DecoderCounters m_counters;
};

}  // namespace rook::firmware
