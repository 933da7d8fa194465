// The two feed lines: each carries every datagram, with its own loss,
// duplication, reordering and delay. The result is the order and time in which
// copies reach the receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DayOptions.h"
#include "FeedDatagram.h"

namespace rook::feedgen {

enum class Line { kA = 0, kB = 1 };

struct Arrival {
    size_t datagram = 0;  // index into the day's datagrams
    Line line = Line::kA;
    uint64_t micros = 0;  // since the start of the session
};

struct LineStats {
    uint64_t sent = 0;        // copies put on the line, duplicates included
    uint64_t lost = 0;        // datagrams the line never carries
    uint64_t duplicated = 0;  // datagrams the line carries twice
    uint64_t held_back = 0;   // copies that arrive after later datagrams
};

struct LinesResult {
    std::vector<Arrival> arrivals;  // in arrival order; ties keep line A first
    LineStats a, b;
    uint64_t missing = 0;  // datagrams that no line carries
};

LinesResult SimulateLines(const std::vector<FeedDatagram>& datagrams, const DayOptions& options);

}  // namespace rook::feedgen
