/*
 * Reads the snapshot file into memory, decodes the image into records, and offers helpers for its
 * name, its address texts and its permissions. Reading and parsing are separate steps:
 * ReadSnapshotFile yields bytes, ParseSnapshot takes them. The parser moves a CSnapshotCursor
 * through the sections in fixed order, and a CEntryReader decodes each entry the cursor hands out.
 * Bounds are checked in the cursor alone; the entry reader relies on them. Both steps build their
 * result locally and move it to the caller only at the end.
 */
#include "snapshot/SnapshotFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/ByteOrder.h"
#include "snapshot/RegularFile.h"

namespace {

// Section names, as they appear in error texts.
constexpr const char* kAddressSection = "address entries";
constexpr const char* kTradingDaySection = "trading day";
constexpr const char* kLastSeqnoSection = "last sequence number";
constexpr const char* kCodeSegmentSection = "code segment";
constexpr const char* kPriceSection = "price encodings";
constexpr const char* kBookSection = "books";

constexpr size_t kCountSize = 8;
constexpr size_t kInt32Size = 4;
constexpr size_t kReadChunkSize = 64 * 1024;

// The file's entries hold the records' fields back to back, at their widths.
using Book = depth_market_data_field;
// These assertions tie the entry widths to the record fields: here 66 bytes less 6 for the numbers
// leaves 60 for the text. If a record's text field changes width, the build stops instead of every
// later field being read from the wrong place.
static_assert(kSnapshotAddressEntrySize ==
              2 + sizeof(multi_address_field::multi_address) + 2 + 1 + 1);
static_assert(kSnapshotCodeSegmentSize == KEYSIZE + 4 + 4 + KEYARG + KEYDEMODATA);
static_assert(kSnapshotPriceEntrySize == 4 + sizeof(ins_price_encode_info_field::instrument_id) +
                                             4 + sizeof(ins_price_encode_info_field::product_id) +
                                             8 + 8 + 4);
// Key, four texts, 27 doubles and 14 int32 fields.
static_assert(kSnapshotBookEntrySize ==
              4 + sizeof(Book::trading_day) + sizeof(Book::settlement_group_id) +
                  sizeof(Book::update_time) + sizeof(Book::instrument_id) + 27 * 8 + 14 * 4);

// Reads the fields of one entry whose bytes are known to be present.
class CEntryReader {
  public:
    // Takes a pointer without a length, so the caller must have obtained the full entry from the
    // cursor first.
    explicit CEntryReader(const uint8_t* entry) : m_entry(entry) {}

    int8_t I8() { return static_cast<int8_t>(m_entry[Advance(1)]); }
    int16_t I16() { return static_cast<int16_t>(Rook_U50::LoadLe16(m_entry + Advance(2))); }
    uint16_t U16() { return Rook_U50::LoadLe16(m_entry + Advance(2)); }
    int32_t I32() { return static_cast<int32_t>(Rook_U50::LoadLe32(m_entry + Advance(4))); }
    // The eight bytes are assembled as an integer and then reinterpreted bit for bit, so neither
    // alignment nor the machine's byte order matters.
    double F64() { return std::bit_cast<double>(Rook_U50::LoadLe64(m_entry + Advance(8))); }
    template <size_t N>
    void Chars(char (&field)[N]) {
        // Copies all N bytes as they stand and adds no terminator; a text that fills its field has
        // none.
        std::memcpy(field, m_entry + Advance(N), N);
    }
    size_t Offset() const { return m_offset; }

  private:
    // Returns the position before the move: after an I16 at offset 0, the next field starts at 2.
    size_t Advance(size_t width) {
        const size_t at = m_offset;
        m_offset += width;
        return at;
    }

