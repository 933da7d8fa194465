/*
 * Decodes feed frames in software into one record per instrument and passes the records to a
 * callback, starting from the books of a snapshot. OnFrame checks the headers and the feed line,
 * OnDatagrams puts datagrams in sequence and walks their fields, and OnField gives each body to
 * its reader. An update-time field selects the instrument through m_book and m_encoding, and the
 * fields after it write to that book until another one is selected. Books, selection and last
 * sequence number carry over from frame to frame. Bad input is counted and dropped.
 */
#include "FairPeer.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "InternetSum.h"
#include "base/ByteOrder.h"

namespace rook::bench {

namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using Rook_U50::LoadBe16;
using Rook_U50::LoadBe32;

// Framing.
constexpr size_t kEthernetHeader = 14;
constexpr size_t kEtherTypeOffset = 12;
constexpr size_t kVlanTag = 4;
constexpr int kMaxVlanTags = 2;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88a8;
constexpr size_t kIpv4MinHeader = 20;
constexpr uint8_t kUdpProtocol = 17;
// The don't-fragment bit, 0x4000, is left out of the mask, so packets that carry it pass.
constexpr uint16_t kFragmentBits = 0x3fff;  // more-fragments flag and offset
constexpr size_t kUdpHeader = 8;

// The exchange's datagram and fields.
constexpr size_t kDatagramHeader = 20;
constexpr size_t kSeqnoOffset = 8;
constexpr size_t kBodyLenOffset = 14;
constexpr size_t kEncryptOffset = 16;
constexpr uint32_t kEncryptedFlag = 1u << 16;
constexpr size_t kFieldHeader = 4;
constexpr uint16_t kStaticId = 0x4432;
constexpr uint16_t kLastMatchId = 0x4433;
// The depth fields run without a gap from here to kAsk45Id. The id minus kBestId is both the bit
// in trust and the row in kLevels: 0x4436 is bit 2 and row 2, ask2 and ask3.
constexpr uint16_t kBestId = 0x4434;
constexpr uint16_t kAsk45Id = 0x4438;
constexpr uint16_t kUpdateTimeId = 0x4439;
constexpr int32_t kTrustAll = 31;  // one bit per depth field, best to ask45

// Values.
constexpr int64_t kAbsentEncoded = 4294967295;
constexpr double kAbsentPrice = std::numeric_limits<double>::max();
constexpr double kNoise = 1e-11;
constexpr double kThousand = 1000.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr uint32_t kLastSecondOfDay = 86399;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

// Adds a half and lets the cast cut off the fraction, so 2.5 gives 3.
int64_t RoundHalfUp(double v) {
    const double shifted = v + 0.5;
    // Casting a double outside the int64 range is undefined, so the range is tested first. NaN
    // fails both comparisons and drops to the cases below.
    if (shifted > -kTwoTo63 && shifted < kTwoTo63) {
        return static_cast<int64_t>(shifted);
    }
    // An absent price and NaN become 0; other values out of range stop at the nearest int64 limit.
    if (v >= kAbsentPrice || std::isnan(v)) {
        return 0;
    }
    return shifted >= kTwoTo63 ? std::numeric_limits<int64_t>::max()
                               : std::numeric_limits<int64_t>::min();
}

// Turns rounding residue below 1e-11 into an exact zero. NaN fails the comparison and becomes 0
// too.
double Clean(double v) {
    return std::fabs(v) >= kNoise ? v : 0.0;
}

// 3505.6 becomes 3505600; the rounding absorbs a product that lands just under the whole number.
// The largest double means no price and gives 0.
int64_t PriceThousandths(double price) {
    return price >= kAbsentPrice ? 0 : RoundHalfUp(price * kThousand);
}

// Keeps the low 32 bits instead of clamping: 4294967297 becomes 1.
int32_t Low32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A member past the field's end reads as 0, as the feed describes it.
int64_t ReadSint(CodedInputStream& in) {
    uint64_t raw = 0;
    // Zigzag puts the sign in the lowest bit, so raw 1 is -1, 2 is 1 and 7 is -4.
    return in.ReadVarint64(&raw) ? WireFormatLite::ZigZagDecode64(raw) : 0;
}

double ReadDouble(CodedInputStream& in) {
    uint64_t raw = 0;
    if (!in.ReadLittleEndian64(&raw)) {
        return 0.0;
    }
    // The feed sends doubles with the high byte first, while the reader assembles them low byte
    // first, hence the swap. With fewer than eight bytes left the result is 0.
    raw = __builtin_bswap64(raw);
    double value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// "09:30:01" gives 9 * 3600 + 30 * 60 + 1 = 34201. Text without three numbers gives 0; the ranges
// of the parts are not checked.
int64_t SecondsOfText(const std::string& text) {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds) != 3) {
        return 0;
    }
    return int64_t{hours} * kSecondsPerHour + minutes * kSecondsPerMinute + seconds;
}

