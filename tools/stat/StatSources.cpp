/*
 * Turns a command-line target into a list of counters files, reads them into one sample, and boils
 * that sample down to an exit status. StatsFiles feeds ReadAll, which keeps unreadable files as
 * errors beside the processes it could read, so one bad file doesn't hide the rest. ExitStatusOf
 * then judges both lists together.
 */
#include "StatSources.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "stats/StatsFile.h"

namespace rook::stat {

namespace {

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> StatsFiles(const std::string& target, const std::string& dir) {
    // Digits win over a path, so a file named 1234 in the current directory has to be given as
    // ./1234.
    if (AllDigits(target)) {
        return {Rook_Stats::StatsFileIn(dir, static_cast<pid_t>(std::stoul(target)))};
    }
    if (!target.empty()) {
        return {target};
    }
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return files;
    }
    const std::string prefix = Rook_Stats::kStatsFilePrefix;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        // Digits alone may follow the prefix: a name ending in 1234 counts, one ending in 1234.tmp
        // is skipped.
        if (name.compare(0, prefix.size(), prefix) == 0 && AllDigits(name.substr(prefix.size()))) {
            files.push_back(Rook_Stats::StatsFileIn(
                dir, static_cast<pid_t>(std::stoul(name.substr(prefix.size())))));
        }
    }
    closedir(d);
    // readdir promises no order. The sort is by text, so process 1000 comes before 999.
    std::sort(files.begin(), files.end());
    return files;
}

SSample ReadAll(const std::vector<std::string>& files) {
    SSample sample;
    for (const std::string& path : files) {
        Rook_Stats::SProcessSample process;
        std::string error;
        if (Rook_Stats::ReadStatsFile(path, process, error)) {
            sample.processes.push_back(std::move(process));
        } else {
            sample.errors.push_back(
                {path, error, access(path.c_str(), F_OK) != 0 && errno == ENOENT});
        }
    }
    return sample;
}

bool LostTrust(const Rook_Stats::SReceiverSample& receiver) {
    return receiver.records != 0 && !receiver.lastTrusted;
}

// An unreadable file outranks a gone process, which outranks an unhealthy receiver: one stale
// process beside one failed receiver gives 1, not 3.
int ExitStatusOf(const SSample& sample) {
    bool gone = sample.processes.empty();
    for (const SFileError& e : sample.errors) {
        if (!e.missing) {
            return kUnreadable;
        }
        gone = true;
    }
    if (gone) {
        return kProcessGone;
    }
    bool unhealthy = false;
    for (const Rook_Stats::SProcessSample& process : sample.processes) {
        if (!process.alive) {
            return kProcessGone;
        }
        for (const Rook_Stats::SReceiverSample& r : process.receivers) {
            unhealthy = unhealthy || r.state == Rook_Stats::kFailed || LostTrust(r);
        }
    }
    return unhealthy ? kReceiverUnhealthy : kHealthy;
}

}  // namespace rook::stat
