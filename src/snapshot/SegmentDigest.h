// Digests of the exchange's code segment, to decide whether it may be run.
#pragma once

#include <cstddef>
#include <string>

#include "records/ExchangeRecords.h"

// SHA-256 of the bytes, as 64 lowercase hex characters; empty when the
// digest cannot be computed.
std::string Sha256Hex(const void* data, size_t len);

// True when the digest of the first code_len bytes of compiled_code is one of
// the comma-separated lowercase hex digests of `trusted_list` (blanks around
// entries ignored). False for code_len outside 1..KEYSIZE and for an empty list.
bool IsTrustedSegment(const encrypt_code_segment_field& segment, const std::string& trusted_list);
