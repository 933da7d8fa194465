// A receiver started on the simulated board from the fuzz day's snapshot, as
// an application would start it, that a fuzz target then drives directly
// through its message handlers. Between inputs it is rewound to its state
// right after start-up, so that every input sees the same receiver.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "receiver/RookCffexMdApiImpl.h"

namespace rook::fuzz {

// Checks every record the receiver hands over: all 276 bytes are read (a
// record lying past the end of its message shows), and the texts end in NUL.
class CCheckingSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override;

    bool checkTexts = true;  // records built by the host; the board's are its own
    uint64_t delivered = 0;
    uint64_t checksum = 0;
};

enum class EDecodeMode { kSoftware, kCard };

class CFuzzReceiver {
  public:
    // The receiver of this process for the mode, started on first use.
    static CFuzzReceiver& Get(EDecodeMode mode);

    CRookCffexMdApiImpl& Impl() { return m_impl; }
    CCheckingSpi& Spi() { return m_spi; }

    // Back to the state right after start-up (books, price encodings, trust
    // words, sequence number, current instrument, empty reorder cache, the
    // callback held), then the given cache switch, cache size and last
    // sequence number applied.
    void Rewind(bool cache, int32_t cacheSize, uint32_t curUdpNo);
    void DropCallback();

  private:
    explicit CFuzzReceiver(EDecodeMode mode);

    CCheckingSpi m_spi;
    CRookCffexMdApiImpl& m_impl;
    std::unordered_map<int32_t, depth_market_data_field> m_books;
    std::unordered_map<int32_t, ins_price_encode_info_field> m_prices;
    std::unordered_map<int32_t, int32_t> m_trust;
};

}  // namespace rook::fuzz