    const uint8_t* m_entry;
    size_t m_offset = 0;
};

// The order of the statements is the byte order of the file, in this and the other Read functions.
// Swapping two lines of equal width would still pass the size check but exchange the values.
multi_address_field ReadAddress(const uint8_t* entry) {
    CEntryReader r(entry);
    multi_address_field a{};
    a.channel_no = r.I16();
    r.Chars(a.multi_address);
    a.md_topicid = r.U16();
    a.source = r.I8();
    a.status = r.I8();
    // Catches a field left out or read twice, in builds that keep assertions.
    assert(r.Offset() == kSnapshotAddressEntrySize);
    return a;
}

encrypt_code_segment_field ReadCodeSegment(const uint8_t* entry) {
    CEntryReader r(entry);
    encrypt_code_segment_field s{};
    r.Chars(s.compiled_code);
    // Stored as found, even when negative or too large; whoever uses it as a length must check its
    // range, as IsTrustedSegment does.
    s.code_len = r.I32();
    s.check_code = r.I32();
    r.Chars(s.arg1);
    r.Chars(s.demo_data);
    assert(r.Offset() == kSnapshotCodeSegmentSize);
    return s;
}

// The leading key is returned apart from the record, since the record has its own ins_int_id and
// the two are not compared here.
std::pair<int32_t, ins_price_encode_info_field> ReadPrice(const uint8_t* entry) {
    CEntryReader r(entry);
    const int32_t key = r.I32();
    ins_price_encode_info_field p{};
    r.Chars(p.instrument_id);
    p.ins_int_id = r.I32();
    r.Chars(p.product_id);
    p.base_price = r.F64();
    p.price_tick = r.F64();
    p.volume_multiple = r.I32();
    assert(r.Offset() == kSnapshotPriceEntrySize);
    return {key, p};
}

// Decodes one book entry. As with prices, the leading key is returned separately and is not
// compared with inst_id inside the record.
std::pair<int32_t, depth_market_data_field> ReadBook(const uint8_t* entry) {
    CEntryReader r(entry);
    const int32_t key = r.I32();
    depth_market_data_field b{};
    r.Chars(b.trading_day);
    r.Chars(b.settlement_group_id);
    b.settlement_id = r.I32();
    b.pre_settlement_price = r.F64();
    b.pre_close_price = r.F64();
    b.pre_open_interest = r.F64();
    b.pre_delta = r.F64();
    b.open_price = r.F64();
    b.high_price = r.F64();
    b.low_price = r.F64();
    b.close_price = r.F64();
    b.upper_limit_price = r.F64();
    b.lower_limit_price = r.F64();
    b.settlement_price = r.F64();
    b.curr_delta = r.F64();
    b.last_price = r.F64();
    b.volume = r.I32();
    // No padding separates the 4-byte volume from this double, so it may start at an offset that
    // is not a multiple of 8.
    b.turn_over = r.F64();
    b.open_interest = r.F64();
    b.bid1_price = r.F64();
    b.bid1_volume = r.I32();
    b.ask1_price = r.F64();
    b.ask1_volume = r.I32();
    // The file stores levels 2 to 5 level by level, bid before ask, which is
    // not the order in which the record declares them.
    b.bid2_price = r.F64();
    b.bid2_volume = r.I32();
    b.ask2_price = r.F64();
    b.ask2_volume = r.I32();
    b.bid3_price = r.F64();
    b.bid3_volume = r.I32();
    b.ask3_price = r.F64();
    b.ask3_volume = r.I32();
    b.bid4_price = r.F64();
    b.bid4_volume = r.I32();
    b.ask4_price = r.F64();
    b.ask4_volume = r.I32();
    b.bid5_price = r.F64();
    b.bid5_volume = r.I32();
    b.ask5_price = r.F64();
    b.ask5_volume = r.I32();
    r.Chars(b.update_time);
    b.update_msec = r.I32();
    r.Chars(b.instrument_id);
    b.inst_id = r.I32();
    b.banding_upper_price = r.F64();
    b.banding_lower_price = r.F64();
    assert(r.Offset() == kSnapshotBookEntrySize);
    return {key, b};
}

// Walks the image; every take is checked against the bytes that remain.
class CSnapshotCursor {
  public:
    // Keeps a reference to the caller's error text, so a failed take fills it directly and the
    // caller only has to return false.
    CSnapshotCursor(const uint8_t* data, size_t size, std::string& error)
        : m_data(data), m_size(size), m_error(error) {}

    size_t Offset() const { return m_offset; }
    // Cannot wrap below zero, because the offset advances only after the width has been found to
    // fit.
    size_t Remaining() const { return m_size - m_offset; }

    // The next `width` bytes, or null (error set) when the image ends first.
    const uint8_t* Take(size_t width, const char* section) {
        // Comparing with what remains, rather than adding the width to the offset, leaves no sum
        // that could overflow.
        if (Remaining() < width) {
            Fail(section, width);
            return nullptr;
        }
        const uint8_t* at = m_data + m_offset;
        m_offset += width;
        return at;
    }

    // Leaves `value` as it was when the image ends first.
    bool TakeInt32(const char* section, int32_t& value) {
        const uint8_t* at = Take(kInt32Size, section);
        if (at != nullptr) {
            value = static_cast<int32_t>(Rook_U50::LoadLe32(at));
        }
        return at != nullptr;
    }

