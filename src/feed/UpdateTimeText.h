// The text form of an update time, seconds since midnight.
#pragma once

#include <cstddef>
#include <cstdint>

// Time of day as "HH:MM:SS" (8 characters and a NUL).
inline constexpr size_t kUpdateTimeTextSize = 9;
inline constexpr uint32_t kLastSecondOfDay = 86399;

// Writes the text for `*src_time` seconds since midnight into `buf` and returns
// it; null when the value is above 86399.
const char* get_update_time(const uint32_t* src_time, char (&buf)[kUpdateTimeTextSize]);
// The same in storage of the calling thread, valid until its next call there.
const char* get_update_time(const uint32_t* src_time);

// Seconds since midnight that an "HH:MM:SS" text stands for. Reads exactly the
// 8 characters, validates nothing (eight NUL bytes give -1933008).
int64_t set_update_time(const char* update_time);
