/*
 * Checks the path from wire bytes to field records: single varints, whole fields through their
 * descriptors, and the conversion between seconds and clock text. Expected values come from
 * hand-written bytes or from the test encoder. The field tests share a fixture that builds the
 * global descriptors before each test and fills each record with a non-zero pattern before
 * decoding, so a member that was never written shows up. Truncated input gets the most attention,
 * because a cut body must decode its whole members and zero the rest.
 */
#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feed/UpdateTimeText.h"
#include "feed/Varint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "feedlib/Fields.h"
#include "feedlib/Varint.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Price members are declared as double but carry an integer's bits. Copying the bits gets the
// integer back; a numeric conversion would give an unrelated value.
int64_t AsInt(double member) {
    int64_t v;
    std::memcpy(&v, &member, sizeof v);
    return v;
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    // Room for two hex digits, a space and the terminating null.
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        out += buf;
    }
    return out;
}

// A varint carries seven bits per byte, lowest group first, with the top bit set while more bytes
// follow. The raw number is then zigzag decoded: even n stands for n / 2, odd n for -(n + 1) / 2.
// So D8 04 is 0x58 + (4 << 7) = 600, which gives 300, and D7 04 is 599, which gives -300.
TEST(VarintDecode, KnownEncodings) {
    struct Case {
        Bytes input;
        int64_t value;
        size_t consumed;
    };
    // Nine bytes carry 63 bits, all ones here. A tenth byte with its lowest bit set makes the raw
    // number 2^64 - 1, which is odd and decodes to kInt64Min.
    const Bytes nine_ff(9, 0xFF);
    // Takes head by value, so nine_ff itself is unchanged and can be reused in several cases.
    auto then = [](Bytes head, uint8_t last) {
        head.push_back(last);
        return head;
    };
    // As nine_ff but with the lowest bit clear: with a final 0x01 the raw number is 2^64 - 2,
    // which decodes to kInt64Max.
    Bytes fe_eight_ff{0xFE};
    fe_eight_ff.insert(fe_eight_ff.end(), 8, 0xFF);
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x01}, -1, 1},
        {{0x02}, 1, 1},
        {{0x7E}, 63, 1},
        {{0x7F}, -64, 1},
        {{0x80, 0x01}, 64, 2},
        {{0xD8, 0x04}, 300, 2},
        {{0xD7, 0x04}, -300, 2},
        // A value ends at its first byte without the top bit; what follows is not read.
        {{0x02, 0x04}, 1, 1},
        // The input ends before the value does.
        {{}, 0, 0},
        {{0x80}, 0, 0},
        {{0x80, 0x80}, 0, 0},
        {nine_ff, 0, 0},
        // The tenth byte ends the value whatever its top bit; only its lowest bit lands.
        {then(nine_ff, 0x01), kInt64Min, 10},
        {then(nine_ff, 0xFF), kInt64Min, 10},
        {then(nine_ff, 0x7F), kInt64Min, 10},
        {then(fe_eight_ff, 0x01), kInt64Max, 10},
        {then(then(nine_ff, 0xFF), 0x00), kInt64Min, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.input));
        // Starts at a value that no case expects, so a decoder that leaves it untouched on
        // incomplete input fails the check for 0.
        size_t used = 99;
        EXPECT_EQ(vint_decode(c.input.data(), c.input.size(), used), c.value);
        EXPECT_EQ(used, c.consumed);
    }
}

TEST(VarintDecode, ReadsBackWhatTheEncoderWrites) {
    // Many of these sit on either side of a change in encoded size: 63 and -64 take one byte, 64
    // and -65 take two, 8191 still takes two and 8192 takes three. The extremes of int64 need all
    // ten.
    const int64_t values[] = {
        0,          1,           -1,        63,        -64,           64,
        -65,        8191,        8192,      -8193,     1 << 20,       -(1 << 27),
        4294967295, -4294967296, kInt64Max, kInt64Min, kInt64Max - 1, kInt64Min + 1};
    for (int64_t v : values) {
        SCOPED_TRACE(v);
        Bytes buf;
        rook::feed::PutVarint(buf, v);
        ASSERT_LE(buf.size(), kMaxVarintBytes);
        size_t used = 0;
        EXPECT_EQ(vint_decode(buf.data(), buf.size(), used), v);
        EXPECT_EQ(used, buf.size());
        // Every shorter prefix ends before the value does.
        for (size_t len = 0; len < buf.size(); ++len) {
            // A return of 0 is also a valid value, so used == 0 is what tells an incomplete varint
            // from an encoded zero, which uses one byte.
            EXPECT_EQ(vint_decode(buf.data(), len, used), 0);
            EXPECT_EQ(used, 0u);
        }
    }
}

