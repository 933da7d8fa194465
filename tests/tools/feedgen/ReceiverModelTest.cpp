/*
 * Checks ReceiverModel, which predicts the records a receiver should deliver for a given sequence
 * of frames. A ReceiverSetup supplies the starting books, price encodings, cache settings and last
 * applied sequence number; Feeder then passes datagrams in arrival order, and the tests read
 * Records, Stats and Cached afterwards. The sequencing tests cover gaps, repeats and parked
 * datagrams, the book tests cover how fields become prices, volumes and trust flags, and the
 * delivery test covers subscriptions. State builds up inside a model, so independent cases each
 * start with a new Feeder.
 */
#include "ReceiverModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "feedlib/Fields.h"

namespace rook::feedgen {
namespace {

constexpr int32_t kFuture = 1;  // base 0.5, tick 0.25
constexpr int32_t kOption = 2;  // base 0, tick 0.2
// Stands for a missing value in fields that hold a double; the model delivers it as 0.
constexpr double kAbsent = std::numeric_limits<double>::max();

// The starting bid of 1.0 with volume 9 makes the snapshot's content visible in records until a
// field overwrites it.
feed::SnapshotBook Book(int32_t id, const std::string& code) {
    feed::SnapshotBook b;
    b.key = id;
    b.inst_id = id;
    b.instrument_id = code;
    b.trading_day = "20240105";
    b.update_time = "09:25:00";
    b.bid1_price = 1.0;
    b.bid1_volume = 9;
    return b;
}

// Datagrams numbered up to last_seqno count as already covered, so the first one applied without a
// gap is last_seqno + 1.
ReceiverSetup TwoInstruments(bool cache_on, int32_t cache_size, uint32_t last_seqno) {
    ReceiverSetup s;
    s.channel = {0, "all", true};
    s.cache_on = cache_on;
    s.cache_size = cache_size;
    s.last_md_seqno = last_seqno;
    s.books = {Book(kFuture, "IF2401"), Book(kOption, "IO2401-C-3500")};
    // The two instruments have different bases and ticks, so a price decoded with the wrong
    // encoding gives a different number and is noticed.
    s.encodings = {{kFuture, "IF2401", kFuture, "IF", 0.5, 0.25, 300},
                   {kOption, "IO2401-C-3500", kOption, "IO", 0.0, 0.2, 100}};
    return s;
}

// A datagram that names itself in update_msec, so a record tells which one made it.
FeedDatagram Numbered(uint32_t seqno, int32_t inst = kFuture) {
    FeedDatagram d;
    d.seqno = seqno;
    // The update-time field comes first because it selects the instrument that the following
    // fields belong to.
    d.fields = {UpdateTimeField{inst, 34200, static_cast<int64_t>(seqno)},
                BestField{static_cast<int64_t>(seqno % 100), 1, 10, 2}};
    return d;
}

// Feeds datagrams as frames; keeps them alive while the model holds them parked.
class Feeder {
  public:
    explicit Feeder(const ReceiverSetup& setup) : model(setup) {}
    void Send(FeedDatagram d) {
        sent_.push_back(std::move(d));
        // The frame number is the datagram's position in sending order, starting at 0. The model
        // gets the stored element, not the parameter, which ends with this call.
        model.OnFrame(sent_.back(), sent_.size() - 1);
    }
    ReceiverModel model;

