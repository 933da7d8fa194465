// Everything that shapes a generated trading day. Defaults give a small, clean,
// two-line day delivered on channel 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rook::feedgen {

// Limits that keep a day's making in bounded memory and time: what the lines
// hold at once grows with the reorder window and the delays, and every option
// instrument must be a series and strike of its own.
inline constexpr uint32_t kMaxReorderWindow = 1000;
inline constexpr uint64_t kMaxLineDelayUs = 10'000'000;  // delay and jitter, each
inline constexpr uint64_t kMaxMeanIntervalUs = 60'000'000;
inline constexpr uint32_t kMaxOptionCount = 432;  // 3 products, 12 months, 6 strikes, call and put
// Every level bit the receiver knows.
inline constexpr int32_t kMaxLogLevel = 31;

// The only reorder cache the board's hold window matches.
inline constexpr int32_t kBoardCacheSize = 10;
inline constexpr int32_t kBoardCacheFlag = 1;

// Where a feed line's frames come from and go to. The receiver tells the lines
// apart by source address and destination port; the snapshot's address entry
// states the same three values.
struct LineEndpoints {
    uint32_t src_ip = 0;  // host order: a.b.c.d is a<<24 | b<<16 | c<<8 | d
    uint32_t dst_ip = 0;
    uint16_t dst_port = 0;
    uint16_t src_port = 0;
};

// The endpoints a day uses unless told otherwise: a multicast group per line.
LineEndpoints DefaultEndpoints(bool line_a);

// "SOURCE:DESTINATION:PORT" with dotted IPv4 addresses, e.g.
// 127.0.0.2:127.0.0.1:40001. The source port stays that of `base`. Empty
// `error` on success.
LineEndpoints ParseEndpoints(const std::string& text, const LineEndpoints& base,
                             std::string* error);

// Faults and timing of one feed line. Probabilities are per datagram.
struct LineOptions {
    bool enabled = true;
    double loss = 0;
    double duplicate = 0;
    double reorder = 0;           // chance that a datagram is held back...
    uint32_t reorder_window = 4;  // ...behind at most this many later ones
    uint64_t delay_us = 0;        // added to every datagram's send time
    uint64_t jitter_us = 0;       // plus up to this much
};

// Subscription of one receiver channel, as its configuration section states it.
struct ChannelOptions {
    int channel = 0;
    std::string insts = "all";
    bool options = true;  // options=recv
};

struct DayOptions {
    uint64_t seed = 1;
    uint32_t datagrams = 1000;
    uint32_t option_count = 12;
    int32_t trading_day = 20240105;  // YYYYMMDD
    uint32_t start_seconds = 9 * 3600 + 30 * 60;
    uint64_t mean_interval_us = 200;

    uint32_t seqno_start = 1;
    // Datagrams at the start of the stream that the snapshot already covers.
    uint32_t covered = 0;

    double multi_instrument = 0.3;  // chance of more than one instrument per datagram
    double rare_encoding = 0.01;    // chance of a 10-byte varint where the value allows it
    double absent_level = 0.02;     // chance that a depth level has no price

    LineOptions line_a;
    LineOptions line_b;
    LineEndpoints endpoints_a = DefaultEndpoints(true);
    LineEndpoints endpoints_b = DefaultEndpoints(false);
    // Unless set, a datagram lost on every line that is on is put back on one of
    // them, so that the lines together still carry the whole feed.
    bool allow_missing = false;

    int32_t cache_size = kBoardCacheSize;
    int32_t cache_flag = kBoardCacheFlag;
    std::vector<ChannelOptions> channels = {ChannelOptions{}};

    double encrypt = 0;  // share of datagrams sent encrypted
    uint8_t xor_key = 0x5A;
    bool trust_segment = true;  // configurations list the segment's digest

    // Writes a key table whose row 0 is the snapshot's code segment and names it
    // in every configuration, so that the receivers hand decoding to the board.
    // The board has no settings for the reorder cache or for trusting the
    // segment; it behaves like the host only with the cache on at its default
    // size and the segment trusted, so the day must keep those.
    bool board_segment = false;

    int32_t log_level = 7;
};

// An empty text when the options make a day; otherwise what is wrong with them.
std::string CheckOptions(const DayOptions& options);

// A calendar date YYYYMMDD from 1970 to 9999.
bool IsDate(int32_t yyyymmdd);

}  // namespace rook::feedgen
