/*
 * Serialises a snapshot into one byte buffer and writes buffers to disk. EncodeSnapshot emits the
 * sections in a fixed order, each list preceded by its count, and the Put functions emit the
 * fields one at a time through a shared LeWriter. Because no struct is copied whole, padding and
 * the host's byte order do not reach the output. The order of the calls is the file format, so
 * moving one breaks readers of the file.
 */
#include "feedlib/Snapshot.h"

#include <bit>
#include <fstream>
#include <type_traits>

namespace rook::feed {

namespace {

// Appends values in the file's byte order (little-endian).
class LeWriter {
  public:
    explicit LeWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Emits sizeof(T) bytes, lowest first, so a field's declared type sets its width in the file.
    // An int32_t of -2 goes out as FE FF FF FF; changing a field's type changes the layout.
    template <typename T>
    void Int(T v) {
        using U = std::make_unsigned_t<T>;
        auto u = static_cast<U>(v);
        for (size_t i = 0; i < sizeof(T); ++i) {
            out_.push_back(static_cast<uint8_t>(u & 0xFF));
            u = static_cast<U>(u >> 8);
        }
    }
    // Writes the exact bit pattern, so NaNs and the sign of zero survive.
    void Double(double v) { Int(std::bit_cast<uint64_t>(v)); }
    // Fills exactly `width` bytes: "abc" at width 5 gives 61 62 63 00 00. Longer text is cut, and
    // text that fills the width has no terminating zero.
    void Text(const std::string& s, size_t width) {
        const size_t n = s.size() < width ? s.size() : width;
        out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        out_.insert(out_.end(), width - n, 0);
    }
    template <size_t N>
    void Bytes(const std::array<uint8_t, N>& a) {
        out_.insert(out_.end(), a.begin(), a.end());
    }

  private:
    // Held by reference, so the vector must outlive the writer.
    std::vector<uint8_t>& out_;
};

void PutAddress(LeWriter& w, const SnapshotAddress& a) {
    w.Int(a.channel_no);
    w.Text(a.multi_address, kMultiAddressWidth);
    w.Int(a.md_topicid);
    w.Int(a.source);
    w.Int(a.status);
}

// The arrays are written whole whatever code_len says, which keeps the segment's size fixed.
void PutCodeSegment(LeWriter& w, const SnapshotCodeSegment& c) {
    w.Bytes(c.compiled_code);
    w.Int(c.code_len);
    w.Int(c.check_code);
    w.Bytes(c.arg1);
    w.Bytes(c.demo_data);
}

void PutPriceEncoding(LeWriter& w, const SnapshotPriceEncoding& p) {
    w.Int(p.key);
    w.Text(p.instrument_id, kInstrumentIdWidth);
    w.Int(p.ins_int_id);
    w.Text(p.product_id, kProductIdWidth);
    w.Double(p.base_price);
    w.Double(p.price_tick);
    w.Int(p.volume_multiple);
}

// Twelve bytes with no padding between levels, where an array of such structs would usually take
// sixteen each.
void PutLevel(LeWriter& w, double price, int32_t volume) {
    w.Double(price);
    w.Int(volume);
}

void PutBook(LeWriter& w, const SnapshotBook& b) {
    w.Int(b.key);
    w.Text(b.trading_day, kDayWidth);
    w.Text(b.settlement_group_id, kDayWidth);
    w.Int(b.settlement_id);
    // The order in this list is the order in the file, not merely a convenience for the loop.
    for (const double d :
         {b.pre_settlement_price, b.pre_close_price, b.pre_open_interest, b.pre_delta, b.open_price,
          b.high_price, b.low_price, b.close_price, b.upper_limit_price, b.lower_limit_price,
          b.settlement_price, b.curr_delta, b.last_price}) {
        w.Double(d);
    }
    w.Int(b.volume);
    w.Double(b.turn_over);
    w.Double(b.open_interest);
    // Levels alternate bid and ask, from the first to the fifth, rather than all bids before all
    // asks.
    PutLevel(w, b.bid1_price, b.bid1_volume);
    PutLevel(w, b.ask1_price, b.ask1_volume);
    PutLevel(w, b.bid2_price, b.bid2_volume);
    PutLevel(w, b.ask2_price, b.ask2_volume);
    PutLevel(w, b.bid3_price, b.bid3_volume);
    PutLevel(w, b.ask3_price, b.ask3_volume);
    PutLevel(w, b.bid4_price, b.bid4_volume);
    PutLevel(w, b.ask4_price, b.ask4_volume);
    PutLevel(w, b.bid5_price, b.bid5_volume);
    PutLevel(w, b.ask5_price, b.ask5_volume);
    w.Text(b.update_time, kUpdateTimeWidth);
    w.Int(b.update_msec);
    w.Text(b.instrument_id, kInstrumentIdWidth);
    w.Int(b.inst_id);
    w.Double(b.banding_upper_price);
    w.Double(b.banding_lower_price);
}

}  // namespace

std::vector<uint8_t> EncodeSnapshot(const SnapshotContent& content) {
    std::vector<uint8_t> out;
    // Reserving only saves reallocations; the output does not depend on the size constants being
    // exact.
    out.reserve(kSnapshotFixedSize + kAddressEntrySize * content.addresses.size() +
                kPriceEncodingEntrySize * content.price_encodings.size() +
                kBookEntrySize * content.books.size());
    LeWriter w(out);
    // Counts are widened to 64 bits so that the layout does not depend on size_t. An empty list is
    // eight zero bytes.
    w.Int(static_cast<uint64_t>(content.addresses.size()));
    for (const auto& a : content.addresses) PutAddress(w, a);
    w.Int(content.trading_day);
    w.Int(content.last_md_seqno);
    PutCodeSegment(w, content.code_segment);
    w.Int(static_cast<uint64_t>(content.price_encodings.size()));
    for (const auto& p : content.price_encodings) PutPriceEncoding(w, p);
    w.Int(static_cast<uint64_t>(content.books.size()));
    for (const auto& b : content.books) PutBook(w, b);
    return out;
}

// Replaces an existing file. A failure after opening can leave a partial file behind.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closed before the test because buffered bytes may fail only when they are flushed.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace rook::feed
