// The block decoders of feed/Varint.h, and the choice between them.
#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/ByteOrder.h"
#include "feed/Varint.h"

namespace codec_detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr uint64_t kGroupBitsMask = 0x7F7F7F7F7F7F7F7FULL;
constexpr unsigned kWindowMask = (1U << kBlockWindowBytes) - 1;
// Set past the window's bits: a value with no end in the window (or within
// the body) takes one of these as its last byte, at 16 or beyond.
constexpr unsigned kPastWindow = ~kWindowMask;
// A value takes more than 8 bytes where 8 bytes in a row carry the top bit.
constexpr unsigned kLongestRun = sizeof(uint64_t);

// A value's number from the first `bytes` (1 to 8) bytes of `word`.
struct PackWithShifts {
    uint64_t operator()(uint64_t word, unsigned bytes) const {
        // A value of more than 8 bytes is refused after the walk.
        const unsigned bits = kBitsPerByte * (bytes & (sizeof(uint64_t) - 1));
        return PackGroups(bits == 0 ? word : word & ((1ULL << bits) - 1));
    }
};
struct PackWithPext {
    __attribute__((target("bmi,bmi2"))) uint64_t operator()(uint64_t word, unsigned bytes) const {
        return _pext_u64(word, _bzhi_u64(kGroupBitsMask, kBitsPerByte * bytes));
    }
};

// Whether `more` (bit i: byte i carries the top bit) has kLongestRun bits set
// in a row.
inline bool HasLongRun(unsigned more) {
    more &= more >> 1;  // runs of 2
    more &= more >> 2;  // runs of 4
    more &= more >> 4;  // runs of 8
    static_assert(kLongestRun == 8);
    return more != 0;
}

// The walk of both decoders, unrolled for N values. The ends are taken from
// the mask one after another (the lowest set bit, then cleared); the checks
// that refuse the block are made once, after the walk, from the last end and
// the bytes it covered.
template <size_t N, class Pack>
inline size_t DecodeBlock(const unsigned char* p, size_t len, unsigned char* out) {
    static_assert(N >= 1 && N <= kMaxBlockValues);
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned more = static_cast<unsigned>(_mm_movemask_epi8(window));
    // Bit i set where byte i ends a value (its top bit is clear), within the body.
    unsigned ends = ~more & kWindowMask;
    if (len < kBlockWindowBytes) {
        ends &= (1U << len) - 1;
    }
    ends |= kPastWindow;
    unsigned start = 0;
    unsigned last = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) {
        last = static_cast<unsigned>(__builtin_ctz(ends));
        ends &= ends - 1;
        const unsigned bytes = last + 1 - start;
        // A start past the window follows a value that has no end in it, so
        // the walk is refused; the load stays in bounds.
        uint64_t word;
        std::memcpy(&word, p + (start & (kBlockWindowBytes - 1)), sizeof word);  // little-endian
        const int64_t value = ZigZagDecode(Pack{}(word, bytes));
        std::memcpy(out + i * sizeof value, &value, sizeof value);
        start = last + 1;
    }
    // The ends only grow: if one value had none in the window, the last has
    // none. Otherwise the values cover bytes 0 to `last`, each ended by a
    // byte without the top bit, so a run of top bits lies in one value.
    if (last >= kBlockWindowBytes || HasLongRun(more & ((2U << last) - 1))) [[unlikely]] {
        std::memset(out, 0, N * sizeof(int64_t));
        return 0;
    }
    return start;
}

// The block of N varints, then D big-endian doubles after them, each 0 from
// the first that the body cuts short (as the checked walk leaves them).
template <size_t N, size_t D, class Pack>
inline size_t DecodeShaped(const unsigned char* p, size_t len, unsigned char* out) {
    size_t pos = DecodeBlock<N, Pack>(p, len, out);
    if (D == 0 || pos == 0) {
        return pos;
    }
#pragma GCC unroll 2
    for (size_t i = 0; i < D; ++i) {
        uint64_t bits = 0;
        if (len - pos >= sizeof bits) [[likely]] {
            bits = Rook_U50::LoadBe64(p + pos);
            pos += sizeof bits;
        } else {
            pos = len;  // the body ends inside this member
        }
        std::memcpy(out + (N + i) * sizeof bits, &bits, sizeof bits);
    }
    return pos;
}

