// Puts a snapshot file where the receivers look for the day's snapshot: in
// every configured snapshot directory, under the name of the given date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rook::replay {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
};

// Today in the local time zone, as the receivers name their snapshot.
CalendarDate LocalDateToday();

// Reads and checks the file with the receiver's own parsing rules. Empty on
// success, otherwise why the file cannot serve as a snapshot.
std::string ReadCheckedSnapshot(const std::string& path, std::vector<uint8_t>& bytes);

// Writes the bytes into each directory (an empty one is the current directory)
// under the date's name, replacing a file already there in one step. Fills
// `installed` with the paths written. Empty on success, else what failed.
std::string InstallSnapshot(const std::vector<uint8_t>& bytes,
                            const std::vector<std::string>& directories, CalendarDate date,
                            std::vector<std::string>& installed);

}  // namespace rook::replay
