/*
 * Lays out the record and loss messages in caller-owned buffers, each a small header followed by a
 * little-endian body.
 */
#include "DmaMessage.h"

#include <cstring>

#include "Wire.h"

namespace rook::firmware {

namespace {

static_assert(record::kSize == dma::kRecordSize);

// Four bytes: the type, then a zeroed 16-bit word.
void WriteHeader(uint16_t type, uint8_t* out) {
    StoreLe16(out, type);
    StoreLe16(out + sizeof type, 0);
}

}  // namespace

void WriteRecordMessage(const Instrument& instrument, RecordMessage& out) {
    WriteHeader(dma::kTypeRecord, out.data());
    uint8_t* record = out.data() + dma::kHeaderSize;
    std::memcpy(record, instrument.record.data(), record::kSize);
    StoreLeI64(record + record::kTrustFlag, instrument.trust == kTrustAll ? 1 : 0);
}

// Call it after WriteRecordMessage, which rewrites the whole record. It stores 0 as well as 1,
// because the same buffer goes to several channels and still holds the previous channel's flag.
void SetChannelTrust(const Instrument& instrument, std::size_t channel, RecordMessage& out) {
    const bool trusted =
        instrument.trust == kTrustAll && instrument.channelTrust[channel] == kTrustAll;
    StoreLeI64(out.data() + dma::kHeaderSize + record::kTrustFlag, trusted ? 1 : 0);
}

void WriteLossEvent(uint32_t firstMissing, uint64_t lane, EventMessage& out) {
    WriteHeader(dma::kTypeEvent, out.data());
    uint8_t* event = out.data() + dma::kHeaderSize;
    StoreLe32(event + dma::kEventLostSeqnoOffset, firstMissing);
    StoreLe64(event + dma::kEventLaneOffset, lane);
}

}  // namespace rook::firmware
