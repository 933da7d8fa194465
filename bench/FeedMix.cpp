#include "FeedMix.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/ByteOrder.h"

namespace rook::bench {

namespace {

constexpr uint32_t kMixSeed = 20240305;
constexpr size_t kSeqnoOffset = 8;         // within the datagram header
constexpr size_t kUdpChecksumOffset = 40;  // within the frame

// Ones' complement 16-bit arithmetic, for mending a checksum word by word.
uint16_t OnesAdd(uint16_t a, uint16_t b) {
    const uint32_t sum = uint32_t{a} + b;
    return static_cast<uint16_t>((sum & 0xffff) + (sum >> 16));
}

}  // namespace

std::vector<Bytes> MixDatagrams(EMix mix, int32_t perDatagram, size_t count, int32_t instruments,
                                uint32_t firstSeqno) {
    std::mt19937_64 engine(kMixSeed + static_cast<uint32_t>(mix) * 7 +
                           static_cast<uint32_t>(perDatagram));
    std::uniform_int_distribution<int32_t> uniform(1, instruments);
    // Rank r is instrument r: the snapshot lists the futures first.
    std::vector<double> weights;
    for (int32_t rank = 1; rank <= instruments; ++rank) {
        weights.push_back(1.0 / std::pow(static_cast<double>(rank), kDayLikeExponent));
    }
    std::discrete_distribution<int32_t> dayLike(weights.begin(), weights.end());
    std::vector<Bytes> datagrams;
    datagrams.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<int32_t> chosen;
        while (static_cast<int32_t>(chosen.size()) < perDatagram) {
            const int32_t id = mix == EMix::kUniform ? uniform(engine) : dayLike(engine) + 1;
            if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) {
                chosen.push_back(id);
            }
        }
        datagrams.push_back(MultiMarketDatagram(firstSeqno + static_cast<uint32_t>(i), chosen,
                                                static_cast<uint32_t>(i)));
    }
    return datagrams;
}

void Renumber(uint8_t* frame, size_t size, uint32_t seqno) {
    if (size < kFramePayloadOffset + kSeqnoOffset + sizeof seqno) {
        return;
    }
    uint8_t* at = frame + kFramePayloadOffset + kSeqnoOffset;
    const uint16_t oldHigh = Rook_U50::LoadBe16(at);
    const uint16_t oldLow = Rook_U50::LoadBe16(at + 2);
    Rook_U50::StoreBe32(at, seqno);
    uint16_t checksum = Rook_U50::LoadBe16(frame + kUdpChecksumOffset);
    if (checksum == 0) {
        return;  // the sender computed none
    }
    // RFC 1624: HC' = ~(~HC + ~m + m') for each word that changed. The
    // sequence number starts on an even offset from the UDP header.
    uint16_t sum = static_cast<uint16_t>(~checksum);
    sum = OnesAdd(sum, static_cast<uint16_t>(~oldHigh));
    sum = OnesAdd(sum, static_cast<uint16_t>(seqno >> 16));
    sum = OnesAdd(sum, static_cast<uint16_t>(~oldLow));
    sum = OnesAdd(sum, static_cast<uint16_t>(seqno));
    checksum = static_cast<uint16_t>(~sum);
    Rook_U50::StoreBe16(frame + kUdpChecksumOffset, checksum == 0 ? 0xffff : checksum);
}

}  // namespace rook::bench
