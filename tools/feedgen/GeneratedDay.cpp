/*
 * Generates a whole trading day from its options, one received frame at a time. DayStream::Next
 * asks the lines for an arrival, makes market datagrams until one is settled, and then shows that
 * frame to every receiver model to collect the expected records. GenerateDay runs the same stream
 * to its end and keeps everything in memory. FrameOf and CaptureMicros then give an arrival its
 * bytes and its absolute time.
 */
#include "GeneratedDay.h"

#include <algorithm>
#include <stdexcept>

#include "Market.h"
#include "Rng.h"
#include "feedlib/CodeSegment.h"

namespace rook::feedgen {

namespace {

constexpr uint64_t kTimingStream = 5;
constexpr uint16_t kTopicId = 1;
constexpr int64_t kExchangeUtcOffsetSeconds = 8 * 3600;
constexpr uint64_t kMicrosPerSecond = 1000000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counting years from March puts the leap day at the end of the year, so the month formula
    // needs no leap case. For 1970-01-01 the year becomes 1969, with era 4, year of era 369 and
    // day of year 306; 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down to
    // their era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string DottedQuad(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 0xFF) + "." +
           std::to_string(ip >> 8 & 0xFF) + "." + std::to_string(ip & 0xFF);
}

feed::SnapshotAddress AddressEntry(const DayOptions& options, Line line) {
    feed::SnapshotAddress a;
    a.channel_no = static_cast<int16_t>(line == Line::kA ? 1 : 2);
    a.multi_address = AddressOf(options, line).multi_address;
    a.md_topicid = kTopicId;
    a.source = static_cast<int8_t>(line == Line::kA ? 0 : 1);
    a.status = 1;
    return a;
}

}  // namespace

namespace {

// The braces zero every member that the endpoints do not supply.
feed::FrameAddr FrameAddressOf(const LineEndpoints& e) {
    feed::FrameAddr frame{};
    frame.src_ip = e.src_ip;
    frame.dst_ip = e.dst_ip;
    frame.src_port = e.src_port;
    frame.dst_port = e.dst_port;
    return frame;
}

}  // namespace

LineAddress AddressOf(const LineEndpoints& e) {
    LineAddress out;
    out.frame = FrameAddressOf(e);
    // The destination address and port come first and the source address last, taken from the same
    // endpoints as the frame, so the snapshot's address entry and the captured frames agree.
    out.multi_address = "udp://" + DottedQuad(e.dst_ip) + ":" + std::to_string(e.dst_port) + "/" +
                        DottedQuad(e.src_ip);
    return out;
}

LineAddress AddressOf(Line line) {
    return AddressOf(DefaultEndpoints(line == Line::kA));
}

LineAddress AddressOf(const DayOptions& options, Line line) {
    return AddressOf(line == Line::kA ? options.endpoints_a : options.endpoints_b);
}

