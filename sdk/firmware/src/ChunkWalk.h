// Walking the exchange datagrams of one UDP payload: each a 20-byte big-endian
// header and a body of fields (4-byte header, then the body). A datagram is
// taken only when its whole body lies in the payload. One at or below the last
// sequence number applied is stepped over whole; one further ahead than the
// next is applied all the same, after the gap is reported. Framing errors end
// the walk; what the walk applied before stays applied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rook::firmware {

inline constexpr std::size_t kDatagramHeaderSize = 20;
inline constexpr std::size_t kFieldHeaderSize = 4;
inline constexpr std::size_t kSeqnoOffset = 8;

class ChunkSink {
  public:
    // The datagram about to be applied skipped sequence numbers from
    // `firstMissing` on.
    virtual void OnGap(uint32_t firstMissing) = 0;
    virtual void OnField(uint16_t fieldId, const uint8_t* body, std::size_t size,
                         uint32_t encrypt) = 0;
    // A field body used up the rest of a datagram's body.
    virtual void OnDatagramEnd() = 0;

  protected:
    ~ChunkSink() = default;
};

// Advances `lastSeqno` to every datagram it applies. False on a framing error:
// a header or a body cut short by the payload's end (nothing of that datagram
// is applied), a field header where the body has no room for one (also any
// byte after a datagram without a body), or a field body longer than the rest
// of the datagram body (that field is not applied).
bool WalkChunk(const uint8_t* data, std::size_t size, uint32_t& lastSeqno, ChunkSink& sink);

}  // namespace rook::firmware
