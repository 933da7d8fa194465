// A text of fixed capacity held by value in exactly N bytes, with no heap.
//
// The text is the bytes before the first NUL. Every writing operation keeps at
// most N-1 characters followed by a NUL inside the N bytes; text that does not
// fit is cut, never reported. The object has the layout of a plain char[N], so
// a raw array can be viewed as one in place (BuffCast).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/DecimalParse.h"

namespace Rook_U50 {

template <std::size_t N>
class CUstCharArray {
    static_assert(N >= 2, "room for at least one character and the NUL");

  public:
    using CUstArray = char[N];
    using RawCharacterSequence = CUstArray;

    static constexpr std::size_t kCapacity = N;
    // Longest text the object can hold.
    static constexpr std::size_t kMaxLength = N - 1;

    constexpr CUstCharArray() noexcept : m_value{} {}

    template <std::size_t M>
    CUstCharArray(const char (&literal)[M]) noexcept : m_value{} {  // NOLINT: implicit by design
        CopyFrom(literal);
    }

    void Clear() noexcept { m_value[0] = '\0'; }

    // Characters before the first NUL; N when a viewed raw array holds none.
    std::size_t Length() const noexcept { return ::strnlen(m_value, N); }
    static constexpr std::size_t Size() noexcept { return N; }
    bool IsEmpty() const noexcept { return m_value[0] == '\0'; }

    const char* data() const noexcept { return m_value; }
    char* data() noexcept { return m_value; }

    // Copies a NUL-terminated string, cut to N-1 characters; every byte after
    // the text is zeroed. A null source leaves the text as it was.
    void UnSafeCopyFrom(const char* source) noexcept {
        if (source == nullptr) {
            return;
        }
        Assign(source, ::strnlen(source, kMaxLength));
    }

    // Copies a raw or literal array up to its first NUL, at most M-1 characters.
    template <std::size_t M>
    void CopyFrom(const char (&source)[M]) noexcept {
        static_assert(M >= 1);
        Assign(source, ::strnlen(source, std::min(M - 1, kMaxLength)));
    }

    // Copies at most maxLen bytes of a raw pointer, stopping at a NUL. A null
    // source leaves the text as it was.
    void CopyFrom(const char* source, std::size_t maxLen) noexcept {
        if (source == nullptr) {
            return;
        }
        Assign(source, ::strnlen(source, std::min(maxLen, kMaxLength)));
    }

    // Copies the other text's characters from pos on, at most len of them. A
    // position at or past its end gives an empty text.
    template <std::size_t M>
    void CopyFrom(const CUstCharArray<M>& other, std::size_t pos, std::size_t len) noexcept {
        const std::size_t otherLength = other.Length();
        if (pos >= otherLength) {
            Assign(other.data(), 0);
            return;
        }
        Assign(other.data() + pos, std::min({len, otherLength - pos, kMaxLength}));
    }

    // Adds one character when there is room for it; otherwise no change.
    void Append(char c) noexcept {
        const std::size_t length = Length();
        if (length + 2 <= N) {
            m_value[length] = c;
            m_value[length + 1] = '\0';
        }
    }

    // Adds as many of the literal's characters as fit.
    template <std::size_t M>
    void Append(const char (&literal)[M]) noexcept {
        static_assert(M >= 1);
        const std::size_t length = std::min(Length(), kMaxLength);
        const std::size_t count = std::min(::strnlen(literal, M - 1), kMaxLength - length);
        std::memcpy(m_value + length, literal, count);
        m_value[length + count] = '\0';
    }

    // Adds the value in decimal, with a '-' for a negative one.
    void Append(int32_t value) noexcept {
        uint64_t magnitude = static_cast<uint64_t>(value);
        if (value < 0) {
            Append('-');
            magnitude = static_cast<uint64_t>(-static_cast<int64_t>(value));
        }
        ParseInt(magnitude, Length());
    }

