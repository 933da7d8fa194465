/*
 * Uses the instrument number itself as the slot index, so a lookup is a range check and a flag
 * test. The slots are allocated once, which keeps pointers from Find in place across loads.
 */
#include "Instrument.h"

#include "ContractRow.h"
#include "board_firmware/FeedDecoder.h"

namespace rook::firmware {

InstrumentTable::InstrumentTable() : m_slots(kInstrumentCapacity) {}

std::size_t InstrumentTable::Load(const std::vector<sim::ContractRow>& rows) {
    Clear();
    std::size_t held = 0;
    for (const sim::ContractRow& row : rows) {
        uint32_t inst = 0;
        Instrument start;
        if (!ReadContractRow(row, inst, start)) {
            continue;
        }
        // Counted before the overwrite, so a repeated row does not raise the count.
        held += m_slots[inst].loaded ? 0 : 1;
        m_slots[inst] = start;
    }
    return held;
}

void InstrumentTable::Clear() {
    for (Instrument& slot : m_slots) {
        // Dropping the flag is enough: Find then hides the slot.
        slot.loaded = false;
    }
}

Instrument* InstrumentTable::Find(int32_t inst) {
    if (inst < 0 || static_cast<uint32_t>(inst) >= m_slots.size()) {
        return nullptr;
    }
    Instrument& slot = m_slots[static_cast<std::size_t>(inst)];
    return slot.loaded ? &slot : nullptr;
}

void InstrumentTable::ClearTrust() {
    for (Instrument& slot : m_slots) {
        slot.trust = 0;
    }
}

void InstrumentTable::ClearChannelTrust(std::size_t channel) {
    for (Instrument& slot : m_slots) {
        // channel must be below kChannelCount.
        slot.channelTrust[channel] = 0;
    }
}

}  // namespace rook::firmware
