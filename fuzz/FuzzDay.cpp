/*
 * Builds one fixed trading day in memory: snapshot, frame addresses, clock, configuration text,
 * key table and two sample datagrams. FuzzSnapshot is the source that the rest has to match.
 * FuzzConfig hashes its code segment and FuzzKeyTable copies it, while LineAddress and FuzzClock
 * repeat its addresses and date by hand, so a change there must be made in both places. Encrypted
 * datagrams use the same kXorKey that fills the segment.
 */
#include "FuzzDay.h"

#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"

namespace rook::fuzz {

namespace {

// Row 0 holds the snapshot's segment; rows 1 and 2 hold only the filler byte.
constexpr size_t kKeyRows = 3;

feed::SnapshotPriceEncoding Encoding(int32_t key, const std::string& id, double base, double tick) {
    feed::SnapshotPriceEncoding price;
    price.key = key;
    price.instrument_id = id;
    price.ins_int_id = key;
    price.product_id = id.substr(0, 2);
    price.base_price = base;
    price.price_tick = tick;
    price.volume_multiple = 300;
    return price;
}

feed::SnapshotBook Book(int32_t key, const std::string& id, double last) {
    feed::SnapshotBook book;
    book.key = key;
    book.trading_day = "20240305";
    book.settlement_group_id = "SG01";
    book.pre_settlement_price = last;
    book.last_price = last;
    book.close_price = 1.7976931348623157e308;
    // The quotes sit 0.2 either side of the last price whatever the instrument's tick: 3505.6
    // gives 3505.4 and 3505.8.
    book.bid1_price = last - 0.2;
    book.ask1_price = last + 0.2;
    book.bid1_volume = 3;
    book.ask1_volume = 4;
    book.update_time = "09:30:00";
    book.instrument_id = id;
    book.inst_id = key;
    return book;
}

}  // namespace

feed::SnapshotContent FuzzSnapshot() {
    feed::SnapshotContent content;
    content.addresses.push_back({1, "udp://239.3.1.1:37110/10.0.1.1", 1, 0, 1});
    content.addresses.push_back({2, "udp://239.3.2.1:37111/10.0.2.1", 1, 1, 1});
    content.trading_day = 20240305;
    content.last_md_seqno = static_cast<int32_t>(kSnapshotSeqno);
    feed::FillXorSegment(content.code_segment, kXorKey);
    // Fourteen characters up to the last dash plus the letters A to P make exactly 30. A shorter
    // id would leave room for a NUL and lose the case.
    const std::string wide = "IO2403-C-3500-ABCDEFGHIJKLMNOP";
    // Both lists below use the same four keys, so each instrument has a price encoding and a book.
    content.price_encodings = {
        Encoding(kFuture, "IF2403", 3500, 0.2), Encoding(kWideOption, wide, 10, 0.1),
        Encoding(kZeroTick, "T2406", 100, 0), Encoding(kHighNumber, "TS2406", 100, 0.005)};
    content.books = {Book(kFuture, "IF2403", 3505.6), Book(kWideOption, wide, 12.3),
                     Book(kZeroTick, "T2406", 100), Book(kHighNumber, "TS2406", 100.5)};
    return content;
}

// Every character other than 'A' yields line B.
feed::FrameAddr LineAddress(char line) {
    feed::FrameAddr addr{};
    const bool a = line == 'A';
    addr.src_ip = a ? feed::Ipv4(10, 0, 1, 1) : feed::Ipv4(10, 0, 2, 1);
    addr.dst_ip = a ? feed::Ipv4(239, 3, 1, 1) : feed::Ipv4(239, 3, 2, 1);
    addr.src_port = 40000;
    addr.dst_port = a ? 37110 : 37111;
    return addr;
}

std::time_t FuzzClock() {
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 5;
    noon.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving time applies.
    noon.tm_isdst = -1;
    static const std::time_t when = std::mktime(&noon);
    return when;
}

std::string FuzzConfig(const std::string& dir, const std::string& keyTable) {
    std::string text = "[config]\n";
    text += "log_path=" + dir + "\n";
    text += "log_level=31\n";
    text += "device=xilinx0:0\n";
    text += "cache_size=10\n";
    text += "cache_flag=1\n";
    text += "snapshot_dir=" + dir + "\n";
    // Hashing the segment here, instead of storing a digest, keeps the configuration in step with
    // FuzzSnapshot.
    text += "code_segment_sha256=" + feed::SegmentDigest(FuzzSnapshot().code_segment) + "\n";
    // This key has to be added before the [channel0] header, because a key in an INI text belongs
    // to the section above it.
    if (!keyTable.empty()) {
        text += "key_table=" + keyTable + "\n";
    }
    text += "[channel0]\ninsts=IF,T\noptions=norecv\n";
    return text;
}

std::vector<uint8_t> FuzzKeyTable() {
    const feed::SnapshotCodeSegment segment = FuzzSnapshot().code_segment;
    std::vector<uint8_t> table(kKeyRows * segment.compiled_code.size(), 0x90);
    std::copy(segment.compiled_code.begin(), segment.compiled_code.end(), table.begin());
    return table;
}

// The update time follows seqno, so successive datagrams differ: seqno 1234 gives 34200 + 34 =
// 34234 and 234. The other bodies are constant, with kAbsentPrice placed once in the static body
// and once in the ask23 body.
std::vector<uint8_t> FullDatagram(uint32_t seqno, int32_t inst, bool encrypted) {
    using namespace feed;
    return DatagramBuilder(seqno, encrypted, kXorKey)
        .AddField(kFieldUpdateTime, UpdateTimeBody(inst, 34200 + seqno % 600, seqno % 1000))
        .AddField(kFieldStatic, StaticBody(10, 20, 5, kAbsentPrice, 100, -100, 3500.5, 0.4))
        .AddField(kFieldLastMatch, LastMatchBody(12, 40, 4.4e7, 12400))
        .AddField(kFieldBest, BestBody(11, 3, 13, 4))
        .AddField(kFieldBid23, DepthBody(10, 5, 9, 6))
        .AddField(kFieldAsk23, DepthBody(14, 7, 15, kAbsentPrice))
        .AddField(kFieldBid45, DepthBody(8, 1, 7, 2))
        .AddField(kFieldAsk45, DepthBody(16, 3, 17, 4))
        .AddField(kFieldBanding, BandingBody(200, -200))
        .Finish();
}

std::vector<uint8_t> ShortDatagram(uint32_t seqno, int32_t inst, bool encrypted) {
    using namespace feed;
    return DatagramBuilder(seqno, encrypted, kXorKey)
        .AddField(kFieldUpdateTime, UpdateTimeBody(inst, 34200, seqno % 1000))
        .AddField(kFieldBest, BestBody(11, 3, 13, 4))
        .Finish();
}

}  // namespace rook::fuzz
