/*
 * Simulates prices and trades that wander at random and turns them into opening books and a run of
 * datagrams. The constructor gives each instrument a state; NextDatagram() then picks instruments,
 * moves and requotes them, and appends fields read from the new state. Prices stay in whole ticks
 * and become doubles only for the books and the turnover. All draws come from one generator, so
 * adding, removing or reordering a draw changes everything that follows for the same seed. The
 * opening books show the state at the time of the call, so they describe the open only if taken
 * before the first datagram.
 */
#include "Market.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "feedlib/Fields.h"

namespace rook::feedgen {

namespace {
constexpr uint64_t kMarketStream = 1;
constexpr double kAbsentDouble = std::numeric_limits<double>::max();
// Futures are picked this many times as often as options.
constexpr uint64_t kFutureWeight = 3;
constexpr int kMaxInstrumentsPerDatagram = 3;
constexpr int64_t kMaxLevelVolume = 300;
constexpr int64_t kMaxTradeQty = 20;
constexpr uint64_t kSecondsPerDay = 86400;
// Setting bit 62 (and, for the negative form, bit 63 too) leaves the low 32 bits
// alone and makes the zig-zag value need all ten bytes.
constexpr uint64_t kWidePositive = uint64_t{1} << 62;
constexpr uint64_t kWideNegative = uint64_t{3} << 62;
constexpr uint32_t kLow32 = 0xFFFFFFFFu;

// Chances that an update carries each optional field. The draws are independent, so an update may
// carry none or several, and the two depth chances are drawn separately for the bid and the ask
// side.
struct Mix {
    double best = 0.9;
    double depth23 = 0.5;
    double depth45 = 0.3;
    double trade = 0.4;
    double statics = 0.03;
    double banding = 0.02;
};
constexpr Mix kMix{};
}  // namespace

// states_ is sized from the member, since the parameter has been moved from by then. This relies
// on instruments_ being declared before states_.
Market::Market(const DayOptions& options, std::vector<Instrument> instruments)
    : options_(options),
      instruments_(std::move(instruments)),
      states_(instruments_.size()),
      rng_(options.seed, kMarketStream) {
    for (size_t n = 0; n < instruments_.size(); ++n) {
        const Instrument& i = instruments_[n];
        State& s = states_[n];
        s.mid = i.pre_settlement_ticks + rng_.Range(-20, 20);
        s.spread = i.is_option ? rng_.Range(1, 2) : 1;
        s.volume = rng_.Range(0, 500);
        // The volume already on the book at the open is valued as if it had all traded at mid.
        s.turnover = Price(i, s.mid) * static_cast<double>(s.volume * i.multiple);
        s.open_interest = rng_.Range(1000, 200000);
        s.open = s.high = s.low = s.mid;
        Quote(n);
    }
}

// The absent marker has to be caught before the arithmetic, which would turn it into an ordinary
// looking price. Otherwise 10 ticks on a base of 3500 with tick 0.2 make 3502.
double Market::Price(const Instrument& i, int64_t ticks) const {
    if (ticks == feed::kAbsentPrice) return kAbsentDouble;
    return i.base_price + i.tick * static_cast<double>(ticks);
}

int64_t Market::UpperLimit(const Instrument& i) const {
    return i.pre_settlement_ticks + i.limit_ticks;
}

int64_t Market::LowerLimit(const Instrument& i) const {
    // Option premiums stay positive: their floor is one tick.
    return i.is_option ? 1 : i.pre_settlement_ticks - i.limit_ticks;
}

// Rebuilds the five levels on each side from mid and spread. With mid 10 and spread 1 the bids are
// 10 down to 6 and the asks 11 up to 15.
void Market::Quote(size_t index) {
    const Instrument& i = instruments_[index];
    State& s = states_[index];
    for (int level = 0; level < kLevels; ++level) {
        const int64_t bid = s.mid - level;
        const int64_t ask = s.mid + s.spread + level;
        // Levels beyond the limits have no price; now and then a level is empty.
        const bool bid_absent = bid < LowerLimit(i) || rng_.Chance(options_.absent_level);
        // The limit test comes first, so a level beyond the limit uses up no draw. The same goes
        // for the volumes below: an absent level gets 0 without drawing.
        const bool ask_absent = ask > UpperLimit(i) || rng_.Chance(options_.absent_level);
        s.bid[level] = bid_absent ? feed::kAbsentPrice : bid;
        s.ask[level] = ask_absent ? feed::kAbsentPrice : ask;
        s.bid_volume[level] = bid_absent ? 0 : rng_.Range(1, kMaxLevelVolume);
        s.ask_volume[level] = ask_absent ? 0 : rng_.Range(1, kMaxLevelVolume);
    }
}

std::vector<feed::SnapshotPriceEncoding> Market::PriceEncodings() const {
    std::vector<feed::SnapshotPriceEncoding> out;
    for (const Instrument& i : instruments_) {
        out.push_back({i.id, i.code, i.id, i.product, i.base_price, i.tick, i.multiple});
    }
    return out;
}

std::vector<feed::SnapshotBook> Market::OpeningBooks() const {
    char day[16];
    std::snprintf(day, sizeof day, "%08d", options_.trading_day);
    std::vector<feed::SnapshotBook> out;
    for (size_t n = 0; n < instruments_.size(); ++n) {
        const Instrument& i = instruments_[n];
        const State& s = states_[n];
        feed::SnapshotBook b;
        // The same id serves as book key, inst_id and price encoding key; the receiver model
        // depends on this to match the three.
        b.key = i.id;
        b.trading_day = day;
        b.settlement_group_id = "SG01";
        b.settlement_id = 1;
        b.pre_settlement_price = Price(i, i.pre_settlement_ticks);
        b.pre_close_price = b.pre_settlement_price;
        b.pre_open_interest = static_cast<double>(s.open_interest);
        b.open_price = Price(i, s.open);
        b.high_price = Price(i, s.high);
        b.low_price = Price(i, s.low);
        b.close_price = kAbsentDouble;
        b.upper_limit_price = Price(i, UpperLimit(i));
        b.lower_limit_price = Price(i, LowerLimit(i));
        b.settlement_price = kAbsentDouble;
        b.last_price = Price(i, s.mid);
        b.volume = static_cast<int32_t>(s.volume);
        b.turn_over = s.turnover;
        b.open_interest = static_cast<double>(s.open_interest);
        // The book has separate members for each level, so the array index is mapped onto them by
        // hand: index 0 is level 1.
        const auto level = [&](int k, double& bid, int32_t& bid_volume, double& ask,
                               int32_t& ask_volume) {
            bid = Price(i, s.bid[k]);
            bid_volume = static_cast<int32_t>(s.bid_volume[k]);
            ask = Price(i, s.ask[k]);
            ask_volume = static_cast<int32_t>(s.ask_volume[k]);
        };
        level(0, b.bid1_price, b.bid1_volume, b.ask1_price, b.ask1_volume);
        level(1, b.bid2_price, b.bid2_volume, b.ask2_price, b.ask2_volume);
        level(2, b.bid3_price, b.bid3_volume, b.ask3_price, b.ask3_volume);
        level(3, b.bid4_price, b.bid4_volume, b.ask4_price, b.ask4_volume);
        level(4, b.bid5_price, b.bid5_volume, b.ask5_price, b.ask5_volume);
        b.update_time = "09:25:00";
        b.instrument_id = i.code;
        b.inst_id = i.id;
        b.banding_upper_price = Price(i, s.mid + 100);
        b.banding_lower_price = Price(i, std::max(s.mid - 100, LowerLimit(i)));
        out.push_back(b);
    }
    return out;
}

// Only for values whose reader keeps just the low 32 bits: 300 may go out as 2^62 + 300 and is
// still read as 300. Prices and open interest must not pass through here, because the receiver
// model uses them at full width.
int64_t Market::Wide(int64_t value) {
    if (!rng_.Chance(options_.rare_encoding)) return value;
    const uint64_t low = static_cast<uint64_t>(value) & kLow32;
    return static_cast<int64_t>(low | (rng_.Chance(0.5) ? kWidePositive : kWideNegative));
}

// Walks the weights until r falls inside one. With eight futures and ten options the total is 8 *
// 3 + 10 = 34; r = 25 has 1 left after the futures, passes the first option and picks the second,
// index 9.
size_t Market::PickInstrument() {
    uint64_t total = 0;
    for (const Instrument& i : instruments_) total += i.is_option ? 1 : kFutureWeight;
    uint64_t r = rng_.Below(total);
    for (size_t n = 0; n < instruments_.size(); ++n) {
        const uint64_t w = instruments_[n].is_option ? 1 : kFutureWeight;
        if (r < w) return n;
        r -= w;
    }
    return 0;
}

void Market::AppendUpdate(size_t index, uint64_t send_micros, std::vector<FeedField>& fields) {
    const Instrument& i = instruments_[index];
    State& s = states_[index];
    // Five ticks of room keep the fifth bid, mid - 4, above the lower limit. The fifth ask, mid +
    // spread + 4, can pass the upper limit only with a spread of 2, and Quote() then marks it
    // absent.
    s.mid = std::clamp(s.mid + rng_.Range(-2, 2), LowerLimit(i) + 5, UpperLimit(i) - 5);
    Quote(index);

    // Time of day in milliseconds: a start of 34200 s and 1234567 microseconds make 34201234, sent
    // as second 34201 and millisecond 234. The seconds wrap to 0 at midnight.
    const uint64_t ms = uint64_t{options_.start_seconds} * 1000 + send_micros / 1000;
    // This field has to come first: it alone names the instrument, and the fields after it belong
    // to that instrument until the next one.
    fields.push_back(UpdateTimeField{Wide(i.id), static_cast<int64_t>(ms / 1000 % kSecondsPerDay),
                                     Wide(static_cast<int64_t>(ms % 1000))});
    if (rng_.Chance(kMix.best)) {
        fields.push_back(
            BestField{s.bid[0], Wide(s.bid_volume[0]), s.ask[0], Wide(s.ask_volume[0])});
    }
    // Each group holds two neighbouring levels, so the callers pass the address of the first:
    // &s.bid[1] stands for levels 2 and 3, &s.bid[3] for levels 4 and 5.
    const auto depth = [&](DepthGroup group, const int64_t* prices, const int64_t* volumes) {
        fields.push_back(
            DepthField{group, prices[0], Wide(volumes[0]), prices[1], Wide(volumes[1])});
    };
    if (rng_.Chance(kMix.depth23)) depth(DepthGroup::kBid23, &s.bid[1], &s.bid_volume[1]);
    if (rng_.Chance(kMix.depth23)) depth(DepthGroup::kAsk23, &s.ask[1], &s.ask_volume[1]);
    if (rng_.Chance(kMix.depth45)) depth(DepthGroup::kBid45, &s.bid[3], &s.bid_volume[3]);
    if (rng_.Chance(kMix.depth45)) depth(DepthGroup::kAsk45, &s.ask[3], &s.ask_volume[3]);
    if (rng_.Chance(kMix.trade)) {
        const int64_t qty = rng_.Range(1, kMaxTradeQty);
        // A trade happens at the best bid or best ask tick even if Quote() left that level empty.
        // Using mid and spread rather than the quoted arrays keeps the absent marker out of
        // turnover, high and low.
        const int64_t price = rng_.Chance(0.5) ? s.mid : s.mid + s.spread;
        // Volume and turnover are running totals, so after a lost datagram the next trade field
        // puts the receiver's figures right again.
        s.volume += qty;
        s.turnover += Price(i, price) * static_cast<double>(qty * i.multiple);
        s.open_interest = std::max<int64_t>(0, s.open_interest + rng_.Range(-qty, qty));
        s.high = std::max(s.high, price);
        s.low = std::min(s.low, price);
        fields.push_back(LastMatchField{price, Wide(s.volume), s.turnover, s.open_interest});
    }
    // Trades move high and low, but a receiver learns of it only through this field, so its book
    // may lag behind for a while.
    if (rng_.Chance(kMix.statics)) {
        // Close and settlement are not known during the session.
        const double delta = i.is_option ? static_cast<double>(rng_.Range(-100, 100)) / 100 : 0;
        fields.push_back(StaticField{s.open, s.high, s.low, feed::kAbsentPrice, UpperLimit(i),
                                     LowerLimit(i), kAbsentDouble, delta});
    }
    if (rng_.Chance(kMix.banding)) {
        fields.push_back(BandingField{s.mid + 100, std::max(s.mid - 100, LowerLimit(i))});
    }
}

FeedDatagram Market::NextDatagram(uint32_t seqno, uint64_t send_micros) {
    FeedDatagram d;
    d.seqno = seqno;
    d.send_micros = send_micros;
    d.encrypted = rng_.Chance(options_.encrypt);
    int count = 1;
    if (rng_.Chance(options_.multi_instrument)) {
        count = static_cast<int>(rng_.Range(2, kMaxInstrumentsPerDatagram));
    }
    // The loop below looks for distinct instruments and would never end if asked for more than
    // there are.
    count = std::min<int>(count, static_cast<int>(instruments_.size()));
    std::vector<size_t> chosen;
    while (static_cast<int>(chosen.size()) < count) {
        const size_t n = PickInstrument();
        if (std::find(chosen.begin(), chosen.end(), n) == chosen.end()) chosen.push_back(n);
    }
    // Order matters to the receiver model: it delivers one record per applied datagram, for the
    // instrument updated last.
    for (const size_t n : chosen) AppendUpdate(n, send_micros, d.fields);
    return d;
}

}  // namespace rook::feedgen
