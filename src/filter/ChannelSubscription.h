// Which instrument numbers one channel delivers: what the receive path asks of
// every update, held by the receiver itself once its start has resolved it.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>

class CChannelSubscription {
  public:
    // Per update on the receive path: no allocation, no lock.
    bool Has(int32_t inst_no) const {
        if (inst_no >= 0 && inst_no < kBitmapInstNoCount) {
            const auto bit = static_cast<uint32_t>(inst_no);
            return (m_lowBits[bit / 64] >> (bit % 64)) & 1U;
        }
        return !m_rest.empty() && m_rest.count(inst_no) != 0;
    }

    void Add(int32_t inst_no) {
        if (inst_no >= 0 && inst_no < kBitmapInstNoCount) {
            const auto bit = static_cast<uint32_t>(inst_no);
            m_lowBits[bit / 64] |= uint64_t{1} << (bit % 64);
        } else {
            m_rest.insert(inst_no);
        }
    }

  private:
    // Instrument numbers below this are kept in a bitmap; the exchange's
    // numbers normally fall there, so the hash set stays empty.
    static constexpr int kBitmapInstNoCount = 2048;

    std::array<uint64_t, kBitmapInstNoCount / 64> m_lowBits{};
    // Numbers outside the bitmap's range.
    std::unordered_set<int32_t> m_rest;
};