class FieldDecode : public ::testing::Test {
  protected:
    // The descriptors are globals that must be filled before any decoding, so this runs ahead of
    // each test in the fixture.
    void SetUp() override { init_market_data(); }

    // Decodes from a buffer of exactly the body's size, so that a read past the
    // body is caught by the address sanitizer.
    template <class T>
    T Decode(const FieldDescribe& desc, const Bytes& body) {
        T record;
        // A non-zero pattern, so a member that the decoder skips cannot pass for a decoded 0.
        std::memset(&record, 0xAB, sizeof record);
        Bytes copy(body);
        EXPECT_TRUE(desc.init_from_stream(copy.data(), copy.size(), &record, true, false, nullptr,
                                          nullptr));
        return record;
    }
};

// Each body comes from the test encoder; every member must land in its own place.
TEST_F(FieldDecode, EveryFieldPutsEachMemberInItsPlace) {
    using namespace rook::feed;
    {
        // Each value differs from the others, so two swapped members would be noticed. The six
        // prices are integers read through AsInt, while the last two members are real doubles and
        // are compared directly.
        auto r = Decode<vint_market_data_static_field>(g_vint_market_data_static_field_desc,
                                                       StaticBody(1, 2, 3, -4, 5, 6, 1.5, -0.25));
        EXPECT_EQ(AsInt(r.open_price), 1);
        EXPECT_EQ(AsInt(r.high_price), 2);
        EXPECT_EQ(AsInt(r.low_price), 3);
        EXPECT_EQ(AsInt(r.close_price), -4);
        EXPECT_EQ(AsInt(r.upper_limit_price), 5);
        EXPECT_EQ(AsInt(r.lower_limit_price), 6);
        EXPECT_EQ(r.settlement_price, 1.5);
        EXPECT_EQ(r.curr_delta, -0.25);
    }
    {
        // The double sits between varints here, so open_interest is right only if the decoder
        // moves on exactly eight bytes after turn_over.
        auto r = Decode<vint_market_data_last_match_field>(g_vint_market_data_last_match_field_desc,
                                                           LastMatchBody(7, 300, 123456.75, 12));
        EXPECT_EQ(AsInt(r.last_price), 7);
        EXPECT_EQ(r.volume, 300);
        EXPECT_EQ(r.turn_over, 123456.75);
        EXPECT_EQ(AsInt(r.open_interest), 12);
    }
    {
        auto r = Decode<vint_market_data_best_field>(g_vint_market_data_best_field_desc,
                                                     BestBody(11, 12, 13, 14));
        EXPECT_EQ(AsInt(r.bid1_price), 11);
        EXPECT_EQ(r.bid1_volume, 12);
        EXPECT_EQ(AsInt(r.ask1_price), 13);
        EXPECT_EQ(r.ask1_volume, 14);
    }
    {
        // The four depth fields share one body layout and differ only in their record types and
        // descriptors. Each gets its own range of values.
        auto r = Decode<vint_market_data_bid23_field>(g_vint_market_data_bid23_field_desc,
                                                      DepthBody(21, 22, 23, 24));
        EXPECT_EQ(AsInt(r.bid2_price), 21);
        EXPECT_EQ(r.bid2_volume, 22);
        EXPECT_EQ(AsInt(r.bid3_price), 23);
        EXPECT_EQ(r.bid3_volume, 24);
    }
    {
        auto r = Decode<vint_market_data_ask23_field>(g_vint_market_data_ask23_field_desc,
                                                      DepthBody(31, 32, 33, 34));
        EXPECT_EQ(AsInt(r.ask2_price), 31);
        EXPECT_EQ(r.ask2_volume, 32);
        EXPECT_EQ(AsInt(r.ask3_price), 33);
        EXPECT_EQ(r.ask3_volume, 34);
    }
    {
        auto r = Decode<vint_market_data_bid45_field>(g_vint_market_data_bid45_field_desc,
                                                      DepthBody(41, 42, 43, 44));
        EXPECT_EQ(AsInt(r.bid4_price), 41);
        EXPECT_EQ(r.bid4_volume, 42);
        EXPECT_EQ(AsInt(r.bid5_price), 43);
        EXPECT_EQ(r.bid5_volume, 44);
    }
    {
        auto r = Decode<vint_market_data_ask45_field>(g_vint_market_data_ask45_field_desc,
                                                      DepthBody(51, 52, 53, 54));
        EXPECT_EQ(AsInt(r.ask4_price), 51);
        EXPECT_EQ(r.ask4_volume, 52);
        EXPECT_EQ(AsInt(r.ask5_price), 53);
        EXPECT_EQ(r.ask5_volume, 54);
    }
    {
        auto r = Decode<vint_market_data_update_time_field>(
            g_vint_market_data_update_time_field_desc, UpdateTimeBody(7, 61, 500));
        EXPECT_EQ(r.ins_int_id, 7);
        EXPECT_EQ(r.update_time, 61);
        EXPECT_EQ(r.update_msec, 500);
    }
    {
        // The absent-price marker must come through decoding as the plain integer it was encoded
        // from.
        auto r = Decode<vint_market_data_real_price_banding_field>(
            g_vint_market_data_real_price_banding_field_desc, BandingBody(-3, kAbsentPrice));
        EXPECT_EQ(AsInt(r.banding_upper_price), -3);
        EXPECT_EQ(AsInt(r.banding_lower_price), kAbsentPrice);
    }
}

