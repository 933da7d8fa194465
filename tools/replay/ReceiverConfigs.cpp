#include "ReceiverConfigs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "config/IniReader.h"

namespace rook::replay {

namespace {

// The receiver's own defaults for keys a file leaves out.
constexpr const char kConfigSection[] = "config";
constexpr const char kDefaultDevice[] = "xilinx0:0";
constexpr const char kDefaultSnapshotDir[] = "/tmp";
constexpr int32_t kManagerChannel = 0;
constexpr int32_t kChannelCount = 16;
// A receiver's configuration is a few hundred bytes; past this the file is not
// one (a device such as /dev/zero would never end).
constexpr uint64_t kMaxConfigBytes = 1 << 20;

std::string TooLarge(const std::string& path) {
    return "configuration " + path + " is larger than " + std::to_string(kMaxConfigBytes) +
           " bytes; it cannot be a receiver's configuration";
}

// Read as the receiver reads it: what matches is taken, the rest keeps its value.
void ScanDevice(const std::string& device, int32_t& bus, int32_t& channel) {
    std::sscanf(device.c_str(), "xilinx%d:%d", &bus, &channel);
}

// The file the library can read again: the file itself, or a copy of what a
// pipe gave. Empty with `error` set when it cannot be read or is too large.
std::string Rereadable(const std::string& path, ConfigCopies& copies, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > kMaxConfigBytes) {
            error = TooLarge(path);
            return {};
        }
        return path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read configuration " + path + ": " + std::strerror(errno);
        return {};
    }
    // One byte past the limit tells a file at the limit from a larger one.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = "cannot read configuration " + path;
        return {};
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
        error = TooLarge(path);
        return {};
    }
    return copies.Keep(text, error);
}

}  // namespace

std::string LogPathProblem(const ReceiverConfig& config) {
    const std::string dir = config.log_path.empty() ? "." : config.log_path;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

ConfigCopies::~ConfigCopies() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string ConfigCopies::Keep(const std::string& text, std::string& error) {
    if (dir_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rook-replay-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot create a directory for configuration copies: " +
                    std::string(std::strerror(errno));
            return {};
        }
        dir_ = pattern;
    }
    const std::string path = dir_ + "/config" + std::to_string(count_++) + ".ini";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return {};
    }
    return path;
}

std::string LoadReceiverConfigs(const std::vector<std::string>& paths,
                                std::vector<ReceiverConfig>& configs, ConfigCopies& copies) {
    std::vector<ReceiverConfig> loaded;
    std::set<int32_t> seen;
    for (const std::string& path : paths) {
        ReceiverConfig c;
        c.path = path;
        std::string error;
        c.library_path = Rereadable(path, copies, error);
        if (c.library_path.empty()) return error;
        Rook_U50::CIniReader reader;
        if (!reader.ReadConfig(c.library_path)) return "cannot read configuration " + path;
        ScanDevice(reader.ReadString(kConfigSection, "device", kDefaultDevice), c.bus, c.channel);
        // A text no value can be shows whether the receiver takes its default.
        static const std::string kUnset(1, '\0');
        c.snapshot_dir = reader.ReadString(kConfigSection, "snapshot_dir", kUnset);
        c.default_snapshot_dir = c.snapshot_dir == kUnset;
        if (c.default_snapshot_dir) c.snapshot_dir = kDefaultSnapshotDir;
        c.log_path = reader.ReadString(kConfigSection, "log_path", "");
        if (c.bus < 0 || c.channel < 0 || c.channel >= kChannelCount) {
            return path + ": device names card " + std::to_string(c.bus) + " channel " +
                   std::to_string(c.channel) + "; channels are 0 to " +
                   std::to_string(kChannelCount - 1);
        }
        if (loaded.empty() && c.channel != kManagerChannel) {
            return path + ": the first --config must be the manager (channel 0), not channel " +
                   std::to_string(c.channel);
        }
        // The feed reaches one card; receivers on another would never see it.
        if (!loaded.empty() && c.bus != loaded.front().bus) {
            return path + ": card " + std::to_string(c.bus) + " is not the manager's card " +
                   std::to_string(loaded.front().bus);
        }
        if (!seen.insert(c.channel).second) {
            return path + ": channel " + std::to_string(c.channel) + " is configured twice";
        }
        loaded.push_back(std::move(c));
    }
    configs = std::move(loaded);
    return {};
}

}  // namespace rook::replay
