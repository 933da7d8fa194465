// The descriptors of the compact fields. A field body is a fixed sequence of
// members: zig-zag varints (feed/Varint.h) and raw big-endian doubles (8 bytes).
// A FieldDescribe says which members a field carries and where each lands in
// its decoded record (feed/FieldRecords.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "feed/CodeSegmentRunner.h"
#include "feed/Varint.h"
#include "records/ExchangeRecords.h"

// How a member is carried on the wire: the exchange's compact fields hold no
// other kind.
enum MemberType : int32_t {
    FT_DOUBLE = 8,  // decoded: 8 bytes, IEEE-754
    FT_VZINT = 11,  // decoded: one zig-zag varint, stored as int64
};

struct MemberDescribe {
    std::string name;
    uint32_t offset_struct = 0;
    uint32_t size = 0;
    MemberType type = FT_VZINT;
};

inline constexpr size_t kWireDoubleBytes = 8;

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
    // Nothing past `buf_len` is read, unless the caller says with `readable`
    // that more bytes at `buf` are readable memory (the rest of a frame, the
    // padding of a buffer); then up to kBlockReadBytes may be loaded from the
    // start of the body, and what lies past `buf_len` still never counts. A
    // member that the end of the body cuts short (a varint, or a double with
    // fewer than 8 bytes left) decodes as 0 and ends the body, so every member
    // after it decodes as 0 as well.
    // Inline for the common case: a clear body whose leading varints the
    // block takes whole, followed by nothing but doubles that the body holds
    // (the best, depth, update-time, banding and static fields); the record
    // is then filled whole, without clearing it first. Everything else out
    // of line.
    bool init_from_stream(u_char* buf, size_t buf_len, void* out, bool convert_endian,
                          bool needs_decryption, const Rook_U50::CCodeSegmentRunner* runner,
                          const char* arg1, size_t readable = 0) const {
        if (!needs_decryption && block_shaped_ && readable >= codec_detail::kBlockReadBytes &&
            decode_block_shaped(buf, buf_len, static_cast<unsigned char*>(out), convert_endian))
            [[likely]] {
            return true;
        }
        return init_from_stream_walked(buf, buf_len, out, convert_endian, needs_decryption, runner,
                                       arg1, readable);
    }

    // init_from_stream of a body that needs no decryption into a record the
    // caller has zeroed (a member that the body cuts short is left as it is).
    // Inline, so that the caller's handling of the members follows the
    // decoding without a call, and the caller clears a record of known size.
    inline void decode_from_stream(const u_char* buf, size_t buf_len, size_t readable, void* out,
                                   bool convert_endian) const;

    // Runs the code segment over `buf_len` bytes at `buf` in place. Refused (false)
    // when `runner` is null or holds no mapping. The routine gets its own copy of
    // the argument block, so whatever it does to it cannot reach the next field.
    // Inline: on the receive path it runs once per encrypted field.
    inline bool decrypt_data(u_char* buf, size_t buf_len,
                             const Rook_U50::CCodeSegmentRunner* runner, const char* arg1) const;

    // decode_from_stream into a zeroed record of type T: the block's way
    // where the descriptor and the body allow it; otherwise, when the
    // descriptor holds only varints, one per 8 bytes of T from offset 0 (the
    // best, depth, update-time and banding fields), the checked walk
    // unrolled; any other descriptor takes the general walk.
    template <class T>
    void decode_into(const u_char* buf, size_t buf_len, size_t readable, T& record) const {
        constexpr size_t kMembers = sizeof(T) / sizeof(int64_t);
        auto* dst = reinterpret_cast<unsigned char*>(&record);
        if (block_shaped_ && readable >= codec_detail::kBlockReadBytes) [[likely]] {
            if (decode_block_shaped(buf, buf_len, dst, true)) [[likely]] {
                return;
            }
            readable = 0;  // the checked walk decides; the block's slots are zero again
        }
        if (leading_varints_ != kMembers || steps_.size() != kMembers ||
            sizeof(T) % sizeof(int64_t) != 0) {
            decode_from_stream(buf, buf_len, readable, dst, true);
            return;
        }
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
    // Fills a record of the block's shape whole, cleared or not: the leading
    // varints by the block, then the doubles after them, 0 from the first
    // one that the body cuts short. False when the block leaves the body to
    // the checked walk: the varints' slots are then zero, the rest untouched.
    bool decode_block_shaped(const u_char* buf, size_t buf_len, unsigned char* record,
                             bool convert_endian) const {
        if (convert_endian) [[likely]] {
            return shaped_(buf, buf_len, record) != 0;  // the doubles too, in one call
        }
        size_t pos = block_(buf, buf_len, record);
        if (pos == 0) [[unlikely]] {
            return false;
        }
        unsigned char* doubles = record + leading_varints_ * sizeof(int64_t);
        for (size_t i = 0; i < trailing_doubles_; ++i) {
            uint64_t bits = 0;
            if (buf_len - pos >= kWireDoubleBytes) [[likely]] {
                bits =
                    convert_endian ? Rook_U50::LoadBe64(buf + pos) : Rook_U50::LoadLe64(buf + pos);
                pos += kWireDoubleBytes;
            } else {
                pos = buf_len;  // the body ends inside this member
            }
            std::memcpy(doubles + i * sizeof bits, &bits, sizeof bits);
        }
        return true;
    }

    bool init_from_stream_walked(u_char* buf, size_t buf_len, void* out, bool convert_endian,
                                 bool needs_decryption, const Rook_U50::CCodeSegmentRunner* runner,
                                 const char* arg1, size_t readable) const;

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
    // How many members from the first are varints at offsets 0, 8, 16...
    // (at most kMaxBlockValues): those decode in one block when the body
    // allows it, with the decoder chosen for this CPU.
    size_t leading_varints_ = 0;
    codec_detail::BlockDecoder block_ = nullptr;
    // How many doubles follow the leading varints when nothing else does,
    // at the offsets after theirs; and whether the two fill the record.
    size_t trailing_doubles_ = 0;
    bool block_shaped_ = false;
    // For a record of the block's shape: the decoder of the leading varints
    // and the big-endian doubles after them.
    codec_detail::BlockDecoder shaped_ = nullptr;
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

void FieldDescribe::decode_from_stream(const u_char* buf, size_t buf_len, size_t readable,
                                       void* out, bool convert_endian) const {
    auto* record = static_cast<unsigned char*>(out);
    size_t pos = 0;
    size_t first = 0;
    if (block_ != nullptr && readable >= codec_detail::kBlockReadBytes) [[likely]] {
        // The leading varints lie at offsets 0, 8, 16... of the record.
        const size_t used = block_(buf, buf_len, record);
        if (used != 0) [[likely]] {
            pos = used;
            first = leading_varints_;
        }
    }
    // The members the block did not take, each checked against the body's end.
    for (size_t i = first; i < steps_.size(); ++i) {
        const DecodeStep& step = steps_[i];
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
