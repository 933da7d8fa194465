#include "ChunkWalk.h"

#include "Wire.h"

namespace rook::firmware {

namespace {

constexpr std::size_t kBodyLenOffset = 14;
constexpr std::size_t kEncryptOffset = 16;
constexpr std::size_t kFieldLenOffset = 2;

}  // namespace

bool WalkChunk(const uint8_t* data, std::size_t size, uint32_t& lastSeqno, ChunkSink& sink) {
    std::size_t pos = 0;
    while (pos < size) {
        if (size - pos < kDatagramHeaderSize) {
            return false;
        }
        const uint8_t* header = data + pos;
        const uint32_t seqno = LoadBe32(header + kSeqnoOffset);
        std::size_t bodyLeft = LoadBe16(header + kBodyLenOffset);
        const uint32_t encrypt = LoadBe32(header + kEncryptOffset);
        if (seqno <= lastSeqno) {
            pos += kDatagramHeaderSize + bodyLeft;
            continue;
        }
        if (seqno != lastSeqno + 1) {
            sink.OnGap(lastSeqno + 1);
        }
        lastSeqno = seqno;
        pos += kDatagramHeaderSize;

        // Fields until the body is used up; a payload that stops at a field
        // boundary stops the walk without an error.
        while (pos < size) {
            if (size - pos < kFieldHeaderSize || bodyLeft < kFieldHeaderSize) {
                return false;
            }
            const uint16_t fieldId = LoadBe16(data + pos);
            const std::size_t fieldLen = LoadBe16(data + pos + kFieldLenOffset);
            pos += kFieldHeaderSize;
            bodyLeft -= kFieldHeaderSize;
            // A field header that ends the body has no body, whatever it says.
            if (bodyLeft == 0) {
                break;
            }
            if (pos >= size) {
                return true;
            }
            if (fieldLen > size - pos) {
                return false;
            }
            sink.OnField(fieldId, data + pos, fieldLen, encrypt);
            if (fieldLen > bodyLeft) {
                return false;
            }
            pos += fieldLen;
            bodyLeft -= fieldLen;
            if (bodyLeft == 0) {
                sink.OnDatagramEnd();
                break;
            }
        }
    }
    return true;
}

}  // namespace rook::firmware
