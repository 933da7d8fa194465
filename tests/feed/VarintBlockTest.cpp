// The block decoders against the one-value reader: same values, same bytes
// used, and a refusal (zero slots, 0 bytes) wherever the checked path must
// decide, for each decoder this CPU can run.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "feed/Varint.h"
#include "feedlib/Varint.h"

namespace {

using Bytes = std::vector<uint8_t>;
using codec_detail::BlockDecoder;
using codec_detail::kBlockReadBytes;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// Bytes after the body that a decoder might wrongly take as values.
constexpr uint8_t kJunk = 0x02;

struct Case {
    const char* name;
    std::vector<int64_t> values;
    size_t count;    // how many values the block decodes
    size_t cut = 0;  // bytes taken off the end of the body
    bool refused;    // the checked path must decide
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"one_byte_values", {1, -1, 2, -2}, 4, 0, false},
    {"two_and_three_byte_prices", {300, 5, -40000, 7, 9000, 1}, 6, 0, false},
    {"first_values_of_a_longer_body", {1, 2, 3, 4, 5}, 2, 0, false},
    {"eight_values", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 0, false},
    {"an_eight_byte_value", {int64_t{1} << 54, 3}, 2, 0, false},
    {"last_value_ends_the_window", {int64_t{1} << 54, int64_t{1} << 54}, 2, 0, false},
    {"a_nine_byte_value", {int64_t{1} << 58, 3}, 2, 0, true},
    {"a_ten_byte_value", {kInt64Min, 3}, 2, 0, true},
    {"values_past_the_window", {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1}, 5, 0, true},
    {"body_cut_inside_the_last_value", {1, 2, 300}, 3, 1, true},
    {"body_cut_before_the_last_value", {1, 2, 3}, 3, 1, true},
    {"empty_body", {}, 1, 0, true},
};

class BlockDecoderTest : public ::testing::TestWithParam<Case> {
  protected:
    void Check(BlockDecoder decode) {
        const Case& c = GetParam();
        ASSERT_NE(decode, nullptr);
        Bytes body;
        for (int64_t v : c.values) {
            rook::feed::PutVarint(body, v);
        }
        body.resize(body.size() - c.cut);
        Bytes padded(body);
        padded.resize(body.size() + kBlockReadBytes, kJunk);

        // One slot more than the most a block takes, to see it is not written.
        unsigned char slots[(codec_detail::kMaxBlockValues + 1) * sizeof(int64_t)];
        std::memset(slots, 0xAB, sizeof slots);
        const size_t used = decode(padded.data(), body.size(), slots);

        if (c.refused) {
            EXPECT_EQ(used, 0u);
            for (size_t i = 0; i < c.count * sizeof(int64_t); ++i) {
                ASSERT_EQ(slots[i], 0) << "byte " << i;
            }
            return;
        }
        size_t pos = 0;
        for (size_t i = 0; i < c.count; ++i) {
            size_t len = 0;
            const int64_t expected = vint_decode(body.data() + pos, body.size() - pos, len);
            pos += len;
            int64_t got;
            std::memcpy(&got, slots + i * sizeof got, sizeof got);
            EXPECT_EQ(got, expected) << "value " << i;
        }
        EXPECT_EQ(used, pos);
        EXPECT_EQ(slots[c.count * sizeof(int64_t)], 0xAB) << "a slot past the count was written";
    }
};

TEST_P(BlockDecoderTest, Portable) {
    Check(codec_detail::PortableBlockDecoder(GetParam().count));
}

TEST_P(BlockDecoderTest, Pext) {
    if (!__builtin_cpu_supports("bmi2")) {
        GTEST_SKIP() << "this CPU has no BMI2";
    }
    Check(codec_detail::PextBlockDecoder(GetParam().count));
}

TEST_P(BlockDecoderTest, ChosenForThisCpu) {
    Check(codec_detail::ChosenBlockDecoder(GetParam().count));
}

INSTANTIATE_TEST_SUITE_P(Bodies, BlockDecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(BlockDecoderChoice, OnlyCountsItCanTake) {
    EXPECT_EQ(codec_detail::ChosenBlockDecoder(0), nullptr);
    EXPECT_EQ(codec_detail::ChosenBlockDecoder(codec_detail::kMaxBlockValues + 1), nullptr);
    if (!__builtin_cpu_supports("bmi2")) {
        EXPECT_FALSE(codec_detail::CpuHasFastPext());
    }
}

// The variable pins the decoder where the CPU can run it; anything else
// leaves the CPU's own choice and says so.
TEST(BlockDecoderChoice, TheVariablePinsWhatTheCpuCanRun) {
    using codec_detail::EBlockKind;
    struct Case {
        const char* asked;
        bool bmi2;
        bool fast;
        EBlockKind kind;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, true, true, EBlockKind::kPext, false},
        {nullptr, true, false, EBlockKind::kShifts, false},
        {"shifts", true, true, EBlockKind::kShifts, false},
        {"pext", true, false, EBlockKind::kPext, false},
        {"pext", false, false, EBlockKind::kShifts, true},
        {"PEXT", true, true, EBlockKind::kPext, true},
        {"", true, false, EBlockKind::kShifts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked == nullptr ? "unset" : c.asked);
        const codec_detail::SBlockChoice choice =
            codec_detail::ChooseBlockKind(c.asked, c.bmi2, c.fast);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.refused, c.refused);
    }
    EXPECT_STREQ(codec_detail::BlockKindName(codec_detail::BlockChoice().kind),
                 codec_detail::ChosenBlockDecoder(1) == codec_detail::PextBlockDecoder(1)
                     ? "pext"
                     : "shifts");
}

}  // namespace
