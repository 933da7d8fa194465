// The copy of a field body that decryption works on: every length around the
// copy's size classes lands whole and alone, reading exactly the body.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "receiver/FieldBuffer.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;
constexpr size_t kLongestShortBody = 70;

std::vector<uint8_t> Body(size_t len) {
    std::vector<uint8_t> body(len);
    for (size_t i = 0; i < len; ++i) {
        body[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return body;
}

void ExpectHolds(const CFieldBuffer& buffer, const std::vector<uint8_t>& body) {
    ASSERT_EQ(buffer.size(), body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        ASSERT_EQ(buffer.data()[i], body[i]) << "byte " << i;
    }
}

TEST(FieldBufferTest, EveryShortLengthIsCopiedWholeAndNothingAfterIt) {
    CFieldBuffer buffer;
    const std::vector<uint8_t> filler(kLongestShortBody + 1, kUntouched);
    for (size_t len = 0; len <= kLongestShortBody; ++len) {
        SCOPED_TRACE(testing::Message() << "body of " << len << " bytes");
        buffer.Assign(filler.data(), filler.size());
        // Exactly sized: reading one byte past the body is a heap overflow.
        const std::vector<uint8_t> body = Body(len);
        buffer.Assign(body.data(), body.size());
        ExpectHolds(buffer, body);
        EXPECT_EQ(buffer.data()[len], kUntouched);
    }
}

// From a chunk: every body length with every count of readable bytes around
// the whole-copy size. The chunk is exactly `readable` bytes long, so that a
// copy reading past what it may read is a heap overflow.
TEST(FieldBufferTest, FromAChunkEveryLengthLandsWholeReadingOnlyWhatIsReadable) {
    CFieldBuffer buffer;
    constexpr size_t kWide = CFieldBuffer::kWideCopyBytes;
    for (size_t len = 0; len <= kWide + 2; ++len) {
        for (size_t readable = len; readable <= kWide + 2; ++readable) {
            SCOPED_TRACE(testing::Message()
                         << "body of " << len << " bytes, " << readable << " readable");
            const std::vector<uint8_t> chunk = Body(readable);
            buffer.AssignFromChunk(chunk.data(), len, chunk.size());
            ExpectHolds(buffer, std::vector<uint8_t>(chunk.begin(), chunk.begin() + len));
        }
    }
}

TEST(FieldBufferTest, LongestBodyFitsAndClearEmpties) {
    CFieldBuffer buffer;
    const std::vector<uint8_t> body = Body(CFieldBuffer::kCapacity);
    buffer.Assign(body.data(), body.size());
    ExpectHolds(buffer, body);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
