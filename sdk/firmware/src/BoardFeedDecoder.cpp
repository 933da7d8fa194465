/*
 * Turns raw Ethernet frames from two redundant feed lines into record and loss messages on the
 * board's channels. A frame is parsed, matched to a line and put in sequence. WalkChunk then calls
 * back into the decoder, which updates the book and sends one message per open channel. The last
 * applied sequence number is shared by both lines, so whichever copy arrives first is applied and
 * the other is stepped over. The board pointer is set only for the length of a call, and the
 * helpers that send rely on it.
 */
#include "BoardFeedDecoder.h"

#include "FrameView.h"
#include "Wire.h"
#include "board_firmware/FeedDecoder.h"
#include "board_sim/FirmwareRegisters.h"

namespace rook::firmware {

namespace {

// One bit per channel from bit 0 up, so a count of 4 would give 0xF. The count must stay below 32
// for the shift to be defined.
constexpr uint32_t kEveryChannel = (1u << kChannelCount) - 1;
constexpr std::array kLanes = {dma::kLaneA, dma::kLaneB};

}  // namespace

std::shared_ptr<sim::IBoardDecoder> MakeFeedDecoder() {
    return std::make_shared<BoardFeedDecoder>();
}

// The counters are kept across a reset. The lines and the last sequence number also keep their old
// values, but no frame is matched against them before TakeProgramming has replaced them.
void BoardFeedDecoder::OnProgrammingCleared() {
    m_programmed = false;
    m_channelLosses = {};
    m_held.Clear();
    m_book.Clear();
}

void BoardFeedDecoder::TakeProgramming(const sim::IBoardContext& board) {
    m_lines[dma::kLaneA] = {board.Register(sim::reg::kUdpSrcIpA),
                            board.Register(sim::reg::kUdpDstPortA)};
    m_lines[dma::kLaneB] = {board.Register(sim::reg::kUdpSrcIpB),
                            board.Register(sim::reg::kUdpDstPortB)};
    // The register counts as already applied: with 100 here, 101 is decoded at once and 102 is
    // held.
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
    // A damaged copy is dropped before sequencing, so that the other line's
    // clean copy is the one decoded.
    UdpFrame udp;
    if (const FrameKind kind = ReadUdpFrame(frame, size, board.FrameChecksum(), udp);
        kind != FrameKind::kUdp) {
        CountRefused(kind);
        return;
    }
    // Sequence reads the number at bytes 8 to 11 without a check of its own, so shorter payloads
    // must stop here.
    if (udp.payloadSize < kDatagramHeaderSize) {
        return;
    }
    // The WalkChunk callbacks take no board argument and send through this pointer.
    m_board = &board;
    // Both lines are tried: a frame that matches both is taken twice, the
    // second time as a repeat (or held twice while ahead of its turn).
    const uint32_t portLanes = board.FrameLanes();
    for (uint64_t lane : kLanes) {
        const FeedLine& line = m_lines[lane];
        if ((portLanes >> lane & 1U) != 0 && udp.sourceAddress == line.sourceAddress &&
            udp.destinationPort == line.destinationPort) {
            Sequence(udp.payload, udp.payloadSize, lane);
        }
    }
    m_board = nullptr;
}

// Only the payload's first number decides whether it waits. A payload that starts with a repeat is
// still decoded, because newer datagrams may follow in it, and WalkChunk steps over the old ones.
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
    // Must be set before the walk, since OnGap and Deliver put this lane into loss reports.
    m_lane = lane;
    WalkChunk(payload, size, m_lastSeqno, *this);
}

void BoardFeedDecoder::CountRefused(FrameKind kind) {
    switch (kind) {
        case FrameKind::kBadChecksum:
            ++m_counters.checksumErrors;
            break;
        case FrameKind::kFragment:
            ++m_counters.fragments;
            break;
        case FrameKind::kMalformed:
            ++m_counters.malformed;
            break;
        default:
            break;
    }
}

// When `trustOf` is given, `message` must be the bytes of m_recordMessage, because the trust flag
// is rewritten there before each channel's send. A closed channel is skipped and is not owed a
// loss event.
void BoardFeedDecoder::SendToOpenChannels(uint32_t channelMask, uint8_t* message, std::size_t size,
                                          const Instrument* trustOf, uint32_t seqno) {
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if ((channelMask >> channel & 1) == 0 || !m_board->IsChannelOpen(channel)) {
            continue;
        }
        if (trustOf != nullptr) {
            SetChannelTrust(*trustOf, channel, m_recordMessage);
        }
        Deliver(channel, message, size, seqno);
    }
}

void BoardFeedDecoder::Deliver(uint32_t channel, const uint8_t* message, std::size_t size,
                               uint32_t seqno) {
    ChannelLoss& loss = m_channelLosses[channel];
    // The loss event must go ahead of newer messages. While it does not fit, messages are dropped
    // and the first lost number stays: if 50 was lost and then 51 and 52, the event still says 50.
    if (loss.owed && !TellOwedLoss(channel)) {
        ++m_counters.channelOverflows;
        return;
    }
    if (m_board->Emit(channel, message, size)) {
        return;
    }
    // The consumer lags: this channel alone loses, as the card's loss does
    // for every channel (its depth stops being trusted), the others go on.
    ++m_counters.channelOverflows;
    loss = {true, seqno, m_lane};
    m_book.ClearChannelTrust(channel);
}

// Uses its own buffer because Deliver may be about to send m_eventMessage, which would otherwise
// be overwritten first. The lane is the one noted when the loss began.
bool BoardFeedDecoder::TellOwedLoss(uint32_t channel) {
    ChannelLoss& loss = m_channelLosses[channel];
    WriteLossEvent(loss.firstLost, loss.lane, m_channelEvent);
    if (!m_board->Emit(channel, m_channelEvent.data(), m_channelEvent.size())) {
        return false;
    }
    loss.owed = false;
    ++m_counters.channelLosses;
    return true;
}

void BoardFeedDecoder::OnQuiet(sim::IBoardContext& board) {
    m_board = &board;
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if (m_channelLosses[channel].owed && board.IsChannelOpen(channel)) {
            TellOwedLoss(channel);
        }
    }
    m_board = nullptr;
}

// WalkChunk calls this before it applies the datagram's fields, so a channel sees the loss before
// the first record that follows it.
void BoardFeedDecoder::OnGap(uint32_t firstMissing) {
    // Decoding across a gap accepts that loss, also inside one flush of the
    // held frames that steps over several: depth from before it stops counting.
    m_book.ClearTrust();
    WriteLossEvent(firstMissing, m_lane, m_eventMessage);
    SendToOpenChannels(kEveryChannel, m_eventMessage.data(), m_eventMessage.size(), nullptr,
                       firstMissing);
}

// Changes only the book. The record goes out at OnDatagramEnd, so several fields in a datagram
// make one message.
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
    // WalkChunk has already advanced m_lastSeqno to this datagram, so it is the first number a
    // channel without room misses.
    SendToOpenChannels(current->channelMask, m_recordMessage.data(), m_recordMessage.size(),
                       current, m_lastSeqno);
}

}  // namespace rook::firmware
