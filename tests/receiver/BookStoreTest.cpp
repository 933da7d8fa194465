// The book store alone: fields applied through the instrument's price
// encoding, trust words, the memo of the current instrument, and the record's
// hand-over to the callback.
#include <gtest/gtest.h>

#include <cstring>

#include "DecodeParts.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"

namespace decode_test {
namespace {

using namespace rook::feed;

constexpr int32_t kInst = 7;   // base 4000, tick 0.2, subscribed
constexpr int32_t kOther = 8;  // base 100, tick 0.5, subscribed
constexpr int32_t kUnsubscribed = 11;
constexpr int32_t kTrustBestBit = 1;
constexpr uint32_t kClear = 0;

class BookStoreTest : public DecodePartsTest {
  protected:
    BookStoreTest() {
        AddInstrument(kInst, 4000, 0.2, true);
        AddInstrument(kOther, 100, 0.5, true);
        AddInstrument(kUnsubscribed, 50, 0.1, false);
        m_books.BeginChunk();
    }

    // As the walker hands a field over: the rest of the body is all that is
    // readable.
    void Apply(uint16_t id, const Bytes& body, uint32_t encrypt = kClear) {
        m_body = body;
        m_books.ApplyField(id, encrypt, m_body.data(), static_cast<uint32_t>(m_body.size()),
                           static_cast<uint32_t>(m_body.size()));
    }
    void Name(int32_t inst) { Apply(kFieldUpdateTime, UpdateTimeBody(inst, 34200, 5)); }

    Bytes m_body;
};

// The update-time field selects the instrument whose book and encoding the
// fields after it use.
TEST_F(BookStoreTest, FieldsReachTheNamedInstrumentsBookThroughItsEncoding) {
    Name(kInst);
    Apply(kFieldBest, BestBody(10, 1, 11, 2));
    Name(kOther);
    Apply(kFieldBest, BestBody(4, 3, 6, 4));
    const depth_market_data_field& a = m_books.Books().at(kInst);
    const depth_market_data_field& b = m_books.Books().at(kOther);
    EXPECT_DOUBLE_EQ(a.bid1_price, 4002.0);
    EXPECT_DOUBLE_EQ(a.ask1_price, 4002.2);
    EXPECT_EQ(a.bid1_volume, 1);
    EXPECT_DOUBLE_EQ(b.bid1_price, 102.0);
    EXPECT_DOUBLE_EQ(b.ask1_price, 103.0);
    EXPECT_EQ(b.ask1_volume, 4);
    EXPECT_EQ(m_books.CurrentInstrument(), kOther);
}

// An instrument the snapshot did not list gets a zeroed book, encoding and
// trust word where a field first needs them, as a lookup with operator[].
TEST_F(BookStoreTest, AnUnknownInstrumentIsInsertedZeroed) {
    constexpr int32_t kNew = 40;
    Name(kNew);
    Apply(kFieldBest, BestBody(10, 1, 11, 2));
    ASSERT_EQ(m_books.Books().count(kNew), 1u);
    EXPECT_DOUBLE_EQ(m_books.Books().at(kNew).bid1_price, 0.0);  // tick 0, base 0
    EXPECT_EQ(m_books.TrustWords().at(kNew), kTrustBestBit);
}

// The memo holds addresses of map entries: a chunk begun after the maps were
// replaced must find the new entries, never write through the old.
TEST_F(BookStoreTest, ANewChunkForgetsEntriesOfReplacedMaps) {
    Name(kInst);
    Apply(kFieldBest, BestBody(10, 1, 11, 2));
    CInstrumentMap<depth_market_data_field> replaced;
    replaced = m_books.Books().map();
    m_books.Books() = replaced;
    m_books.BeginChunk();
    Apply(kFieldBest, BestBody(20, 1, 21, 2));
    EXPECT_DOUBLE_EQ(m_books.Books().at(kInst).bid1_price, 4004.0);
}

TEST_F(BookStoreTest, AnEncryptedLevelWithoutATrustedSegmentClearsItsTrustBit) {
    Name(kInst);
    Apply(kFieldBest, BestBody(10, 1, 11, 2));
    Apply(kFieldBest, BestBody(30, 1, 31, 2), kEncryptedFlag);
    EXPECT_EQ(m_counters.decryptRefusals, 1u);
    EXPECT_EQ(m_books.TrustWords().at(kInst), kAllTrust & ~kTrustBestBit);
    EXPECT_DOUBLE_EQ(m_books.Books().at(kInst).bid1_price, 4002.0);  // as it was
    // Fields that are never encrypted are applied whatever the flag says.
    Apply(kFieldUpdateTime, UpdateTimeBody(kOther, 34200, 5), kEncryptedFlag);
    EXPECT_EQ(m_books.CurrentInstrument(), kOther);
}

TEST_F(BookStoreTest, DeliveryByInstrumentAndCallback) {
    struct Case {
        const char* name;
        int32_t inst;
        bool callback;
        bool result;
        size_t records;
    };
    const Case cases[] = {
        {"subscribed", kInst, true, true, 1},
        {"not subscribed: kept, not handed over", kUnsubscribed, true, true, 0},
        {"no callback fails", kInst, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_spi.records.clear();
        m_delivered = false;
        m_callback = c.callback ? Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_spi)
                                : Rook_U50::CUSTOptional<CRookCffexMdSpi>();
        const uint64_t before = m_counters.recordsDelivered;
        m_books.BeginChunk();
        Name(c.inst);
        Apply(kFieldBest, BestBody(10, 1, 11, 2));
        EXPECT_EQ(m_books.Deliver(), c.result);
        EXPECT_EQ(m_spi.records.size(), c.records);
        EXPECT_EQ(m_delivered, c.records == 1);
        EXPECT_EQ(m_counters.recordsDelivered - before, c.records);
        // Between deliveries the record is all zero, whatever happened.
        static const RookCffexMdType kZero{};
        EXPECT_EQ(std::memcmp(&m_books.Record(), &kZero, sizeof kZero), 0);
    }
}

TEST_F(BookStoreTest, TheRecordIsTrustedOnlyWithEveryDepthGroupCurrent) {
    const int32_t words[] = {kAllTrust, kAllTrust & ~kTrustBestBit, 0};
    for (const int32_t word : words) {
        SCOPED_TRACE(word);
        m_books.TrustWords()[kInst] = word;
        m_spi.records.clear();
        const uint64_t before = m_counters.recordsUntrusted;
        m_books.BeginChunk();
        Name(kInst);
        ASSERT_TRUE(m_books.Deliver());
        ASSERT_EQ(m_spi.records.size(), 1u);
        EXPECT_EQ(Value(m_spi.records[0].trust_flag), word == kAllTrust ? 1 : 0);
        EXPECT_EQ(m_counters.recordsUntrusted - before, word == kAllTrust ? 0u : 1u);
    }
}

}  // namespace
}  // namespace decode_test
