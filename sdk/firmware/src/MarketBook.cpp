/*
 * Turns compact field bodies into bytes of the per-instrument records. ApplyField settles the key,
 * decodes the members by the field's layout and writes them at fixed record offsets. Fields must
 * be applied in feed order, because an update-time field sets m_current and the fields after it
 * write to that instrument. Depth fields also set their bit in the trust words, which the two
 * clearing calls zero after a loss. Load has to come first, since without rows there is no
 * instrument to write to.
 */
#include "MarketBook.h"

#include <array>
#include <bit>

#include "FieldBody.h"
#include "PriceMath.h"
#include "Wire.h"

namespace rook::firmware {

namespace {

constexpr uint16_t kFieldStatic = 17458;
constexpr uint16_t kFieldLastMatch = 17459;
constexpr uint16_t kFieldBest = 17460;
constexpr uint16_t kFieldBid23 = 17461;
constexpr uint16_t kFieldAsk23 = 17462;
constexpr uint16_t kFieldBid45 = 17463;
constexpr uint16_t kFieldAsk45 = 17464;
constexpr uint16_t kFieldUpdateTime = 17465;
constexpr uint16_t kFieldBanding = 17466;

constexpr uint32_t kKnownKeyTypes = 3;
constexpr uint32_t kSecondsPerDay = 86400;

constexpr Member V = Member::kVarint;
constexpr Member D = Member::kDouble;
// Members in wire order. ApplyField reads them by position, so a layout and the code that uses its
// indices must change together.
constexpr std::array kStaticLayout = {V, V, V, V, V, V, D, D};
constexpr std::array kLastMatchLayout = {V, V, D, V};
constexpr std::array kFourVarints = {V, V, V, V};
constexpr std::array kUpdateTimeLayout = {V, V, V};

// The four depth fields that carry two levels of one side: price, volume,
// price, volume.
struct DepthField {
    uint16_t id;
    std::size_t price1, volume1, price2, volume2;
    uint32_t trustBit;
};
// For kFieldBid23 the offsets come to 140, 92, 156 and 100; kFieldBest pairs bid 1 with ask 1.
constexpr std::array kDepthFields = {
    DepthField{kFieldBest, record::BidPrice(1), record::BidVolume(1), record::AskPrice(1),
               record::AskVolume(1), kTrustBest},
    DepthField{kFieldBid23, record::BidPrice(2), record::BidVolume(2), record::BidPrice(3),
               record::BidVolume(3), kTrustBid23},
    DepthField{kFieldAsk23, record::AskPrice(2), record::AskVolume(2), record::AskPrice(3),
               record::AskVolume(3), kTrustAsk23},
    DepthField{kFieldBid45, record::BidPrice(4), record::BidVolume(4), record::BidPrice(5),
               record::BidVolume(5), kTrustBid45},
    DepthField{kFieldAsk45, record::AskPrice(4), record::AskVolume(4), record::AskPrice(5),
               record::AskVolume(5), kTrustAsk45},
};

// These two fields are read in clear whatever the encrypt word says, so the current instrument is
// still followed when nothing can be decrypted.
bool IsEncryptable(uint16_t fieldId) {
    return fieldId != kFieldStatic && fieldId != kFieldUpdateTime;
}

int64_t AsInt(uint64_t raw) {
    return static_cast<int64_t>(raw);
}
// Volumes, times and instrument numbers keep the low 32 bits of their value.
uint32_t Low32(uint64_t raw) {
    // The value wraps and is not clamped: 4294967301 becomes 5.
    return static_cast<uint32_t>(raw);
}
double AsDouble(uint64_t raw) {
    return std::bit_cast<double>(raw);
}

// Writes straight into the live record, so it must not outlive the instrument it was made from.
class RecordWriter {
  public:
    explicit RecordWriter(Instrument& instrument)
        : m_record(instrument.record.data()),
          m_base(instrument.basePrice),
          m_tick(instrument.priceTick) {}

    // With base 3500000 and tick 200, 5 ticks are stored as 3501000, which is 3501.000.
    void Price(std::size_t offset, uint64_t ticks) {
        StoreLeI64(m_record + offset, EncodedPrice(AsInt(ticks), m_base, m_tick));
    }
    void Word(std::size_t offset, uint32_t value) { StoreLe32(m_record + offset, value); }
    void Int64(std::size_t offset, int64_t value) { StoreLeI64(m_record + offset, value); }
    void Double(std::size_t offset, double value) { StoreLeDouble(m_record + offset, value); }