    // Writes the value in decimal from index start on; the text ends after the
    // digits. When the digits do not all fit, the lowest-order ones that do are
    // kept.
    void ParseInt(uint64_t value, std::size_t start) noexcept {
        start = std::min(start, kMaxLength);
        const std::size_t first = static_cast<std::size_t>(_ParseIntRight(value, start) + 1);
        if (first > start) {
            std::memmove(m_value + start, m_value + first, N - first);
        }
    }

    // Writes the digits right-aligned: the last digit at index N-2 and a NUL at
    // N-1, no digit below index start. Returns the index just before the first
    // digit written.
    std::ptrdiff_t _ParseIntRight(uint64_t value, std::size_t start) noexcept {
        m_value[N - 1] = '\0';
        std::ptrdiff_t index = static_cast<std::ptrdiff_t>(N) - 2;
        const auto lowest = static_cast<std::ptrdiff_t>(start);
        if (value == 0) {
            if (index >= lowest) {
                m_value[index--] = '0';
            }
            return index;
        }
        while (value != 0 && index >= lowest) {
            m_value[index--] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        return index;
    }

    // 0 when both texts are equal, otherwise the sign of the first difference
    // (a shorter text sorts first).
    template <std::size_t M>
    int Comp(const CUstCharArray<M>& other) const noexcept {
        return CompareTexts(other.data(), other.Length());
    }
    template <std::size_t M>
    int Comp(const char (&literal)[M]) const noexcept {
        return CompareTexts(literal, ::strnlen(literal, M));
    }

    // The same bytes seen as a fixed text, no copy.
    template <std::size_t M>
    static CUstCharArray<M>& BuffCast(char (&raw)[M]) noexcept {
        return *reinterpret_cast<CUstCharArray<M>*>(&raw);
    }
    template <std::size_t M>
    static const CUstCharArray<M>& BuffCast(const char (&raw)[M]) noexcept {
        return *reinterpret_cast<const CUstCharArray<M>*>(&raw);
    }

    // Appends the pieces between separators to the list, each cut to M-1
    // characters. Empty pieces between separators count; a trailing separator
    // adds no empty last piece; an empty text adds nothing.
    template <std::size_t M>
    void SplitByChar(std::vector<CUstCharArray<M>>& pieces, char separator) const {
        const CUstCharArray copy(*this);  // the list may alias this text
        const std::size_t length = copy.Length();
        std::size_t pieceStart = 0;
        for (std::size_t i = 0; i < length; ++i) {
            if (copy.m_value[i] == separator) {
                pieces.emplace_back().CopyFrom(copy, pieceStart, i - pieceStart);
                pieceStart = i + 1;
            }
        }
        if (pieceStart < length) {
            pieces.emplace_back().CopyFrom(copy, pieceStart, length - pieceStart);
        }
    }

    // The text read as a decimal integer, as atoi would (saturating).
    int32_t ToInt32() const noexcept { return ParseDecimalInt32(m_value, N); }

  private:
    template <std::size_t>
    friend class CUstCharArray;

    void Assign(const char* source, std::size_t count) noexcept {
        std::memmove(m_value, source, count);
        std::memset(m_value + count, 0, N - count);
    }

    int CompareTexts(const char* other, std::size_t otherLength) const noexcept {
        const std::size_t length = Length();
        const int byBytes = std::memcmp(m_value, other, std::min(length, otherLength));
        if (byBytes != 0) {
            return byBytes;
        }
        return length < otherLength ? -1 : (length > otherLength ? 1 : 0);
    }

    RawCharacterSequence m_value;
};

using CFPGADMANameType = CUstCharArray<64>;
using CChannelNameType = CUstCharArray<64>;
using CConfigFileNameType = CUstCharArray<256>;
using CAddressType = CUstCharArray<256>;
using CBufferType = CUstCharArray<1024>;
using CInstrumentListType = CUstCharArray<4096>;

static_assert(sizeof(CUstCharArray<4>) == 4);
static_assert(sizeof(CInstrumentListType) == 4096);
static_assert(alignof(CUstCharArray<64>) == 1);
static_assert(std::is_standard_layout_v<CUstCharArray<64>>);
static_assert(std::is_trivially_copyable_v<CUstCharArray<64>>);

}  // namespace Rook_U50
