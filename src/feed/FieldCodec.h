// The compact codec of the exchange's market-data fields.
//
// A field body is a fixed sequence of members: zig-zag variable-length integers
// (1 to 10 bytes) and raw big-endian doubles (8 bytes). A FieldDescribe says
// which members a field carries and where each lands in its decoded record.
// After decoding, an integer member holds the int64 bit pattern even where the
// record declares it as double; the book assembly turns prices into doubles.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "feed/CodeSegmentRunner.h"
#include "feed/ExchangeRecords.h"

enum MemberType : int32_t {
    FT_CHAR = 0,
    FT_INT8 = 1,
    FT_INT16 = 2,
    FT_UINT16 = 3,
    FT_INT32 = 4,
    FT_UINT32 = 5,
    FT_INT64 = 6,
    FT_UINT64 = 7,
    FT_DOUBLE = 8,  // decoded: 8 bytes, IEEE-754
    FT_STRING = 9,
    FT_CFFEX_PTRADE_STRING = 10,
    FT_VZINT = 11,  // decoded: one zig-zag varint, stored as int64
    FT_VSTRING = 12,
    FT_UINT64_PH = 13,
};

struct MemberDescribe {
    std::string name;
    uint32_t offset_struct = 0;
    uint32_t size = 0;
    MemberType type = FT_CHAR;
};

// A varint takes at most this many bytes: the tenth ends it whatever its top bit.
inline constexpr size_t kMaxVarintBytes = 10;
inline constexpr size_t kWireDoubleBytes = 8;

namespace codec_detail {

inline int64_t ZigZagDecode(uint64_t raw) {
    return static_cast<int64_t>((raw >> 1) ^ (0 - (raw & 1)));
}

// The 7-bit groups of up to eight varint bytes (least significant byte first,
// top bits cleared) packed into one number, without a branch per byte.
inline uint64_t PackGroups(uint64_t bytes) {
    bytes &= 0x7F7F7F7F7F7F7F7FULL;
    bytes = ((bytes & 0x7F007F007F007F00ULL) >> 1) | (bytes & 0x007F007F007F007FULL);
    bytes = ((bytes & 0x3FFF00003FFF0000ULL) >> 2) | (bytes & 0x00003FFF00003FFFULL);
    return ((bytes & 0x0FFFFFFF00000000ULL) >> 4) | (bytes & 0x000000000FFFFFFFULL);
}

// One varint from a buffer known to hold at least kMaxVarintBytes more bytes,
// so no byte needs a bounds check; returns the byte after it. Inline, so that a
// field's members decode in one pass without a call per value. The length is
// found from the first byte without the top bit, not by a branch per byte,
// since the lengths of market values vary from one value to the next.
inline const unsigned char* DecodeRawUnchecked(const unsigned char* p, uint64_t& raw) {
    constexpr uint64_t kTopBits = 0x8080808080808080ULL;
    constexpr unsigned kWordBytes = 8;
    constexpr unsigned kBitsPerByte = 8;
    uint64_t word;
    std::memcpy(&word, p, sizeof word);  // the host is little-endian (base/ByteOrder.h)
    const uint64_t ends = ~word & kTopBits;
    if (ends != 0) [[likely]] {
        // The last byte's top bit is bit 8 * length - 1.
        const unsigned bits = static_cast<unsigned>(__builtin_ctzll(ends)) + 1;
        const uint64_t mine =
            bits == kWordBytes * kBitsPerByte ? word : word & ((1ULL << bits) - 1);
        raw = PackGroups(mine);
        return p + bits / kBitsPerByte;
    }
    // Nine or ten bytes. The tenth ends the value whatever its top bit; at
    // shift 63 only its lowest bit lands.
    uint64_t result = PackGroups(word);
    const uint64_t ninth = p[kWordBytes];
    result |= (ninth & 0x7F) << 56;
    if (ninth < 0x80) {
        raw = result;
        return p + kWordBytes + 1;
    }
    raw = result | static_cast<uint64_t>(p[kWordBytes + 1]) << 63;
    return p + kMaxVarintBytes;
}

// The byte-by-byte form, for the last bytes of a buffer.
int64_t DecodeBounded(const unsigned char* buf, size_t buf_len, size_t& bytes_consumed);

// Decodes the varint at `pos` of the body and moves `pos` past it; false when
// the body ends before the value does. One- and two-byte values, most of a
// market field's, take no call.
inline bool DecodeMember(const unsigned char* body, size_t len, size_t& pos, int64_t& value) {
    constexpr uint8_t kMoreBit = 0x80;
    constexpr uint8_t kPayloadBits = 0x7F;
    constexpr unsigned kGroupBits = 7;
    const unsigned char* at = body + pos;
    const size_t left = len - pos;
    if (left >= 1 && at[0] < kMoreBit) {
        value = ZigZagDecode(at[0]);
        pos += 1;
        return true;
    }
    if (left >= 2 && at[1] < kMoreBit) {
        value = ZigZagDecode((at[0] & kPayloadBits) | static_cast<uint64_t>(at[1]) << kGroupBits);
        pos += 2;
        return true;
    }
    if (left >= kMaxVarintBytes) {
        uint64_t raw = 0;
        pos = static_cast<size_t>(DecodeRawUnchecked(at, raw) - body);
        value = ZigZagDecode(raw);
        return true;
    }
    size_t used = 0;
    value = DecodeBounded(at, left, used);
    pos += used;
    return used != 0;
}

}  // namespace codec_detail