    // Reads a count and checks that its entries fit in what remains, before
    // the caller allocates anything for them.
    bool TakeCount(const char* section, size_t entrySize, size_t& count) {
        // Saved before the take moves on, so that the error points at the count itself and not at
        // the first entry.
        const size_t countOffset = m_offset;
        const uint8_t* at = Take(kCountSize, section);
        if (at == nullptr) {
            return false;
        }
        const uint64_t value = Rook_U50::LoadLe64(at);
        // Dividing avoids the product of count and entry size, which a damaged count could
        // overflow. With 1000 bytes left and 66-byte entries, 1000 / 66 gives 15, so a count of 16
        // is refused.
        if (value > Remaining() / entrySize) {
            char text[192];
            std::snprintf(text, sizeof text,
                          "snapshot %s: count %llu at offset %zu needs %llu-byte entries, only "
                          "%zu bytes remain",
                          section, static_cast<unsigned long long>(value), countOffset,
                          static_cast<unsigned long long>(entrySize), Remaining());
            m_error = text;
            return false;
        }
        count = static_cast<size_t>(value);
        return true;
    }

  private:
    void Fail(const char* section, size_t width) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "snapshot %s: cut short at offset %zu (%zu bytes needed, %zu remain)",
                      section, m_offset, width, Remaining());
        m_error = text;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    std::string& m_error;
};

}  // namespace

bool ParseSnapshot(const uint8_t* data, size_t size, SSnapshotContent& out, std::string& error,
                   std::string* warning) {
    if (warning != nullptr) {
        warning->clear();
    }
    // A null image is treated as an empty one, whatever size was passed; the first count then
    // fails with the usual cut-short error.
    if (data == nullptr) {
        size = 0;
    }
    CSnapshotCursor cursor(data, size, error);
    SSnapshotContent parsed;

    size_t count = 0;
    if (!cursor.TakeCount(kAddressSection, kSnapshotAddressEntrySize, count)) {
        return false;
    }
    // Bounded by the size of the image, since the count has already been checked against the
    // remaining bytes.
    parsed.addresses.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The pointer needs no null test: TakeCount has confirmed that all `count` entries are
        // present. The same holds in the price and book loops.
        parsed.addresses.push_back(
            ReadAddress(cursor.Take(kSnapshotAddressEntrySize, kAddressSection)));
    }

    // The two values lie in this order in the file, and the short circuit keeps the second from
    // being read once the first has failed.
    if (!cursor.TakeInt32(kTradingDaySection, parsed.trade_date) ||
        !cursor.TakeInt32(kLastSeqnoSection, parsed.end_snap.last_md_seqno)) {
        return false;
    }
    // This section has no count in front of it, so nothing has vouched for its bytes yet and the
    // null test is needed.
    const uint8_t* segment = cursor.Take(kSnapshotCodeSegmentSize, kCodeSegmentSection);
    if (segment == nullptr) {
        return false;
    }
    parsed.code_segment = ReadCodeSegment(segment);

    if (!cursor.TakeCount(kPriceSection, kSnapshotPriceEntrySize, count)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        auto [key, price] = ReadPrice(cursor.Take(kSnapshotPriceEntrySize, kPriceSection));
        // When a key occurs twice, the later entry replaces the earlier one.
        parsed.prices.insert_or_assign(key, price);
    }

    if (!cursor.TakeCount(kBookSection, kSnapshotBookEntrySize, count)) {
        return false;
    }
    parsed.book_keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto [key, book] = ReadBook(cursor.Take(kSnapshotBookEntrySize, kBookSection));
        parsed.books.insert_or_assign(key, book);
        // Added even if the book replaced an earlier one: keys 7, 9, 7 give two books but three
        // keys.
        parsed.book_keys.push_back(key);
    }

    // A writer that appends to the file leaves bytes after the books; they
    // belong to no section, so they are reported and otherwise ignored.
    if (cursor.Remaining() != 0 && warning != nullptr) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "snapshot has %zu trailing bytes after the books at offset %zu",
                      cursor.Remaining(), cursor.Offset());
        *warning = text;
    }
    out = std::move(parsed);
    return true;
}

