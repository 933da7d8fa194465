// Control interface of the simulated board, for tests and tools: it sets the
// boards up, acts as the board's firmware and feed input, and shows what the
// host did to the board through the SDK calls.
//
// The simulated board offers what the host code relies on:
//   - boards found by index; after start-up or ResetBoards() board 0 exists
//     with the power-on values, so an unmodified application starts on it;
//   - one register window (mmio index 0); its core tree's root holds the
//     register core (reg::kRegisterCoreId) with reg::kRegisterCount words;
//   - per DMA channel c (0..15) an a2c/c2a stream pair named
//     "CUSTOM_CHAN<c>_DATA". A stream is opened by one owner at a time: a second
//     create of an open stream fails with EBUSY, since two consumers of one DMA
//     ring would steal each other's messages;
//   - the a2c MTU is a jumbo frame (kA2cMtu), the c2a MTU is kC2aMtu;
//   - each a2c stream is a ring of kA2cRingSlots fixed slots of kA2cMtu bytes,
//     allocated once: one producer (serialised by the board's lock), one
//     consumer (the poller, lock-free). A poll hands over at most kPollBatch
//     messages, pointing into their slots.
// Messages queued on a channel whose stream is closed wait in its ring; frames
// fed to the board reach only open channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_sim/BoardDecoder.h"
#include "board_sim/FirmwareRegisters.h"
#include "board_sim/SimExport.h"

namespace rook::sim {

inline constexpr uint32_t kChannelCount = 16;
inline constexpr uint32_t kA2cMtu = 9216;
inline constexpr uint32_t kC2aMtu = 1024;
inline constexpr uint32_t kA2cRingSlots = 128;
inline constexpr uint32_t kPollBatch = 64;

enum class Access : uint8_t { kRead, kWrite };

// One register access the host made through the SDK, in order.
struct RegisterAccess {
    uint32_t number;
    uint64_t value;
    Access access;
    bool underCoreLock;  // the calling thread held the core lock