TEST_F(FieldDecode, WireBytesOfTheExchangeExamples) {
    // Each byte is below 0x80, so it is a whole varint, and zigzag halves the even ones: 02, 04,
    // 06, 08 become 1, 2, 3, 4.
    auto best = Decode<vint_market_data_best_field>(g_vint_market_data_best_field_desc,
                                                    {0x02, 0x04, 0x06, 0x08});
    EXPECT_EQ(AsInt(best.bid1_price), 1);
    EXPECT_EQ(best.bid1_volume, 2);
    EXPECT_EQ(AsInt(best.ask1_price), 3);
    EXPECT_EQ(best.ask1_volume, 4);

    // Bytes after the last member are ignored.
    auto banding = Decode<vint_market_data_real_price_banding_field>(
        g_vint_market_data_real_price_banding_field_desc, {0x02, 0x04, 0x06});
    EXPECT_EQ(AsInt(banding.banding_upper_price), 1);
    EXPECT_EQ(AsInt(banding.banding_lower_price), 2);

    // Six one-byte values, then two big-endian doubles: 22 bytes.
    const Bytes static_body = {0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x3F, 0xF0, 0, 0, 0,
                               0,    0,    0,    0xC0, 0x00, 0,    0,    0,    0, 0, 0};
    // Six varint bytes plus two doubles of eight bytes each; this guards against a miscounted zero
    // in the list above.
    ASSERT_EQ(static_body.size(), 22u);
    auto st =
        Decode<vint_market_data_static_field>(g_vint_market_data_static_field_desc, static_body);
    // The last one-byte value is 0x0C = 12, which decodes to 6. The doubles start right after it:
    // 3F F0 and six zeros is 1.0, C0 00 and six zeros is -2.0.
    EXPECT_EQ(AsInt(st.lower_limit_price), 6);
    EXPECT_EQ(st.settlement_price, 1.0);
    EXPECT_EQ(st.curr_delta, -2.0);
}

