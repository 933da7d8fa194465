// The receiver's settings from section config, what the manager hands the
// filter, the warnings about names the receiver does not know, and the CPU
// binding of the start-up thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "filter/CffexMdFilter.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

class ConfigTest : public ReceiverTest {
  public:
    // Reads `configText` into a fresh receiver; its result in `result`.
    U50CffexConfigInfo Read(const std::string& configText, int32_t* result = nullptr) {
        const std::string path = m_dir.WriteText("config.ini", configText);
        m_receiver = std::make_unique<CRookCffexMdApiImpl>();
        Peer::ConfigFileName(*m_receiver).UnSafeCopyFrom(path.c_str());
        const int32_t rc = Peer::_ReadConfig(*m_receiver);
        if (result != nullptr) {
            *result = rc;
        }
        return Peer::U50ConfigInfo(*m_receiver);
    }

    std::unique_ptr<CRookCffexMdApiImpl> m_receiver;
};

struct SSettingsCase {
    const char* name;
    const char* configLines;
    int32_t busId;
    int32_t channelId;
    int32_t logLevel;
    int32_t cpuCore;
    int32_t cacheSize;
};

TEST_F(ConfigTest, SettingsComeFromSectionConfigWithTheirDefaultsAndChecks) {
    const std::vector<SSettingsCase> cases = {
        {"only a device", "device=xilinx0:1\n", 0, 1, 15, -1, 10},
        {"empty section", "", 0, 0, 15, -1, 10},
        {"all given", "device=xilinx2:5\nlog_level=4\ncpucore=3\ncache_size=50\n", 2, 5, 4, 3, 50},
        {"cache size below the range", "cache_size=0\n", 0, 0, 15, -1, 10},
        {"cache size above the range", "cache_size=201\n", 0, 0, 15, -1, 10},
        {"cache size at the top", "cache_size=200\n", 0, 0, 15, -1, 200},
        {"cache size at the bottom", "cache_size=1\n", 0, 0, 15, -1, 1},
        {"device without a channel", "device=xilinx2\n", 2, 0, 15, -1, 10},
        {"device with a malformed channel", "device=xilinx1:x\n", 1, 0, 15, -1, 10},
        {"device of another kind", "device=board1:2\n", 0, 0, 15, -1, 10},
        {"device with blanks before the numbers", "device=xilinx 3: 4\n", 3, 4, 15, -1, 10},
        {"device with a huge bus number", "device=xilinx99999999999:1\n", 2147483647, 1, 15, -1,
         10},
        {"log level any mask", "log_level=31\n", 0, 0, 31, -1, 10},
    };
    for (const SSettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = -1;
        const U50CffexConfigInfo info = Read(std::string("[config]\n") + c.configLines, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(info.bus_id, c.busId);
        EXPECT_EQ(info.channel_id, c.channelId);
        EXPECT_EQ(info.log_level, c.logLevel);
        EXPECT_EQ(Rook_U50::CCommonLog::GetInstance().GetLogLevel(), c.logLevel);
        EXPECT_EQ(info.cpucore, c.cpuCore);
        EXPECT_EQ(info.cache_size, c.cacheSize);
    }
}

TEST_F(ConfigTest, DeploymentSettingsHaveTheirDefaults) {
    const U50CffexConfigInfo defaults = Read("[config]\n");
    EXPECT_EQ(defaults.snapshot_dir, "/tmp");
    EXPECT_EQ(defaults.key_table, "");
    EXPECT_EQ(defaults.code_segment_sha256, "");
    EXPECT_EQ(defaults.feed_interface, "");
    EXPECT_EQ(defaults.cache_wait_us, 0);

    const std::string digests = std::string(64, 'a') + "," + std::string(64, 'B');
    const U50CffexConfigInfo given = Read(
        "[config]\nsnapshot_dir=/var/md\nkey_table=/etc/keys.bin\ncode_segment_sha256=" + digests +
        "\nfeed_interface=eth1\ncache_wait_us=250\n");
    EXPECT_EQ(given.snapshot_dir, "/var/md");
    EXPECT_EQ(given.key_table, "/etc/keys.bin");
    EXPECT_EQ(given.code_segment_sha256, digests);
    EXPECT_EQ(given.feed_interface, "eth1");
    EXPECT_EQ(given.cache_wait_us, 250);

    // A negative wait is no wait: the cache waits for the next datagram, as by default.
    EXPECT_EQ(Read("[config]\ncache_wait_us=-5\n").cache_wait_us, 0);
}

struct SDigestListCase {
    const char* name;
    std::string list;
    std::string refused;  // the entry the error line names; empty: the list is accepted
};

// A digest that can never match must not start a day whose encrypted fields
// would all be dropped.
TEST_F(ConfigTest, TrustedDigestsMustEachBe64HexDigits) {
    const std::string digest = "85a54e83ff85f393be54622f01598a3955d80c87ae00bea707896129be8e5bbb";
    const std::string upper = "85A54E83FF85F393BE54622F01598A3955D80C87AE00BEA707896129BE8E5BBB";
    std::string notHex = digest;
    notHex[0] = 'g';
    const std::vector<SDigestListCase> cases = {
        {"none", "", ""},
        {"lowercase", digest, ""},
        {"uppercase", upper, ""},
        {"two, blanks and a trailing comma", " " + digest + " , " + upper + " ,", ""},
        {"one digit short", digest.substr(1), digest.substr(1)},
        {"one digit long", digest + "0", digest + "0"},
        {"not hex", notHex, notHex},
        {"a good one and a short one", digest + ", abc", "abc"},
    };
    for (const SDigestListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Rook_U50::CLogCapture log;
        int32_t result = 0;
        Read("[config]\ncode_segment_sha256=" + c.list + "\n", &result);
        const std::vector<std::string> errors = log.LinesAt(Rook_U50::LOG_ERROR);
        if (c.refused.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(errors.empty());
            continue;
        }
        EXPECT_EQ(result, -1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("[_ReadConfig] channel[0] code_segment_sha256 entry [" +
                                 c.refused + "] is not 64 hexadecimal digits"),
                  std::string::npos)
            << errors[0];
    }
}

TEST_F(ConfigTest, OnlyTheManagerLoadsSubscriptionsAndTheCacheSwitch) {
    const std::string sections = "[channel1]\ninsts=all\n";
    CCffexMdFilter& filter = CCffexMdFilter::GetInstance();

    Read("[config]\ndevice=xilinx0:1\ncache_flag=0\n" + sections);
    EXPECT_TRUE(filter.IsCache());
    EXPECT_FALSE(filter.IsSubscribedContract("IF2403", 6, 1));

    Read("[config]\ndevice=xilinx0:0\ncache_flag=0\n" + sections);
    EXPECT_FALSE(filter.IsCache());
    EXPECT_TRUE(filter.IsSubscribedContract("IF2403", 6, 1));
}

TEST_F(ConfigTest, UnknownKeysOfSectionConfigAndUnknownSectionsAreReportedOnceByName) {
    const Rook_U50::CLogCapture log;
    Read(
        "stray=1\n"
        "[config]\nlog_levle=8\ndevice=xilinx0:0\ncache_size=5\n"
        "[channel0]\ninsts=IF\n[channel15]\ninsts=IC\n[channel16]\ninsts=IH\n"
        "[channel03]\n[Config]\n");

    const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(log.Count("unknown key [log_levle] in section [config]"), 1u);
    EXPECT_EQ(log.Count("unknown section [] "), 1u);
    EXPECT_EQ(log.Count("unknown section [channel16]"), 1u);
    EXPECT_EQ(log.Count("unknown section [channel03]"), 1u);
    EXPECT_EQ(log.Count("unknown section [Config]"), 1u);
}

TEST_F(ConfigTest, SettingsAreLoggedAtDebugLevel) {
    const Rook_U50::CLogCapture log;
    Read("[config]\ndevice=xilinx0:2\nlog_path=" + m_dir.Path() + "\nlog_level=8\ncpucore=-1\n");

    const std::vector<std::string> lines = log.LinesAt(Rook_U50::LOG_DEBUG);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("[_ReadConfig] channel[2] log_path[" + m_dir.Path() + "]"),
              std::string::npos);
    EXPECT_NE(lines[1].find("channel[2] log_level[8]"), std::string::npos);
    EXPECT_NE(lines[2].find("channel[2] cpucore[-1]"), std::string::npos);
}

