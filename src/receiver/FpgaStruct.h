// Settings, poll context, contract-table row and DMA message framing shared by
// the receiver's start-up and receive paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rook/RookCffexMdStruct.h"

namespace Rook_U50 {

inline constexpr int32_t MANAGER_CHANNEL = 0;
inline constexpr int32_t CHANNEL_SIZE = 16;
inline constexpr int32_t CffexU50DefaultCacheSize = 10;
// 0: a cached datagram waits until the next one arrives.
inline constexpr int32_t kDefaultCacheWaitUs = 0;
inline constexpr int32_t CffexU50CacheMinSize = 1;
inline constexpr int32_t CffexU50CacheMaxSize = 200;
inline constexpr int32_t CffexU50CacheListMaxSize = 32767;
// -1: the start-up thread is left where it runs.
inline constexpr int32_t kNoCpuBinding = -1;
inline constexpr const char kDefaultSnapshotDir[] = "/tmp";

}  // namespace Rook_U50

// Work modes: the host decodes the feed, or the board does.
inline constexpr int32_t kWorkModeSoftDecode = 1;
inline constexpr int32_t kWorkModeFpgaDecode = 2;

// Instruments the contract table can hold (numbers 0 to 2047) and words per row.
inline constexpr int32_t CFFEX_MAX_CNT = 2048;
inline constexpr int32_t CFFEX_BIT_WIDE = 85;

// A receiver's settings (section "config" of its INI file).
struct U50CffexConfigInfo {
    int32_t bus_id = 0;
    int32_t channel_id = 0;
    std::string log_path;
    int32_t log_level = 15;
    int32_t cpucore = Rook_U50::kNoCpuBinding;
    int32_t cache_size = Rook_U50::CffexU50DefaultCacheSize;
    // Deployment settings.
    std::string snapshot_dir = Rook_U50::kDefaultSnapshotDir;
    std::string key_table;            // file of the known code segments, empty: none known
    std::string code_segment_sha256;  // comma-separated digests of trusted code segments
    // Manager only: network interfaces as the board's feed input; empty: the
    // card's. feed_interface as the file gives it; each line's interface as
    // start-up takes it (its own key, else feed_interface), both or neither.
    std::string feed_interface;
    std::string feed_interface_a;
    std::string feed_interface_b;
    // How long a datagram may wait in the reorder cache, by receive times,
    // before the cache gives up on the gap; 0: until the next datagram.
    int32_t cache_wait_us = Rook_U50::kDefaultCacheWaitUs;
    // The CPU the log's writer thread runs on; -1: as earlier receivers left it
    // (at first, the process's CPUs less the receivers' cores).
    int32_t log_cpu = -1;
    // The manager's: the CPU of the board's feed reader (-1: by the rule).
    int32_t board_reader_cpu = -1;
    // Directory of the process's counters file ("default": /dev/shm); empty: none.
    std::string stats_path;
    // Keys given in the file that only the host's decoding uses, for the
    // start-up to say that they have no effect when the board decodes.
    std::vector<std::string> host_decode_keys;
    // The same for the board's decoding: given, and without effect when the
    // host decodes.
    std::vector<std::string> board_decode_keys;

    bool HasFeedInterface() const { return !feed_interface_a.empty(); }
    // The interfaces for a reader: one name, or line A's and B's with a comma.
    std::string FeedInterfaces() const {
        return feed_interface_a == feed_interface_b ? feed_interface_a
                                                    : feed_interface_a + "," + feed_interface_b;
    }
};

enum EUserDataType : int32_t { CALL_BACK = 0, BUFF_FETCH = 1 };

// Handed to every DMA poll and back to the message handler.
struct U50UserData {
    EUserDataType userDataType = CALL_BACK;
    void* lpMdApi = nullptr;
    void* lpMdData = nullptr;
    bool isQuote = false;
};

