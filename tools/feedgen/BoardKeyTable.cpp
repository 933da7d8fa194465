#include "BoardKeyTable.h"

#include <algorithm>

namespace rook::feedgen {

namespace {

// A filler row must not match a generated segment: those start with code and
// end in zero padding, which no constant row does.
constexpr uint8_t kFillerBase = 0xE0;

}  // namespace

std::vector<uint8_t> BoardKeyTable(const feed::SnapshotCodeSegment& segment) {
    constexpr size_t kRowSize = feed::kCompiledCodeSize;
    std::vector<uint8_t> table(kKeyTableRows * kRowSize);
    std::copy(segment.compiled_code.begin(), segment.compiled_code.end(), table.begin());
    for (size_t row = 1; row < kKeyTableRows; ++row) {
        std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(row * kRowSize), kRowSize,
                    static_cast<uint8_t>(kFillerBase + row));
    }
    return table;
}

}  // namespace rook::feedgen