namespace {

// The start is given in exchange time, eight hours ahead of UTC. A start_seconds of 32400 (09:00)
// therefore falls 3600 seconds after UTC midnight of the trading day. A start before 08:00 falls
// on the previous UTC day.
uint64_t SessionStart(const DayOptions& options) {
    const int year = options.trading_day / 10000;
    const int month = options.trading_day / 100 % 100;
    const int mday = options.trading_day % 100;
    const int64_t start = DaysFromCivil(year, month, mday) * 86400 + options.start_seconds -
                          kExchangeUtcOffsetSeconds;
    return static_cast<uint64_t>(start) * kMicrosPerSecond;
}

// Handing the options back lets the check run inside the constructor's initializer list, where bad
// options end construction with an exception.
const DayOptions& Checked(const DayOptions& options) {
    if (const std::string problem = CheckOptions(options); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    return options;
}

}  // namespace

DayStream::DayStream(const DayOptions& options)
    : options_(Checked(options)),
      market_(std::make_unique<Market>(options, MakeInstruments(options.option_count))),
      lines_(options),
      timing_(options.seed, kTimingStream) {
    feed::SnapshotContent& snap = snapshot_;
    snap.addresses = {AddressEntry(options, Line::kA), AddressEntry(options, Line::kB)};
    snap.trading_day = options.trading_day;
    // Datagrams are numbered from seqno_start, so this is the number of the last one the snapshot
    // already covers: start 1000 with 20 covered gives 1019. With none covered it is the number
    // just before the first datagram. The snapshot and the receivers must get the same value.
    const uint32_t last_covered = options.seqno_start - 1 + options.covered;
    snap.last_md_seqno = static_cast<int32_t>(last_covered);
    feed::FillXorSegment(snap.code_segment, options.xor_key);
    snap.price_encodings = market_->PriceEncodings();
    snap.books = market_->OpeningBooks();
    session_start_micros_ = SessionStart(options);

    // Every receiver reads the same frames; the manager's setting decides the cache.
    channels_ = options.channels;
    // Receivers are built in this sorted order, and ChannelResults pairs the two lists by
    // position, so neither may be reordered alone.
    std::sort(
        channels_.begin(), channels_.end(),
        [](const ChannelOptions& x, const ChannelOptions& y) { return x.channel < y.channel; });
    for (const ChannelOptions& channel : channels_) {
        ReceiverSetup setup;
        setup.channel = channel;
        setup.cache_size = options.cache_size;
        setup.cache_on = options.cache_flag != 0;  // only 0 switches the cache off
        setup.segment_trusted = options.trust_segment;
        setup.last_md_seqno = last_covered;
        setup.books = snap.books;
        setup.encodings = snap.price_encodings;
        receivers_.emplace_back(setup);
    }
}

DayStream::~DayStream() = default;

void DayStream::MakeDatagram() {
    // The range is centred on the mean interval: a mean of 500 gives gaps from 1 to 999. The first
    // datagram takes no gap.
    const auto max_gap = static_cast<int64_t>(2 * options_.mean_interval_us - 1);
    if (made_ > 0) send_ += static_cast<uint64_t>(timing_.Range(1, max_gap));
    Live live;
    live.datagram =
        market_->NextDatagram(options_.seqno_start + static_cast<uint32_t>(made_), send_);
    // The observer runs before the lines draw their losses, so it also sees datagrams that no line
    // will carry. GenerateDay relies on this to keep its list indexed by datagram number.
    if (observer_) observer_(live.datagram);
    live.copies_left = lines_.Send(made_, send_);
    live_.push_back(std::move(live));
    ++made_;
    // This releases the last held copies; without it, Next would run out of datagrams while copies
    // were still waiting.
    if (made_ == options_.datagrams) lines_.Finish();
}

// Returns false once all datagrams are made and all copies delivered. step.datagram points into
// live_, so it holds only until the following call, which may drop that entry.
bool DayStream::Next(Step& step) {
    // The datagram of the previous step may go once no line holds a copy.
    while (!live_.empty() && live_.front().copies_left == 0) {
        live_.pop_front();
        ++first_live_;
    }
    while (!lines_.Next(step.arrival)) {
        if (made_ == options_.datagrams) return false;
        MakeDatagram();
    }
    // Arrivals carry the index within the day, while live_ starts at first_live_: with 40
    // datagrams dropped, datagram 42 is entry 2. A datagram with no copies left stays until it
    // reaches the front, which keeps this arithmetic valid.
    Live& live = live_[step.arrival.datagram - first_live_];
    --live.copies_left;
    step.datagram = &live.datagram;
    step.records.clear();
    // All receivers get the same frame index, so the counter moves on only after the loop.
    for (ReceiverModel& r : receivers_) {
        r.OnFrame(live.datagram, frames_);
        r.TakeRecords(step.records);
    }
    ++frames_;
    return true;
}

std::vector<ChannelResult> DayStream::ChannelResults() const {
    std::vector<ChannelResult> results;
    for (size_t c = 0; c < receivers_.size(); ++c) {
        results.push_back({channels_[c], receivers_[c].Stats(), receivers_[c].Cached()});
    }
    return results;
}

GeneratedDay GenerateDay(const DayOptions& options) {
    DayStream stream(options);
    GeneratedDay day;
    day.options = options;
    day.snapshot = stream.Snapshot();
    day.session_start_micros = stream.SessionStartMicros();
    day.datagrams.reserve(options.datagrams);
    // The observer must be set before the first Next, because datagrams are made inside that call.
    stream.OnDatagram([&day](const FeedDatagram& d) { day.datagrams.push_back(d); });
    DayStream::Step step;
    while (stream.Next(step)) {
        day.lines.arrivals.push_back(step.arrival);
        day.records.insert(day.records.end(), step.records.begin(), step.records.end());
    }
    day.lines.a = stream.StatsA();
    day.lines.b = stream.StatsB();
    day.lines.missing = stream.Missing();
    day.channels = stream.ChannelResults();
    return day;
}

// Both lines carry the same encoded payload; only the frame addresses differ.
std::vector<uint8_t> FrameOf(const DayOptions& options, const FeedDatagram& datagram, Line line) {
    return feed::BuildFrame(
        FrameAddressOf(line == Line::kA ? options.endpoints_a : options.endpoints_b),
        EncodeDatagram(datagram, options.xor_key));
}

std::vector<uint8_t> FrameOf(const GeneratedDay& day, const Arrival& arrival) {
    return FrameOf(day.options, day.datagrams[arrival.datagram], arrival.line);
}

uint64_t CaptureMicros(const GeneratedDay& day, const Arrival& arrival) {
    return day.session_start_micros + arrival.micros;
}

}  // namespace rook::feedgen
