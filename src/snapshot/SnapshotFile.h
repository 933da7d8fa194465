// The start-of-day snapshot file: reading it, parsing it byte-exactly into
// the exchange's records, and the helpers around it (its name, its feed-line
// address texts, checks on the file's safety).
//
// The file is a plain little-endian stream with no length, magic or checksum,
// so every count is checked against the bytes that remain before anything is
// allocated, and a damaged file is reported with its section and offset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/ExchangeRecords.h"

// Widths of the file's entries.
inline constexpr size_t kSnapshotAddressEntrySize = 66;
inline constexpr size_t kSnapshotCodeSegmentSize = 608;
inline constexpr size_t kSnapshotPriceEntrySize = 68;
inline constexpr size_t kSnapshotBookEntrySize = 330;
// A snapshot of the whole exchange is a few MiB; anything far larger is not one.
inline constexpr size_t kSnapshotMaxFileSize = 64u * 1024u * 1024u;

struct SSnapshotContent {
    std::vector<multi_address_field> addresses;  // in file order
    int32_t trade_date = 0;
    end_snap_md_field end_snap{};
    encrypt_code_segment_field code_segment{};
    std::unordered_map<int32_t, ins_price_encode_info_field> prices;
    std::unordered_map<int32_t, depth_market_data_field> books;
    std::vector<int32_t> book_keys;  // keys of the book section in file order, repeats included
};

// Parses a whole snapshot image. On failure returns false, sets `error` to a
// text naming the section and the byte offset, and leaves `out` untouched.
// Bytes after the book section are accepted; when `warning` is given it then
// receives a text saying how many there were (empty otherwise).
bool ParseSnapshot(const uint8_t* data, size_t size, SSnapshotContent& out, std::string& error,
                   std::string* warning = nullptr);

// Reads the whole file in binary. Refuses anything but a regular file (a
// FIFO there cannot make it wait) and files above kSnapshotMaxFileSize. When
// `notOpened` is given it tells whether the file could not even be opened.
bool ReadSnapshotFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                      bool* notOpened = nullptr);

// Splits a feed-line address "scheme://group:port/source" into its port and
// source address. False when either is missing.
bool ParseFeedUrl(const std::string& url, std::string& port, std::string& ipAfter);

// The day's file name, ".YYYYMMDD_V2.bin", without a directory.
std::string SnapshotFileName(int year, int month, int day);

// Facts about the file that make its content less trustworthy: a symbolic
// link, writable by group or others, or owned by another user than the
// process's effective one (`processUser`, geteuid() by default). Empty when
// there are none (or the file cannot be examined; reading it reports that).
std::vector<std::string> SnapshotFileFindings(const std::string& path);
std::vector<std::string> SnapshotFileFindings(const std::string& path, uid_t processUser);