// A body cut anywhere: the members wholly inside it decode, the member that the
// cut falls in and every member after it decode as 0, and nothing past the cut
// is read.
TEST_F(FieldDecode, EveryTruncatedLengthOfEveryField) {
    struct Member {
        // Selects which of the two values below is encoded and compared; the other stays 0.
        bool is_double;
        int64_t ivalue;
        double dvalue;
    };
    auto vz = [](int64_t v) { return Member{false, v, 0}; };
    auto dbl = [](double v) { return Member{true, 0, v}; };
    struct Case {
        const char* name;
        const FieldDescribe* desc;
        std::vector<Member> members;
    };
    // Values of several encoded sizes, including 10-byte varints.
    const Case cases[] = {
        {"static",
         &g_vint_market_data_static_field_desc,
         {vz(1), vz(-300), vz(kInt64Min), vz(70000), vz(0), vz(kInt64Max), dbl(2.5), dbl(-1e9)}},
        // Prices that one block takes: the doubles after them are cut by the
        // block's own decoder.
        {"static_block",
         &g_vint_market_data_static_field_desc,
         {vz(1), vz(-300), vz(700), vz(4294967295), vz(1700), vz(-1700), dbl(2.5), dbl(-1e9)}},
        {"last_match",
         &g_vint_market_data_last_match_field_desc,
         {vz(4294967295), vz(kInt64Min), dbl(123.25), vz(99)}},
        {"best", &g_vint_market_data_best_field_desc, {vz(300), vz(1), vz(-64), vz(kInt64Max)}},
        {"bid23", &g_vint_market_data_bid23_field_desc, {vz(5), vz(6), vz(7), vz(8)}},
        {"ask23", &g_vint_market_data_ask23_field_desc, {vz(-5), vz(600), vz(-7000), vz(8)}},
        {"bid45", &g_vint_market_data_bid45_field_desc, {vz(1 << 30), vz(2), vz(3), vz(4)}},
        {"ask45", &g_vint_market_data_ask45_field_desc, {vz(9), vz(kInt64Min), vz(1), vz(2)}},
        {"update_time", &g_vint_market_data_update_time_field_desc, {vz(2047), vz(86399), vz(999)}},
        {"banding",
         &g_vint_market_data_real_price_banding_field_desc,
         {vz(kInt64Max), vz(-kInt64Max)}},
    };
    for (const Case& c : cases) {
        // Ties each list to its descriptor: a member added to a field but not to its case stops
        // the test here, before the loops index by position.
        ASSERT_EQ(static_cast<size_t>(c.desc->total_member()), c.members.size()) << c.name;
        Bytes body;
        // ends[i] is the body length at which member i is complete. For "best", the values 300, 1,
        // -64 and kInt64Max take 2, 1, 1 and 10 bytes, so ends is 2, 3, 4, 14. A cut at 3 keeps
        // the first two members and zeroes the others.
        std::vector<size_t> ends;
        for (const Member& m : c.members) {
            if (m.is_double) {
                rook::feed::PutDoubleBe(body, m.dvalue);
            } else {
                rook::feed::PutVarint(body, m.ivalue);
            }
            ends.push_back(body.size());
        }
        // Runs from the empty body up to and including the full one, where every member must
        // decode.
        for (size_t len = 0; len <= body.size(); ++len) {
            // Exactly the cut body, and the cut body with readable bytes after
            // it (the rest of the body, then padding), as in a frame or in the
            // padded field buffer: those bytes must not count.
            for (const bool followed : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(len) +
                             (followed ? ", followed by readable bytes" : ""));
                Bytes cut(body.begin(),
                          body.begin() + static_cast<std::ptrdiff_t>(followed ? body.size() : len));
                if (followed) {
                    // 0x02 is a complete varint for 1, so a decoder that took padding as data
                    // would yield a non-zero member.
                    cut.resize(cut.size() + codec_detail::kBlockReadBytes, 0x02);
                }
                // Sized from the descriptor and held on the heap, so the address sanitizer can
                // also catch a write past the record's end.
                std::vector<uint8_t> record(static_cast<size_t>(c.desc->struct_size()), 0xAB);
                // len is where the body ends, and the last argument is how many bytes may be read.
                // They differ only in the followed case, or they match when there is nothing after
                // the cut.
                ASSERT_TRUE(c.desc->init_from_stream(cut.data(), len, record.data(), true, false,
                                                     nullptr, nullptr, cut.size()));
                for (size_t i = 0; i < c.members.size(); ++i) {
                    const Member& m = c.members[i];
                    // A member that ends exactly at the cut is whole, hence <= rather than <.
                    const bool whole = ends[i] <= len;
                    // Assumes that each member fills an 8-byte slot, in the same order as on the
                    // wire. A record with a narrower member or another order would need real
                    // offsets here.
                    const uint8_t* at = record.data() + 8 * i;
                    if (m.is_double) {
                        double got;
                        std::memcpy(&got, at, sizeof got);
                        EXPECT_EQ(got, whole ? m.dvalue : 0.0) << "member " << i;
                    } else {
                        int64_t got;
                        std::memcpy(&got, at, sizeof got);
                        EXPECT_EQ(got, whole ? m.ivalue : 0) << "member " << i;
                    }
                }
            }
        }
    }
}

