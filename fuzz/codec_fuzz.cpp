// Differential target of the compact field codec: vint_decode and
// init_from_stream of every field descriptor, with and without decryption, and
// decode_into (the receive path's entry) of every body in the clear,
// against a plain decoder written here from the wire rules. Any difference is
// a finding.
//
// Input: a selector byte (field kind, and whether the body is encrypted), a
// key byte for the test segment, then the field body.
#include <array>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "feed/CodeSegmentRunner.h"
#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feed/Varint.h"
#include "feedlib/CodeSegment.h"
#include "records/ExchangeRecords.h"

namespace {

enum class EKind { kVarint, kDouble };
constexpr EKind V = EKind::kVarint;
constexpr EKind D = EKind::kDouble;

struct SFieldShape {
    const FieldDescribe* desc;
    std::vector<EKind> members;  // in wire order; member i lies at record offset 8 i
};

constexpr size_t kMemberBytes = 8;
constexpr size_t kLongestVarint = 10;
constexpr unsigned kGroupBits = 7;

// The wire rules of one varint, read plainly: the value ends at the first
// byte without the top bit, or at the tenth byte whatever it holds; groups
// of 7 bits, least significant first, bits beyond 64 lost; zig-zag decoded.
// Nothing (0 bytes) when the input ends first.
int64_t ReferenceVarint(const uint8_t* buf, size_t len, size_t& used) {
    size_t end = 0;
    bool complete = false;
    for (size_t i = 0; i < len && i < kLongestVarint; ++i) {
        if ((buf[i] & 0x80) == 0 || i == kLongestVarint - 1) {
            end = i;
            complete = true;
            break;
        }
    }
    if (!complete) {
        used = 0;
        return 0;
    }
    uint64_t raw = 0;
    for (size_t i = 0; i <= end; ++i) {
        raw |= static_cast<uint64_t>(buf[i] & 0x7F) << (kGroupBits * i);
    }
    used = end + 1;
    const uint64_t magnitude = raw >> 1;
    return static_cast<int64_t>((raw & 1) != 0 ? ~magnitude : magnitude);
}

// The record a body decodes to: members in order; a member cut short by the
// end of the body is 0 and so is every member after it.
std::vector<uint8_t> ReferenceRecord(const SFieldShape& shape, const uint8_t* body, size_t len) {
    std::vector<uint8_t> record(shape.members.size() * kMemberBytes, 0);
    size_t pos = 0;
    bool ended = false;
    for (size_t m = 0; m < shape.members.size() && !ended; ++m) {
        uint8_t* out = record.data() + m * kMemberBytes;
        if (shape.members[m] == EKind::kDouble) {
            if (len - pos < kMemberBytes) {
                ended = true;
                break;
            }
            for (size_t b = 0; b < kMemberBytes; ++b) {
                out[b] = body[pos + kMemberBytes - 1 - b];  // big-endian on the wire
            }
            pos += kMemberBytes;
        } else {
            size_t used = 0;
            const int64_t value = ReferenceVarint(body + pos, len - pos, used);
            if (used == 0) {
                ended = true;
                break;
            }
            std::memcpy(out, &value, sizeof value);
            pos += used;
        }
    }
    return record;
}

const std::vector<SFieldShape>& Shapes() {
    static const std::vector<SFieldShape> shapes = {
        {&g_vint_market_data_static_field_desc, {V, V, V, V, V, V, D, D}},
        {&g_vint_market_data_last_match_field_desc, {V, V, D, V}},
        {&g_vint_market_data_best_field_desc, {V, V, V, V}},
        {&g_vint_market_data_bid23_field_desc, {V, V, V, V}},
        {&g_vint_market_data_ask23_field_desc, {V, V, V, V}},
        {&g_vint_market_data_bid45_field_desc, {V, V, V, V}},
        {&g_vint_market_data_ask45_field_desc, {V, V, V, V}},
        {&g_vint_market_data_update_time_field_desc, {V, V, V}},
        {&g_vint_market_data_real_price_banding_field_desc, {V, V}},
    };
    return shapes;
}

// decode_into of the record type `desc` fills, as the receive path calls it
// (on a body in the clear, with `readable` bytes loadable), copied to `out`.
void DecodeIntoItsRecord(const FieldDescribe* desc, const uint8_t* body, size_t len,
                         size_t readable, uint8_t* out) {
    auto into = [&](auto record) {
        desc->decode_into(body, len, readable, record);
        std::memcpy(out, &record, sizeof record);
    };
    if (desc == &g_vint_market_data_static_field_desc) {
        into(vint_market_data_static_field{});
    } else if (desc == &g_vint_market_data_last_match_field_desc) {
        into(vint_market_data_last_match_field{});
    } else if (desc == &g_vint_market_data_best_field_desc) {
        into(vint_market_data_best_field{});
    } else if (desc == &g_vint_market_data_bid23_field_desc) {
        into(vint_market_data_bid23_field{});
    } else if (desc == &g_vint_market_data_ask23_field_desc) {
        into(vint_market_data_ask23_field{});
    } else if (desc == &g_vint_market_data_bid45_field_desc) {
        into(vint_market_data_bid45_field{});
    } else if (desc == &g_vint_market_data_ask45_field_desc) {
        into(vint_market_data_ask45_field{});
    } else if (desc == &g_vint_market_data_update_time_field_desc) {
        into(vint_market_data_update_time_field{});
    } else {
        into(vint_market_data_real_price_banding_field{});
    }
}

// The descriptors are built, and each says what the plain table says.
bool BuildDescriptors() {
    init_market_data();
    for (const SFieldShape& shape : Shapes()) {
        ROOK_FUZZ_CHECK(shape.desc->struct_size() ==
                        static_cast<int>(shape.members.size() * kMemberBytes));
        ROOK_FUZZ_CHECK(shape.desc->members().size() == shape.members.size());
        for (size_t m = 0; m < shape.members.size(); ++m) {
            const MemberDescribe& member = shape.desc->members()[m];
            ROOK_FUZZ_CHECK(member.offset_struct == m * kMemberBytes);
            ROOK_FUZZ_CHECK(member.type == (shape.members[m] == V ? FT_VZINT : FT_DOUBLE));
        }
    }
    return true;
}

const Rook_U50::CCodeSegmentRunner& XorRunner() {
    static Rook_U50::CCodeSegmentRunner* const runner = [] {
        auto* mapped = new Rook_U50::CCodeSegmentRunner();
        const auto& code = rook::feed::kXorSegment;
        ROOK_FUZZ_CHECK(mapped->Map(reinterpret_cast<const char*>(code.data()),
                                    static_cast<int32_t>(code.size())));
        return mapped;
    }();
    return *runner;
}

// Each block decoder over the leading varints of the shape: where it does not
// refuse, the values and the bytes used are the plain reader's.
void CheckBlockDecoders(const SFieldShape& shape, const uint8_t* body, size_t len) {
    size_t leading = 0;
    while (leading < shape.members.size() && shape.members[leading] == V) {
        ++leading;
    }
    std::vector<codec_detail::BlockDecoder> decoders = {
        codec_detail::PortableBlockDecoder(leading)};
    if (__builtin_cpu_supports("bmi2")) {
        decoders.push_back(codec_detail::PextBlockDecoder(leading));
    }
    for (const codec_detail::BlockDecoder decode : decoders) {
        std::array<uint8_t, codec_detail::kMaxBlockValues * kMemberBytes> slots{};
        const size_t used = decode(body, len, slots.data());
        size_t pos = 0;
        for (size_t i = 0; i < leading; ++i) {
            int64_t got;
            std::memcpy(&got, slots.data() + i * kMemberBytes, sizeof got);
            if (used == 0) {
                ROOK_FUZZ_CHECK(got == 0);
                continue;
            }
            size_t one = 0;
            ROOK_FUZZ_CHECK(got == ReferenceVarint(body + pos, len - pos, one));
            ROOK_FUZZ_CHECK(one != 0);
            pos += one;
        }
        ROOK_FUZZ_CHECK(used == 0 || used == pos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    static const bool built = BuildDescriptors();
    (void)built;
    CFuzzInput input(data, size);
    const uint8_t selector = input.Byte();
    const uint8_t key = input.Byte();
    const std::vector<SFieldShape>& shapes = Shapes();
    const SFieldShape& shape = shapes[selector % shapes.size()];
    const bool encrypted = (selector / shapes.size()) % 2 == 1;

    // One varint at the start of the body.
    {
        CExactCopy body(input.Rest(), input.RestSize());
        size_t used = 0;
        size_t expectedUsed = 0;
        const int64_t value = vint_decode(body.Data(), body.Size(), used);
        ROOK_FUZZ_CHECK(value == ReferenceVarint(body.Data(), body.Size(), expectedUsed));
        ROOK_FUZZ_CHECK(used == expectedUsed);
    }

    // The whole body through the descriptor, decrypted first when flagged.
    CExactCopy body(input.Rest(), input.RestSize());
    std::vector<uint8_t> plain(input.Rest(), input.Rest() + input.RestSize());
    if (encrypted && !plain.empty()) {
        for (uint8_t& b : plain) {
            b ^= key;  // what the test segment undoes
        }
        std::memcpy(body.Data(), plain.data(), plain.size());
        for (uint8_t& b : plain) {
            b ^= key;
        }
    }
    std::array<char, KEYARG> arg1{};
    arg1[0] = static_cast<char>(key);
    std::array<uint8_t, 64> record;
    record.fill(0xEE);
    ROOK_FUZZ_CHECK(shape.desc->init_from_stream(body.Data(), body.Size(), record.data(), true,
                                                 encrypted, &XorRunner(), arg1.data()));
    const std::vector<uint8_t> expected = ReferenceRecord(shape, plain.data(), plain.size());
    ROOK_FUZZ_CHECK(std::memcmp(record.data(), expected.data(), expected.size()) == 0);
    for (size_t b = expected.size(); b < record.size(); ++b) {
        ROOK_FUZZ_CHECK(record[b] == 0xEE);  // nothing written past the record
    }
    // The same body followed by readable bytes (the rest of the input, then
    // padding), as a frame or the padded field buffer holds it: those bytes
    // never count, whichever block decoder this CPU runs.
    if (!encrypted) {
        std::vector<uint8_t> followed(plain);
        followed.resize(plain.size() + codec_detail::kBlockReadBytes, key);
        record.fill(0xEE);
        ROOK_FUZZ_CHECK(shape.desc->init_from_stream(followed.data(), plain.size(), record.data(),
                                                     true, false, nullptr, nullptr,
                                                     followed.size()));
        ROOK_FUZZ_CHECK(std::memcmp(record.data(), expected.data(), expected.size()) == 0);
        // The receive path's own entry, with and without bytes after the body.
        for (const size_t readable : {plain.size(), followed.size()}) {
            record.fill(0xEE);
            DecodeIntoItsRecord(shape.desc, followed.data(), plain.size(), readable, record.data());
            ROOK_FUZZ_CHECK(std::memcmp(record.data(), expected.data(), expected.size()) == 0);
            for (size_t b = expected.size(); b < record.size(); ++b) {
                ROOK_FUZZ_CHECK(record[b] == 0xEE);
            }
        }
        CheckBlockDecoders(shape, followed.data(), plain.size());
    }
    // Without a segment to run, an encrypted body is refused and the record zeroed.
    if (encrypted) {
        ROOK_FUZZ_CHECK(!shape.desc->init_from_stream(body.Data(), body.Size(), record.data(), true,
                                                      true, nullptr, arg1.data()));
        for (size_t b = 0; b < expected.size(); ++b) {
            ROOK_FUZZ_CHECK(record[b] == 0);
        }
    }
    return 0;
}
