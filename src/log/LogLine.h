// How a line is laid out, and the local time of its stamp: shared by the
// drainers and by a fatal signal's handler.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/LogLevel.h"

namespace Rook_U50 {

inline constexpr char kColourReset[] = "\x1b[0m \n";
inline constexpr std::size_t kColourResetLength = sizeof(kColourReset) - 1;

struct SLevelStyle {
    char tag;
    int colour;
};

inline SLevelStyle StyleOf(int32_t level) noexcept {
    switch (level) {
        case LOG_ERROR:
            return {'E', 31};
        case LOG_WARNING:
            return {'W', 33};
        case LOG_INFO:
            return {'I', 32};
        case LOG_DEBUG:
            return {'D', 37};
        case LOG_DEBUG_EX:
            return {'X', 34};
        default:
            return {'N', 34};
    }
}

// The stamp that opens a line: coloured tag, date, time and thread.
inline std::size_t FormatStamp(char* out, std::size_t room, int32_t level, const std::tm& localTime,
                               unsigned long threadId) noexcept {
    const SLevelStyle style = StyleOf(level);
    const int length = std::snprintf(
        out, room, "\x1b[%d;1m [%c] [%04d%02d%02d][%02d:%02d:%02d][%lu] ", style.colour, style.tag,
        localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour,
        localTime.tm_min, localTime.tm_sec, threadId);
    return length > 0 ? std::min(static_cast<std::size_t>(length), room - 1) : 0;
}

// Writes the stamp of a line through `stamp(out, room)`, then its text through
// `expand(out, room)` (the text's length, or a negative value when it could
// not be made), then the colour reset that always ends it. Returns the line's
// length.
template <std::size_t N, typename Stamp, typename Expand>
std::size_t ComposeLine(char (&line)[N], Stamp stamp, Expand expand) noexcept {
    std::size_t length = stamp(line, sizeof line);
    // The caller's text is expanded once, into the line itself: nothing of the
    // stamp is ever read as a format, and a long text is cut before the colour
    // reset.
    const std::size_t textRoom = sizeof line - length - kColourResetLength;
    const int textLength = expand(line + length, textRoom);
    if (textLength > 0) {
        length += std::min(static_cast<std::size_t>(textLength), textRoom - 1);
    }
    std::memcpy(line + length, kColourReset, kColourResetLength + 1);
    return length + kColourResetLength;
}

template <std::size_t N, typename Expand>
std::size_t ComposeLine(char (&line)[N], int32_t level, const std::tm& localTime,
                        unsigned long threadId, Expand expand) noexcept {
    return ComposeLine(
        line,
        [&](char* out, std::size_t room) {
            return FormatStamp(out, room, level, localTime, threadId);
        },
        expand);
}

// localtime_r, which also remembers the offset from UTC for LocalTimeInSignal.
std::tm LocalTime(std::time_t time) noexcept;
// The local time from the last offset LocalTime saw, without the time zone's
// lock (which the interrupted thread may hold): for a signal handler.
std::tm LocalTimeInSignal(std::time_t time) noexcept;

}  // namespace Rook_U50
