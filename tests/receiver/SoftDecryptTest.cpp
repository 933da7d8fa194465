// Encrypted datagrams: decoded with a trusted code segment, dropped field by
// field without one, and an untrusted segment is never run.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "SoftFixture.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

using namespace rook::feed;

// Sends encrypted datagrams to a receiver with and without a code segment it may run. With one,
// the encrypted fields must give the same record as plain ones. Without one, each encrypted field
// is dropped and counted while the rest of the datagram is applied, and a dropped depth field also
// clears its bit in the instrument's trust word. The key is used both to build the datagrams and
// to set up the segment that decodes them, so the two must agree.
constexpr uint8_t kKey = 0x5A;
// ud2: running it would kill the process.
constexpr char kCrashingCode[] = {0x0f, 0x0b};

using DecryptTest = SoftPathTest;

TEST_F(DecryptTest, TrustedSegmentDecodesEncryptedFieldsAsPlainOnes) {
    TrustXorSegment(kKey);
    ASSERT_GT(Chunk(AllFieldsDatagram(101)), 0);
    ASSERT_GT(Chunk(AllFieldsDatagram(102, true, kKey)), 0);
    ASSERT_EQ(m_spi.records.size(), 2u);
    // The whole record is compared byte by byte. The two datagrams differ in sequence number and
    // encryption, and neither may leave a trace in the record.
    EXPECT_EQ(std::memcmp(&m_spi.records[0], &m_spi.records[1], sizeof(RookCffexMdType)), 0);
    // Checks a known value as well, because two records that were equally empty would also compare
    // equal.
    EXPECT_EQ(Value(m_spi.records[1].bid5_price), 4001200);
    EXPECT_EQ(Peer::DecryptRefusals(Impl()), 0u);
}

// How a receiver can be without a segment it may run.
struct RefusalCase {
    const char* name;
    // Trust and mapping are set independently, since a segment may run only when both hold; the
    // cases cover each one missing and both missing.
    bool trusted;
    bool map_crashing_code;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedDecryptTest : public SoftPathTest, public ::testing::WithParamInterface<RefusalCase> {
  protected:
    void SetUp() override {
        SoftPathTest::SetUp();
        encrypt_code_segment_field& segment = Peer::RspEncryptCodeSegmentField(Impl());
        std::memcpy(segment.compiled_code, kCrashingCode, sizeof kCrashingCode);
        // The length must be in place before Map is called below, which takes it together with the
        // code.
        segment.code_len = sizeof kCrashingCode;
        Peer::CodeSegmentTrusted(Impl()) = GetParam().trusted;
        if (GetParam().map_crashing_code) {
            ASSERT_TRUE(
                Peer::CodeSegmentRunner(Impl()).Map(segment.compiled_code, segment.code_len));
        }
    }
};

TEST_P(RefusedDecryptTest, EncryptedFieldsAreDropped) {
    // Starts from zero, so any bit found afterwards would have been set by a field that should
    // have been dropped.
    Peer::DepthMarketTrustFlag(Impl())[kInstA] = 0;
    Rook_U50::CLogCapture log;

    ASSERT_GT(Chunk(AllFieldsDatagram(101, true, kKey)), 0);

    ASSERT_EQ(m_spi.records.size(), 1u);
    const RookCffexMdType& r = m_spi.records[0];
    // Never encrypted: the update-time and static fields are applied.
    EXPECT_EQ(Value(r.UpdateTime), 34205);
    EXPECT_EQ(Value(r.open_price), 4002000);
    // Every encryptable field was dropped: the book is as it was.
    EXPECT_EQ(Value(r.last_price), 0);
    EXPECT_EQ(Value(r.bid1_price), 0);
    EXPECT_EQ(Value(r.ask5_volume), 0);
    EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstA].banding_upper_price, 0.0);
    EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstA], 0);
    // Five depth fields, the last match and the banding prices make seven refusals, yet only the
    // first one is logged.
    EXPECT_EQ(Peer::DecryptRefusals(Impl()), 7u);
    EXPECT_EQ(log.LinesAt(Rook_U50::LOG_ERROR).size(), 1u);
    EXPECT_TRUE(log.Contains("encrypted field 0x[4433] dropped"));
}

