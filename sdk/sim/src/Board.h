// One simulated board: its register space with the firmware's reactions, its
// DMA channels and the record of what the host did to it. Everything but the
// consumer side of the rings and the core lock is guarded by the simulator's
// lock, which callers hold.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "A2cRing.h"
#include "CoreLock.h"
#include "LiveFeed.h"
#include "PacketRing.h"
#include "board_sim/BoardDecoder.h"
#include "board_sim/SimBoard.h"

struct enyx_hw_accelerator;

namespace rook::sim {

struct Channel {
    std::unique_ptr<A2cRing> ring;  // made on first use, kept for the board's life
    bool a2cOpen = false;
    bool c2aOpen = false;
    std::vector<std::vector<uint8_t>> sent;
    // While the board passes live interfaces through: the open a2c stream's
    // own rings on them, read by the stream's consumer.
    std::unique_ptr<FeedRings> live;
    // While the ring lacks room for a decoded frame: what its consumer had
    // taken, and since when (0: it has room).
    uint64_t takenWhenShort = 0;
    uint64_t shortSinceNs = 0;
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> dropped{0};
    // The consumer's count, on a line of its own: the producer writes the
    // two above for every message.
    alignas(64) std::atomic<uint64_t> handedOver{0};
};

class Board final : private IBoardContext {
  public:
    explicit Board(uint32_t index);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    uint32_t Index() const noexcept { return m_index; }
    enyx_hw_accelerator* Accelerator() noexcept { return m_accelerator.get(); }
    CoreLock& RegisterCoreLock() noexcept { return m_coreLock; }

    // Host accesses through the SDK: logged, and writes drive the firmware.
    uint32_t HostRead(uint32_t number);
    void HostWrite(uint32_t number, uint32_t value);

    uint32_t Peek(uint32_t number) const { return m_registers[number]; }
    void Preset(uint32_t number, uint32_t value) { m_registers[number] = value; }
    void SetVerdict(uint32_t verdict) noexcept { m_verdict = verdict; }
    const std::vector<RegisterAccess>& Log() const noexcept { return m_log; }
    void ClearLog() noexcept { m_log.clear(); }
    const std::vector<ContractRow>& Rows() const override { return m_rows; }
    bool TableComplete() const override { return m_tableComplete; }

    Channel& ChannelAt(uint32_t channel) { return m_channels[channel]; }
    // The channel's ring, made on first use.
    A2cRing& RingOf(uint32_t channel);
    bool Queue(uint32_t channel, const void* data, std::size_t size, uint64_t receivedNs);
    // A frame at the feed input, received at `receivedNs` (wall clock), with
    // what the feed input knows of its checksums and the feed lines of the
    // port it came in on.
    uint32_t FeedAt(const void* frame, std::size_t size, uint64_t receivedNs,
                    ChecksumVerdict verdict = ChecksumVerdict::kUnknown,
                    uint32_t lines = kEveryFeedLine);
    // The feed input is quiet: the decoder may send what it owes.
    void FeedQuiet();
    DecoderCounters DecoderStats() const {
        return m_decoder ? m_decoder->Counters() : DecoderCounters{};
    }

    // Takes the ports' interfaces as the feed input, passing them through or
    // decoding them as the decode switch says now. 0 or an errno, with
    // nothing left open. A second attach replaces the first, which is handed
    // back in `replaced` to be stopped outside the lock its reader takes.
    int AttachInterface(FeedPorts ports, LineNotice notice, void* noticeContext,
                        std::unique_ptr<LiveFeed>& replaced);
    // Gives an a2c stream opened on passed-through interfaces its rings. 0
    // or an errno.
    int OpenChannelFeed(uint32_t channel);
    LiveFeed* Live() noexcept { return m_live.get(); }
    // Every open channel's ring whose consumer is taking messages has room
    // for what one decoded frame can queue on it: the frame's record, and
    // those of the held frames it releases, with their loss events. A ring
    // whose consumer has taken nothing for kStalledConsumerNs while it
    // lacked room is not waited for: it loses what does not fit (the
    // decoder tells its consumer with a loss event), the others go on.
    bool HasRoomForFrame(uint64_t (*clockNs)());
    bool AnyA2cOpen() const;
    // The process is ending: the feed input tells the host nothing more.
    void SilenceFeed();
    // Hands the live feed over so that it can be stopped outside the lock its
    // reader takes.
    std::unique_ptr<LiveFeed> DetachInterface();
    void SetDecoder(std::shared_ptr<IBoardDecoder> decoder) { m_decoder = std::move(decoder); }

    // The register log keeps the latest accesses only, so that a process
    // that starts and stops its receivers all day does not grow it.
    static constexpr std::size_t kRegisterLogMax = std::size_t{1} << 16;
    static constexpr uint64_t kStalledConsumerNs = 50'000'000;

  private:
    uint32_t Register(uint32_t number) const override;
    ChecksumVerdict FrameChecksum() const override { return m_frameVerdict; }
    uint32_t FrameLanes() const override { return m_frameLines; }
    void Record(const RegisterAccess& access);
    bool IsChannelOpen(uint32_t channel) const override;
    bool Emit(uint32_t channel, const void* data, std::size_t size) override;

    void ApplyWrite(uint32_t number, uint32_t value);
    void LatchRow();
    void ClearProgramming();

    const uint32_t m_index;
    std::unique_ptr<enyx_hw_accelerator> m_accelerator;
    CoreLock m_coreLock;
    std::array<uint32_t, reg::kRegisterCount> m_registers{};
    uint32_t m_verdict = reg::kDefaultVersionVerdict;
    bool m_resetRaised = false;
    bool m_tableComplete = false;
    std::vector<ContractRow> m_rows;
    std::vector<RegisterAccess> m_log;
    std::array<Channel, kChannelCount> m_channels;
    std::shared_ptr<IBoardDecoder> m_decoder;
    uint32_t m_emittedThisFrame = 0;
    uint64_t m_frameReceivedNs = 0;
    ChecksumVerdict m_frameVerdict = ChecksumVerdict::kUnknown;
    uint32_t m_frameLines = kEveryFeedLine;
    std::unique_ptr<LiveFeed> m_live;
};

}  // namespace rook::sim