TEST_F(FieldDecode, RebuildingTheDescriptorsKeepsTheirMembers) {
    // SetUp has already built the descriptors once, so this is a second build. If it appended
    // instead of starting afresh, the static field would report 16 members rather than 8.
    init_market_data();
    EXPECT_EQ(g_vint_market_data_static_field_desc.total_member(), 8);
    EXPECT_EQ(g_vint_market_data_static_field_desc.members().size(), 8u);
    EXPECT_EQ(g_vint_market_data_update_time_field_desc.total_member(), 3);
    EXPECT_EQ(g_vint_market_data_real_price_banding_field_desc.total_member(), 2);
}

TEST_F(FieldDecode, RefusedDecryptionLeavesTheRecordZero) {
    // The body is valid plain data, so the refusal comes from asking for decryption without a
    // runner. The call must return false, clear the 0xAB pattern from the record, and leave the
    // input bytes as they were.
    Bytes body = rook::feed::BestBody(1, 2, 3, 4);
    const Bytes original = body;
    vint_market_data_best_field record;
    std::memset(&record, 0xAB, sizeof record);
    const char arg1[100] = {0x5A};
    EXPECT_FALSE(g_vint_market_data_best_field_desc.init_from_stream(
        body.data(), body.size(), &record, true, true, nullptr, arg1));
    const vint_market_data_best_field zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    EXPECT_EQ(body, original);
}

TEST(UpdateTimeText, SecondsToText) {
    struct Case {
        uint32_t seconds;
        const char* text;  // null: no text
    };
    // 86399 is the last second of a day, and 86400 is the first value with no text. The largest
    // uint32_t checks that big inputs are refused too, not wrapped into a day.
    const Case cases[] = {{0, "00:00:00"},     {61, "00:01:01"}, {3600, "01:00:00"},
                          {86399, "23:59:59"}, {86400, nullptr}, {4294967295u, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        char buf[kUpdateTimeTextSize];
        // Both overloads must agree: one writes to the caller's buffer, the other needs none.
        const char* got = get_update_time(&c.seconds, buf);
        const char* thread_got = get_update_time(&c.seconds);
        if (c.text == nullptr) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(thread_got, nullptr);
        } else {
            EXPECT_STREQ(got, c.text);
            EXPECT_STREQ(thread_got, c.text);
        }
    }
}

TEST(UpdateTimeText, TextToSeconds) {
    struct Case {
        // Exactly eight characters with no terminating null, so the text may only be read by
        // length.
        char text[8];
        int64_t seconds;
    };
    // Digits are not checked, only reduced by '0' and weighted: 12, 34 and 56 give 43200 + 2040 +
    // 56 = 45296. With zero bytes each digit counts as -48, each pair as -528, and -528 * (3600 +
    // 60 + 1) = -1933008.
    const Case cases[] = {{{'0', '0', ':', '0', '1', ':', '0', '1'}, 61},
                          {{'2', '3', ':', '5', '9', ':', '5', '9'}, 86399},
                          // Separators are not read.
                          {{'1', '2', 'x', '3', '4', 'y', '5', '6'}, 45296},
                          {{0, 0, 0, 0, 0, 0, 0, 0}, -1933008}};
    for (const Case& c : cases) {
        // The explicit length is needed because the text has no terminating null.
        SCOPED_TRACE(std::string(c.text, 8));
        EXPECT_EQ(set_update_time(c.text), c.seconds);
    }
}

}  // namespace
