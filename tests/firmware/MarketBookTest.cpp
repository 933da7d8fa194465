/*
 * Checks that feed fields applied to a market book change the right bytes of the current
 * instrument's record, and the right bits of its trust word. The fixture loads two instrument rows
 * along with a key type and argument. Select then sends an update-time field, which makes an
 * instrument current, and the fields after it go to that instrument until another is selected. The
 * tests read the result back through the current instrument, so a Select of a loaded row comes
 * before they look at record or trust.
 */
#include "MarketBook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RecordLayout.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "firmware/FakeBoard.h"

namespace rook::firmware {
namespace {

namespace rec = record;
using firmware_test::RecordDouble;
using firmware_test::RecordI32;
using firmware_test::RecordI64;
using firmware_test::RowBuilder;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kFuture = 7;   // base 3500.000, tick 0.200
constexpr int32_t kOption = 11;  // base 0, tick 0.250
constexpr uint8_t kKey = 0x5A;

// Works on its own copy, so the caller's clear body stays as it was. Key 0 changes nothing and
// stands for a body sent in the clear.
Bytes Xor(Bytes body, uint8_t key) {
    for (uint8_t& b : body) {
        b ^= key;
    }
    return body;
}

class MarketBookTest : public ::testing::Test {
  protected:
    void SetUp() override { Load(0, kKey); }

    void Load(uint32_t keyType, uint32_t keyArg) {
        // Base and tick are in thousandths, and a price on the wire is a signed number of ticks
        // from the base: 3 for kFuture gives 3500000 + 3 * 200 = 3500600.
        const std::vector<sim::ContractRow> rows = {RowBuilder(kFuture, 1, 3500000, 200).Build(),
                                                    RowBuilder(kOption, 1, 0, 250).Build()};
        ASSERT_EQ(m_book.Load(rows, keyType, keyArg), 2u);
    }
    // Makes the instrument current; times 0 keep those of an untouched row.
    void Select(int64_t inst) { Apply(feed::kFieldUpdateTime, feed::UpdateTimeBody(inst, 0, 0)); }
    // An encrypt word of 0 marks the body as clear, whatever key was loaded.
    void Apply(uint16_t id, const Bytes& body, uint32_t encrypt = 0) {
        m_book.ApplyField(id, body.data(), body.size(), encrypt);
    }
    // Returns a copy, so a record taken before a field can be compared with the one after it.
    // Empty when no instrument is current.
    Bytes Record() {
        const Instrument* current = m_book.Current();
        return current ? Bytes(current->record.begin(), current->record.end()) : Bytes{};
    }
    // Needs a current instrument, so a loaded row has to be selected first.
    uint32_t Trust() { return m_book.Current()->trust; }

