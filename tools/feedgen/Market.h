// The exchange side of a generated day: each instrument's quotes and trades move
// at random, and every step is sent as one datagram of fields.
#pragma once

#include <cstdint>
#include <vector>

#include "DayOptions.h"
#include "FeedDatagram.h"
#include "Instruments.h"
#include "Rng.h"
#include "feedlib/Snapshot.h"

namespace rook::feedgen {

class Market {
  public:
    Market(const DayOptions& options, std::vector<Instrument> instruments);

    const std::vector<Instrument>& Instruments() const { return instruments_; }

    // The book of each instrument as the snapshot hands it over at the open.
    std::vector<feed::SnapshotBook> OpeningBooks() const;
    std::vector<feed::SnapshotPriceEncoding> PriceEncodings() const;

    // The next datagram: one to three instruments, each an update-time field and
    // what changed for it.
    FeedDatagram NextDatagram(uint32_t seqno, uint64_t send_micros);

  private:
    static constexpr int kLevels = 5;
    struct State {
        int64_t mid = 0;  // ticks; the best bid, with the ask one tick or two above
        int64_t spread = 1;
        int64_t volume = 0;
        double turnover = 0;
        int64_t open_interest = 0;
        int64_t open = 0, high = 0, low = 0;
        int64_t bid[kLevels] = {}, ask[kLevels] = {};
        int64_t bid_volume[kLevels] = {}, ask_volume[kLevels] = {};
    };

    void Quote(size_t index);
    void AppendUpdate(size_t index, uint64_t send_micros, std::vector<FeedField>& fields);
    int64_t UpperLimit(const Instrument& i) const;
    int64_t LowerLimit(const Instrument& i) const;
    double Price(const Instrument& i, int64_t ticks) const;
    size_t PickInstrument();
    // A value whose low 32 bits are `value`, sometimes written as a 10-byte varint.
    int64_t Wide(int64_t value);

    DayOptions options_;
    std::vector<Instrument> instruments_;
    std::vector<State> states_;
    Rng rng_;
};

}  // namespace rook::feedgen
