#include "ReceiverConfigs.h"

#include <cstdio>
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

// Read as the receiver reads it: what matches is taken, the rest keeps its value.
void ScanDevice(const std::string& device, int32_t& bus, int32_t& channel) {
    std::sscanf(device.c_str(), "xilinx%d:%d", &bus, &channel);
}

}  // namespace

std::string LoadReceiverConfigs(const std::vector<std::string>& paths,
                                std::vector<ReceiverConfig>& configs) {
    std::vector<ReceiverConfig> loaded;
    std::set<int32_t> seen;
    for (const std::string& path : paths) {
        Rook_U50::CIniReader reader;
        if (!reader.ReadConfig(path)) return "cannot read configuration " + path;
        ReceiverConfig c;
        c.path = path;
        ScanDevice(reader.ReadString(kConfigSection, "device", kDefaultDevice), c.bus, c.channel);
        c.snapshot_dir = reader.ReadString(kConfigSection, "snapshot_dir", kDefaultSnapshotDir);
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
