// The text form of a snapshot report: one line per fact, one line per feed
// line, price encoding and book.
#include <cstdarg>
#include <cstdio>

#include "SnapshotReport.h"
#include "config/EscapedText.h"

namespace rook::snapshot_tool {

namespace {

using nlohmann::json;

// The attribute goes on a separate declaration because GCC does not take it there on a definition.
// It names format as argument 2 and the first value as argument 3, which lets the compiler check
// each call.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, which can exceed the buffer. The cap keeps
    // the copy to what was written: a text of 1500 characters adds its first 1023. A negative
    // result adds nothing.
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// Texts come from the file: anything a terminal would act on is shown escaped.
std::string Shown(const json& text) {
    return Rook_U50::EscapedText(text.get<std::string>());
}

// Null, the report's form of an absent price, prints as a dash. Others get up to ten significant
// digits without trailing zeros: 3500.0 prints as 3500.
std::string Number(const json& value) {
    if (value.is_null()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value.get<double>());
    return text;
}

// Price 3500.5 with volume 12 gives "3500.5x12"; an absent price with volume 0 gives "-x0".
std::string Level(const json& level) {
    return Number(level["price"]) + "x" + std::to_string(level["volume"].get<int32_t>());
}

}  // namespace

// Expects the keys that DescribeSnapshot sets. The report is const, and operator[] on a const JSON
// object must not be given a missing key, so the optional ones are tested with contains first.
std::string SnapshotText(const json& r) {
    std::string s;
    // Widened before 1 is added, so 2147483647 is followed by 2147483648 instead of overflowing.
    const int64_t last = r["last_md_seqno"].get<int32_t>();
    Append(s, "trading day      %d\n", r["trading_day"].get<int32_t>());
    Append(s, "last seqno       %lld (the live feed takes over at %lld)\n",
           static_cast<long long>(last), static_cast<long long>(last + 1));

    Append(s, "feed lines       %zu\n", r["feed_lines"].size());
    for (const json& a : r["feed_lines"]) {
        const bool extra = !a.contains("line");
        const std::string line = extra ? "-" : a["line"].get<std::string>();
        // The missing port is tested first, because only the branch for an exact match reads port
        // and source_ip.
        std::string parsed = !a.contains("port") ? "NOT A FEED ADDRESS"
                             : a.value("matched_exactly", false)
                                 ? "port " + Shown(a["port"]) + ", source " + Shown(a["source_ip"])
                                 : "NOT IN THE FORM FRAMES ARE MATCHED BY";
        if (extra) parsed += " (host decode only)";
        Append(s, "  %s  %-40s %s  (channel %d, topic %d, source %d, status %d)\n", line.c_str(),
               Shown(a["multi_address"]).c_str(), parsed.c_str(), a["channel_no"].get<int>(),
               a["md_topicid"].get<int>(), a["source"].get<int>(), a["status"].get<int>());
    }

    const json& seg = r["code_segment"];
    Append(s, "code segment     %d bytes, sha256 %s; check_code %d, arg1 starts with %d\n",
           seg["code_len"].get<int32_t>(),
           seg["sha256"].is_null() ? "none (length outside 1..400)"
                                   : seg["sha256"].get<std::string>().c_str(),
           seg["check_code"].get<int32_t>(), seg["arg1_first_byte"].get<int>());

    Append(s, "price encodings  %zu\n", r["price_encodings"].size());
    for (const json& p : r["price_encodings"]) {
        // The temporary strings behind the c_str() calls live until Append returns.
        Append(s, "  %-16s key %-6d product %-6s base %-10s tick %-8s multiple %d\n",
               Shown(p["instrument_id"]).c_str(), p["key"].get<int32_t>(),
               Shown(p["product_id"]).c_str(), Number(p["base_price"]).c_str(),
               Number(p["price_tick"]).c_str(), p["volume_multiple"].get<int32_t>());
    }

    // The second number is larger when the file gives a key more than once.
    Append(s, "books            %zu (%zu entries)\n", r["books"].size(),
           r["book_entries"].get<size_t>());
    for (const json& b : r["books"]) {
        // Shows only the first bid and ask level; the JSON output has all five.
        Append(s, "  %-16s key %-6d %s %s.%03d  last %-10s vol %-7d oi %-8s bid %-14s ask %s\n",
               Shown(b["instrument_id"]).c_str(), b["key"].get<int32_t>(),
               Shown(b["trading_day"]).c_str(), Shown(b["update_time"]).c_str(),
               b["update_msec"].get<int32_t>(), Number(b["last_price"]).c_str(),
               b["volume"].get<int32_t>(), Number(b["open_interest"]).c_str(),
               Level(b["bids"][0]).c_str(), Level(b["asks"][0]).c_str());
    }
    return s;
}

}  // namespace rook::snapshot_tool