    MarketBook m_book;
};

// The bytes one field must leave in the record, as an integer of 8 or 4 bytes at an offset.
struct Member {
    std::size_t offset;
    bool wide;  // int64, else int32
    int64_t value;
};

// The whole record is compared, so a field that also touched a byte outside its own members would
// fail.
TEST_F(MarketBookTest, EachFieldWritesItsMembersWithTheInstrumentsEncoding) {
    struct Case {
        const char* name;
        uint16_t id;
        Bytes body;
        std::vector<Member> members;
        uint32_t trustBit;
    };
    // Worked values: an ask volume of 2^32 + 11 keeps its low 32 bits, 11; a price of -1 tick
    // gives 3499800; the absent price gives 0. Numbers that arrive as doubles get 0.5 added and
    // are cut toward zero, so an open interest of -3 becomes -2 and a delta of 2.6 becomes 3. Only
    // the five depth fields carry a trust bit.
    const Case cases[] = {
        {"best",
         feed::kFieldBest,
         feed::BestBody(3, 10, 4, (int64_t{1} << 32) + 11),
         {{rec::BidPrice(1), true, 3500600},
          {rec::BidVolume(1), false, 10},
          {rec::AskPrice(1), true, 3500800},
          {rec::AskVolume(1), false, 11}},
         kTrustBest},
        {"bid23",
         feed::kFieldBid23,
         feed::DepthBody(1, 20, -1, -1),
         {{rec::BidPrice(2), true, 3500200},
          {rec::BidVolume(2), false, 20},
          {rec::BidPrice(3), true, 3499800},
          {rec::BidVolume(3), false, -1}},
         kTrustBid23},
        {"ask23",
         feed::kFieldAsk23,
         feed::DepthBody(2, 30, feed::kAbsentPrice, 0),
         {{rec::AskPrice(2), true, 3500400},
          {rec::AskVolume(2), false, 30},
          {rec::AskPrice(3), true, 0},
          {rec::AskVolume(3), false, 0}},
         kTrustAsk23},
        {"bid45",
         feed::kFieldBid45,
         feed::DepthBody(-2, 40, -3, 41),
         {{rec::BidPrice(4), true, 3499600},
          {rec::BidVolume(4), false, 40},
          {rec::BidPrice(5), true, 3499400},
          {rec::BidVolume(5), false, 41}},
         kTrustBid45},
        {"ask45",
         feed::kFieldAsk45,
         feed::DepthBody(5, 50, 6, 51),
         {{rec::AskPrice(4), true, 3501000},
          {rec::AskVolume(4), false, 50},
          {rec::AskPrice(5), true, 3501200},
          {rec::AskVolume(5), false, 51}},
         kTrustAsk45},
        {"last match",
         feed::kFieldLastMatch,
         feed::LastMatchBody(5, 42, 0.0, -3),
         {{rec::kLastPrice, true, 3501000},
          {rec::kVolume, false, 42},
          {rec::kTurnOver, true, 0},
          {rec::kOpenInterest, true, -2}},
         0},
        {"static",
         feed::kFieldStatic,
         feed::StaticBody(1, 2, 3, 4, 5, -6, 3501.2, 2.6),
         {{rec::kOpenPrice, true, 3500200},
          {rec::kHighPrice, true, 3500400},
          {rec::kLowPrice, true, 3500600},
          {rec::kClosePrice, true, 3500800},
          {rec::kUpperLimitPrice, true, 3501000},
          {rec::kLowerLimitPrice, true, 3498800},
          {rec::kSettlementPrice, true, 3501200},
          {rec::kCurrDelta, true, 3}},
         0},
        {"banding is not part of the record", feed::kFieldBanding, feed::BandingBody(1, 2), {}, 0},
        {"an unknown field", 1, Bytes{1, 2, 3}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(0, kKey);
        Select(kFuture);
        // A loaded instrument starts with full trust, so without this the one bit set by the field
        // could not be told apart.
        m_book.ClearTrust();
        // Starts from the record after Select, so the instrument number and anything else already
        // there belong to the expected bytes.
        Bytes expected = Record();
        for (const Member& m : c.members) {
            for (std::size_t i = 0; i < (m.wide ? 8u : 4u); ++i) {
                // Low byte first. The cast to unsigned gives a negative value its two's complement
                // bytes: -1 as an int32 becomes four bytes of 0xFF.
                expected[m.offset + i] =
                    static_cast<uint8_t>(static_cast<uint64_t>(m.value) >> (8 * i));
            }
        }
        Apply(c.id, c.body);
        EXPECT_EQ(Record(), expected);
        EXPECT_EQ(Trust(), c.trustBit);
    }
}

// The literal is the next double above 1923600, so any rounding on the way would show. The price
// beside it is still converted: 0 + 1 * 250 = 250.
TEST_F(MarketBookTest, TurnoverStaysTheDoubleTheFeedSent) {
    Select(kOption);
    Apply(feed::kFieldLastMatch, feed::LastMatchBody(1, 1, 1923600.0000000002, 1));
    EXPECT_EQ(RecordDouble(Record(), rec::kTurnOver), 1923600.0000000002);
    EXPECT_EQ(RecordI64(Record(), rec::kLastPrice), 250);
}

// Only the low 32 bits of the instrument number count, so 2^32 + 11 selects kOption. 86400 is one
// second past the last of a day: the stored seconds stay at 34200 while the milliseconds are still
// taken.
TEST_F(MarketBookTest, UpdateTimeSelectsTheInstrumentAndKeepsATimePastTheDay) {
    Apply(feed::kFieldUpdateTime, feed::UpdateTimeBody((int64_t{1} << 32) + kOption, 34200, 500));
    EXPECT_EQ(RecordI32(Record(), rec::kInstNo), kOption);
    EXPECT_EQ(RecordI64(Record(), rec::kUpdateTime), 34200);
    EXPECT_EQ(RecordI32(Record(), rec::kUpdateMsec), 500);
    Apply(feed::kFieldUpdateTime, feed::UpdateTimeBody(kOption, 86400, 7));
    EXPECT_EQ(RecordI64(Record(), rec::kUpdateTime), 34200);
    EXPECT_EQ(RecordI32(Record(), rec::kUpdateMsec), 7);
}

// Selecting an unknown instrument must leave none current. If the former one stayed current, the
// two fields sent next would land in its record.
TEST_F(MarketBookTest, FieldsOfAnInstrumentWithoutARowChangeNothing) {
    Select(kFuture);
    const Bytes before = Record();
    Select(99);
    EXPECT_EQ(m_book.Current(), nullptr);
    Apply(feed::kFieldBest, feed::BestBody(1, 1, 1, 1));
    Apply(feed::kFieldLastMatch, feed::LastMatchBody(1, 1, 1.0, 1));
    Select(kFuture);
    EXPECT_EQ(Record(), before);
}

TEST_F(MarketBookTest, DecryptsEncryptableFieldsForTheKnownKeyTypes) {
    struct Case {
        const char* name;
        uint32_t keyType;
        uint32_t keyArg;
        uint16_t id;
        uint32_t encrypt;
        uint8_t wireKey;  // what the body is XORed with on the wire
        bool applied;
    };
    // Types 0, 1 and 2 all come down to the low byte of the argument, so 0x1234A5 and 0xFFFFFFA5
    // both give 0xA5. Type 3 has no key, which matters only when an encryptable field has the flag
    // set.
    const Case cases[] = {
        {"key type 0", 0, kKey, feed::kFieldBest, feed::kEncryptedFlag, kKey, true},
        {"key type 2, low byte of the argument", 2, 0x1234A5, feed::kFieldBest,
         feed::kEncryptedFlag, 0xA5, true},
        {"an argument sign-extended from its first byte", 1, 0xFFFFFFA5, feed::kFieldBest,
         feed::kEncryptedFlag, 0xA5, true},
        {"no known key type: dropped", 3, kKey, feed::kFieldBest, feed::kEncryptedFlag, kKey,
         false},
        {"other bits of the encrypt word", 3, kKey, feed::kFieldBest, ~feed::kEncryptedFlag, 0,
         true},
        {"the static field is never encrypted", 3, kKey, feed::kFieldStatic, feed::kEncryptedFlag,
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading again has to clear the records: the dropped case expects 0 although earlier
        // cases wrote 3500600.
        Load(c.keyType, c.keyArg);
        Select(kFuture);
        const bool best = c.id == feed::kFieldBest;
        const Bytes clear =
            best ? feed::BestBody(3, 10, 4, 11) : feed::StaticBody(3, 0, 0, 0, 0, 0, 0.0, 0.0);
        Apply(c.id, Xor(clear, c.wireKey), c.encrypt);
        // Both bodies carry 3 ticks as their first price, so one expected value serves bid price
        // and open price alike.
        const std::size_t offset = best ? rec::BidPrice(1) : rec::kOpenPrice;
        EXPECT_EQ(RecordI64(Record(), offset), c.applied ? 3500600 : 0);
    }
}

// The bits gather in whatever order the fields come, and full trust needs all five of them.
TEST_F(MarketBookTest, TrustReturnsOnlyWhenEveryDepthFieldCameAfterAClear) {
    Select(kFuture);
    EXPECT_EQ(Trust(), kTrustAll);
    m_book.ClearTrust();
    const std::vector<uint16_t> depth = {feed::kFieldAsk45, feed::kFieldBest, feed::kFieldBid45,
                                         feed::kFieldAsk23};
    for (uint16_t id : depth) {
        // One body serves all four ids, since only the arrival of each field counts here, not its
        // content.
        Apply(id, feed::BestBody(0, 0, 0, 0));
    }
    Apply(feed::kFieldLastMatch, feed::LastMatchBody(0, 0, 0.0, 0));
    Apply(feed::kFieldStatic, feed::StaticBody(0, 0, 0, 0, 0, 0, 0.0, 0.0));
    // Bid23 is still missing, and neither last match nor static may make up for it.
    EXPECT_NE(Trust(), kTrustAll);
    Apply(feed::kFieldBid23, feed::DepthBody(0, 0, 0, 0));
    EXPECT_EQ(Trust(), kTrustAll);
}

}  // namespace
}  // namespace rook::firmware