  private:
    uint8_t* m_record;
    int64_t m_base;
    int64_t m_tick;
};

}  // namespace

std::size_t MarketBook::Load(const std::vector<sim::ContractRow>& rows, uint32_t keyType,
                             uint32_t keyArg) {
    // Fields that come before the first update-time field go to instrument 0 if it has a row.
    m_current = 0;
    m_canDecrypt = keyType < kKnownKeyTypes;
    m_xorKey = static_cast<uint8_t>(keyArg);
    return m_table.Load(rows);
}

void MarketBook::Clear() {
    m_table.Clear();
    m_current = 0;
    m_canDecrypt = false;
    m_xorKey = 0;
}

bool MarketBook::KeyFor(uint16_t fieldId, uint32_t encrypt, uint8_t& key) const {
    // XOR with 0 changes nothing, so a clear field is accepted with this key even when
    // m_canDecrypt is false.
    key = 0;
    if (!IsEncryptable(fieldId) || (encrypt & kEncryptedFieldsFlag) == 0) {
        return true;
    }
    key = m_xorKey;
    return m_canDecrypt;
}

void MarketBook::ApplyField(uint16_t fieldId, const uint8_t* body, std::size_t size,
                            uint32_t encrypt) {
    uint8_t key = 0;
    if (!KeyFor(fieldId, encrypt, key)) {
        return;
    }
    MemberValues m{};
    if (fieldId == kFieldUpdateTime) {
        DecodeMembers(body, size, key, kUpdateTimeLayout, m);
        // Set even when the number has no row, so the fields that follow are dropped instead of
        // landing in the previous instrument's record.
        m_current = static_cast<int32_t>(Low32(m[0]));
        if (Instrument* inst = m_table.Find(m_current)) {
            RecordWriter out(*inst);
            out.Word(record::kUpdateMsec, Low32(m[2]));
            // A time past the end of the day keeps the time the record had.
            if (Low32(m[1]) < kSecondsPerDay) {
                // The comparison is unsigned, so a negative time is refused too: -1 reads as
                // 4294967295. The milliseconds are stored either way.
                out.Int64(record::kUpdateTime, Low32(m[1]));
            }
        }
        return;
    }
    Instrument* inst = m_table.Find(m_current);
    if (inst == nullptr) {
        return;
    }
    RecordWriter out(*inst);
    switch (fieldId) {
        case kFieldStatic:
            DecodeMembers(body, size, key, kStaticLayout, m);
            out.Price(record::kOpenPrice, m[0]);
            out.Price(record::kHighPrice, m[1]);
            out.Price(record::kLowPrice, m[2]);
            out.Price(record::kClosePrice, m[3]);
            out.Price(record::kUpperLimitPrice, m[4]);
            out.Price(record::kLowerLimitPrice, m[5]);
            // Settlement and delta arrive as doubles and bypass base and tick: a settlement of
            // 3500.2 is stored as 3500200.
            out.Int64(record::kSettlementPrice, DoubleToThousandths(AsDouble(m[6])));
            out.Int64(record::kCurrDelta, DoubleToCount(AsDouble(m[7])));
            return;
        case kFieldLastMatch:
            DecodeMembers(body, size, key, kLastMatchLayout, m);
            out.Price(record::kLastPrice, m[0]);
            out.Word(record::kVolume, Low32(m[1]));
            out.Double(record::kTurnOver, CleanDouble(AsDouble(m[2])));
            // An integer already, but still put through the record's rounding: -5 is stored as -4.
            out.Int64(record::kOpenInterest, RoundLikeRecord(AsInt(m[3])));
            return;
        case kFieldBanding:
            // The banding prices are not part of the record.
            return;
        // Depth fields are handled by the table below; an unknown id matches no entry and writes
        // nothing.
        default:
            break;
    }
    for (const DepthField& depth : kDepthFields) {
        if (depth.id != fieldId) {
            continue;
        }
        DecodeMembers(body, size, key, kFourVarints, m);
        out.Price(depth.price1, m[0]);
        out.Word(depth.volume1, Low32(m[1]));
        out.Price(depth.price2, m[2]);
        out.Word(depth.volume2, Low32(m[3]));
        // Set only after both levels are written. The five bits add up to kTrustAll, so after a
        // loss each depth field must arrive again.
        inst->trust |= depth.trustBit;
        // All channels share this one record, so a fresh depth field restores its bit for each of
        // them, whichever lost messages.
        for (uint8_t& channel : inst->channelTrust) {
            channel = static_cast<uint8_t>(channel | depth.trustBit);
        }
        return;
    }
}

}  // namespace rook::firmware