// The decoders of each kind, by count of varints (1 to kMaxBlockValues) and
// of doubles after them (0 to kMaxShapedDoubles). The pext kind is compiled
// for BMI2 (and BMI1, which every CPU with BMI2 has, for the walk over the
// ends) here and nowhere else.
template <size_t I>
struct Portable {
    static constexpr size_t N = I / (kMaxShapedDoubles + 1) + 1;
    static constexpr size_t D = I % (kMaxShapedDoubles + 1);
    static size_t Decode(const unsigned char* p, size_t len, unsigned char* out) {
        return DecodeShaped<N, D, PackWithShifts>(p, len, out);
    }
};
template <size_t I>
struct Pext {
    static constexpr size_t N = I / (kMaxShapedDoubles + 1) + 1;
    static constexpr size_t D = I % (kMaxShapedDoubles + 1);
    [[gnu::target("bmi,bmi2"), gnu::flatten]] static size_t Decode(const unsigned char* p,
                                                                   size_t len, unsigned char* out) {
        return DecodeShaped<N, D, PackWithPext>(p, len, out);
    }
};

constexpr size_t kTableSize = kMaxBlockValues * (kMaxShapedDoubles + 1);
using DecoderTable = std::array<BlockDecoder, kTableSize>;

template <template <size_t> class Kind, size_t... I>
constexpr DecoderTable Table(std::index_sequence<I...>) {
    return DecoderTable{&Kind<I>::Decode...};
}

constexpr auto kPortable = Table<Portable>(std::make_index_sequence<kTableSize>());
constexpr auto kPext = Table<Pext>(std::make_index_sequence<kTableSize>());

// BMI2, and BMI1 beside it, which the pext decoder's walk uses too.
bool HasBmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
}

BlockDecoder Pick(const DecoderTable& table, size_t count, size_t doubles) {
    return count >= 1 && count <= kMaxBlockValues && doubles <= kMaxShapedDoubles
               ? table[(count - 1) * (kMaxShapedDoubles + 1) + doubles]
               : nullptr;
}

}  // namespace

BlockDecoder PortableBlockDecoder(size_t count, size_t doubles) {
    return Pick(kPortable, count, doubles);
}

BlockDecoder PextBlockDecoder(size_t count, size_t doubles) {
    return Pick(kPext, count, doubles);
}

bool CpuHasFastPext() {
    __builtin_cpu_init();
    if (!HasBmi()) {
        return false;
    }
    if (__builtin_cpu_is("intel")) {
        return true;
    }
    if (!__builtin_cpu_is("amd")) {
        return false;  // others derived from older AMD designs microcode it too
    }
    // AMD processors before family 19h run pext in microcode, many times
    // slower than the shifts it replaces.
    constexpr unsigned kFirstFastAmdFamily = 0x19;
    constexpr unsigned kExtendedFamilyBase = 0xF;
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    unsigned family = (eax >> 8) & 0xF;
    if (family == kExtendedFamilyBase) {
        family += (eax >> 20) & 0xFF;
    }
    return family >= kFirstFastAmdFamily;
}

const char* BlockKindName(EBlockKind kind) {
    return kind == EBlockKind::kPext ? "pext" : "shifts";
}

SBlockChoice ChooseBlockKind(const char* asked, bool hasBmi2, bool fastPext) {
    SBlockChoice choice;
    choice.kind = fastPext ? EBlockKind::kPext : EBlockKind::kShifts;
    choice.asked = asked;
    if (asked == nullptr) {
        return choice;
    }
    const std::string_view text(asked);
    if (text == BlockKindName(EBlockKind::kShifts)) {
        choice.kind = EBlockKind::kShifts;
    } else if (text == BlockKindName(EBlockKind::kPext) && hasBmi2) {
        choice.kind = EBlockKind::kPext;
    } else {
        choice.refused = true;
    }
    return choice;
}

const SBlockChoice& BlockChoice() {
    static const SBlockChoice choice = [] {
        __builtin_cpu_init();
        return ChooseBlockKind(std::getenv(kBlockKindVariable), HasBmi(), CpuHasFastPext());
    }();
    return choice;
}

BlockDecoder ChosenBlockDecoder(size_t count, size_t doubles) {
    return BlockChoice().kind == EBlockKind::kPext ? PextBlockDecoder(count, doubles)
                                                   : PortableBlockDecoder(count, doubles);
}

}  // namespace codec_detail
