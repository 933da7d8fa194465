/*
 * Rewrites configuration text so that it holds exactly one stats_path, and points each receiver's
 * library_path at such a copy. The file the user named is only read. Work goes line by line, so
 * other lines keep their text and order.
 */
#include "StatsPath.h"

#include <fstream>
#include <sstream>

namespace rook::replay {

namespace {

constexpr char kStatsKey[] = "stats_path";
constexpr char kConfigHeader[] = "[config]";

std::string Trimmed(const std::string& line) {
    const size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    const size_t end = line.find_last_not_of(" \t\r");
    return line.substr(begin, end - begin + 1);
}

bool SetsStatsPath(const std::string& line) {
    const std::string t = Trimmed(line);
    const size_t equals = t.find('=');
    // The whole key must match: " stats_path = /x" is dropped, while "#stats_path=/x" and
    // "stats_path_old=/x" stay.
    return equals != std::string::npos && Trimmed(t.substr(0, equals)) == kStatsKey;
}

}  // namespace

std::string WithStatsPath(const std::string& text, const std::string& dir) {
    const std::string setting = std::string(kStatsKey) + "=" + dir + "\n";
    std::istringstream in(text);
    std::string out;
    std::string line;
    bool placed = false;
    while (std::getline(in, line)) {
        if (SetsStatsPath(line)) continue;
        out += line + "\n";
        // Only the first [config] header receives the setting, even if the section appears twice.
        if (!placed && Trimmed(line) == kConfigHeader) {
            out += setting;
            placed = true;
        }
    }
    // Text without the section, including empty text, gets it appended.
    if (!placed) out += std::string(kConfigHeader) + "\n" + setting;
    return out;
}

std::string SetStatsPath(std::vector<ReceiverConfig>& configs, const std::string& dir,
                         ConfigCopies& copies) {
    for (ReceiverConfig& c : configs) {
        std::ifstream in(c.library_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) return "cannot read configuration " + c.path;
        std::string error;
        const std::string copy = copies.Keep(WithStatsPath(text.str(), dir), error);
        if (copy.empty()) return error;
        // Only library_path moves to the copy; path keeps the user's name for messages.
        c.library_path = copy;
    }
    return "";
}

}  // namespace rook::replay
