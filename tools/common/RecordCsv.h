// The CSV form of delivered records: a header, then one line per record with
// the receiving channel first and the record's fields in their declared order.
// Texts stop at their first NUL (or their width), integers are decimal and
// turn_over is the shortest text that reads back as the same double.
#pragma once

#include <cstddef>
#include <string_view>

#include "rook/RookCffexMdStruct.h"

namespace rook::tools {

// Without a line end.
std::string_view RecordCsvHeader();

// Longest line FormatRecordCsv can produce, line end included.
inline constexpr size_t kRecordCsvMaxLine = 1024;

// Writes one line, ending in '\n', into `out` (kRecordCsvMaxLine bytes) and
// returns its length. Allocates nothing, so it can run inside a callback.
size_t FormatRecordCsv(int channel, const RookCffexMdType& record, char* out);

}  // namespace rook::tools
