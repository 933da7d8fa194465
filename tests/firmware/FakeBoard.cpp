/*
 * Records whatever a decoder emits, and builds the rows and frames that tests feed to it. Emit
 * keeps whole messages per channel; Payloads picks those of one type and strips their header, and
 * the Record functions read single fields from such a payload. Numbers in rows, message types and
 * records pass through LoadLe and StoreLe, which fix the byte order whatever the host's own. A
 * RowBuilder starts as a finished row, and later calls overwrite what its constructor wrote.
 */
#include "firmware/FakeBoard.h"

#include <bit>
#include <cstring>

#include "board_firmware/DmaFraming.h"
#include "board_sim/FirmwareRegisters.h"

namespace firmware_test {

namespace reg = rook::sim::reg;
namespace dma = rook::firmware::dma;

namespace {

constexpr uint32_t kGroupAddress = rook::feed::Ipv4(239, 3, 42, 1);
constexpr uint16_t kSourcePort = 40000;

template <class T>
T LoadLe(const uint8_t* p) {
    T v = 0;
    // Starts at the highest byte: 34 12 (hex) gives 0x12 first and then 0x1234. T must be
    // unsigned.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        v = static_cast<T>(v << 8 | p[i]);
    }
    return v;
}

void StoreLe(uint8_t* p, uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

FakeBoard::FakeBoard() {
    registers[reg::kSoftHwSw] = 0;
    registers[reg::kUdpSrcIpA] = kLineASource;
    registers[reg::kUdpSrcIpB] = kLineBSource;
    registers[reg::kUdpDstPortA] = kLineAPort;
    registers[reg::kUdpDstPortB] = kLineBPort;
    registers[reg::kUdpSeqnum] = kStartSeqno;
    registers[reg::kKeyType] = 0;
    registers[reg::kKeyArg] = kXorKey;
    registers[reg::kTableEndFlag] = 1;
}

bool FakeBoard::Emit(uint32_t channel, const void* data, std::size_t size) {
    // A channel without an entry has no limit. An entry of 2 takes two messages, then refuses and
    // stores nothing until a test raises or erases it.
    if (const auto it = room.find(channel); it != room.end()) {
        if (it->second == 0) {
            return false;
        }
        --it->second;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller may reuse its buffer.
    sent[channel].emplace_back(bytes, bytes + size);
    return true;
}

std::vector<std::vector<uint8_t>> FakeBoard::Payloads(uint32_t channel, uint16_t type) const {
    std::vector<std::vector<uint8_t>> out;
    const auto it = sent.find(channel);
    if (it == sent.end()) {
        return out;
    }
    for (const auto& message : it->second) {
        // The length is checked first, since the type is read from the message's first two bytes.
        if (message.size() >= dma::kHeaderSize && LoadLe<uint16_t>(message.data()) == type) {
            out.emplace_back(message.begin() + dma::kHeaderSize, message.end());
        }
    }
    return out;
}

std::size_t FakeBoard::MessageCount() const {
    std::size_t count = 0;
    for (const auto& [channel, messages] : sent) {
        count += messages.size();
    }
    return count;
}

RowBuilder::RowBuilder(uint32_t inst, uint32_t channelMask, int64_t basePrice, int64_t priceTick) {
    U32(row_at::kConfig, channelMask);
    I64(row_at::kBasePrice, basePrice);
    I64(row_at::kPriceTick, priceTick);
    U32(row_at::kInstId, inst);
    U32(row_at::kTableDone, 1);
}

RowBuilder& RowBuilder::U32(std::size_t offset, uint32_t value) {
    StoreLe(m_row.data() + offset, value, sizeof value);
    return *this;
}

RowBuilder& RowBuilder::I64(std::size_t offset, int64_t value) {
    StoreLe(m_row.data() + offset, static_cast<uint64_t>(value), sizeof value);
    return *this;
}

// Writes no terminator; the zeroed row supplies it.
RowBuilder& RowBuilder::Text(std::size_t offset, const std::string& text) {
    std::memcpy(m_row.data() + offset, text.data(), text.size());
    return *this;
}

std::vector<uint8_t> FrameOn(Line line, const std::vector<uint8_t>& payload) {
    // The lines differ in source address and destination port alone.
    const bool a = line == Line::kA;
    return rook::feed::BuildFrame(
        {a ? kLineASource : kLineBSource, kGroupAddress, kSourcePort, a ? kLineAPort : kLineBPort},
        payload);
}

int64_t RecordI64(const std::vector<uint8_t>& record, std::size_t offset) {
    return static_cast<int64_t>(LoadLe<uint64_t>(record.data() + offset));
}

int32_t RecordI32(const std::vector<uint8_t>& record, std::size_t offset) {
    return static_cast<int32_t>(LoadLe<uint32_t>(record.data() + offset));
}

double RecordDouble(const std::vector<uint8_t>& record, std::size_t offset) {
    return std::bit_cast<double>(LoadLe<uint64_t>(record.data() + offset));
}

std::string RecordText(const std::vector<uint8_t>& record, std::size_t offset, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(record.data() + offset);
    // Stops at the first zero or at the field's full size, so an unterminated field is not read
    // past its end.
    return std::string(begin, strnlen(begin, size));
}

}  // namespace firmware_test
