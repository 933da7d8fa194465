// Digests of the exchange's code segment, to decide whether it may be run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/ExchangeRecords.h"

// SHA-256 of the bytes, as 64 lowercase hex characters; empty when the
// digest cannot be computed.
std::string Sha256Hex(const void* data, size_t len);

// Hex digits of a SHA-256 digest.
inline constexpr size_t kSha256HexLength = 64;

// The entries of a list of trusted digests: split at commas, blanks around
// entries ignored, empty pieces skipped. Every entry must be exactly 64
// hexadecimal digits, in either case; `digests` gets them in lowercase. On
// the first entry of another form returns false with `bad_entry` set to it
// (trimmed) and `digests` untouched.
bool ParseDigestList(const std::string& list, std::vector<std::string>& digests,
                     std::string& bad_entry);

// True when the digest of the first code_len bytes of compiled_code is one of
// the entries of `trusted_list` (split as by ParseDigestList, compared without
// regard to case). False for code_len outside 1..KEYSIZE and for an empty list.
bool IsTrustedSegment(const encrypt_code_segment_field& segment, const std::string& trusted_list);
