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
        // Nothing of a datagram cut short is taken, not even its number: the
        // whole copy from the other line must still find it missing.
        if (bodyLeft > size - pos - kDatagramHeaderSize) {
            return false;
        }
        if (seqno <= lastSeqno) {
            pos += kDatagramHeaderSize + bodyLeft;
            continue;
        }
        if (seqno != lastSeqno + 1) {
            sink.OnGap(lastSeqno + 1);
        }
        lastSeqno = seqno;
        pos += kDatagramHeaderSize;

        // Fields until the body is used up. A datagram without a body still
        // expects a field header, so bytes after it end the walk in error.
        if (bodyLeft == 0 && pos < size) {
            return false;
        }
        while (bodyLeft > 0) {
            if (bodyLeft < kFieldHeaderSize) {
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
            if (fieldLen > bodyLeft) {
                return false;
            }
            sink.OnField(fieldId, data + pos, fieldLen, encrypt);
            pos += fieldLen;
            bodyLeft -= fieldLen;
            if (bodyLeft == 0) {
                sink.OnDatagramEnd();
            }
        }
    }
    return true;
}

}  // namespace rook::firmware
