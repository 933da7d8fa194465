// Settings of the receiver (section "config" of its INI file) and the binding
// of the start-up thread to a CPU core.
#include <sched.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "config/EscapedText.h"
#include "config/IniReader.h"
#include "filter/CffexMdFilter.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "snapshot/SegmentDigest.h"

namespace {

constexpr const char kConfigSection[] = "config";
constexpr const char kChannelSectionPrefix[] = "channel";

constexpr const char kKeyLogPath[] = "log_path";
constexpr const char kKeyLogLevel[] = "log_level";
constexpr const char kKeyCpuCore[] = "cpucore";
constexpr const char kKeyDevice[] = "device";
constexpr const char kKeyCacheSize[] = "cache_size";
constexpr const char kKeyCacheFlag[] = "cache_flag";
constexpr const char kKeySnapshotDir[] = "snapshot_dir";
constexpr const char kKeyKeyTable[] = "key_table";
constexpr const char kKeyCodeSegmentSha256[] = "code_segment_sha256";
constexpr const char kKeyFeedInterface[] = "feed_interface";
constexpr const char kKeyCacheWaitUs[] = "cache_wait_us";

constexpr std::array<std::string_view, 11> kKnownConfigKeys = {
    kKeyLogPath,           kKeyLogLevel,      kKeyCpuCore,     kKeyDevice,
    kKeyCacheSize,         kKeyCacheFlag,     kKeySnapshotDir, kKeyKeyTable,
    kKeyCodeSegmentSha256, kKeyFeedInterface, kKeyCacheWaitUs};

constexpr int32_t kDefaultLogLevel = Rook_U50::kDefaultLogMask;
constexpr int32_t kNoCpuBinding = -1;
constexpr const char kDefaultDevice[] = "xilinx0:0";
constexpr const char kDevicePrefix[] = "xilinx";
constexpr int32_t kDefaultCacheFlag = Cache;
constexpr const char kDefaultSnapshotDir[] = "/tmp";
// The CPU set handed to the system: 1024 CPUs, 128 bytes.
constexpr int32_t kCpuSetSize = 1024;

// One "%d" of sscanf at `pos`: blanks, an optional sign, at least one digit.
// Saturates instead of overflowing. False, and `pos` unchanged, on no match.
bool ScanInt(std::string_view text, std::size_t& pos, int32_t& value) {
    std::size_t i = pos;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    int64_t magnitude = 0;
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), kCap);
        ++i;
    }
    if (i == digitsStart) {
        return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(
        signedValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    pos = i;
    return true;
}

// "xilinx%d:%d" as sscanf reads it: what matched is stored, the rest is kept.
void ScanDevice(std::string_view device, int32_t& busId, int32_t& channelId) {
    constexpr std::string_view kPrefix = kDevicePrefix;
    if (device.substr(0, kPrefix.size()) != kPrefix) {
        return;
    }
    std::size_t pos = kPrefix.size();
    if (!ScanInt(device, pos, busId)) {
        return;
    }
    if (pos >= device.size() || device[pos] != ':') {
        return;
    }
    ++pos;
    ScanInt(device, pos, channelId);
}

bool IsChannelSection(std::string_view name) {
    constexpr std::string_view kPrefix = kChannelSectionPrefix;
    if (name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    const std::string_view index = name.substr(kPrefix.size());
    if (index.empty() || index.size() > 2) {
        return false;
    }
    if (index.size() == 2 && index[0] == '0') {
        return false;  // "channel03" is not the name the filter reads
    }
    int32_t value = 0;
    for (const char c : index) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value < U50ChannelInfo::CHANNEL_SIZE;
}

bool IsKnownConfigKey(std::string_view key) {
    for (const std::string_view known : kKnownConfigKeys) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t CRookCffexMdApiImpl::_ReadConfig() {
    Rook_U50::CIniReader reader;
    if (!reader.ReadConfig(m_configFileName.data())) {
        std::printf("ReadConfig is %s failed \n", m_configFileName.data());
        std::fflush(stdout);
        return -1;
    }
    U50CffexConfigInfo& info = m_u50ConfigInfo;

    info.log_path = reader.ReadString(kConfigSection, kKeyLogPath, "");
    m_logServer.SetLogPath(info.log_path);
    info.log_level = reader.ReadInt32(kConfigSection, kKeyLogLevel, kDefaultLogLevel);
    m_logServer.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(info.log_level));

    info.cpucore = reader.ReadInt32(kConfigSection, kKeyCpuCore, kNoCpuBinding);
    ScanDevice(reader.ReadString(kConfigSection, kKeyDevice, kDefaultDevice), info.bus_id,
               info.channel_id);
    info.cache_size =
        reader.ReadInt32(kConfigSection, kKeyCacheSize, Rook_U50::CffexU50DefaultCacheSize);
    if (info.cache_size < Rook_U50::CffexU50CacheMinSize ||
        info.cache_size > Rook_U50::CffexU50CacheMaxSize) {
        info.cache_size = Rook_U50::CffexU50DefaultCacheSize;
    }
    info.snapshot_dir = reader.ReadString(kConfigSection, kKeySnapshotDir, kDefaultSnapshotDir);
    info.key_table = reader.ReadString(kConfigSection, kKeyKeyTable, "");
    info.code_segment_sha256 = reader.ReadString(kConfigSection, kKeyCodeSegmentSha256, "");
    // A digest that can never match would leave every encrypted field
    // undecoded all day: refuse the start instead.
    std::vector<std::string> digests;
    std::string badDigest;
    if (!ParseDigestList(info.code_segment_sha256, digests, badDigest)) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "channel[%d] %s entry [%s] is not %d hexadecimal digits", info.channel_id,
                      kKeyCodeSegmentSha256, Rook_U50::EscapedText(badDigest).c_str(),
                      static_cast<int>(kSha256HexLength));
        return -1;
    }
    info.feed_interface = reader.ReadString(kConfigSection, kKeyFeedInterface, "");
    info.cache_wait_us = reader.ReadInt32(kConfigSection, kKeyCacheWaitUs, 0);
    if (info.cache_wait_us < 0) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                      "channel[%d] cache_wait_us[%d] is negative, the cache waits for the next "
                      "datagram",
                      info.channel_id, info.cache_wait_us);
        info.cache_wait_us = 0;
    }

    if (info.channel_id == Rook_U50::MANAGER_CHANNEL) {
        CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
        filter.SetInstrumentMap(reader);
        filter.SetCacheFlag(reader.ReadInt32(kConfigSection, kKeyCacheFlag, kDefaultCacheFlag));
    }

    // A misspelt key would otherwise fall back to its default without a word.
    for (const auto& [section, entries] : reader.Sections()) {
        if (section == kConfigSection) {
            for (const auto& entry : entries) {
                if (!IsKnownConfigKey(entry.first)) {
                    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                                  "channel[%d] unknown key [%s] in section [%s] is ignored",
                                  info.channel_id, Rook_U50::EscapedText(entry.first).c_str(),
                                  kConfigSection);
                }
            }
        } else if (!IsChannelSection(section)) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                          "channel[%d] unknown section [%s] is ignored", info.channel_id,
                          Rook_U50::EscapedText(section).c_str());
        }
    }

    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_DEBUG, "channel[%d] log_path[%s]", info.channel_id,
                  Rook_U50::EscapedText(info.log_path).c_str());
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_DEBUG, "channel[%d] log_level[%d]", info.channel_id,
                  info.log_level);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_DEBUG, "channel[%d] cpucore[%d]", info.channel_id,
                  info.cpucore);
    return 0;
}

int32_t CRookCffexMdApiImpl::_BindCpu() {
    const int32_t core = m_u50ConfigInfo.cpucore;
    if (core == kNoCpuBinding) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING, "could not set CPU[%d] affinity", core);
        return -1;
    }
    static_assert(sizeof(cpu_set_t) * 8 == kCpuSetSize, "the CPU set covers 1024 CPUs");
    cpu_set_t cpuSet;
    CPU_ZERO(&cpuSet);
    if (core >= 0 && core < kCpuSetSize) {
        CPU_SET(static_cast<std::size_t>(core), &cpuSet);
    }
    // 0: the calling thread. An empty set is refused by the system.
    if (sched_setaffinity(0, sizeof(cpuSet), &cpuSet) != 0) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING, "set CPU[%d] affinity failed.", core);
        return -1;
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "set CPU[%d] affinity successful.", core);
    return 0;
}
