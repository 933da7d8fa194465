// The exchange's datagram and field framing. Wire bytes are big-endian and are
// read with the byte-order helpers; these structs hold host-order copies.
#pragma once

#include <cstdint>

// 20-byte datagram header.
struct df_udp_header {
    uint8_t ver;
    uint8_t type;
    uint16_t topicid;
    uint32_t trans_id;
    uint32_t seqno;
    uint16_t numFields;
    uint16_t bodylen;
    uint32_t encrypt;
};

// 4-byte field header, directly followed by the field body.
struct field_header {
    uint16_t fieldId;
    uint16_t fieldlen;
};

inline constexpr uint32_t kUdpHeaderWireSize = 20;
inline constexpr uint32_t kFieldHeaderWireSize = 4;
// `fieldlen` is 16 bits: no field body is longer.
inline constexpr uint32_t kMaxFieldBodySize = 0xFFFF;
// Offsets within the 20-byte wire header.
inline constexpr uint32_t kUdpHeaderTopicIdOffset = 2;
inline constexpr uint32_t kUdpHeaderTransIdOffset = 4;
inline constexpr uint32_t kUdpHeaderSeqnoOffset = 8;
inline constexpr uint32_t kUdpHeaderNumFieldsOffset = 12;
inline constexpr uint32_t kUdpHeaderBodyLenOffset = 14;
inline constexpr uint32_t kUdpHeaderEncryptOffset = 16;
// Bit of `encrypt` that marks the encryptable fields of a datagram as encrypted.
inline constexpr uint32_t kEncryptedFieldsFlag = 1u << 16;

enum FIELD_ID : uint16_t {
    depth_market_data = 0x1,
    multi_address = 0x2,
    user = 0x3,
    user_right = 0x4,
    user_sub_product = 0x5,
    login_log = 0x6,
    user_msg = 0x7,
    ins_price_encode_info = 0x8,
    multi_channel_status = 0x9,
    rsp_info = 0xA,
    req_user_login = 0xB,
    rsp_user_login = 0xC,
    req_sub_md = 0xD,
    rsp_sub_md = 0xE,
    rsp_encrypt_code_segment = 0xF,
    req_check_encrypt = 0x10,
    end_snap_md = 0x11,
    req_retran_md = 0x12,
    mchannel_report_config = 0x13,
    vint_market_data_static = 0x4432,
    vint_market_data_last_match = 0x4433,
    vint_market_data_best = 0x4434,
    vint_market_data_bid23 = 0x4435,
    vint_market_data_ask23 = 0x4436,
    vint_market_data_bid45 = 0x4437,
    vint_market_data_ask45 = 0x4438,
    vint_market_data_update_time = 0x4439,
    vint_market_data_real_price_banding = 0x443A,
};