// A depth level that could not be read is no longer current: its bit leaves
// the trust word of the current instrument, and nothing else changes.
TEST_P(RefusedDecryptTest, RefusedDepthFieldClearsItsTrustBit) {
    struct Field {
        uint16_t id;
        Bytes body;
        int32_t trust_left;
    };
    // Each depth field owns one bit: losing the best level leaves 31 - 1 = 30, losing ask 2-3
    // leaves 31 - 4 = 27. Last match and banding have no bit, so the word stays 31.
    const Field fields[] = {
        {kFieldBest, BestBody(10, 1, 11, 2), 31 & ~1},
        {kFieldBid23, DepthBody(9, 3, 8, 4), 31 & ~2},
        {kFieldAsk23, DepthBody(12, 5, 13, 6), 31 & ~4},
        {kFieldBid45, DepthBody(7, 7, 6, 8), 31 & ~8},
        {kFieldAsk45, DepthBody(14, 9, 15, 10), 31 & ~16},
        {kFieldLastMatch, LastMatchBody(15, 1234, 5.5e6, 321), 31},
        {kFieldBanding, BandingBody(200, -200), 31},
    };
    uint32_t seqno = 101;
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        // Set again for each field, because the previous refusal took a bit away. The second
        // instrument is a witness that only the current one is touched.
        Peer::DepthMarketTrustFlag(Impl())[kInstA] = 31;
        Peer::DepthMarketTrustFlag(Impl())[kInstB] = 31;
        Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_price = 1.5;
        const Bytes chunk = DatagramBuilder(seqno++, true, kKey)
                                .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34205, 250))
                                .AddField(f.id, f.body)
                                .Finish();
        ASSERT_GT(Chunk(chunk), 0);
        EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstA], f.trust_left);
        EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstB], 31);
        // The old price stays in the book; only the trust bit tells that it may be out of date.
        EXPECT_EQ(Peer::DepthMarketDataInfos(Impl())[kInstA].bid1_price, 1.5);
        EXPECT_EQ(Peer::LastInstId(Impl()), kInstA);
        ASSERT_FALSE(m_spi.records.empty());
        // The record's flag is 1 only with all five bits set, so a single refused level turns it
        // to 0.
        EXPECT_EQ(Value(m_spi.records.back().trust_flag), f.trust_left == 31 ? 1 : 0);
    }
}

// An instrument with no trust word yet gets one, without the level's bit.
TEST_P(RefusedDecryptTest, RefusedDepthFieldGivesAnAbsentTrustWordZero) {
    constexpr int32_t kUnknown = 999;
    const Bytes chunk = DatagramBuilder(101, true, kKey)
                            .AddField(kFieldUpdateTime, UpdateTimeBody(kUnknown, 34205, 250))
                            .AddField(kFieldBid45, DepthBody(7, 7, 6, 8))
                            .Finish();
    ASSERT_GT(Chunk(chunk), 0);
    // Counted before the word is read, because operator[] would insert a zero itself and the check
    // could then no longer fail.
    ASSERT_EQ(Peer::DepthMarketTrustFlag(Impl()).count(kUnknown), 1u);
    EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kUnknown], 0);
    EXPECT_EQ(Peer::LastInstId(Impl()), kUnknown);
}

INSTANTIATE_TEST_SUITE_P(NoSegmentToRun, RefusedDecryptTest,
                         ::testing::Values(RefusalCase{"nothing_trusted_or_mapped", false, false},
                                           RefusalCase{"mapped_but_not_trusted", false, true},
                                           RefusalCase{"trusted_but_nothing_mapped", true, false}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             // Test names may hold only letters, digits and underscores, which is
                             // why the case names are written that way.
                             return std::string(info.param.name);
                         });

TEST_F(DecryptTest, RefusalsAreLoggedOnceThenCountedAtIntervals) {
    // One datagram of 10000 encrypted best fields, all refused.
    constexpr int kFields = 10000;
    Bytes datagram_fields;
    DatagramBuilder builder(101, true, kKey);
    builder.AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 0));
    for (int i = 0; i < kFields / 2; ++i) {
        builder.AddField(kFieldBest, BestBody(1, 1, 1, 1));
    }
    // The other 5000 fields go into a second datagram with the next number, so the refusal count
    // has to carry over from one datagram to the next.
    DatagramBuilder second(102, true, kKey);
    for (int i = 0; i < kFields / 2; ++i) {
        second.AddField(kFieldBest, BestBody(1, 1, 1, 1));
    }
    Rook_U50::CLogCapture log;
    ASSERT_GT(Chunk(builder.Finish()), 0);
    ASSERT_GT(Chunk(second.Finish()), 0);
    EXPECT_EQ(Peer::DecryptRefusals(Impl()), static_cast<uint64_t>(kFields));
    const auto errors = log.LinesAt(Rook_U50::LOG_ERROR);
    // One line for the first refusal and one for the 10000th; the 5000 reached at the end of the
    // first datagram produces none.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("1 encrypted fields dropped so far"), std::string::npos);
    EXPECT_NE(errors[1].find("10000 encrypted fields dropped so far"), std::string::npos);
}

}  // namespace
}  // namespace soft_test
