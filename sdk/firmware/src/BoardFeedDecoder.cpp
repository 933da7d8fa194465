#include "BoardFeedDecoder.h"

#include "FrameView.h"
#include "Wire.h"
#include "board_firmware/FeedDecoder.h"
#include "board_sim/FirmwareRegisters.h"

namespace rook::firmware {

namespace {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kEveryChannel = (1u << kChannels) - 1;
constexpr std::array kLanes = {dma::kLaneA, dma::kLaneB};

}  // namespace

std::shared_ptr<sim::IBoardDecoder> MakeFeedDecoder() {
    return std::make_shared<BoardFeedDecoder>();
}

void BoardFeedDecoder::OnProgrammingCleared() {
    m_programmed = false;
    m_held.Clear();
    m_book.Clear();
}

void BoardFeedDecoder::TakeProgramming(const sim::IBoardContext& board) {
    m_lines[dma::kLaneA] = {board.Register(sim::reg::kUdpSrcIpA),
                            board.Register(sim::reg::kUdpDstPortA)};
    m_lines[dma::kLaneB] = {board.Register(sim::reg::kUdpSrcIpB),
                            board.Register(sim::reg::kUdpDstPortB)};
    m_lastSeqno = board.Register(sim::reg::kUdpSeqnum);
    m_book.Load(board.Rows(), board.Register(sim::reg::kKeyType),
                board.Register(sim::reg::kKeyArg));
    m_held.Clear();
    m_programmed = true;
}

void BoardFeedDecoder::OnFrame(const uint8_t* frame, std::size_t size, sim::IBoardContext& board) {
    if (board.Register(sim::reg::kSoftHwSw) != 0 || !board.TableComplete()) {
        return;
    }
    if (!m_programmed) {
        TakeProgramming(board);
    }
    UdpFrame udp;
    if (!ReadUdpFrame(frame, size, udp) || udp.payloadSize < kDatagramHeaderSize) {
        return;
    }
    m_board = &board;
    // Both lines are tried: a frame that matches both is taken twice, the
    // second time as a repeat (or held twice while ahead of its turn).
    for (uint64_t lane : kLanes) {
        const FeedLine& line = m_lines[lane];
        if (udp.sourceAddress == line.sourceAddress &&
            udp.destinationPort == line.destinationPort) {
            Sequence(udp.payload, udp.payloadSize, lane);
        }
    }
    m_board = nullptr;
}

void BoardFeedDecoder::Sequence(const uint8_t* payload, std::size_t size, uint64_t lane) {
    const uint32_t seqno = LoadBe32(payload + kSeqnoOffset);
    if (seqno > m_lastSeqno + 1) {
        if (m_held.Count() < kHoldWindow) {
            m_held.Insert(seqno, lane, payload, size);
            return;
        }
        // Waited long enough: the missing datagrams are lost.
        m_book.ClearTrust();
        m_held.Insert(seqno, lane, payload, size);
        while (m_held.Count() > 0) {
            const HeldFrame held = m_held.Front();
            Decode(held.payload, held.size, held.lane);
            m_held.PopFront();
        }
        return;
    }
    Decode(payload, size, lane);
    DecodeHeldThatFollowOn();
}

void BoardFeedDecoder::DecodeHeldThatFollowOn() {
    // Decoding advances the sequence number, so the bound is read for each frame.
    while (m_held.Count() > 0 && m_held.Front().seqno <= m_lastSeqno + 1) {
        const HeldFrame held = m_held.Front();
        Decode(held.payload, held.size, held.lane);
        m_held.PopFront();
    }
}

void BoardFeedDecoder::Decode(const uint8_t* payload, std::size_t size, uint64_t lane) {
    m_lane = lane;
    WalkChunk(payload, size, m_lastSeqno, *this);
}

void BoardFeedDecoder::SendToOpenChannels(uint32_t channelMask, const uint8_t* message,
                                          std::size_t size) {
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if ((channelMask >> channel & 1) != 0 && m_board->IsChannelOpen(channel)) {
            m_board->Emit(channel, message, size);
        }
    }
}

void BoardFeedDecoder::OnGap(uint32_t firstMissing) {
    // Decoding across a gap accepts that loss, also inside one flush of the
    // held frames that steps over several: depth from before it stops counting.
    m_book.ClearTrust();
    WriteLossEvent(firstMissing, m_lane, m_eventMessage);
    SendToOpenChannels(kEveryChannel, m_eventMessage.data(), m_eventMessage.size());
}

void BoardFeedDecoder::OnField(uint16_t fieldId, const uint8_t* body, std::size_t size,
                               uint32_t encrypt) {
    m_book.ApplyField(fieldId, body, size, encrypt);
}

void BoardFeedDecoder::OnDatagramEnd() {
    const Instrument* current = m_book.Current();
    if (current == nullptr || current->channelMask == 0) {
        return;
    }
    WriteRecordMessage(*current, m_recordMessage);
    SendToOpenChannels(current->channelMask, m_recordMessage.data(), m_recordMessage.size());
}

}  // namespace rook::firmware
