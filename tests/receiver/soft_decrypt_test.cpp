// Encrypted datagrams: decoded with a trusted code segment, dropped field by
// field without one, and an untrusted segment is never run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "soft_fixture.h"
#include "support/LogCapture.h"

namespace soft_test {
namespace {

using namespace rook::feed;

// The datagram builder and the trusted segment get this same byte; the comparison of plain and
// encrypted records holds only while the two agree.
constexpr uint8_t kKey = 0x5A;
// ud2: running it would kill the process.
constexpr char kCrashingCode[] = {0x0f, 0x0b};

using DecryptTest = SoftPathTest;

TEST_F(DecryptTest, TrustedSegmentDecodesEncryptedFieldsAsPlainOnes) {
    TrustXorSegment(kKey);
    // The plain datagram goes first as the reference, and the encrypted one takes the next
    // sequence number, so both are applied in turn.
    ASSERT_GT(Chunk(AllFieldsDatagram(101)), 0);
    ASSERT_GT(Chunk(AllFieldsDatagram(102, true, kKey)), 0);
    ASSERT_EQ(m_spi.records.size(), 2u);
    EXPECT_EQ(std::memcmp(&m_spi.records[0], &m_spi.records[1], sizeof(RookCffexMdType)), 0);
    EXPECT_EQ(Value(m_spi.records[1].bid5_price), 4001200);
    EXPECT_EQ(Impl().m_decryptRefusals, 0u);
}

TEST_F(DecryptTest, WithoutATrustedSegmentEncryptedFieldsAreDropped) {
    // Trust and mapping vary separately. The fourth combination, both true, is left out because
    // there the segment may run, and this code would end the process.
    struct Case {
        const char* name;
        bool trusted;
        bool map_crashing_code;
    };
    const Case cases[] = {
        {"nothing trusted or mapped", false, false},
        {"mapped but not trusted", false, true},
        {"trusted but nothing mapped", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so sequence number 101 can be used again and the refusal
        // counter starts from 0: 7 in every case, not 7, 14 and 21.
        TearDown();
        SetUp();
        encrypt_code_segment_field& segment = Impl().m_RspEncryptCodeSegmentField;
        std::memcpy(segment.compiled_code, kCrashingCode, sizeof kCrashingCode);
        segment.code_len = sizeof kCrashingCode;
        Impl().m_codeSegmentTrusted = c.trusted;
        if (c.map_crashing_code) {
            ASSERT_TRUE(Impl().m_codeSegmentRunner.Map(segment.compiled_code, segment.code_len));
        }
        // Start from a cleared word, so that the check below shows the dropped depth fields set no
        // bit in it.
        Impl().m_depth_market_trust_flag[kInstA] = 0;
        // The capture starts after the segment is mapped, so the single error line expected below
        // comes from the datagram.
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
        EXPECT_EQ(Impl().m_depth_market_data_infos[kInstA].banding_upper_price, 0.0);
        EXPECT_EQ(Impl().m_depth_market_trust_flag[kInstA], 0);
        // Seven fields are refused but one error line is written: the first refusal is logged and
        // the next six only raise the counter.
        EXPECT_EQ(Impl().m_decryptRefusals, 7u);
        EXPECT_EQ(log.LinesAt(Rook_U50::LOG_ERROR).size(), 1u);
        EXPECT_TRUE(log.Contains("encrypted field 0x[4433] dropped"));
    }
}

TEST_F(DecryptTest, RefusalsAreLoggedOnceThenCountedAtIntervals) {
    // One datagram of 10000 encrypted best fields, all refused.
    constexpr int kFields = 10000;
    Bytes datagram_fields;
    DatagramBuilder builder(101, true, kKey);
    builder.AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 0));
    for (int i = 0; i < kFields / 2; ++i) {
        builder.AddField(kFieldBest, BestBody(1, 1, 1, 1));
    }
    // The fields are split 5000 and 5000 over two datagrams. The count carries over between them,
    // so refusal 10000 is the last field of this second one.
    DatagramBuilder second(102, true, kKey);
    for (int i = 0; i < kFields / 2; ++i) {
        second.AddField(kFieldBest, BestBody(1, 1, 1, 1));
    }
    Rook_U50::CLogCapture log;
    ASSERT_GT(Chunk(builder.Finish()), 0);
    ASSERT_GT(Chunk(second.Finish()), 0);
    EXPECT_EQ(Impl().m_decryptRefusals, static_cast<uint64_t>(kFields));
    const auto errors = log.LinesAt(Rook_U50::LOG_ERROR);
    // Refusals 1 and 10000 each write a line; 2 to 9999 are only counted.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("1 encrypted fields dropped so far"), std::string::npos);
    EXPECT_NE(errors[1].find("10000 encrypted fields dropped so far"), std::string::npos);
}

}  // namespace
}  // namespace soft_test