// Decodes one value from at most `buf_len` bytes. `bytes_consumed` is 0 (and the
// result 0) when the input ends before the value does.
inline int64_t vint_decode(const unsigned char* buf, size_t buf_len, size_t& bytes_consumed) {
    if (buf_len >= kMaxVarintBytes) {
        uint64_t raw = 0;
        bytes_consumed = static_cast<size_t>(codec_detail::DecodeRawUnchecked(buf, raw) - buf);
        return codec_detail::ZigZagDecode(raw);
    }
    return codec_detail::DecodeBounded(buf, buf_len, bytes_consumed);
}

class FieldDescribe {
  public:
    FieldDescribe() = default;
    ~FieldDescribe() = default;

    void init(int struct_size, const std::string& name);
    void add_member(const std::string& name, MemberType type, uint32_t offset_struct,
                    uint32_t size);

    // Decodes the body at `buf` into the record at `out` (zeroed first, then one
    // member after another). With `needs_decryption` the body is first decrypted in
    // place through `runner`, the receiver's mapped code segment, with the
    // segment's argument block `arg1` (KEYARG bytes); a null `runner` means no
    // segment is trusted. Returns false only when a needed decryption was refused,
    // and the record is then all zero.
    //
    // Nothing past `buf_len` is read. A member that the end of the body cuts short
    // (a varint, or a double with fewer than 8 bytes left) decodes as 0 and ends
    // the body, so every member after it decodes as 0 as well.
    bool init_from_stream(u_char* buf, size_t buf_len, void* out, bool convert_endian,
                          bool needs_decryption, const Rook_U50::CCodeSegmentRunner* runner,
                          const char* arg1) const;

    // init_from_stream of a body that needs no decryption into a record the
    // caller has zeroed (a member that the body cuts short is left as it is).
    // Inline, so that the caller's handling of the members follows the
    // decoding without a call, and the caller clears a record of known size.
    inline void decode_from_stream(const u_char* buf, size_t buf_len, void* out,
                                   bool convert_endian) const;

    // Runs the code segment over `buf_len` bytes at `buf` in place. Refused (false)
    // when `runner` is null or holds no mapping. The routine gets its own copy of
    // the argument block, so whatever it does to it cannot reach the next field.
    // Inline: on the receive path it runs once per encrypted field.
    inline bool decrypt_data(u_char* buf, size_t buf_len,
                             const Rook_U50::CCodeSegmentRunner* runner, const char* arg1) const;

    // decode_from_stream into a zeroed record of type T, the walk unrolled
    // when the descriptor holds only varints, one per 8 bytes of T from offset
    // 0 (the best, depth, update-time and banding fields); any other
    // descriptor takes the general walk.
    template <class T>
    void decode_into(const u_char* buf, size_t buf_len, T& record) const {
        constexpr size_t kMembers = sizeof(T) / sizeof(int64_t);
        if (packed_varints_ != kMembers || sizeof(T) % sizeof(int64_t) != 0) {
            decode_from_stream(buf, buf_len, &record, true);
            return;
        }
        auto* dst = reinterpret_cast<unsigned char*>(&record);
        size_t pos = 0;
        for (size_t i = 0; i < kMembers; ++i) {
            int64_t value = 0;
            if (!codec_detail::DecodeMember(buf, buf_len, pos, value)) {
                return;  // cut short: this member and every later one stay 0
            }
            std::memcpy(dst + i * sizeof value, &value, sizeof value);
        }
    }

    int struct_size() const { return struct_size_; }
    int total_member() const { return total_member_; }
    const std::vector<MemberDescribe>& members() const { return members_; }

  private:
    int struct_size_ = 0;
    int total_member_ = 0;
    std::vector<MemberDescribe> members_;
    // The members as decoding walks them, offset and kind only: the walk of a
    // field reads one packed array instead of the named members.
    struct DecodeStep {
        uint32_t offset;
        MemberType type;
    };
    std::vector<DecodeStep> steps_;
    // How many members there are when all are varints at offsets 0, 8, 16...;
    // 0 otherwise.
    size_t packed_varints_ = 0;
};