    bool operator==(const RegisterAccess&) const = default;
};

// SDK objects a test can check for leaks.
enum class HandleKind : uint8_t {
    kFilter,
    kAcceleratorDescriptor,
    kMmioDescriptor,
    kA2cDescriptor,
    kC2aDescriptor,
    kMmio,
    kCoreTree,
    kA2cStream,
    kC2aStream,
};
inline constexpr std::size_t kHandleKindCount = 9;

struct ChannelCounters {
    uint64_t queued = 0;      // messages put in the a2c ring
    uint64_t handedOver = 0;  // messages a poll handed to its handler
    uint64_t dropped = 0;     // messages for the channel lost to a full ring or a size over the MTU
};

// Releases every SDK object still held, forgets all boards, call plans and
// counters, and leaves board 0 with its power-on values. Host code must forget
// the handles it held.
ROOK_SIM_API void ResetBoards();
// Adds a board with power-on values; false when the index exists.
ROOK_SIM_API bool CreateBoard(uint32_t index);

// Puts a message on the channel's a2c ring, as the firmware would; false when
// the board or channel does not exist, the ring is full or the size exceeds a
// slot.
ROOK_SIM_API bool QueueMessage(uint32_t board, uint32_t channel, const void* data,
                               std::size_t size);
// The board's feed input. While reg::kSoftHwSw is 1 the frame goes unchanged
// up every open channel's a2c stream; while it is 0 it goes to the installed
// decoder (none: dropped). Returns the number of channels the frame was queued
// on.
ROOK_SIM_API uint32_t FeedFrame(uint32_t board, const void* frame, std::size_t size);
// FeedFrame with the time the frame reached the board (wall clock, ns since
// the epoch), as a replay paced by its capture's clock gives it; the receivers
// see it as the message's receive time.
ROOK_SIM_API uint32_t FeedFrameAt(uint32_t board, const void* frame, std::size_t size,
                                  uint64_t receivedNs);

// Network interfaces as the feed input (attached through the board SDK's
// rook_board_attach_feed_interfaces): what their rings have seen. Passing
// through, every open channel has a ring of its own on each interface, each
// of which counts every frame; decoding, the board has one per interface.
struct LiveInterfaceStats {
    // The bits of `lines`, as board_sdk.h's ROOK_BOARD_LINE_* numbers them.
    static constexpr uint32_t kLineA = 1;
    static constexpr uint32_t kLineB = 2;
    std::string interfaceName;
    uint32_t lines = 0;  // the feed lines it carries
    uint32_t rings = 0;
    uint64_t frames = 0;       // handed over, summed over its rings
    uint64_t truncated = 0;    // longer than a ring slot, skipped (and told)
    uint64_t kernelDrops = 0;  // the kernel's count: a ring was full
    bool interfaceDown = false;
};
struct LiveFeedStats {
    bool attached = false;
    bool decoding = false;
    std::string interfaceName;  // line A's, then line B's when it is another, after a comma
    uint32_t rings = 0;
    uint64_t frames = 0;       // handed over, summed over the rings
    uint64_t truncated = 0;    // longer than a ring slot, skipped (and told)
    uint64_t kernelDrops = 0;  // the kernel's count: the ring was full
    uint32_t slotSize = 0;     // each ring's slot, from the interface's MTU
    uint32_t slotsPerRing = 0;
    bool interfaceDown = false;                  // a ring saw the interface go down, and not up yet
    std::vector<LiveInterfaceStats> interfaces;  // line A's first
};
// The kernel's drops are counted when the first frame after them reaches the
// ring, or when a reader finds its ring empty after it was full; they are
// told to the attach's notice at most once a second, at the first look after
// that, and when the ring closes. `fetchFromKernel` also takes those no frame
// has flagged yet, for a final count once the receivers stopped polling: the
// kernel then forgets them, and no notice will name them.
ROOK_SIM_API LiveFeedStats FeedStats(uint32_t board, bool fetchFromKernel = false);
// The receive time (wall clock, ns) of the message the calling thread's poll
// is handing over: the kernel's timestamp for a live frame, the time it was
// queued otherwise. Meaningful only inside a message handler and what it calls.
ROOK_SIM_API uint64_t MessageTime();
// What the feed input knew of that message's checksums: the kernel's verdict
// for a frame of a passed-through interface, kUnknown otherwise.
ROOK_SIM_API ChecksumVerdict MessageChecksum();
// What the board's decoder refused or lost (board_sim/BoardDecoder.h); zeros
// for an unknown board or a decoder that counts nothing.
ROOK_SIM_API DecoderCounters DecoderStats(uint32_t board);

// Installs the board-side decoder; null removes it.
ROOK_SIM_API void SetBoardDecoder(uint32_t board, std::shared_ptr<IBoardDecoder> decoder);

// The host's register accesses in order: the latest 65536 (older ones are
// let go, half the log at a time), since the last clear.
ROOK_SIM_API std::vector<RegisterAccess> RegisterLog(uint32_t board);
ROOK_SIM_API void ClearRegisterLog(uint32_t board);
// Sets a register's word directly, bypassing the firmware model and the log.
ROOK_SIM_API bool PresetRegister(uint32_t board, uint32_t number, uint32_t value);
// A register's current word, without logging; 0 for an unknown board.
ROOK_SIM_API uint32_t PeekRegister(uint32_t board, uint32_t number);
// The verdict the firmware shows after the next software version write.
ROOK_SIM_API bool SetVersionVerdict(uint32_t board, uint32_t verdict);
// Contract-table rows latched since the last reset, in order.
ROOK_SIM_API std::vector<ContractRow> LatchedRows(uint32_t board);
ROOK_SIM_API bool TableComplete(uint32_t board);
// What the host sent down the channel's c2a stream, in order.
ROOK_SIM_API std::vector<std::vector<uint8_t>> SentMessages(uint32_t board, uint32_t channel);
ROOK_SIM_API ChannelCounters Counters(uint32_t board, uint32_t channel);

// Makes the nth call (1 = the next one) of the named SDK function fail with
// the given errno. False for an unknown name or a function that cannot fail.
ROOK_SIM_API bool FailCall(std::string_view function, uint32_t nth, int error);
// Makes the nth call of the named enumeration report `count` matches (filling
// only what exists and fits). False for a name that is no enumeration.
ROOK_SIM_API bool ForceCount(std::string_view function, uint32_t nth, long count);
// Calls of the named SDK function since the last reset; 0 for an unknown name.
ROOK_SIM_API uint64_t CallCount(std::string_view function);

ROOK_SIM_API std::size_t LiveHandles(HandleKind kind);
ROOK_SIM_API std::size_t LiveHandles();
// Destroy or free calls on an object that was not live: released twice,
// never created, or of the wrong kind.
ROOK_SIM_API uint64_t InvalidReleases();
// Open a2c and c2a streams over all boards.
ROOK_SIM_API std::size_t OpenStreams();

}  // namespace rook::sim
