/*
 * Turns a parsed snapshot into a JSON report and into a list of the problems that would keep a
 * receiver from using it. DescribeSnapshot goes through the content section by section and has a
 * helper build one JSON object per record; LoadProblems goes over the addresses and the code
 * length again and puts what it finds into words. The two share no state and only read the
 * content, so they can be called in either order. Both judge addresses with the same parsing
 * functions, which keeps the report and the problems in agreement.
 */
#include "SnapshotReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "config/EscapedText.h"
#include "snapshot/FeedLine.h"
#include "snapshot/SegmentDigest.h"

namespace rook::snapshot_tool {

namespace {

using nlohmann::json;

// Feed lines A and B are the first two address entries; later ones are unused.
constexpr size_t kFeedLines = 2;

// The array's size bounds the search for the terminating NUL, so a field filled to its last byte
// is read whole and not beyond: a 4-byte field holding "abcd" gives four characters, one holding
// "ab" and a NUL gives two.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A value at or above the marker stands for no price and becomes null, so a reader of the report
// cannot take the marker for a real price.
json Price(double value) {
    return value >= kAbsentPriceMarker ? json(nullptr) : json(value);
}

json Address(const multi_address_field& a, size_t index) {
    json j = {{"index", index},
              {"channel_no", a.channel_no},
              {"multi_address", Text(a.multi_address)},
              {"md_topicid", a.md_topicid},
              {"source", a.source},
              {"status", a.status}};
    // Lines A and B are the first two entries. The host matches frames to
    // every entry; the board is given A and B only.
    if (index < kFeedLines) j["line"] = index == 0 ? "A" : "B";
    std::string port;
    std::string source;
    // The port and source_ip keys exist only when the address parses; SnapshotText tests for port
    // to tell the cases apart.
    if (ParseFeedUrl(Text(a.multi_address), port, source)) {
        j["port"] = port;
        j["source_ip"] = source;
    }
    // Filled only to get the verdict of the exact parse; its contents are not used.
    SFeedLineAddress line;
    j["matched_exactly"] = ParseExactFeedLine(Text(a.multi_address), line);
    return j;
}

// The first byte of arg1 is reported as a signed number through int8_t, so 0xFF shows as -1
// whether or not plain char is signed.
json CodeSegment(const encrypt_code_segment_field& s) {
    json j = {{"code_len", s.code_len},
              {"check_code", s.check_code},
              {"arg1_first_byte", static_cast<int>(static_cast<int8_t>(s.arg1[0]))}};
    // The digest covers what a receiver would run: the first code_len bytes.
    if (s.code_len >= 1 && s.code_len <= KEYSIZE) {
        // Only a length from 1 to KEYSIZE gets here, so the cast cannot turn a negative length
        // into a huge one.
        j["sha256"] = Sha256Hex(s.compiled_code, static_cast<size_t>(s.code_len));
    } else {
        // The key stays present with a null value, which SnapshotText reads to say that there is
        // no digest.
        j["sha256"] = nullptr;
    }
    return j;
}

// The key is the one the record is filed under in the map; ins_int_id is the record's own. Both
// are reported and not compared.
json Encoding(int32_t key, const ins_price_encode_info_field& p) {
    return {{"key", key},
            {"instrument_id", Text(p.instrument_id)},
            {"ins_int_id", p.ins_int_id},
            {"product_id", Text(p.product_id)},
            {"base_price", p.base_price},
            {"price_tick", p.price_tick},
            {"volume_multiple", p.volume_multiple}};
}

// A level without a price keeps its place with a null price, so index 0 is the first level
// whatever is absent.
json Levels(const double (&prices)[5], const int32_t (&volumes)[5]) {
    json levels = json::array();
    for (size_t i = 0; i < 5; ++i)
        levels.push_back({{"price", Price(prices[i])}, {"volume", volumes[i]}});
    return levels;
}

// Gathers the separately named level fields into arrays, first level first, for Levels. Fields
// that go through Price can come out null; volumes, turnover, open interest and deltas are passed
// as they are.
json Book(int32_t key, const depth_market_data_field& b) {
    const double bids[5] = {b.bid1_price, b.bid2_price, b.bid3_price, b.bid4_price, b.bid5_price};
    const int32_t bid_volumes[5] = {b.bid1_volume, b.bid2_volume, b.bid3_volume, b.bid4_volume,
                                    b.bid5_volume};
    const double asks[5] = {b.ask1_price, b.ask2_price, b.ask3_price, b.ask4_price, b.ask5_price};
    const int32_t ask_volumes[5] = {b.ask1_volume, b.ask2_volume, b.ask3_volume, b.ask4_volume,
                                    b.ask5_volume};
    return {{"key", key},
            {"instrument_id", Text(b.instrument_id)},
            {"inst_id", b.inst_id},
            {"trading_day", Text(b.trading_day)},
            {"settlement_group_id", Text(b.settlement_group_id)},
            {"settlement_id", b.settlement_id},
            {"update_time", Text(b.update_time)},
            {"update_msec", b.update_msec},
            {"last_price", Price(b.last_price)},
            {"volume", b.volume},
            {"turn_over", b.turn_over},
            {"open_interest", b.open_interest},
            {"bids", Levels(bids, bid_volumes)},
            {"asks", Levels(asks, ask_volumes)},
            {"pre_settlement_price", Price(b.pre_settlement_price)},
            {"pre_close_price", Price(b.pre_close_price)},
            {"pre_open_interest", b.pre_open_interest},
            {"pre_delta", b.pre_delta},
            {"open_price", Price(b.open_price)},
            {"high_price", Price(b.high_price)},
            {"low_price", Price(b.low_price)},
            {"close_price", Price(b.close_price)},
            {"upper_limit_price", Price(b.upper_limit_price)},
            {"lower_limit_price", Price(b.lower_limit_price)},
            {"settlement_price", Price(b.settlement_price)},
            {"curr_delta", b.curr_delta},
            {"banding_upper_price", Price(b.banding_upper_price)},
            {"banding_lower_price", Price(b.banding_lower_price)}};
}

}  // namespace

json DescribeSnapshot(const SSnapshotContent& c) {
    json report;
    report["trading_day"] = c.trade_date;
    report["last_md_seqno"] = c.end_snap.last_md_seqno;
    report["feed_lines"] = json::array();
    for (size_t i = 0; i < c.addresses.size(); ++i) {
        report["feed_lines"].push_back(Address(c.addresses[i], i));
    }
    report["code_segment"] = CodeSegment(c.code_segment);

    // Sorting makes the order of the report independent of the order in which c.prices iterates.
    std::vector<int32_t> price_keys;
    for (const auto& entry : c.prices) price_keys.push_back(entry.first);
    std::sort(price_keys.begin(), price_keys.end());
    report["price_encodings"] = json::array();
    for (const int32_t key : price_keys) {
        report["price_encodings"].push_back(Encoding(key, c.prices.at(key)));
    }

    report["books"] = json::array();
    std::set<int32_t> shown;
    // Each key needs an entry in c.books, since at() throws for a missing one. The insert succeeds
    // only the first time, so keys 7, 9, 7 give books 7 and 9.
    for (const int32_t key : c.book_keys) {
        if (shown.insert(key).second) report["books"].push_back(Book(key, c.books.at(key)));
    }
    // Counts repeated keys too: 3 for the keys 7, 9, 7, next to two books.
    report["book_entries"] = c.book_keys.size();
    return report;
}

// Adds at most one problem per address entry, in file order, and the code length last.
std::vector<std::string> LoadProblems(const SSnapshotContent& c) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < c.addresses.size(); ++i) {
        std::string port;
        std::string source;
        const std::string text = Text(c.addresses[i].multi_address);
        // Reads like: address entry 0 (feed line A) "...". The address comes from the file, so it
        // is escaped before it is printed.
        const std::string entry =
            "address entry " + std::to_string(i) +
            (i < kFeedLines ? std::string(" (feed line ") + (i == 0 ? "A" : "B") + ")" : "") +
            " \"" + Rook_U50::EscapedText(text) + "\"";
        SFeedLineAddress line;
        if (i < kFeedLines && !ParseFeedUrl(text, port, source)) {
            // An A or B address that does not parse gets this message alone. Entries from index 2
            // on skip this test and are held only to the exact form.
            problems.push_back(entry + " is not scheme://group:port/source");
        } else if (!ParseExactFeedLine(text, line)) {
            problems.push_back(entry +
                               " is not in the exact form frames are matched by (decimal port, "
                               "dotted decimal source): no frame of it would be taken");
        }
    }
    // The same range as in CodeSegment, so this problem appears exactly when the report's sha256
    // is null.
    const int32_t code_len = c.code_segment.code_len;
    if (code_len < 1 || code_len > KEYSIZE) {
        problems.push_back("code segment length " + std::to_string(code_len) + " is outside 1 to " +
                           std::to_string(KEYSIZE) +
                           ": the segment can never run, so encrypted fields would not be decoded");
    }
    return problems;
}

}  // namespace rook::snapshot_tool
