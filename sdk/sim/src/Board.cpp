/*
 * Reacts to host register writes and routes feed frames to the channels' rings. Writes pass
 * through ApplyWrite, which stores them and triggers side effects: a version verdict, a latched
 * contract row or a reset. Frames enter at FeedAt, where the decode switch either copies them to
 * the open channels or hands them to the decoder, which answers through Emit. Both ways end in
 * Queue, which counts what a ring took or refused. AttachInterface reads the switch once per live
 * feed, so the host must program it first.
 */
#include "Board.h"

#include "Handles.h"
#include "board_firmware/FeedDecoder.h"

namespace rook::sim {

namespace {

// A frame releases at most the ten frames held before it; each brings a record
// and may bring a loss event.
constexpr uint32_t kRoomPerDecodedFrame = 2 * (10 + 1);

// Registers the firmware owns: host writes to them are ignored.
bool IsStatusRegister(uint32_t number) {
    return number == reg::kCheckSoftVersionResult || number == reg::kCompileDate ||
           number == reg::kCompileVer;
}

// What a reset clears: everything the host programs.
constexpr std::array kProgrammedRegisters = {
    reg::kTableEndFlag,   reg::kUdpSrcIpA,   reg::kUdpSrcIpB, reg::kUdpDstPortA,
    reg::kUdpDstPortB,    reg::kKeyType,     reg::kKeyArg,    reg::kSoftHwSw,
    reg::kInvalidValueSw, reg::kSoftVersion, reg::kUdpSeqnum, reg::kCheckSoftVersionResult,
};

}  // namespace

Board::Board(uint32_t index) : m_index(index), m_accelerator(new enyx_hw_accelerator{this}) {
    // Set directly, since ApplyWrite would discard writes to these two. They are not among the
    // programmed registers, so a reset leaves them standing.
    m_registers[reg::kCompileDate] = reg::kDefaultCompileDate;
    m_registers[reg::kCompileVer] = reg::kDefaultCompileVer;
    m_decoder = firmware::MakeFeedDecoder();
}

Board::~Board() {
    // The reader goes before the channels it feeds.
    m_live.reset();
}

uint32_t Board::HostRead(uint32_t number) {
    const uint32_t value = m_registers[number];
    Record({number, value, Access::kRead, m_coreLock.HeldByCaller()});
    return value;
}

void Board::Record(const RegisterAccess& access) {
    // Dropping half at once keeps the costly shift at the front rare: at 65536 entries the oldest
    // 32768 go, and the next shift is 32768 accesses away.
    if (m_log.size() == kRegisterLogMax) {
        m_log.erase(m_log.begin(), m_log.begin() + kRegisterLogMax / 2);
    }
    m_log.push_back(access);
}

void Board::HostWrite(uint32_t number, uint32_t value) {
    // Logged before it is applied, so that a write the firmware ignores still shows in the log.
    Record({number, value, Access::kWrite, m_coreLock.HeldByCaller()});
    ApplyWrite(number, value);
}

void Board::ApplyWrite(uint32_t number, uint32_t value) {
    if (IsStatusRegister(number)) {
        return;
    }
    m_registers[number] = value;
    switch (number) {
        case reg::kSoftVersion:
            // The written version is not compared with anything: the preset verdict is posted, and
            // a later SetVerdict shows only after the next write here.
            m_registers[reg::kCheckSoftVersionResult] = m_verdict;
            break;
        case reg::kReset:
            // The reset takes effect on the falling edge.
            if (value != 0) {
                // Writing 1 and then 0 resets once; a 0 with no raised reset before it clears
                // nothing.
                m_resetRaised = true;
            } else if (m_resetRaised) {
                m_resetRaised = false;
                ClearProgramming();
            }
            break;
        case reg::kTableEndFlag:
            m_tableComplete = value != 0;
            break;
        // The last word's write commits the row, so the host must write the row's other words
        // first.
        case reg::kContractTableLast:
            LatchRow();
            break;
        default:
            break;
    }
}

void Board::LatchRow() {
    ContractRow row{};
    for (uint32_t word = 0; word < reg::kContractRowWords; ++word) {
        const uint32_t value = m_registers[reg::kContractTableFirst + word];
        for (uint32_t byte = 0; byte < 4; ++byte) {
            // The low byte goes first: 0x04030201 in word 1 fills row bytes 4 to 7 with 1, 2, 3,
            // 4.
            row[word * 4 + byte] = static_cast<uint8_t>(value >> (8 * byte));
        }
    }
    m_rows.push_back(row);
}

// Zeroing the decode switch also puts FeedAt back to decoding. The decoder is told last, when the
// rows and registers it can read through the context are already cleared.
void Board::ClearProgramming() {
    for (uint32_t number : kProgrammedRegisters) {
        m_registers[number] = 0;
    }
    for (uint32_t number = reg::kContractTableFirst; number <= reg::kContractTableLast; ++number) {
        m_registers[number] = 0;
    }
    m_rows.clear();
    m_tableComplete = false;
    if (m_decoder) {
        m_decoder->OnProgrammingCleared();
    }
}

A2cRing& Board::RingOf(uint32_t channel) {
    Channel& ch = m_channels[channel];
    if (!ch.ring) {
        ch.ring = std::make_unique<A2cRing>(kA2cRingSlots, kA2cMtu);
    }
    return *ch.ring;
}

// Does not look at whether the channel is open; the pass-through path checks that itself. A full
// ring counts as a drop, an unknown channel is not counted at all.
bool Board::Queue(uint32_t channel, const void* data, std::size_t size, uint64_t receivedNs) {
    if (channel >= kChannelCount) {
        return false;
    }
    Channel& ch = m_channels[channel];
    if (!RingOf(channel).Push(data, size, receivedNs)) {
        ch.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ch.queued.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint32_t Board::FeedAt(const void* frame, std::size_t size, uint64_t receivedNs,
                       ChecksumVerdict verdict, uint32_t lines) {
    if (m_registers[reg::kSoftHwSw] == 1) {
        uint32_t reached = 0;
        for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
            if (m_channels[channel].a2cOpen && Queue(channel, frame, size, receivedNs)) {
                ++reached;
            }
        }
        return reached;
    }
    if (!m_decoder || frame == nullptr) {
        return 0;
    }
    // OnFrame calls back into Emit and the frame getters, so these four must describe this frame
    // before the call. Emit raises the count that is returned.
    m_emittedThisFrame = 0;
    m_frameReceivedNs = receivedNs;
    m_frameVerdict = verdict;
    m_frameLines = lines;
    m_decoder->OnFrame(static_cast<const uint8_t*>(frame), size, *this);
    return m_emittedThisFrame;
}

void Board::FeedQuiet() {
    if (m_decoder && m_registers[reg::kSoftHwSw] != 1) {
        // Whatever the decoder emits here is stamped with the receive time of the last decoded
        // frame, as Emit has no other.
        m_decoder->OnQuiet(*this);
    }
}

uint32_t Board::Register(uint32_t number) const {
    return number < reg::kRegisterCount ? m_registers[number] : 0;
}

bool Board::IsChannelOpen(uint32_t channel) const {
    return channel < kChannelCount && m_channels[channel].a2cOpen;
}

bool Board::Emit(uint32_t channel, const void* data, std::size_t size) {
    if (!Queue(channel, data, size, m_frameReceivedNs)) {
        return false;
    }
    ++m_emittedThisFrame;
    return true;
}

int Board::AttachInterface(FeedPorts ports, LineNotice notice, void* noticeContext,
                           std::unique_ptr<LiveFeed>& replaced) {
    // The old feed goes first, even if the new one then fails to start: the board is left without
    // a feed and the caller holds the old one.
    replaced = DetachInterface();
    const bool decoding = m_registers[reg::kSoftHwSw] != 1;
    auto live = std::make_unique<LiveFeed>(std::move(ports), decoding, notice, noticeContext);
    if (const int error = live->Start(*this); error != 0) {
        return error;
    }
    // Must precede the loop, because OpenChannelFeed opens rings through m_live and does nothing
    // while it is null.
    m_live = std::move(live);
    if (decoding) {
        return 0;
    }
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        if (!m_channels[channel].a2cOpen) {
            continue;
        }
        if (const int error = OpenChannelFeed(channel); error != 0) {
            DetachInterface();  // passing through: no reader to stop
            return error;
        }
    }
    return 0;
}

bool Board::HasRoomForFrame(uint64_t (*clockNs)()) {
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        Channel& ch = m_channels[channel];
        if (!ch.a2cOpen) {
            continue;
        }
        if (RingOf(channel).HasRoom(kRoomPerDecodedFrame)) {
            ch.shortSinceNs = 0;
            continue;
        }
        // The clock only for a ring short of room: a frame with room reads none.
        const uint64_t nowNs = clockNs();
        const uint64_t taken = ch.ring->Taken();
        // Any message taken since the last look restarts the wait. With nothing taken, a ring
        // first found short at 0 ms still holds the frame back at 20 ms and is passed over from 50
        // ms on.
        if (ch.shortSinceNs == 0 || taken != ch.takenWhenShort) {
            ch.takenWhenShort = taken;
            ch.shortSinceNs = nowNs;
            return false;
        }
        if (nowNs - ch.shortSinceNs < kStalledConsumerNs) {
            return false;
        }
    }
    return true;
}

bool Board::AnyA2cOpen() const {
    for (const Channel& ch : m_channels) {
        if (ch.a2cOpen) {
            return true;
        }
    }
    return false;
}

void Board::SilenceFeed() {
    if (m_live) {
        m_live->Silence();
    }
    for (Channel& ch : m_channels) {
        if (ch.live) {
            ch.live->Silence();
        }
    }
}

int Board::OpenChannelFeed(uint32_t channel) {
    // A decoding feed has a single reader of its own, so channels get no rings on it and this
    // counts as success.
    if (!m_live || m_live->Decoding()) {
        return 0;
    }
    int error = 0;
    m_channels[channel].live = m_live->OpenChannelRings(channel, error);
    return error;
}

std::unique_ptr<LiveFeed> Board::DetachInterface() {
    // The channels' rings close here, while the feed itself lives on in the returned pointer and
    // m_live becomes null.
    for (Channel& ch : m_channels) {
        ch.live.reset();
    }
    return std::move(m_live);
}

}  // namespace rook::sim
