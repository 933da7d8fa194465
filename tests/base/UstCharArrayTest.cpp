/*
 * Checks the fixed-capacity text type through its copies, appends, number formatting, comparison,
 * splitting and integer parsing. The common rule is that an owned text of capacity N holds at most
 * N-1 characters and its terminator, and that input which does not fit is cut instead of
 * overflowing. Views made by BuffCast are the exception: they lie directly over a raw array that
 * may have no NUL, so reads have to stop at the capacity. Most checks are tables of cases, with
 * Text turning a result into a std::string for comparison.
 */
#include "base/UstCharArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace Rook_U50 {
namespace {

// Takes the length from Length() instead of searching for a NUL, so a wrong length shows up as a
// wrong string even when the bytes are right.
template <std::size_t N>
std::string Text(const CUstCharArray<N>& text) {
    return std::string(text.data(), text.Length());
}

// Each case returns a std::string, which lets texts of different capacities share one table.
struct TextCase {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

// Uses EXPECT, so one failing case does not hide those after it, and the trace names the case that
// failed.
void RunTextCases(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(UstCharArrayTest, CopiesAreCutToCapacity) {
    const std::string longPath(300, 'p');
    // Completely filled, with no terminator, so a copy that looks for a NUL without a bound would
    // run past the array.
    char rawNoNul[30];
    std::memset(rawNoNul, 'r', sizeof rawNoNul);
    const char rawWithNul[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};

    RunTextCases({
        {"literal construction", [] { return Text(CUstCharArray<64>("CUSTOM_CHAN")); },
         "CUSTOM_CHAN"},
        {"literal longer than capacity", [] { return Text(CUstCharArray<4>("abcdef")); }, "abc"},
        {"empty literal", [] { return Text(CUstCharArray<8>("")); }, ""},
        {"default is empty", [] { return Text(CUstCharArray<8>()); }, ""},
        {"Clear",
         [] {
             CUstCharArray<8> t("abc");
             t.Clear();
             return Text(t);
         },
         ""},
        {"UnSafeCopyFrom keeps N-1 characters",
         [&] {
             CConfigFileNameType t;
             // 300 characters go into a capacity of 256, which leaves 255 and the terminator.
             t.UnSafeCopyFrom(longPath.c_str());
             return Text(t);
         },
         std::string(255, 'p')},
        {"UnSafeCopyFrom null leaves the text",
         [] {
             CUstCharArray<8> t("keep");
             t.UnSafeCopyFrom(nullptr);
             return Text(t);
         },
         "keep"},
        {"CopyFrom raw array without NUL keeps M-1",
         [&] {
             CUstCharArray<32> t;
             // The array overload treats the last element as the terminator's place, so 30
             // characters without a NUL give 29. The pointer overload below keeps its full maxLen
             // instead.
             t.CopyFrom(rawNoNul);
             return Text(t);
         },
         std::string(29, 'r')},
        {"CopyFrom raw array stops at its NUL",
         [&] {
             CUstCharArray<32> t("previous");
             // The target starts with a longer text, so leftovers of "previous" behind "ab" would
             // show.
             t.CopyFrom(rawWithNul);
             return Text(t);
         },
         "ab"},
        {"CopyFrom raw array cut to capacity",
         [&] {
             CUstCharArray<8> t;
             // Two limits apply, 29 from the source and 7 from the target, and the smaller one
             // wins.
             t.CopyFrom(rawNoNul);
             return Text(t);
         },
         std::string(7, 'r')},
        {"CopyFrom pointer stops at maxLen",
         [&] {
             CUstCharArray<32> t;
             // All 5 characters are taken, since maxLen counts characters and reserves nothing for
             // a terminator.
             t.CopyFrom(rawNoNul, 5);
             return Text(t);
         },
         "rrrrr"},
        {"CopyFrom pointer stops at NUL",
         [&] {
             CUstCharArray<32> t;
             t.CopyFrom(rawWithNul, sizeof rawWithNul);
             return Text(t);
         },
         "ab"},
        {"CopyFrom pointer cut to capacity",
         [&] {
             CUstCharArray<4> t;
             t.CopyFrom(rawNoNul, sizeof rawNoNul);
             return Text(t);
         },
         "rrr"},
        {"CopyFrom null pointer leaves the text",
         [] {
             CUstCharArray<8> t("keep");
             t.CopyFrom(nullptr, 4);
             return Text(t);
         },
         "keep"},
    });
}

TEST(UstCharArrayTest, PositionalCopyFrom) {
    const CUstCharArray<16> source("0123456789");
    struct Case {
        std::size_t pos;
        std::size_t len;
        std::string expected;
    };
    // A length past the end is cut to what is left: from position 4 of ten characters, 100 becomes
    // 6. A position at or past the end gives an empty text and is not an error.
    const Case cases[] = {
        {0, 3, "012"}, {4, 100, "456789"}, {9, 1, "9"}, {10, 1, ""}, {50, 2, ""}, {2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pos " + std::to_string(c.pos) + " len " + std::to_string(c.len));
        // Starting with a text proves that an empty result really replaces the old content, unlike
        // a copy from a null pointer, which keeps it.
        CUstCharArray<16> target("old text");
        target.CopyFrom(source, c.pos, c.len);
        EXPECT_EQ(Text(target), c.expected);
    }

    CUstCharArray<4> small;
    // Positions 2 to 9 are asked for, but only three characters fit in a capacity of 4.
    small.CopyFrom(source, 2, 8);
    EXPECT_EQ(Text(small), "234");

    CUstCharArray<16> self("abcdef");
    // Source and target are the same object, so the copy has to cope with overlapping bytes and
    // must not clear the target before reading it.
    self.CopyFrom(self, 2, 3);
    EXPECT_EQ(Text(self), "cde");
}

TEST(UstCharArrayTest, WritesLeaveTailZeroed) {
    CUstCharArray<16> t;
    // Fills even the terminator's byte with 'x', so that zeros found later can only come from the
    // copy.
    std::memset(t.data(), 'x', 16);
    t.UnSafeCopyFrom("abc");
    for (std::size_t i = 3; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.data()[i], '\0');
    }
}

TEST(UstCharArrayTest, Append) {
    RunTextCases({
        {"channel name",
         [] {
             CFPGADMANameType t("CUSTOM_CHAN");
             t.Append(7);
             t.Append("_DATA");
             return Text(t);
         },
         "CUSTOM_CHAN7_DATA"},
        {"negative number",
         [] {
             CFPGADMANameType t("CUSTOM_CHAN");
             t.Append(-12);
             return Text(t);
         },
         "CUSTOM_CHAN-12"},
        {"zero",
         [] {
             CChannelNameType t("channel");
             t.Append(0);
             return Text(t);
         },
         "channel0"},
        {"most negative int32",
         [] {
             CUstCharArray<16> t;
             // The magnitude 2147483648 does not fit in int32_t, so negating the value in that
             // type would overflow.
             t.Append(INT32_MIN);
             return Text(t);
         },
         "-2147483648"},
        {"character into a full text",
         [] {
             CFPGADMANameType t;
             // 63 characters fill this type, so the appended 'z' has no room and is dropped while
             // the terminator stays.
             t.UnSafeCopyFrom(std::string(63, 'a').c_str());
             t.Append('z');
             return Text(t);
         },
         std::string(63, 'a')},
        {"character into the last free byte",
         [] {
             CUstCharArray<4> t("ab");
             t.Append('c');
             return Text(t);
         },
         "abc"},
        {"literal cut to the room left",
         [] {
             CUstCharArray<8> t("abcd");
             t.Append("efghij");
             return Text(t);
         },
         "abcdefg"},
        {"empty literal",
         [] {
             CUstCharArray<8> t("abc");
             t.Append("");
             return Text(t);
         },
         "abc"},
        {"number keeps its lowest digits",
         [] {
             CUstCharArray<8> t("abcd");
             // Four of the seven places are taken, so three digits fit and the high ones are
             // dropped: 123456 becomes 456.
             t.Append(123456);
             return Text(t);
         },
         "abcd456"},
        {"sign without room for digits",
         [] {
             CUstCharArray<4> t("ab");
             // The sign is written first and takes the only free place, which leaves no room for
             // the 5.
             t.Append(-5);
             return Text(t);
         },
         "ab-"},
    });
}

TEST(UstCharArrayTest, ParseInt) {
    struct Case {
        uint64_t value;
        std::size_t start;
        std::string expected;
    };
    // Capacity 8: at most 7 characters.
    const Case cases[] = {
        {0, 0, "0"},
        {42, 0, "42"},
        {42, 3, "abc42"},
        {1234567, 0, "1234567"},
        {12345678, 0, "2345678"},
        {987654, 4, "abcd654"},
        {5, 7, "abcdefg"},
        {5, 100, "abcdefg"},
        {UINT64_MAX, 0, "9551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.start));
        // The old text fills the capacity, so the cases show both that characters before start are
        // kept and that those behind the number are gone.
        CUstCharArray<8> t("abcdefg");
        t.ParseInt(c.value, c.start);
        EXPECT_EQ(Text(t), c.expected);
    }
}

TEST(UstCharArrayTest, ParseIntRightAlignsAndReturnsIndexBeforeFirstDigit) {
    CUstCharArray<8> t;
    // Digits are written backwards from index 6, just before the terminator at 7. For 42 they sit
    // at 5 and 6, so the result is 4 and the text starts one above it.
    EXPECT_EQ(t._ParseIntRight(42, 0), 4);
    EXPECT_EQ(std::string(t.data() + 5), "42");
    EXPECT_EQ(t._ParseIntRight(0, 0), 5);
    EXPECT_EQ(std::string(t.data() + 6), "0");
    // Digits that do not fit above start are dropped from the high end.
    EXPECT_EQ(t._ParseIntRight(123456789, 3), 2);
    EXPECT_EQ(std::string(t.data() + 3), "6789");
}

TEST(UstCharArrayTest, Comp) {
    const CUstCharArray<4> all("all");
    EXPECT_EQ(all.Comp("all"), 0);
    EXPECT_NE(all.Comp("alls"), 0);
    EXPECT_NE(all.Comp("al"), 0);
    EXPECT_NE(all.Comp(""), 0);

    // The two types differ in capacity, and equality has to depend on the text alone, in both
    // directions.
    const CInstrumentListType list("all");
    EXPECT_EQ(list.Comp(all), 0);
    EXPECT_EQ(all.Comp(list), 0);
    EXPECT_NE(CUstCharArray<32>("IF2406").Comp(CUstCharArray<32>("IF2407")), 0);
    EXPECT_EQ(CUstCharArray<8>().Comp(""), 0);

    // A viewed raw array without NUL is compared over its whole length only.
    const char raw[3] = {'a', 'l', 'l'};
    EXPECT_EQ(CUstCharArray<4>::BuffCast(raw).Comp("all"), 0);
    EXPECT_EQ(all.Comp(CUstCharArray<4>::BuffCast(raw)), 0);
}

TEST(UstCharArrayTest, BuffCastViewsTheSameBytes) {
    char raw[6] = "abc";
    CUstCharArray<6>& view = CUstCharArray<6>::BuffCast(raw);
    EXPECT_EQ(static_cast<void*>(view.data()), static_cast<void*>(raw));
    EXPECT_EQ(view.Length(), 3u);
    view.Append('d');
    EXPECT_STREQ(raw, "abcd");

    const char full[4] = {'w', 'x', 'y', 'z'};
    // Without a NUL the length is the whole capacity, 4, and not the N-1 that holds for owned
    // texts.
    EXPECT_EQ(CUstCharArray<4>::BuffCast(full).Length(), 4u);
    static_assert(CUstCharArray<4>::Size() == 4);
}

TEST(UstCharArrayTest, SplitByChar) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Empty pieces at the front and between separators are kept, but nothing is added after a
    // final separator. That is why "a," gives one piece and "," gives one empty piece.
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"", {}},
        {",", {""}},
        {"ab, c*", {"ab", " c*"}},     // pieces are not trimmed
        {"abcdefgh,x", {"abc", "x"}},  // pieces cut to the element capacity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInstrumentListType text;
        text.UnSafeCopyFrom(c.text);
        std::vector<CUstCharArray<4>> pieces;
        text.SplitByChar(pieces, ',');
        std::vector<std::string> got;
        for (const auto& piece : pieces) {
            got.push_back(Text(piece));
        }
        EXPECT_EQ(got, c.pieces);
    }

    // SplitByChar appends to the vector, so a caller that reuses one must clear it first: one old
    // entry plus x and y makes 3.
    std::vector<CUstCharArray<32>> list(1, CUstCharArray<32>("kept"));
    CUstCharArray<32>("x,y").SplitByChar(list, ',');
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Text(list[0]), "kept");
}

TEST(UstCharArrayTest, ToInt32ReadsLikeAtoi) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Reading is decimal and stops at the first character that is no digit, so "0x10" gives 0.
    // Values out of range are clamped to the int32_t limits.
    const Case cases[] = {
        {"37110", 37110},
        {"12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"-5", -5},
        {" +7", 7},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CUstCharArray<16> t;
        t.UnSafeCopyFrom(c.text);
        EXPECT_EQ(t.ToInt32(), c.expected);
    }

    // A viewed raw array with no NUL is read within its bytes only.
    const char digits[3] = {'1', '2', '3'};
    EXPECT_EQ(CUstCharArray<3>::BuffCast(digits).ToInt32(), 123);
}

}  // namespace
}  // namespace Rook_U50
