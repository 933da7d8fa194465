// The deployment's table of the code segments that the board knows: row i is
// the full compiled_code image of the segment with key type i. Its content is
// secret: no row is ever written into an error text or a log line.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "records/ExchangeRecords.h"

inline constexpr size_t kKeyTableFileSize = static_cast<size_t>(KEYCNT) * KEYSIZE;

struct SKeyTable {
    std::array<std::array<char, KEYSIZE>, KEYCNT> rows{};
    bool loaded = false;  // false: no segment is known
};

// An empty path means no table: `out.loaded` is false and the result true.
// A file that cannot be read or is not exactly kKeyTableFileSize bytes gives
// false with `error` set; `out` is then left untouched.
bool LoadKeyTable(const std::string& path, SKeyTable& out, std::string& error);