TEST_F(ConfigTest, MissingFileIsReportedOnStandardOutput) {
    m_receiver = std::make_unique<CRookCffexMdApiImpl>();
    const std::string path = m_dir.File("absent.ini");
    Peer::ConfigFileName(*m_receiver).UnSafeCopyFrom(path.c_str());

    testing::internal::CaptureStdout();
    EXPECT_EQ(Peer::_ReadConfig(*m_receiver), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadConfig is " + path + " failed \n");
}

// The first CPU this thread may run on.
int32_t AllowedCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            return cpu;
        }
    }
    return 0;
}

struct SBindCase {
    const char* name;
    int32_t core;
    int32_t result;
    Rook_U50::ELOGLEVEL level;
    std::string message;
};

TEST_F(ConfigTest, BindingPinsTheCallingThreadOrSaysWhyNot) {
    cpu_set_t original;
    sched_getaffinity(0, sizeof original, &original);
    const int32_t allowed = AllowedCpu();
    const std::vector<SBindCase> cases = {
        {"no core configured", -1, -1, Rook_U50::LOG_WARNING, "could not set CPU[-1] affinity"},
        {"core beyond the set", 2048, -1, Rook_U50::LOG_WARNING, "set CPU[2048] affinity failed."},
        {"negative core", -5, -1, Rook_U50::LOG_WARNING, "set CPU[-5] affinity failed."},
        {"an allowed core", allowed, 0, Rook_U50::LOG_INFO,
         "set CPU[" + std::to_string(allowed) + "] affinity successful."},
    };
    CRookCffexMdApiImpl receiver;
    for (const SBindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Rook_U50::CLogCapture log;
        Peer::U50ConfigInfo(receiver).cpucore = c.core;
        EXPECT_EQ(Peer::_BindCpu(receiver), c.result);
        const std::vector<std::string> lines = log.LinesAt(c.level);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.message), std::string::npos);
    }
    sched_setaffinity(0, sizeof original, &original);
}

}  // namespace
}  // namespace receiver_test
