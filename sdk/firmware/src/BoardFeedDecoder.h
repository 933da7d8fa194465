// The board's feed decoder (see board_firmware/FeedDecoder.h for what it does).
// It takes the host's programming at the first frame after the contract table
// is complete and keeps it until the host resets the board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ChunkWalk.h"
#include "DmaMessage.h"
#include "HoldQueue.h"
#include "MarketBook.h"
#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

class BoardFeedDecoder final : public sim::IBoardDecoder, private ChunkSink {
  public:
    void OnFrame(const uint8_t* frame, std::size_t size, sim::IBoardContext& board) override;
    void OnProgrammingCleared() override;

  private:
    struct FeedLine {
        uint32_t sourceAddress = 0;
        uint32_t destinationPort = 0;
    };

    void TakeProgramming(const sim::IBoardContext& board);
    void Sequence(const uint8_t* payload, std::size_t size, uint64_t lane);
    void Decode(const uint8_t* payload, std::size_t size, uint64_t lane);
    void DecodeHeldThatFollowOn();
    void SendToOpenChannels(uint32_t channelMask, const uint8_t* message, std::size_t size);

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
};

}  // namespace rook::firmware
