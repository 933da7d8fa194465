/*
 * Builds the descriptors that map each compact field's wire members to slots of its decoded
 * record, and holds the slower, general way of decoding through them. init_market_data runs one
 * define_field per record type; each calls init and then add_member once per member in wire order.
 * While members are added, the descriptor also works out whether its layout suits the block
 * decoders, and the inline init_from_stream in the header tests that result on every body. Bodies
 * that the inline path does not finish arrive at init_from_stream_walked, which clears, decrypts
 * if needed, and walks the members.
 */
#include "feed/FieldDescribe.h"

#include <cstddef>
#include <cstring>

#include "feed/FieldRecords.h"

namespace {

constexpr uint32_t kMemberSize = 8;
// Only a reservation: the largest descriptor here has eight members, and a longer one would just
// make the vectors grow.
constexpr size_t kDescriptorRoom = 16;

// The sizes of the nine decoded records, spelled out so that clearing one is a
// few stores rather than a call.
inline void ZeroRecord(unsigned char* record, size_t size) {
    // 16 is the banding record, 24 the update time, 32 the last match, best and depth records, 64
    // the static one. Another size is still cleared in full by the default case.
    switch (size) {
        case 16:
            std::memset(record, 0, 16);
            break;
        case 24:
            std::memset(record, 0, 24);
            break;
        case 32:
            std::memset(record, 0, 32);
            break;
        case 64:
            std::memset(record, 0, 64);
            break;
        default:
            std::memset(record, 0, size);
            break;
    }
}

}  // namespace

// Has to come before the first add_member, which compares the members so far with struct_size_.
// Everything add_member accumulates is reset, so a rebuild does not append to the old members; it
// also empties the steps a decoder walks, so no decoding may run meanwhile. The name is ignored.
void FieldDescribe::init(int struct_size, const std::string& /*name*/) {
    struct_size_ = struct_size;
    total_member_ = 0;
    members_.clear();
    members_.reserve(kDescriptorRoom);
    steps_.clear();
    steps_.reserve(kDescriptorRoom);
    leading_varints_ = 0;
    block_ = nullptr;
    trailing_doubles_ = 0;
    block_shaped_ = false;
    shaped_ = nullptr;
}

void FieldDescribe::add_member(const std::string& name, MemberType type, uint32_t offset_struct,
                               uint32_t size) {
    members_.push_back(MemberDescribe{name, offset_struct, size, type});
    // Evaluated before the push, so steps_.size() is the new member's index. A varint extends the
    // leading run only if every earlier member belongs to it and its offset is index * 8; after
    // one double, no later varint can join.
    const bool leading = leading_varints_ == steps_.size() && type == FT_VZINT &&
                         offset_struct == steps_.size() * sizeof(int64_t) &&
                         steps_.size() < codec_detail::kMaxBlockValues;
    if (leading) {
        ++leading_varints_;
        block_ = codec_detail::ChosenBlockDecoder(leading_varints_);
    }
    steps_.push_back(DecodeStep{offset_struct, type});
    ++total_member_;
    // The doubles right after the leading varints, each in the next 8 bytes.
    trailing_doubles_ = 0;
    for (size_t i = leading_varints_; i < steps_.size() && steps_[i].type == FT_DOUBLE &&
                                      steps_[i].offset == i * sizeof(int64_t);
         ++i) {
        ++trailing_doubles_;
    }
    // True only once the members cover the record without a gap, so it stays false until the last
    // one is added. The static field ends with 6 varints and 2 doubles: 6 + 2 = 8 steps, and 8 * 8
    // = 64 bytes. This matters because the block path does not clear the record first.
    block_shaped_ = block_ != nullptr && leading_varints_ + trailing_doubles_ == steps_.size() &&
                    steps_.size() * sizeof(int64_t) == static_cast<size_t>(struct_size_);
    shaped_ = block_shaped_ ? codec_detail::ChosenBlockDecoder(leading_varints_, trailing_doubles_)
                            : nullptr;
    // A record with more doubles than one decoder takes is walked.
    block_shaped_ = block_shaped_ && shaped_ != nullptr;
}

bool FieldDescribe::init_from_stream_walked(u_char* buf, size_t buf_len, void* out,
                                            bool convert_endian, bool needs_decryption,
                                            const Rook_U50::CCodeSegmentRunner* runner,
                                            const char* arg1, size_t readable) const {
    // Cleared before the decryption so that a refusal leaves zeros, and before the walk because
    // members cut short are not written. It also wipes whatever a failed block attempt left
    // behind.
    ZeroRecord(static_cast<unsigned char*>(out), static_cast<size_t>(struct_size_));
    // Decryption overwrites the body in place, so the same buffer must not be passed again as
    // encrypted.
    if (needs_decryption && !decrypt_data(buf, buf_len, runner, arg1)) {
        return false;
    }
    decode_from_stream(buf, buf_len, readable, out, convert_endian);
    return true;
}

// Until init_market_data has run, these have no steps and a size of 0: decoding through one
// returns true and leaves the record untouched.
FieldDescribe g_vint_market_data_static_field_desc;
FieldDescribe g_vint_market_data_last_match_field_desc;
FieldDescribe g_vint_market_data_best_field_desc;
FieldDescribe g_vint_market_data_bid23_field_desc;
FieldDescribe g_vint_market_data_ask23_field_desc;
FieldDescribe g_vint_market_data_bid45_field_desc;
FieldDescribe g_vint_market_data_ask45_field_desc;
FieldDescribe g_vint_market_data_update_time_field_desc;
FieldDescribe g_vint_market_data_real_price_banding_field_desc;