  private:
    // A deque keeps references to its elements valid when more are added at the end; a vector
    // could move them while the model still holds some parked.
    std::deque<FeedDatagram> sent_;
};

TEST(ReceiverModelSequencing, AppliesDatagramsAsTheReceiverOrdersThem) {
    // Example with last applied 100 and cache size 2: 103 and 104 are parked, 105 finds no room,
    // so the gap is accepted and 103, 104, 105 are delivered with trust 0; a later 102 is then a
    // repeat. The losses column counts accepted gaps, not datagrams: 101 and 102 missing together
    // count as 1. Trust stays 0 after a gap because these datagrams carry only the best prices,
    // which are not enough to restore it.
    struct Case {
        const char* name;
        bool cache_on;
        int32_t cache_size;
        uint32_t last_seqno;
        std::vector<uint32_t> arrivals;
        std::vector<uint32_t> delivered;
        std::vector<int64_t> trust;
        uint64_t losses;
        size_t parked_at_end;
    };
    // clang-format off
    const Case cases[] = {
        // name, cache on, cache size, last applied, arrivals, delivered, trust, losses, parked
        {"in order", true, 10, 100, {101, 102, 103}, {101, 102, 103}, {1, 1, 1}, 0, 0},
        {"late datagram closes the gap", true, 10, 100, {101, 103, 104, 102},
            {101, 102, 103, 104}, {1, 1, 1, 1}, 0, 0},
        {"parked datagrams are sorted", true, 10, 100, {101, 104, 103, 102},
            {101, 102, 103, 104}, {1, 1, 1, 1}, 0, 0},
        {"full cache gives up and applies all", true, 2, 100, {103, 104, 105, 102},
            {103, 104, 105}, {0, 0, 0}, 1, 0},
        {"both copies count against the cache", true, 2, 101, {103, 103, 104, 102},
            {103, 104}, {0, 0}, 1, 0},
        {"room for both copies", true, 3, 101, {103, 103, 104, 102},
            {102, 103, 104}, {1, 1, 1}, 0, 0},
        {"gap then silence stays parked", true, 10, 100, {103}, {}, {}, 0, 1},
        {"second line's copy is a repeat", true, 10, 100, {101, 101, 102, 102},
            {101, 102}, {1, 1}, 0, 0},
        {"snapshot already covers", true, 10, 100, {99, 100, 101}, {101}, {1}, 0, 0},
        {"out-of-range cache size means 10", true, 0, 100,
            {102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 101},
            {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111},
            std::vector<int64_t>(11, 1), 0, 0},
        {"without cache a gap is accepted at once", false, 10, 100, {103, 101, 102, 104},
            {103, 104}, {0, 0}, 1, 0},
        {"without cache repeats are dropped", false, 10, 100, {101, 102, 101, 103},
            {101, 102, 103}, {1, 1, 1}, 0, 0},
        {"unsigned across 2^31", true, 10, 0x7FFFFFFF, {0x80000001u, 0x80000000u},
            {0x80000000u, 0x80000001u}, {1, 1}, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feeder feeder(TwoInstruments(c.cache_on, c.cache_size, c.last_seqno));
        for (const uint32_t s : c.arrivals) feeder.Send(Numbered(s));
        std::vector<uint32_t> delivered;
        std::vector<int64_t> trust;
        for (const ExpectedRecord& r : feeder.model.Records()) {
            // Numbered stores the sequence number in update_msec, so the records themselves show
            // which datagrams were applied and in which order.
            delivered.push_back(static_cast<uint32_t>(r.update_msec));
            trust.push_back(r.trust_flag);
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(trust, c.trust);
        EXPECT_EQ(feeder.model.Stats().losses_accepted, c.losses);
        EXPECT_EQ(feeder.model.Cached(), c.parked_at_end);
    }
}

TEST(ReceiverModelSequencing, RecordsCarryTheFrameThatDeliveredThem) {
    Feeder feeder(TwoInstruments(true, 10, 100));
    for (const uint32_t s : {101u, 103u, 104u, 102u}) feeder.Send(Numbered(s));
    std::vector<size_t> frames;
    for (const ExpectedRecord& r : feeder.model.Records()) frames.push_back(r.frame);
    // 103 and 104, in frames 1 and 2, wait for 102; it arrives in frame 3 and releases all three,
    // so their records carry frame 3.
    EXPECT_EQ(frames, (std::vector<size_t>{0, 3, 3, 3}));
}

TEST(ReceiverModelBooks, PricesUseTheCurrentInstrumentsEncoding) {
    Feeder feeder(TwoInstruments(true, 10, 0));
    FeedDatagram d;
    d.seqno = 1;
    // An update-time field switches the current instrument, so the first best prices belong to the
    // future and the second to the option. The future's book is updated here although no record is
    // delivered for it.
    d.fields = {UpdateTimeField{kFuture, 61, 500}, BestField{1, 3, feed::kAbsentPrice, 0},
                UpdateTimeField{kOption, 62, 7}, BestField{-5, 4, 10, 5}};
    feeder.Send(d);
    // Only the last named instrument is delivered.
    ASSERT_EQ(feeder.model.Records().size(), 1u);
    const ExpectedRecord& option = feeder.model.Records()[0];
    EXPECT_EQ(option.inst_no, kOption);
    EXPECT_EQ(option.instrument_id, "IO2401-C-3500");
    EXPECT_EQ(option.bid_price[0], -999);  // 0.2 * -5 = -1.0; x 1000 + 0.5, truncated
    // 0.2 * 10 = 2.0, and 2000.5 is truncated to 2000.
    EXPECT_EQ(option.ask_price[0], 2000);

    // A datagram of only an update-time field shows what the first one left.
    d.seqno = 2;
    d.fields = {UpdateTimeField{kFuture, 63, 8}};
    feeder.Send(d);
    ASSERT_EQ(feeder.model.Records().size(), 2u);
    const ExpectedRecord& future = feeder.model.Records()[1];
    EXPECT_EQ(future.bid_price[0], 750);  // 0.5 + 0.25 * 1
    EXPECT_EQ(future.bid_volume[0], 3);
    EXPECT_EQ(future.ask_price[0], 0);  // absent
    EXPECT_EQ(future.update_time, 63);
    EXPECT_EQ(future.update_msec, 8);
}

TEST(ReceiverModelBooks, FieldValuesLandInTheirBookFields) {
    Feeder feeder(TwoInstruments(true, 10, 0));
    FeedDatagram d;
    d.seqno = 1;
    // Sets the two highest bits along with 77, so a model that kept more than the low 32 bits
    // would deliver a wrong, negative volume.
    const int64_t wide_volume = static_cast<int64_t>((uint64_t{3} << 62) | 77);
    d.fields = {UpdateTimeField{kFuture, 61, 500}, LastMatchField{2, wide_volume, 1234.5, 12},
                StaticField{1, 2, 3, feed::kAbsentPrice, 4, -2, kAbsent, 0.6}, BandingField{9, 1}};
    feeder.Send(d);
    d.seqno = 2;
    d.fields = {UpdateTimeField{kFuture, 61, 501}, StaticField{-2, 0, 0, 0, 0, 0, 1e-12, 0.4}};
    feeder.Send(d);
    ASSERT_EQ(feeder.model.Records().size(), 2u);
    const ExpectedRecord& r = feeder.model.Records()[0];
    EXPECT_EQ(r.last_price, 1000);
    EXPECT_EQ(r.volume, 77);  // low 32 bits of a 10-byte value
    EXPECT_EQ(r.turn_over, 1234.5);
    EXPECT_EQ(r.open_interest, 12);
    EXPECT_EQ(r.open_price, 750);
    EXPECT_EQ(r.high_price, 1000);
    EXPECT_EQ(r.low_price, 1250);
    EXPECT_EQ(r.close_price, 0);
    EXPECT_EQ(r.upper_limit_price, 1500);
    EXPECT_EQ(r.lower_limit_price, 0);  // 0.5 - 0.5 is exactly zero
    EXPECT_EQ(r.settlement_price, 0);
    EXPECT_EQ(r.curr_delta, 1);
    EXPECT_EQ(r.update_time, 61);
    EXPECT_EQ(r.update_msec, 500);
    const ExpectedRecord& second = feeder.model.Records()[1];
    EXPECT_EQ(second.open_price, 0);  // 0.5 - 0.25 * 2 cleaned to zero
    EXPECT_EQ(second.settlement_price, 0);
    EXPECT_EQ(second.curr_delta, 0);
}

TEST(ReceiverModelBooks, TurnoverNearZeroOrNotANumberIsDeliveredAsZero) {
    // Covers tiny values on both sides of zero, negative zero and NaN, which all have to come out
    // as plain zero.
    const double turnovers[] = {1e-12, -1e-12, -0.0, std::numeric_limits<double>::quiet_NaN()};
    for (const double turnover : turnovers) {
        SCOPED_TRACE(turnover);
        Feeder feeder(TwoInstruments(true, 10, 0));
        FeedDatagram d;
        d.seqno = 1;
        d.fields = {UpdateTimeField{kFuture, 61, 0}, LastMatchField{1, 1, turnover, 1}};
        feeder.Send(d);
        ASSERT_EQ(feeder.model.Records().size(), 1u);
        EXPECT_EQ(feeder.model.Records()[0].turn_over, 0.0);
        // Negative zero compares equal to zero, so the sign bit has to be checked separately.
        EXPECT_FALSE(std::signbit(feeder.model.Records()[0].turn_over));
    }
}

TEST(ReceiverModelBooks, TrustReturnsOnlyWhenAllFiveDepthGroupsArrived) {
    // The cache is off so that the jump from 100 to 102 is accepted at once instead of waiting for
    // 101.
    Feeder feeder(TwoInstruments(false, 10, 100));
    const auto send = [&](uint32_t seqno, FeedField field) {
        FeedDatagram d;
        d.seqno = seqno;
        d.fields = {UpdateTimeField{kFuture, 61, 0}, field};
        feeder.Send(d);
    };
    send(102, LastMatchField{1, 1, 1.0, 1});  // gap: trust cleared
    send(103, BestField{1, 1, 2, 1});
    send(104, DepthField{DepthGroup::kAsk45, 1, 1, 2, 1});
    send(105, StaticField{1, 1, 1, 1, 1, 1, 0, 0});
    send(106, DepthField{DepthGroup::kBid23, 1, 1, 2, 1});
    send(107, DepthField{DepthGroup::kBid45, 1, 1, 2, 1});
    send(108, DepthField{DepthGroup::kAsk23, 1, 1, 2, 1});
    send(109, BandingField{1, 1});
    std::vector<int64_t> trust;
    for (const ExpectedRecord& r : feeder.model.Records()) trust.push_back(r.trust_flag);
    // The five groups are the best prices, bid 2-3, bid 4-5, ask 2-3 and ask 4-5, in whatever
    // order they come. Datagram 108 brings the last one and its own record already has trust 1;
    // the static field in 105 does not count towards the five, and the banding field in 109 leaves
    // the trust as it is.
    EXPECT_EQ(trust, (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 1, 1}));
}

// The same encrypted datagram goes through both settings. Without a trusted segment the best
// prices are dropped and counted, but the update time and static fields still apply and a record
// is still delivered.
TEST(ReceiverModelBooks, UntrustedSegmentDropsOnlyEncryptableFields) {
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        ReceiverSetup setup = TwoInstruments(true, 10, 0);
        setup.segment_trusted = trusted;
        Feeder feeder(setup);
        FeedDatagram d;
        d.seqno = 1;
        d.encrypted = true;
        d.fields = {UpdateTimeField{kFuture, 61, 5}, BestField{3, 4, 5, 6},
                    StaticField{1, 1, 1, 1, 1, 1, 0, 0}};
        feeder.Send(d);
        ASSERT_EQ(feeder.model.Records().size(), 1u);
        const ExpectedRecord& r = feeder.model.Records()[0];
        EXPECT_EQ(r.update_msec, 5);
        EXPECT_EQ(r.open_price, 750);
        // 0.5 + 0.25 * 3 = 1.25 when the field is applied.
        EXPECT_EQ(r.bid_price[0], trusted ? 1250 : 1000);  // else the snapshot's 1.0
        EXPECT_EQ(feeder.model.Stats().fields_dropped, trusted ? 0u : 1u);
    }
}

TEST(ReceiverModelDelivery, FollowsTheChannelsSubscription) {
    struct Case {
        ChannelOptions channel;
        int32_t inst;
        bool delivered;
    };
    // The same instruments are tried under different patterns and options flags; a code has to
    // match the pattern, and option codes matched by prefix also need the flag.
    const Case cases[] = {
        {{1, "IF", false}, kFuture, true},
        {{1, "IF", false}, kOption, false},
        {{1, "IO", true}, kOption, true},
        {{1, "all", true}, 99, false},  // unknown id: a zero book whose own id is 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel.insts << " " << c.inst);
        ReceiverSetup setup = TwoInstruments(true, 10, 0);
        setup.channel = c.channel;
        Feeder feeder(setup);
        feeder.Send(Numbered(1, c.inst));
        // ASSERT stops the test here on a wrong count, because the next check reads the first
        // record.
        ASSERT_EQ(feeder.model.Records().size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            // The record carries the number of the channel it was delivered on, which the setup
            // changed from 0 to 1.
            EXPECT_EQ(feeder.model.Records()[0].channel, 1);
        }
    }
}

}  // namespace
}  // namespace rook::feedgen
