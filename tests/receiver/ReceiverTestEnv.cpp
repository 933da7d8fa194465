/*
 * Produces matching inputs for a receiver under test: a day's snapshot, feed frames, INI text and
 * a key table file. They fit together because they share constants: the snapshot's code segment
 * and the datagrams are built with kSegmentKey, the key table copies its matching row from the
 * snapshot, and the snapshot file is named after FixedClock. A change to one of these has to be
 * carried through to the others. Snapshot, key table and configuration are written to the scratch
 * directory before the receiver is started.
 */
#include "receiver/ReceiverTestEnv.h"

#include <cstdio>

#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "log/CommonLog.h"

namespace receiver_test {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value leaves it to mktime to work out whether daylight saving applies on that
    // day.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::time_t FixedClock() {
    // Computed on the first call only. As noon is taken in the local zone, SnapshotNameFor turns
    // it back into 5 March in whatever zone the tests run.
    static const std::time_t kNoon = LocalTime(2024, 3, 5, 12, 0, 0);
    return kNoon;
}

std::string SnapshotNameFor(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::snprintf(name, sizeof name, ".%d%02d%02d_V2.bin", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

rook::feed::SnapshotPriceEncoding PriceEncoding(int32_t key, const std::string& instrumentId) {
    rook::feed::SnapshotPriceEncoding price;
    price.key = key;
    price.instrument_id = instrumentId;
    price.ins_int_id = key;
    price.product_id = instrumentId.substr(0, 2);
    price.base_price = 3500.0;
    price.price_tick = 0.2;
    price.volume_multiple = 300;
    return price;
}

rook::feed::SnapshotBook Book(int32_t key, const std::string& instrumentId) {
    rook::feed::SnapshotBook book;
    book.key = key;
    book.trading_day = "20240305";
    book.settlement_group_id = "SG01";
    book.settlement_id = 1;
    book.pre_settlement_price = 3501.2;
    book.pre_close_price = 3500.4;
    book.pre_open_interest = 12345.0;
    book.open_price = 3502.0;
    book.high_price = 3510.0;
    book.low_price = 3490.0;
    book.close_price = kAbsentPriceMarker;
    book.upper_limit_price = 3850.0;
    book.lower_limit_price = 3150.0;
    book.settlement_price = kAbsentPriceMarker;
    book.last_price = 3505.6;
    book.volume = 42;
    // Consistent with the fields around it: last price 3505.6 times volume 42 times the multiple
    // 300 of PriceEncoding is 44170560.
    book.turn_over = 44170560.0;
    book.open_interest = 12400.0;
    book.bid1_price = 3505.4;
    book.bid1_volume = 3;
    book.ask1_price = 3505.8;
    book.ask1_volume = 4;
    book.update_time = "09:30:01";
    book.update_msec = 500;
    book.instrument_id = instrumentId;
    book.inst_id = key;
    return book;
}

rook::feed::SnapshotContent StandardSnapshot() {
    rook::feed::SnapshotContent content;
    content.addresses.push_back({1, "udp://239.3.42.1:37110/10.1.1.1", 1, 0, 1});
    content.addresses.push_back({2, "udp://239.3.42.2:37111/10.1.1.2", 1, 1, 1});
    content.trading_day = 20240305;
    content.last_md_seqno = kSnapshotSeqno;
    // FutureFrame builds its datagrams with the same key, so the two must change together.
    rook::feed::FillXorSegment(content.code_segment, kSegmentKey);
    content.code_segment.check_code = 77;
    content.price_encodings.push_back(PriceEncoding(kFutureKey, "IF2403"));
    content.price_encodings.push_back(PriceEncoding(kOptionKey, "IO2403-C-3500"));
    content.books.push_back(Book(kFutureKey, "IF2403"));
    content.books.push_back(Book(kOptionKey, "IO2403-C-3500"));
    return content;
}

std::vector<uint8_t> FutureFrame(uint32_t seqno, uint32_t source, uint16_t port) {
    using namespace rook::feed;
    // The update time field comes first because it carries the instrument number; the best field
    // is given none. With base 3500 and tick 0.2, 27 and 29 ticks are 3505.4 and 3505.8, the
    // prices Book already holds, so only the volumes 5 and 6 differ from its 3 and 4.
    const std::vector<uint8_t> datagram =
        DatagramBuilder(seqno, false, kSegmentKey)
            .AddField(kFieldUpdateTime, UpdateTimeBody(kFutureKey, 34200, 0))
            .AddField(kFieldBest, BestBody(27, 5, 29, 6))
            .Finish();
    FrameAddr addr{};
    addr.src_ip = source;
    // The group stays that of line A, whichever source and port the caller passes.
    addr.dst_ip = Ipv4(239, 3, 42, 1);
    addr.src_port = 50000;
    addr.dst_port = port;
    return BuildFrame(addr, datagram);
}

std::vector<uint8_t> FutureFrameOnLineA(uint32_t seqno) {
    return FutureFrame(seqno, rook::feed::Ipv4(10, 1, 1, 1), 37110);
}

std::string ConfigText(const CScratchDir& dir, const SConfig& config) {
    std::string text = "[config]\n";
    text += "log_path=" + dir.Path() + "\n";
    text += "log_level=" + std::to_string(config.logLevel) + "\n";
    text += "device=xilinx0:" + std::to_string(config.channel) + "\n";
    text += "snapshot_dir=" + dir.Path() + "\n";
    if (!config.keyTable.empty()) {
        text += "key_table=" + config.keyTable + "\n";
    }
    if (!config.trustedDigests.empty()) {
        text += "code_segment_sha256=" + config.trustedDigests + "\n";
    }
    // These lines still belong to section config, so they must precede the channel sections and
    // end in a newline, or the next section header would be glued to them.
    text += config.extraConfigLines;
    text += config.channelSections;
    return text;
}

std::string WriteKeyTable(const CScratchDir& dir, int matchingRow) {
    std::vector<uint8_t> table(static_cast<std::size_t>(KEYCNT) * KEYSIZE, 0);
    const rook::feed::SnapshotContent content = StandardSnapshot();
    for (int row = 0; row < KEYCNT; ++row) {
        uint8_t* image = table.data() + static_cast<std::size_t>(row) * KEYSIZE;
        // A matchingRow outside the table leaves every row as filler text, which gives a table
        // without a match.
        if (row == matchingRow) {
            std::copy(content.code_segment.compiled_code.begin(),
                      content.code_segment.compiled_code.end(), image);
        } else {
            const std::string text = std::string(kSecretRowText) + std::to_string(row);
            std::copy(text.begin(), text.end(), image);
        }
    }
    return dir.WriteBytes("keys.bin", table);
}

void ReceiverTest::WriteSnapshot(const rook::feed::SnapshotContent& content) const {
    // CFactoryReceiver sets its receiver's clock to FixedClock too, so both sides mean the same
    // day.
    m_dir.WriteBytes(SnapshotNameFor(FixedClock()), rook::feed::EncodeSnapshot(content));
}

std::string ReceiverTest::WriteConfig(const SConfig& config, const std::string& name) const {
    return m_dir.WriteText(name, ConfigText(m_dir, config));
}

}  // namespace receiver_test
