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
    y -= m <= 2;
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

LineAddress AddressOf(const LineEndpoints& e) {
    LineAddress out;
    out.frame.src_ip = e.src_ip;
    out.frame.dst_ip = e.dst_ip;
    out.frame.src_port = e.src_port;
    out.frame.dst_port = e.dst_port;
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

GeneratedDay GenerateDay(const DayOptions& options) {
    if (const std::string problem = CheckOptions(options); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    GeneratedDay day;
    day.options = options;
    Market market(options, MakeInstruments(options.option_count));

    feed::SnapshotContent& snap = day.snapshot;
    snap.addresses = {AddressEntry(options, Line::kA), AddressEntry(options, Line::kB)};
    snap.trading_day = options.trading_day;
    const uint32_t last_covered = options.seqno_start - 1 + options.covered;
    snap.last_md_seqno = static_cast<int32_t>(last_covered);
    feed::FillXorSegment(snap.code_segment, options.xor_key);
    snap.price_encodings = market.PriceEncodings();
    snap.books = market.OpeningBooks();

    Rng timing(options.seed, kTimingStream);
    const auto max_gap = static_cast<int64_t>(2 * options.mean_interval_us - 1);
    uint64_t send = 0;
    day.datagrams.reserve(options.datagrams);
    for (uint32_t n = 0; n < options.datagrams; ++n) {
        if (n > 0) send += static_cast<uint64_t>(timing.Range(1, max_gap));
        day.datagrams.push_back(market.NextDatagram(options.seqno_start + n, send));
    }
    day.lines = SimulateLines(day.datagrams, options);

    const int year = options.trading_day / 10000;
    const int month = options.trading_day / 100 % 100;
    const int mday = options.trading_day % 100;
    const int64_t start = DaysFromCivil(year, month, mday) * 86400 + options.start_seconds -
                          kExchangeUtcOffsetSeconds;
    day.session_start_micros = static_cast<uint64_t>(start) * kMicrosPerSecond;

    // Every receiver reads the same frames; the manager's setting decides the cache.
    std::vector<ChannelOptions> channels = options.channels;
    std::sort(
        channels.begin(), channels.end(),
        [](const ChannelOptions& x, const ChannelOptions& y) { return x.channel < y.channel; });
    std::vector<ReceiverModel> receivers;
    for (const ChannelOptions& channel : channels) {
        ReceiverSetup setup;
        setup.channel = channel;
        setup.cache_size = options.cache_size;
        setup.cache_on = options.cache_flag != 0;  // only 0 switches the cache off
        setup.segment_trusted = options.trust_segment;
        setup.last_md_seqno = last_covered;
        setup.books = snap.books;
        setup.encodings = snap.price_encodings;
        receivers.emplace_back(setup);
    }
    for (size_t frame = 0; frame < day.lines.arrivals.size(); ++frame) {
        const FeedDatagram& d = day.datagrams[day.lines.arrivals[frame].datagram];
        for (ReceiverModel& r : receivers) r.OnFrame(d, frame);
    }

    std::vector<std::vector<ExpectedRecord>::const_iterator> cursors;
    for (size_t c = 0; c < receivers.size(); ++c) {
        day.channels.push_back({channels[c], receivers[c].Stats(), receivers[c].Cached()});
        cursors.push_back(receivers[c].Records().begin());
    }
    // Interleave per frame, channels in order.
    for (size_t frame = 0; frame < day.lines.arrivals.size(); ++frame) {
        for (size_t c = 0; c < receivers.size(); ++c) {
            auto& it = cursors[c];
            while (it != receivers[c].Records().end() && it->frame == frame) {
                day.records.push_back(*it++);
            }
        }
    }
    return day;
}

std::vector<uint8_t> FrameOf(const GeneratedDay& day, const Arrival& arrival) {
    return feed::BuildFrame(AddressOf(day.options, arrival.line).frame,
                            EncodeDatagram(day.datagrams[arrival.datagram], day.options.xor_key));
}

uint64_t CaptureMicros(const GeneratedDay& day, const Arrival& arrival) {
    return day.session_start_micros + arrival.micros;
}

}  // namespace rook::feedgen
