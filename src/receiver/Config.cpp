// Settings of the receiver (section "config" of its INI file) and the binding
// of the start-up thread to a CPU core.
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/HelperPlacement.h"
#include "board/FeedReaderPlacement.h"
#include "config/DecimalScan.h"
#include "config/EscapedText.h"
#include "config/IniReader.h"
#include "filter/CffexMdFilter.h"
#include "receiver/FeedInterfaceKeys.h"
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
constexpr const char kKeyCacheWaitUs[] = "cache_wait_us";
constexpr const char kKeyLogCpu[] = "log_cpu";
constexpr const char kKeyStatsPath[] = "stats_path";
constexpr const char kKeyBoardReaderCpu[] = "board_reader_cpu";

constexpr std::array<std::string_view, 16> kKnownConfigKeys = {
    kKeyLogPath,           kKeyLogLevel,      kKeyCpuCore,        kKeyDevice,
    kKeyCacheSize,         kKeyCacheFlag,     kKeySnapshotDir,    kKeyKeyTable,
    kKeyCodeSegmentSha256, kKeyFeedInterface, kKeyFeedInterfaceA, kKeyFeedInterfaceB,
    kKeyCacheWaitUs,       kKeyLogCpu,        kKeyStatsPath,      kKeyBoardReaderCpu};

constexpr int32_t kDefaultLogLevel = Rook_U50::kDefaultLogMask;
constexpr const char kDefaultDevice[] = "xilinx0:0";
constexpr const char kDevicePrefix[] = "xilinx";
constexpr int32_t kDefaultCacheFlag = Cache;
// The CPU set handed to the system: 1024 CPUs, 128 bytes.
constexpr int32_t kCpuSetSize = 1024;

// The numbers of a device name: at most a 16-bit bus index, and a channel
// of the board.
constexpr int32_t kHighestBusId = std::numeric_limits<uint16_t>::max();
constexpr int32_t kHighestChannelId = U50ChannelInfo::CHANNEL_SIZE - 1;

