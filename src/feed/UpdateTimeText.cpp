/*
 * Converts a time of day between seconds since midnight and its "HH:MM:SS" text by plain digit
 * arithmetic, with no formatting library and no allocation.
 */
#include "feed/UpdateTimeText.h"

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

}  // namespace

const char* get_update_time(const uint32_t* src_time, char (&buf)[kUpdateTimeTextSize]) {
    const uint32_t value = *src_time;
    // Refused before buf is touched, so the buffer keeps its earlier text.
    if (value > kLastSecondOfDay) {
        return nullptr;
    }
    // For example 34215 gives 9, then 1815 / 60 = 30, then 15: the text 09:30:15.
    const int parts[3] = {static_cast<int>(value / kSecondsPerHour),
                          static_cast<int>(value % kSecondsPerHour / kSecondsPerMinute),
                          static_cast<int>(value % kSecondsPerMinute)};
    // Two digits each: every part is below 24 or 60 here.
    for (int i = 0; i < 3; ++i) {
        buf[i * 3] = static_cast<char>('0' + parts[i] / 10);
        buf[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
        if (i < 2) {
            buf[i * 3 + 2] = ':';
        }
    }
    buf[kUpdateTimeTextSize - 1] = '\0';
    return buf;
}

const char* get_update_time(const uint32_t* src_time) {
    thread_local char text[kUpdateTimeTextSize];
    return get_update_time(src_time, text);
}

int64_t set_update_time(const char* update_time) {
    // The int8_t step gives bytes above 127 the same negative value whether plain char is signed
    // or not.
    auto digit = [update_time](int i) {
        return static_cast<int32_t>(static_cast<int8_t>(update_time[i])) - '0';
    };
    const int32_t seconds = digit(0) * 36000 + digit(1) * 3600 + digit(3) * 600 + digit(4) * 60 +
                            digit(6) * 10 + digit(7);
    return seconds;
}