// Cuts the text to N - 1 bytes and writes no terminator, so the target must be zeroed beforehand.
template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
    std::memcpy(out, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

// m_last starts at the snapshot's number, so a snapshot at 1000 makes 1001 the next datagram in
// sequence and everything up to 1000 a repeat.
CFairPeer::CFairPeer(const feed::SnapshotContent& day)
    : m_last(static_cast<uint32_t>(day.last_md_seqno)) {
    // Addresses beyond the size of m_lines are ignored, and one that does not yield all nine
    // numbers leaves its line unset.
    for (size_t i = 0; i < day.addresses.size() && i < std::size(m_lines); ++i) {
        unsigned group[4] = {};
        unsigned source[4] = {};
        unsigned port = 0;
        if (std::sscanf(day.addresses[i].multi_address.c_str(), "udp://%u.%u.%u.%u:%u/%u.%u.%u.%u",
                        &group[0], &group[1], &group[2], &group[3], &port, &source[0], &source[1],
                        &source[2], &source[3]) == 9) {
            m_lines[i].source = source[0] << 24 | source[1] << 16 | source[2] << 8 | source[3];
            m_lines[i].port = static_cast<uint16_t>(port);
        }
    }
    for (const feed::SnapshotPriceEncoding& encoding : day.price_encodings) {
        // Encodings are filed under ins_int_id and books under key, but UpdateTime looks up both
        // with one number, so the two must agree for an instrument.
        m_encodings[encoding.ins_int_id] = {encoding.base_price, encoding.price_tick};
    }
    for (const feed::SnapshotBook& b : day.books) {
        SBook& book = m_books[b.key];
        RookCffexMdType& r = book.record;
        r.inst_no = b.inst_id;
        CopyText(r.trading_day, b.trading_day);
        CopyText(r.instrument_id, b.instrument_id);
        r.UpdateTime = SecondsOfText(b.update_time);
        r.update_msec = b.update_msec;
        r.volume = b.volume;
        r.last_price = PriceThousandths(b.last_price);
        r.turn_over = b.turn_over;
        r.open_interest = RoundHalfUp(b.open_interest);
        const int32_t volumes[] = {b.bid1_volume, b.ask1_volume, b.bid2_volume, b.ask2_volume,
                                   b.bid3_volume, b.ask3_volume, b.bid4_volume, b.ask4_volume,
                                   b.bid5_volume, b.ask5_volume};
        // One copy fills ten members in a row from bid1_volume on, so the array must keep the
        // record's member order, bid and ask by turns.
        std::memcpy(&r.bid1_volume, volumes, sizeof volumes);
        const double prices[] = {b.bid1_price,        b.ask1_price,      b.bid2_price,
                                 b.ask2_price,        b.bid3_price,      b.ask3_price,
                                 b.bid4_price,        b.ask4_price,      b.bid5_price,
                                 b.ask5_price,        b.high_price,      b.low_price,
                                 b.open_price,        b.close_price,     b.upper_limit_price,
                                 b.lower_limit_price, b.settlement_price};
        int64_t thousandths[std::size(prices)];
        for (size_t i = 0; i < std::size(prices); ++i) {
            thousandths[i] = PriceThousandths(prices[i]);
        }
        // The same for seventeen prices from bid1_price on: ten levels, then high, low, open,
        // close, both limits and settlement. Moving a member in the record means moving it here.
        std::memcpy(&r.bid1_price, thousandths, sizeof thousandths);
        r.curr_delta = RoundHalfUp(b.curr_delta);
        book.trust = kTrustAll;  // the snapshot's books are whole
    }
}

// Each length is checked before the bytes it covers are read, so the order of the tests matters.
void CFairPeer::OnFrame(const uint8_t* frame, size_t size, CRookCffexMdSpi& spi) {
    if (size < kEthernetHeader) {
        ++m_counts.refused;
        return;
    }
    size_t ip = kEthernetHeader;
    uint16_t type = LoadBe16(frame + kEtherTypeOffset);
    for (int tags = 0; (type == kEtherVlan || type == kEtherQinQ) && tags < kMaxVlanTags; ++tags) {
        if (size < ip + kVlanTag) {
            ++m_counts.refused;
            return;
        }
        // Skips the tag's two control bytes to the type that follows them. One tag moves the IP
        // header from offset 14 to 18; after a third tag the type is still not IPv4 and the frame
        // is refused below.
        type = LoadBe16(frame + ip + 2);
        ip += kVlanTag;
    }
    if (type != kEtherIpv4 || size < ip + kIpv4MinHeader || frame[ip] >> 4 != 4) {
        ++m_counts.refused;
        return;
    }
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const size_t ihl = size_t{frame[ip] & 0x0fu} * 4;
    const size_t total = LoadBe16(frame + ip + 2);
    // The frame may be longer than the IP total, since short Ethernet frames are padded, but not
    // shorter. Requiring room for the UDP header here also keeps total - ihl from wrapping further
    // down. Fragments are refused because one alone does not hold the whole datagram.
    if (ihl < kIpv4MinHeader || total < ihl + kUdpHeader || size < ip + total ||
        frame[ip + 9] != kUdpProtocol || (LoadBe16(frame + ip + 6) & kFragmentBits) != 0) {
        ++m_counts.refused;
        return;
    }
    // As an IP stack does: a header that does not hold may name the wrong source.
    if (!SumsToOnes(SumWords(frame + ip, ihl, 0))) {
        ++m_counts.refused;
        return;
    }
    const uint8_t* udp = frame + ip + ihl;
    const uint32_t source = LoadBe32(frame + ip + 12);
    const uint16_t port = LoadBe16(udp + 2);
    // A line is known by source address and destination port; the multicast group is not compared.
    // Testing this before the UDP checksum spares foreign traffic the sum over its payload.
    if (!((source == m_lines[0].source && port == m_lines[0].port) ||
          (source == m_lines[1].source && port == m_lines[1].port))) {
        ++m_counts.noLine;
        return;
    }
    const size_t udpLength = LoadBe16(udp + 4);
    // With a total of 100 and a 20-byte IP header, the UDP length may be 8 to 80.
    if (udpLength < kUdpHeader || udpLength > total - ihl) {
        ++m_counts.refused;
        return;
    }
    // In UDP over IPv4 a zero checksum means that the sender computed none.
    if (LoadBe16(udp + 6) != 0) {
        // The pseudo-header: both addresses, the protocol and the UDP length.
        uint8_t pseudo[12] = {};
        std::memcpy(pseudo, frame + ip + 12, 8);
        pseudo[9] = kUdpProtocol;
        pseudo[10] = static_cast<uint8_t>(udpLength >> 8);
        pseudo[11] = static_cast<uint8_t>(udpLength);
        // The checksum field is part of the sum, so an intact datagram adds up to all ones. The
        // pseudo-header has an even length, which keeps the 16-bit words aligned when the sum runs
        // on into the UDP part.
        if (!SumsToOnes(SumWords(udp, udpLength, SumWords(pseudo, sizeof pseudo, 0)))) {
            ++m_counts.refused;
            return;
        }
    }
    OnDatagrams(udp + kUdpHeader, udpLength - kUdpHeader, spi);
}

// A payload can hold several datagrams back to back. pos never passes size, so the subtraction
// cannot wrap; a rest shorter than a header is ignored.
void CFairPeer::OnDatagrams(const uint8_t* data, size_t size, CRookCffexMdSpi& spi) {
    size_t pos = 0;
    while (size - pos >= kDatagramHeader) {
        const uint8_t* header = data + pos;
        const size_t end = pos + kDatagramHeader + LoadBe16(header + kBodyLenOffset);
        // Without a valid length the next header cannot be found, so the rest of the payload is
        // dropped. Datagrams already handled stay delivered.
        if (end > size) {
            ++m_counts.refused;
            return;
        }
        ++m_counts.datagrams;
        const uint32_t seqno = LoadBe32(header + kSeqnoOffset);
        // Both lines feed the same counter: if 1001 has come in on one line, its copy on the other
        // ends here, as does anything late.
        if (seqno <= m_last) {
            ++m_counts.repeats;
            pos = end;
            continue;
        }
        if (seqno != m_last + 1) {
            ++m_counts.gaps;
            // The missing datagrams could have concerned any instrument, so every book loses its
            // trust and regains it bit by bit as Levels reads its depth fields.
            for (auto& [inst, book] : m_books) {
                book.trust = 0;
            }
        }
        // Moved on before the fields are walked, so a datagram refused halfway counts as seen and
        // its copy on the other line is a repeat.
        m_last = seqno;
        const bool encrypted = (LoadBe32(header + kEncryptOffset) & kEncryptedFlag) != 0;
        // Each field sets this anew, so the last one decides: an empty last body, or one to three
        // stray bytes after it, means no record goes out.
        bool delivers = false;
        pos += kDatagramHeader;
        while (end - pos >= kFieldHeader) {
            const uint16_t id = LoadBe16(data + pos);
            const uint16_t len = LoadBe16(data + pos + 2);
            pos += kFieldHeader;
            if (len > end - pos) {
                ++m_counts.refused;
                // Fields already read stay in the book, but no record is sent for this datagram.
                return;
            }
            OnField(id, data + pos, len, encrypted);
            pos += len;
            // The record goes out after a body that ends the datagram.
            delivers = len != 0 && pos == end;
        }
        pos = end;
        if (delivers && m_book != nullptr) {
            // The flag needs all five depth bits; a book with four of them still goes out, marked
            // 0.
            m_book->record.trust_flag = m_book->trust == kTrustAll ? 1 : 0;
            spi.OnCffexMarketData(&m_book->record);
        }
    }
}

void CFairPeer::OnField(uint16_t id, const uint8_t* body, uint16_t len, bool encrypted) {
    // Comes before the null test because this field is what sets the two pointers.
    if (id == kUpdateTimeId) {
        return UpdateTime(body, len);
    }
    // With no instrument selected, or one lacking a book or an encoding, the remaining fields are
    // skipped.
    if (m_book == nullptr || m_encoding == nullptr) {
        return;
    }
    if (id >= kBestId && id <= kAsk45Id) {
        if (encrypted) {
            // Id 0x4435 clears bit 1, turning 31 into 29. The old prices stay in the record, and a
            // later clear field for the level sets the bit again.
            m_book->trust &= ~(1 << (id - kBestId));  // the level could not be read
            return;
        }
        return Levels(id, body, len);
    }
    if (id == kLastMatchId && !encrypted) {
        return LastMatch(body, len);
    }
    // Read whether or not the datagram is flagged as encrypted, as the update time is. Ids not
    // handled here are ignored.
    if (id == kStaticId) {
        return Static(body, len);
    }
}

void CFairPeer::UpdateTime(const uint8_t* body, uint16_t len) {
    CodedInputStream in(body, len);
    const int32_t inst = Low32(ReadSint(in));
    const int64_t seconds = ReadSint(in);
    const int64_t msec = ReadSint(in);
    const auto book = m_books.find(inst);
    const auto encoding = m_encodings.find(inst);
    // The pointers reach into the maps and stay in use for later fields, so entries must not move.
    // An unknown instrument clears the selection, which keeps its fields out of the previous book.
    m_book = book == m_books.end() ? nullptr : &book->second;
    m_encoding = encoding == m_encodings.end() ? nullptr : &encoding->second;
    if (m_book == nullptr) {
        return;
    }
    m_book->record.update_msec = Low32(msec);
    // A time past the end of the day leaves the one the book had.
    if (static_cast<uint32_t>(seconds) <= kLastSecondOfDay) {
        // The unsigned comparison turns negative times away too: -1 becomes 4294967295.
        m_book->record.UpdateTime = static_cast<uint32_t>(seconds);
    }
}

// With base 3500 and tick 0.2, encoded 28 is 3505.6 and returns 3505600. m_encoding must be set,
// which OnField has checked before any reader that calls this.
int64_t CFairPeer::Thousandths(int64_t encoded) const {
    if (encoded == kAbsentEncoded) {
        return 0;
    }
    const double price = Clean(m_encoding->base + m_encoding->tick * static_cast<double>(encoded));
    return PriceThousandths(price);
}

void CFairPeer::Levels(uint16_t id, const uint8_t* body, uint16_t len) {
    CodedInputStream in(body, len);
    const int64_t priceA = ReadSint(in);
    const int64_t volumeA = ReadSint(in);
    const int64_t priceB = ReadSint(in);
    const int64_t volumeB = ReadSint(in);
    const int level = id - kBestId;
    // Best: bid1 and ask1; then bid2/bid3, ask2/ask3, bid4/bid5, ask4/ask5. The
    // record is packed, so its members are written through their offsets.
    using R = RookCffexMdType;
    // Columns are the offsets for price A, volume A, price B and volume B, in the order read
    // above. Rows follow the field ids from kBestId.
    static constexpr size_t kLevels[][4] = {
        {offsetof(R, bid1_price), offsetof(R, bid1_volume), offsetof(R, ask1_price),
         offsetof(R, ask1_volume)},
        {offsetof(R, bid2_price), offsetof(R, bid2_volume), offsetof(R, bid3_price),
         offsetof(R, bid3_volume)},
        {offsetof(R, ask2_price), offsetof(R, ask2_volume), offsetof(R, ask3_price),
         offsetof(R, ask3_volume)},
        {offsetof(R, bid4_price), offsetof(R, bid4_volume), offsetof(R, bid5_price),
         offsetof(R, bid5_volume)},
        {offsetof(R, ask4_price), offsetof(R, ask4_volume), offsetof(R, ask5_price),
         offsetof(R, ask5_volume)},
    };
    auto* r = reinterpret_cast<uint8_t*>(&m_book->record);
    const int64_t prices[] = {Thousandths(priceA), Thousandths(priceB)};
    const int32_t volumes[] = {Low32(volumeA), Low32(volumeB)};
    std::memcpy(r + kLevels[level][0], &prices[0], sizeof prices[0]);
    std::memcpy(r + kLevels[level][1], &volumes[0], sizeof volumes[0]);
    std::memcpy(r + kLevels[level][2], &prices[1], sizeof prices[1]);
    std::memcpy(r + kLevels[level][3], &volumes[1], sizeof volumes[1]);
    // Only this sets a bit after a gap, so a book is whole again once all five depth fields have
    // been read in the clear.
    m_book->trust |= 1 << level;
}

void CFairPeer::LastMatch(const uint8_t* body, uint16_t len) {
    CodedInputStream in(body, len);
    const int64_t last = ReadSint(in);
    const int64_t volume = ReadSint(in);
    // The turnover is eight raw bytes between varints, so the four reads must keep this order.
    const double turnover = ReadDouble(in);
    const int64_t openInterest = ReadSint(in);
    RookCffexMdType& r = m_book->record;
    r.last_price = Thousandths(last);
    r.volume = Low32(volume);
    r.turn_over = Clean(turnover);
    r.open_interest = RoundHalfUp(Clean(static_cast<double>(openInterest)));
}

void CFairPeer::Static(const uint8_t* body, uint16_t len) {
    CodedInputStream in(body, len);
    RookCffexMdType& r = m_book->record;
    // Each statement reads the next member, so their order is the field's own: open, high, low,
    // close. The record has high and low first, so these lines must not be sorted to match it.
    r.open_price = Thousandths(ReadSint(in));
    r.high_price = Thousandths(ReadSint(in));
    r.low_price = Thousandths(ReadSint(in));
    r.close_price = Thousandths(ReadSint(in));
    r.upper_limit_price = Thousandths(ReadSint(in));
    r.lower_limit_price = Thousandths(ReadSint(in));
    // Settlement and delta arrive as plain doubles, not as ticks from the base, so they bypass
    // Thousandths.
    r.settlement_price = PriceThousandths(Clean(ReadDouble(in)));
    r.curr_delta = RoundHalfUp(Clean(ReadDouble(in)));
}

}  // namespace rook::bench
