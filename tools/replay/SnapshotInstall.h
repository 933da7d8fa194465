// Puts a snapshot file where the receivers look for the day's snapshot: in
// every configured snapshot directory, under the name of the given date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ReceiverConfigs.h"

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

// One directory to install into. A guarded one is a place other receivers
// read as well (the receiver's default directory): a file there is replaced
// only when this tool wrote it, or when forced.
struct SnapshotTarget {
    std::string directory;  // empty: the current directory
    bool guarded = false;
};

// Writes the bytes into each directory under the date's name, replacing a file
// already there in one step. Beside a file installed into a guarded directory
// it notes what it wrote, so that a later run knows the file as its own. Fills
// `installed` with the paths written. Empty on success, else what failed.
std::string InstallSnapshot(const std::vector<uint8_t>& bytes,
                            const std::vector<SnapshotTarget>& targets, CalendarDate date,
                            bool force, std::vector<std::string>& installed);

// Installs a checked snapshot as today's in the snapshot directory of every
// receiver of `configs`, guarding their default directory. Empty on success,
// else what failed.
std::string InstallForReceivers(const std::vector<uint8_t>& bytes,
                                const std::vector<ReceiverConfig>& configs, bool force);

// The note kept beside a snapshot installed at `path`.
std::string InstallNotePath(const std::string& path);

}  // namespace rook::replay