bool ReadSnapshotFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                      bool* notOpened) {
    // Cleared first, so that a file of the wrong kind, an oversized one or a read error all leave
    // the flag false.
    if (notOpened != nullptr) {
        *notOpened = false;
    }
    CRegularFile file;
    switch (file.Open(path)) {
        case CRegularFile::kCannotOpen:
            error = "cannot open snapshot file " + path + ": " + file.Reason();
            // Also set when the file opened but fstat failed, since Open reports both as
            // kCannotOpen.
            if (notOpened != nullptr) {
                *notOpened = true;
            }
            return false;
        case CRegularFile::kNotRegular:
            error = "cannot read snapshot file " + path + ": it is " + file.Reason() +
                    ", not a regular file";
            return false;
        case CRegularFile::kOpened:
            break;
    }
    const std::string tooLarge = "snapshot file " + path + " is larger than " +
                                 std::to_string(kSnapshotMaxFileSize) + " bytes";
    // Spares reading a file already known to be too large. The size is only a first hint, and the
    // loop below counts the real bytes.
    if (file.Size() > kSnapshotMaxFileSize) {
        error = tooLarge;
        return false;
    }
    std::vector<uint8_t> content;
    // Reading stops only once past the limit, so "at the limit" and "above
    // it" stay apart, however the file changes while it is read.
    while (content.size() <= kSnapshotMaxFileSize) {
        const size_t before = content.size();
        // Grows by a full chunk to give the read somewhere to write; the resize after it trims the
        // part that stayed unused.
        content.resize(before + kReadChunkSize);
        const long long got = file.Read(content.data() + before, kReadChunkSize);
        if (got < 0) {
            error = "cannot read snapshot file " + path + ": " + file.Reason();
            return false;
        }
        content.resize(before + static_cast<size_t>(got));
        // Read comes back short only at the end of the file. A file of exactly 64 MiB fills 1024
        // chunks, and the loop then runs once more: it gets 0 bytes and the file is accepted,
        // while a single further byte puts it over the limit.
        if (static_cast<size_t>(got) < kReadChunkSize) {
            break;
        }
    }
    if (content.size() > kSnapshotMaxFileSize) {
        error = tooLarge;
        return false;
    }
    bytes = std::move(content);
    return true;
}

// Splits by position only: neither the port nor the source is checked for being a number or an
// address. The outputs are written only when both parts are present.
bool ParseFeedUrl(const std::string& url, std::string& port, std::string& ipAfter) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    // Skips the three characters of "://", so that its own colon and slashes are not found by the
    // searches below.
    const size_t hostStart = scheme + 3;
    const size_t slash = url.find('/', hostStart);
    if (slash == std::string::npos) {
        return false;
    }
    // Only the host part counts: a ':' after the '/' belongs to the source.
    const size_t colon = url.find(':', hostStart);
    if (colon == std::string::npos || colon > slash) {
        return false;
    }
    std::string foundPort = url.substr(colon + 1, slash - colon - 1);
    std::string foundSource = url.substr(slash + 1);
    if (foundPort.empty() || foundSource.empty()) {
        return false;
    }
    port = std::move(foundPort);
    ipAfter = std::move(foundSource);
    return true;
}

std::string SnapshotFileName(int year, int month, int day) {
    char name[100];
    // Month and day are padded to two digits, so month 3 and day 7 print as 0307. The values are
    // not checked for forming a real date.
    std::snprintf(name, sizeof name, ".%d%02d%02d_V2.bin", year, month, day);
    return name;
}

std::vector<std::string> SnapshotFileFindings(const std::string& path) {
    return SnapshotFileFindings(path, ::geteuid());
}

std::vector<std::string> SnapshotFileFindings(const std::string& path, uid_t processUser) {
    std::vector<std::string> findings;
    struct stat link {};
    // lstat looks at the path itself without following a link, the only way to notice one.
    if (::lstat(path.c_str(), &link) != 0) {
        return findings;
    }
    if (S_ISLNK(link.st_mode)) {
        findings.push_back("snapshot file " + path + " is a symbolic link");
    }
    struct stat target {};
    // stat follows the link, so the mode and owner below are those of the file that would be read.
    // For a dangling link the finding about the link is still returned.
    if (::stat(path.c_str(), &target) != 0) {
        return findings;
    }
    if ((target.st_mode & S_IWGRP) != 0) {
        findings.push_back("snapshot file " + path + " is writable by its group");
    }
    if ((target.st_mode & S_IWOTH) != 0) {
        findings.push_back("snapshot file " + path + " is writable by others");
    }
    // Tested independently of the checks above, so one file can yield several findings.
    if (target.st_uid != processUser) {
        findings.push_back("snapshot file " + path + " is owned by user " +
                           std::to_string(target.st_uid) + ", not by this process's user " +
                           std::to_string(processUser));
    }
    return findings;
}