// "xilinx%d:%d" as sscanf reads it: what matched is stored, the rest is kept.
// True when the name is exactly that form with two plain numbers in range.
bool ScanDevice(std::string_view device, int32_t& busId, int32_t& channelId) {
    constexpr std::string_view kPrefix = kDevicePrefix;
    if (device.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    const Rook_U50::SDecimalScan bus = Rook_U50::ScanDecimalInt32(device, kPrefix.size());
    if (!bus.digits) {
        return false;
    }
    busId = bus.value;
    if (bus.end >= device.size() || device[bus.end] != ':') {
        return false;
    }
    const Rook_U50::SDecimalScan channel = Rook_U50::ScanDecimalInt32(device, bus.end + 1);
    if (!channel.digits) {
        return false;
    }
    channelId = channel.value;
    return !bus.blanks && !bus.saturated && channel.WholeTo(device) && busId >= 0 &&
           busId <= kHighestBusId && channelId >= 0 && channelId <= kHighestChannelId;
}

// What a numeric setting of section config may hold, and what is taken when
// the number read lies outside.
enum class EOutside : int32_t {
    kKept,      // the number read: the step that uses it says what it makes of it
    kFallback,  // the rule's fallback
    kBound,     // the nearer bound
};
struct SNumericKey {
    const char* key;
    int32_t absent;  // when the key is not given
    int32_t lowest;
    int32_t highest;
    EOutside outside;
    int32_t fallback;     // with kFallback
    bool hostDecodeOnly;  // used by the host's decoding only
};

constexpr SNumericKey kLogLevelKey = {
    kKeyLogLevel, kDefaultLogLevel, 0, Rook_U50::kAllLogLevels, EOutside::kKept, 0, false};
// The binding refuses a core outside the CPU set, with its own line.
constexpr SNumericKey kCpuCoreKey = {kKeyCpuCore,
                                     Rook_U50::kNoCpuBinding,
                                     Rook_U50::kNoCpuBinding,
                                     kCpuSetSize - 1,
                                     EOutside::kKept,
                                     0,
                                     false};
constexpr SNumericKey kCacheSizeKey = {kKeyCacheSize,
                                       Rook_U50::CffexU50DefaultCacheSize,
                                       Rook_U50::CffexU50CacheMinSize,
                                       Rook_U50::CffexU50CacheMaxSize,
                                       EOutside::kFallback,
                                       Rook_U50::CffexU50DefaultCacheSize,
                                       true};
// Negative: no wait, the cache waits for the next datagram as without it.
constexpr SNumericKey kCacheWaitUsKey = {kKeyCacheWaitUs,
                                         Rook_U50::kDefaultCacheWaitUs,
                                         0,
                                         std::numeric_limits<int32_t>::max(),
                                         EOutside::kBound,
                                         0,
                                         true};
// -1, empty, absent or beyond the CPU set: the log writer's CPU is left as it was.
constexpr SNumericKey kLogCpuKey = {kKeyLogCpu,
                                    Rook_U50::CWriterPlacement::kByRule,
                                    Rook_U50::CWriterPlacement::kByRule,
                                    kCpuSetSize - 1,
                                    EOutside::kFallback,
                                    Rook_U50::CWriterPlacement::kByRule,
                                    false};
// -1, empty, absent or beyond the CPU set: the board's feed reader is placed by the rule.
constexpr SNumericKey kBoardReaderCpuKey = {kKeyBoardReaderCpu,
                                            Rook_U50::CHelperPlacement::kByRule,
                                            Rook_U50::CHelperPlacement::kByRule,
                                            kCpuSetSize - 1,
                                            EOutside::kFallback,
                                            Rook_U50::CHelperPlacement::kByRule,
                                            false};
// The filter keeps its switch for any other value; the fallback is set to it.
constexpr SNumericKey kCacheFlagKey = {
    kKeyCacheFlag, kDefaultCacheFlag, NoCache, Cache, EOutside::kFallback, Cache, true};

// A setting's value by its rule, and the text behind it.
struct STakenNumber {
    const SNumericKey* rule;
    bool given;
    std::string text;
    int32_t value;
    bool reported;  // not a plain number within the rule's range
};
STakenNumber TakeNumber(const Rook_U50::CIniReader& reader, const SNumericKey& rule) {
    Rook_U50::CIniReader::SNumber number = reader.ReadNumber(kConfigSection, rule.key, rule.absent);
    const bool whole = number.Whole();
    STakenNumber taken{&rule, number.given, std::move(number.text), number.value, !whole};
    if (number.value < rule.lowest || number.value > rule.highest) {
        taken.reported = true;
        if (rule.outside == EOutside::kFallback) {
            taken.value = rule.fallback;
        } else if (rule.outside == EOutside::kBound) {
            taken.value = std::clamp(number.value, rule.lowest, rule.highest);
        }
    }
    return taken;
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
    const std::string device = reader.ReadString(kConfigSection, kKeyDevice, kDefaultDevice);
    const bool deviceWhole = ScanDevice(device, info.bus_id, info.channel_id);
    const bool manager = info.channel_id == Rook_U50::MANAGER_CHANNEL;
    CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    // The filter is the manager's to read and change while others start.
    SNumericKey cacheFlagKey = kCacheFlagKey;
    if (manager) {
        cacheFlagKey.fallback = filter.IsCache() ? Cache : NoCache;
    }

    const STakenNumber logLevel = TakeNumber(reader, kLogLevelKey);
    const STakenNumber cpuCore = TakeNumber(reader, kCpuCoreKey);
    const STakenNumber cacheSize = TakeNumber(reader, kCacheSizeKey);
    const STakenNumber cacheWaitUs = TakeNumber(reader, kCacheWaitUsKey);
    STakenNumber logCpu = TakeNumber(reader, kLogCpuKey);
    if (logCpu.given && logCpu.text.empty()) {
        logCpu = {logCpu.rule, false, "", kLogCpuKey.absent, false};  // as if absent
    }
    STakenNumber boardReaderCpu = TakeNumber(reader, kBoardReaderCpuKey);
    if (boardReaderCpu.given && boardReaderCpu.text.empty()) {
        boardReaderCpu = {boardReaderCpu.rule, false, "", kBoardReaderCpuKey.absent, false};
    }
    const STakenNumber cacheFlag = TakeNumber(reader, cacheFlagKey);
    // Said before the configured mask applies: log_level may be one of them.
    if (!deviceWhole) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                      "channel[%d] %s[%s] is not xilinx<bus>:<channel> with bus from 0 to %d and "
                      "channel from 0 to %d, taken as bus %d channel %d",
                      info.channel_id, kKeyDevice, Rook_U50::EscapedText(device).c_str(),
                      kHighestBusId, kHighestChannelId, info.bus_id, info.channel_id);
    }
    // The cache switch, last, is the manager's only.
    const STakenNumber* const numbers[] = {&logLevel, &cpuCore,        &cacheSize, &cacheWaitUs,
                                           &logCpu,   &boardReaderCpu, &cacheFlag};
    const std::size_t numbersRead = manager ? std::size(numbers) : std::size(numbers) - 1;
    info.host_decode_keys.clear();
    for (std::size_t i = 0; i < numbersRead; ++i) {
        const STakenNumber& taken = *numbers[i];
        if (taken.reported) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                          "channel[%d] %s[%s] is not a whole number from %d to %d, taken as %d",
                          info.channel_id, taken.rule->key,
                          Rook_U50::EscapedText(taken.text).c_str(), taken.rule->lowest,
                          taken.rule->highest, taken.value);
        }
        // Kept for the work mode: the board's decoding leaves them without effect.
        if (taken.given && taken.rule->hostDecodeOnly) {
            info.host_decode_keys.emplace_back(taken.rule->key);
        }
    }
    info.log_level = logLevel.value;
    m_logServer.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(info.log_level));
    info.cpucore = cpuCore.value;
    info.cache_size = cacheSize.value;
    info.cache_wait_us = cacheWaitUs.value;
    info.log_cpu = logCpu.value;
    if (info.log_cpu != Rook_U50::CWriterPlacement::kByRule) {
        m_logServer.SetWriterCpu(info.log_cpu);
    }
    info.board_reader_cpu = boardReaderCpu.value;
    // Kept for the work mode too: the host's decoding leaves it without effect.
    info.board_decode_keys.clear();
    if (boardReaderCpu.given && manager) {
        info.board_decode_keys.emplace_back(kKeyBoardReaderCpu);
    }
    info.snapshot_dir =
        reader.ReadString(kConfigSection, kKeySnapshotDir, Rook_U50::kDefaultSnapshotDir);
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
    const SFeedInterfaceKeys interfaces{reader.ReadString(kConfigSection, kKeyFeedInterface, ""),
                                        reader.ReadString(kConfigSection, kKeyFeedInterfaceA, ""),
                                        reader.ReadString(kConfigSection, kKeyFeedInterfaceB, "")};
    info.feed_interface = interfaces.both;
    info.feed_interface_a.clear();
    info.feed_interface_b.clear();
    info.stats_path = reader.ReadString(kConfigSection, kKeyStatsPath, "");
    if (manager) {
        std::string error;
        ResolveFeedInterfaces(interfaces, info, error);
        // A line without an interface would deliver nothing of it all day.
        if (!error.empty()) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                          "channel[%d] %s: name each line's interface (%s, %s), or both lines' "
                          "as %s",
                          info.channel_id, error.c_str(), kKeyFeedInterfaceA, kKeyFeedInterfaceB,
                          kKeyFeedInterface);
            return -1;
        }
    } else {
        const std::pair<const char*, const std::string*> given[] = {
            {kKeyFeedInterface, &interfaces.both},
            {kKeyFeedInterfaceA, &interfaces.lineA},
            {kKeyFeedInterfaceB, &interfaces.lineB}};
        for (const auto& [key, value] : given) {
            if (value->empty()) {
                continue;
            }
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                          "channel[%d] %s[%s] is read by the manager (channel %d) only and is "
                          "ignored here",
                          info.channel_id, key, Rook_U50::EscapedText(*value).c_str(),
                          Rook_U50::MANAGER_CHANNEL);
        }
    }

    if (manager) {
        filter.SetInstrumentMap(reader);
        filter.SetCacheFlag(cacheFlag.value);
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
    if (core == Rook_U50::kNoCpuBinding) {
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
    // Counted before the last binding is let go, so that the core is never
    // free between the two when this receiver keeps it.
    m_logServer.AddReceiveCore(core);
    _ReleaseReceiveCore();
    m_receiveCore = core;
    Rook_U50::KeepFeedReaderOffReceiveCores();
    return 0;
}