// Decoded records, one per compact field; every member is 8 bytes.
struct vint_market_data_static_field {
    double open_price;
    double high_price;
    double low_price;
    double close_price;
    double upper_limit_price;
    double lower_limit_price;
    double settlement_price;  // a wire double
    double curr_delta;        // a wire double
};

struct vint_market_data_last_match_field {
    double last_price;
    int64_t volume;
    double turn_over;  // a wire double
    double open_interest;
};

struct vint_market_data_best_field {
    double bid1_price;
    int64_t bid1_volume;
    double ask1_price;
    int64_t ask1_volume;
};

struct vint_market_data_bid23_field {
    double bid2_price;
    int64_t bid2_volume;
    double bid3_price;
    int64_t bid3_volume;
};

struct vint_market_data_ask23_field {
    double ask2_price;
    int64_t ask2_volume;
    double ask3_price;
    int64_t ask3_volume;
};

struct vint_market_data_bid45_field {
    double bid4_price;
    int64_t bid4_volume;
    double bid5_price;
    int64_t bid5_volume;
};

struct vint_market_data_ask45_field {
    double ask4_price;
    int64_t ask4_volume;
    double ask5_price;
    int64_t ask5_volume;
};

struct vint_market_data_update_time_field {
    int64_t ins_int_id;
    int64_t update_time;  // seconds since midnight
    int64_t update_msec;
};

struct vint_market_data_real_price_banding_field {
    double banding_upper_price;
    double banding_lower_price;
};

bool FieldDescribe::decrypt_data(u_char* buf, size_t buf_len,
                                 const Rook_U50::CCodeSegmentRunner* runner,
                                 const char* arg1) const {
    if (runner == nullptr || !runner->IsMapped()) {
        return false;
    }
    char arg_copy[KEYARG];
    std::memcpy(arg_copy, arg1, sizeof arg_copy);
    runner->Run(buf, static_cast<int32_t>(buf_len), arg_copy);
    return true;
}

void FieldDescribe::decode_from_stream(const u_char* buf, size_t buf_len, void* out,
                                       bool convert_endian) const {
    auto* record = static_cast<unsigned char*>(out);
    size_t pos = 0;
    for (const DecodeStep& step : steps_) {
        unsigned char* dst = record + step.offset;
        if (step.type == FT_VZINT) {
            int64_t value = 0;
            if (!codec_detail::DecodeMember(buf, buf_len, pos, value)) {
                // Cut short by the end of the body: 0, and the body ends, so a
                // later double cannot read the cut value's bytes as its own.
                pos = buf_len;
                continue;
            }
            std::memcpy(dst, &value, sizeof value);
        } else if (step.type == FT_DOUBLE) {
            if (buf_len - pos < kWireDoubleBytes) {
                pos = buf_len;  // the body ends inside this member
                continue;
            }
            const uint64_t bits =
                convert_endian ? Rook_U50::LoadBe64(buf + pos) : Rook_U50::LoadLe64(buf + pos);
            std::memcpy(dst, &bits, sizeof bits);
            pos += kWireDoubleBytes;
        }
    }
}

template <class T>
void define_field(FieldDescribe& desc);

extern FieldDescribe g_vint_market_data_static_field_desc;
extern FieldDescribe g_vint_market_data_last_match_field_desc;
extern FieldDescribe g_vint_market_data_best_field_desc;
extern FieldDescribe g_vint_market_data_bid23_field_desc;
extern FieldDescribe g_vint_market_data_ask23_field_desc;
extern FieldDescribe g_vint_market_data_bid45_field_desc;
extern FieldDescribe g_vint_market_data_ask45_field_desc;
extern FieldDescribe g_vint_market_data_update_time_field_desc;
extern FieldDescribe g_vint_market_data_real_price_banding_field_desc;

// Builds the nine descriptors. Called once by the manager's start-up, before any
// receiver decodes; the descriptors are read-only afterwards. Building again
// refills them with the same members.
void init_market_data();

// Time of day as "HH:MM:SS" (8 characters and a NUL).
inline constexpr size_t kUpdateTimeTextSize = 9;
inline constexpr uint32_t kLastSecondOfDay = 86399;

// Writes the text for `*src_time` seconds since midnight into `buf` and returns
// it; null when the value is above 86399.
const char* get_update_time(const uint32_t* src_time, char (&buf)[kUpdateTimeTextSize]);
// The same in storage of the calling thread, valid until its next call there.
const char* get_update_time(const uint32_t* src_time);

// Seconds since midnight that an "HH:MM:SS" text stands for. Reads exactly the
// 8 characters, validates nothing (eight NUL bytes give -1933008).
int64_t set_update_time(const char* update_time);