// The offset comes from the struct, but the wire order comes from the order of these lines;
// swapping two of them would make bodies decode into the wrong slots.
#define ROOK_MEMBER(desc, T, member, kind) \
    desc.add_member(#member, kind, offsetof(T, member), kMemberSize)

template <>
void define_field<vint_market_data_static_field>(FieldDescribe& desc) {
    using T = vint_market_data_static_field;
    desc.init(sizeof(T), "vint_market_data_static_field");
    ROOK_MEMBER(desc, T, open_price, FT_VZINT);
    ROOK_MEMBER(desc, T, high_price, FT_VZINT);
    ROOK_MEMBER(desc, T, low_price, FT_VZINT);
    ROOK_MEMBER(desc, T, close_price, FT_VZINT);
    ROOK_MEMBER(desc, T, upper_limit_price, FT_VZINT);
    ROOK_MEMBER(desc, T, lower_limit_price, FT_VZINT);
    ROOK_MEMBER(desc, T, settlement_price, FT_DOUBLE);
    ROOK_MEMBER(desc, T, curr_delta, FT_DOUBLE);
}

template <>
void define_field<vint_market_data_last_match_field>(FieldDescribe& desc) {
    using T = vint_market_data_last_match_field;
    desc.init(sizeof(T), "vint_market_data_last_match_field");
    ROOK_MEMBER(desc, T, last_price, FT_VZINT);
    ROOK_MEMBER(desc, T, volume, FT_VZINT);
    // A double between varints keeps this record off the whole-record block path: 2 leading
    // varints and 1 trailing double make 3, not 4 steps. The first two members can still go
    // through the block in decode_from_stream.
    ROOK_MEMBER(desc, T, turn_over, FT_DOUBLE);
    ROOK_MEMBER(desc, T, open_interest, FT_VZINT);
}

// The best field and the four depth fields share one shape: price, volume, price, volume.
#define ROOK_DEPTH_FIELD(T, p1, v1, p2, v2)      \
    template <>                                  \
    void define_field<T>(FieldDescribe & desc) { \
        desc.init(sizeof(T), #T);                \
        ROOK_MEMBER(desc, T, p1, FT_VZINT);      \
        ROOK_MEMBER(desc, T, v1, FT_VZINT);      \
        ROOK_MEMBER(desc, T, p2, FT_VZINT);      \
        ROOK_MEMBER(desc, T, v2, FT_VZINT);      \
    }

ROOK_DEPTH_FIELD(vint_market_data_best_field, bid1_price, bid1_volume, ask1_price, ask1_volume)
ROOK_DEPTH_FIELD(vint_market_data_bid23_field, bid2_price, bid2_volume, bid3_price, bid3_volume)
ROOK_DEPTH_FIELD(vint_market_data_ask23_field, ask2_price, ask2_volume, ask3_price, ask3_volume)
ROOK_DEPTH_FIELD(vint_market_data_bid45_field, bid4_price, bid4_volume, bid5_price, bid5_volume)
ROOK_DEPTH_FIELD(vint_market_data_ask45_field, ask4_price, ask4_volume, ask5_price, ask5_volume)

#undef ROOK_DEPTH_FIELD

template <>
void define_field<vint_market_data_update_time_field>(FieldDescribe& desc) {
    using T = vint_market_data_update_time_field;
    desc.init(sizeof(T), "vint_market_data_update_time_field");
    ROOK_MEMBER(desc, T, ins_int_id, FT_VZINT);
    ROOK_MEMBER(desc, T, update_time, FT_VZINT);
    ROOK_MEMBER(desc, T, update_msec, FT_VZINT);
}

template <>
void define_field<vint_market_data_real_price_banding_field>(FieldDescribe& desc) {
    using T = vint_market_data_real_price_banding_field;
    desc.init(sizeof(T), "vint_market_data_real_price_banding_field");
    ROOK_MEMBER(desc, T, banding_upper_price, FT_VZINT);
    ROOK_MEMBER(desc, T, banding_lower_price, FT_VZINT);
}

#undef ROOK_MEMBER

// Stays below the define_field specializations, since each must be declared before its first use.
// The calls are independent of one another, so their order is free.
void init_market_data() {
    define_field<vint_market_data_static_field>(g_vint_market_data_static_field_desc);
    define_field<vint_market_data_last_match_field>(g_vint_market_data_last_match_field_desc);
    define_field<vint_market_data_best_field>(g_vint_market_data_best_field_desc);
    define_field<vint_market_data_bid23_field>(g_vint_market_data_bid23_field_desc);
    define_field<vint_market_data_ask23_field>(g_vint_market_data_ask23_field_desc);
    define_field<vint_market_data_bid45_field>(g_vint_market_data_bid45_field_desc);
    define_field<vint_market_data_ask45_field>(g_vint_market_data_ask45_field_desc);
    define_field<vint_market_data_update_time_field>(g_vint_market_data_update_time_field_desc);
    define_field<vint_market_data_real_price_banding_field>(
        g_vint_market_data_real_price_banding_field_desc);
}
