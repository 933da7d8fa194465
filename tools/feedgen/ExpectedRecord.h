// The record a receiver delivers for a book, and its CSV form, which is also the
// form in which the replay tool writes what it receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "feedlib/Snapshot.h"

namespace rook::feedgen {

inline constexpr int kDepthLevels = 5;

struct ExpectedRecord {
    int channel = 0;
    size_t frame = 0;  // index of the frame whose handling delivered the record

    int32_t inst_no = 0;
    std::string trading_day;
    std::string instrument_id;
    int64_t update_time = 0;  // seconds since midnight
    int32_t update_msec = 0;
    int32_t volume = 0;
    int64_t last_price = 0;  // prices in thousandths
    double turn_over = 0;
    int64_t open_interest = 0;
    std::array<int32_t, kDepthLevels> bid_volume{};
    std::array<int32_t, kDepthLevels> ask_volume{};
    std::array<int64_t, kDepthLevels> bid_price{};
    std::array<int64_t, kDepthLevels> ask_price{};
    int64_t high_price = 0;
    int64_t low_price = 0;
    int64_t open_price = 0;
    int64_t close_price = 0;
    int64_t upper_limit_price = 0;
    int64_t lower_limit_price = 0;
    int64_t settlement_price = 0;
    int64_t curr_delta = 0;
    int64_t trust_flag = 0;
};

// How a receiver turns a book into a record:
// - prices: x 1000 + 0.5, truncated toward zero; the absent marker gives 0;
// - open interest and delta: + 0.5, truncated, not scaled; absent gives 0;
// - UpdateTime: the HH:MM:SS text read digit by digit (no validation, so eight
//   NUL bytes give -1933008);
// - texts: up to their first NUL, within their width;
// - trust_flag: 1 when all five depth groups are current.
ExpectedRecord RecordFromBook(const feed::SnapshotBook& book, bool depth_trusted);

int64_t Thousandths(double price);
int64_t RoundCount(double value);
int64_t SecondsFromTimeText(const std::string& text);

// Header line and record lines, without line ends. Columns: channel, then the
// record's fields in their declared order (volumes before prices, bid before ask
// per level); turn_over as the shortest text that reads back as the same double.
std::string CsvHeader();
std::string CsvLine(const ExpectedRecord& record);

}  // namespace rook::feedgen
