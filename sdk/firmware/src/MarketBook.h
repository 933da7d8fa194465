// The board's books: the contract table's instruments, kept current by the
// feed's nine compact market-data fields. The update-time field selects the
// current instrument; the other fields write its record with the instrument's
// own price encoding. Encrypted fields are decrypted for the key type the host
// programmed; a field the board cannot decrypt is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Instrument.h"
#include "board_sim/BoardDecoder.h"

namespace rook::firmware {

// Bit of a datagram's encrypt word that marks its encryptable fields encrypted.
inline constexpr uint32_t kEncryptedFieldsFlag = 1u << 16;

class MarketBook {
  public:
    // Starts the day from the rows: no instrument current but number 0, every
    // trust word full. Key types 0 to 2 decrypt by XOR with the low byte of
    // `keyArg`; any other key type cannot decrypt. Returns the instruments held.
    std::size_t Load(const std::vector<sim::ContractRow>& rows, uint32_t keyType, uint32_t keyArg);
    void Clear();

    // `encrypt` is the datagram header's encrypt word.
    void ApplyField(uint16_t fieldId, const uint8_t* body, std::size_t size, uint32_t encrypt);
    // A loss was accepted: no depth level of any instrument is current.
    void ClearTrust() { m_table.ClearTrust(); }
    // One channel lost messages: its records stop being trusted until each
    // instrument's depth levels are current again.
    void ClearChannelTrust(std::size_t channel) { m_table.ClearChannelTrust(channel); }
    // The instrument the last update-time field named; null when that number
    // has no row.
    const Instrument* Current() { return m_table.Find(m_current); }

  private:
    // The decryption key for a field, or false when the field must be dropped.
    bool KeyFor(uint16_t fieldId, uint32_t encrypt, uint8_t& key) const;

    InstrumentTable m_table;
    int32_t m_current = 0;
    bool m_canDecrypt = false;
    uint8_t m_xorKey = 0;
};

}  // namespace rook::firmware