// One contract-table row: 85 little-endian words, written to registers 320..404.
#pragma pack(push, 1)
struct SCffexInstTableType {
    uint32_t config;  // bit c: channel c subscribes
    int64_t base_price;
    int64_t price_tick;
    int32_t volume_multiple;
    char trading_day[8];
    char settlement_group_id[8];
    int32_t settlement_id;
    int64_t pre_settlement_price;
    int64_t pre_close_price;
    uint64_t pre_open_interest;
    int64_t pre_delta;
    uint32_t inst_id;
    uint64_t update_time;
    uint32_t update_msec;
    int64_t open_price;
    int64_t high_price;
    int64_t low_price;
    int64_t close_price;
    int64_t upper_limit_price;
    int64_t lower_limit_price;
    int64_t settlement_price;
    int64_t curr_delta;
    int64_t last_price;
    uint32_t volume;
    double turn_over;
    int64_t open_interest;
    int64_t bid1_price;
    uint32_t bid1_volume;
    int64_t ask1_price;
    uint32_t ask1_volume;
    int64_t bid2_price;
    uint32_t bid2_volume;
    int64_t bid3_price;
    uint32_t bid3_volume;
    int64_t ask2_price;
    uint32_t ask2_volume;
    int64_t ask3_price;
    uint32_t ask3_volume;
    int64_t bid4_price;
    uint32_t bid4_volume;
    int64_t bid5_price;
    uint32_t bid5_volume;
    int64_t ask4_price;
    uint32_t ask4_volume;
    int64_t ask5_price;
    uint32_t ask5_volume;
    char instrument_id[32];
    uint32_t table_done;
};
#pragma pack(pop)

static_assert(sizeof(SCffexInstTableType) == CFFEX_BIT_WIDE * 4);
static_assert(offsetof(SCffexInstTableType, base_price) == 4);
static_assert(offsetof(SCffexInstTableType, volume_multiple) == 20);
static_assert(offsetof(SCffexInstTableType, trading_day) == 24);
static_assert(offsetof(SCffexInstTableType, settlement_id) == 40);
static_assert(offsetof(SCffexInstTableType, pre_open_interest) == 60);
static_assert(offsetof(SCffexInstTableType, inst_id) == 76);
static_assert(offsetof(SCffexInstTableType, update_time) == 80);
static_assert(offsetof(SCffexInstTableType, update_msec) == 88);
static_assert(offsetof(SCffexInstTableType, open_price) == 92);
static_assert(offsetof(SCffexInstTableType, curr_delta) == 148);
static_assert(offsetof(SCffexInstTableType, last_price) == 156);
static_assert(offsetof(SCffexInstTableType, volume) == 164);
static_assert(offsetof(SCffexInstTableType, turn_over) == 168);
static_assert(offsetof(SCffexInstTableType, open_interest) == 176);
static_assert(offsetof(SCffexInstTableType, bid1_price) == 184);
static_assert(offsetof(SCffexInstTableType, ask1_volume) == 204);
static_assert(offsetof(SCffexInstTableType, bid2_price) == 208);
static_assert(offsetof(SCffexInstTableType, bid3_price) == 220);
static_assert(offsetof(SCffexInstTableType, ask2_price) == 232);
static_assert(offsetof(SCffexInstTableType, ask3_price) == 244);
static_assert(offsetof(SCffexInstTableType, bid4_price) == 256);
static_assert(offsetof(SCffexInstTableType, bid5_price) == 268);
static_assert(offsetof(SCffexInstTableType, ask4_price) == 280);
static_assert(offsetof(SCffexInstTableType, ask5_price) == 292);
static_assert(offsetof(SCffexInstTableType, ask5_volume) == 300);
static_assert(offsetof(SCffexInstTableType, instrument_id) == 304);
static_assert(offsetof(SCffexInstTableType, table_done) == 336);

// Work-mode-2 DMA messages: a 4-byte header (uint16 type, 2 unread bytes), then
// the payload of the type. Little-endian.
enum EDmaMsgType : int32_t { DMA_EVENT = 0, DMA_UDP = 1, DMA_TCP = 2 };

inline constexpr uint32_t kDmaMsgHeaderSize = 4;
inline constexpr uint32_t kAbnormalEventSize = 12;  // uint32 lost_msg_seqnum, uint64 lost_lane
// A board-decoded record: the header, then the record in the delivered layout.
inline constexpr uint32_t kRecordMessageSize = kDmaMsgHeaderSize + sizeof(RookCffexMdType);

#pragma pack(push, 1)
struct sAbnormalEvent {
    uint32_t lost_msg_seqnum;
    uint64_t lost_lane;
};
#pragma pack(pop)
static_assert(sizeof(sAbnormalEvent) == kAbnormalEventSize);
