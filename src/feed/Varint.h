// The zig-zag variable-length integers of the compact field codec: 1 to 10
// bytes, seven bits a byte, least significant group first, the top bit set on
// every byte but the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A varint takes at most this many bytes: the tenth ends it whatever its top bit.
inline constexpr size_t kMaxVarintBytes = 10;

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
// market field's, take no call and no branch on which of the two they are or
// on whether the body holds a byte after the first: the lengths of market
// values vary from one value to the next, so such a branch would be
// mispredicted often. Only bytes of the body are loaded, one at a time for
// these values, so a body that was just written byte by byte is read without
// waiting for its bytes to reach the cache.
inline bool DecodeMember(const unsigned char* body, size_t len, size_t& pos, int64_t& value) {
    constexpr uint8_t kMoreBit = 0x80;
    constexpr uint8_t kPayloadBits = 0x7F;
    constexpr unsigned kGroupBits = 7;
    constexpr unsigned kMoreShift = 7;
    const unsigned char* at = body + pos;
    const size_t left = len - pos;
    if (left >= 1) [[likely]] {
        const uint64_t b0 = at[0];
        // The second byte; at the body's last byte the first again, which
        // then passes only if it ends the value alone.
        const uint64_t b1 = at[left >= 2 ? 1 : 0];
        if ((b0 & b1 & kMoreBit) == 0) [[likely]] {
            // One byte, or two: the second byte counts only after a first with the top bit.
            const uint64_t more = b0 >> kMoreShift;
            value = ZigZagDecode((b0 & kPayloadBits) | ((b1 << kGroupBits) & (0 - more)));
            pos += 1 + more;
            return true;
        }
    }
    // Here the value takes three bytes or more, or the body ends inside it.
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

// ---- Several varints from one load

// How many leading varints one block decode takes at most.
inline constexpr size_t kMaxBlockValues = 8;
// The window in which a block decode looks for the ends of its varints.
inline constexpr size_t kBlockWindowBytes = 16;
// The bytes a block decode may load from the start of a body: the window, and
// eight bytes from the start of any value in it. A caller passes a body to
// one only when this many bytes from its start are readable memory (the rest
// of the frame or the padding of a buffer), whatever the body's length.
inline constexpr size_t kBlockReadBytes = kBlockWindowBytes + sizeof(uint64_t);

// Decodes the first N varints of the `len`-byte body at `p` into N int64
// slots at `out` (8 bytes apart, any alignment) without a branch per value:
// the ends of the values come from the top bits of one 16-byte load, each
// value's bytes from one 8-byte load. Returns the bytes the values took, or 0
// when they do not all end within the window and within `len`, or one of them
// takes more than 8 bytes: the slots are then zero and the caller takes the
// checked path, which alone applies the 10-byte rule and the results of a
// body cut short. Reads kBlockReadBytes bytes at `p`.
using BlockDecoder = size_t (*)(const unsigned char* p, size_t len, unsigned char* out);

// The most raw big-endian doubles that a decoder takes after its varints.
inline constexpr size_t kMaxShapedDoubles = 2;

// The decoders of 1 to kMaxBlockValues values, by count: one packs each
// value's 7-bit groups with shifts and masks (any x86-64), the other with
// BMI2's pext (only on a CPU that has BMI2). With `doubles`, the decoder
// then takes that many big-endian doubles after the values into the next
// slots, each 0 from the first that the body cuts short; it returns the
// bytes taken, or 0 as above (the doubles' slots are then left as they are).
// A double is loaded only when the body holds it.
BlockDecoder PortableBlockDecoder(size_t count, size_t doubles = 0);
BlockDecoder PextBlockDecoder(size_t count, size_t doubles = 0);

// Whether this CPU runs pext in one fast instruction: BMI2 on an Intel
// processor, or on an AMD one of family 19h or later; the others execute it
// in microcode, slower than the shifts it replaces.
bool CpuHasFastPext();

// How the block decoder packs a value's groups, and the variable that pins it
// (for a benchmark or a bug report): "pext" or "shifts".
enum class EBlockKind { kShifts, kPext };
inline constexpr const char* kBlockKindVariable = "ROOK_VARINT_BLOCK";
const char* BlockKindName(EBlockKind kind);
struct SBlockChoice {
    EBlockKind kind = EBlockKind::kShifts;
    // What the variable held, when it was set; null when it was not.
    const char* asked = nullptr;
    // The variable named something this CPU cannot run, or no kind at all,
    // so the CPU's own choice stands.
    bool refused = false;
};
// The choice for a CPU with or without BMI2 and a fast pext, given the
// variable's text (null: not set).
SBlockChoice ChooseBlockKind(const char* asked, bool hasBmi2, bool fastPext);
// This process's choice, made on the first call from the CPU it runs on (never
// from the machine that built it) and the variable.
const SBlockChoice& BlockChoice();
// The decoder of `count` values (and `doubles` after them) of this
// process's choice.
BlockDecoder ChosenBlockDecoder(size_t count, size_t doubles = 0);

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
