// The receiver's settings from section config, what the manager hands the
// filter, the warnings about names the receiver does not know, and the CPU
// binding of the start-up thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filter/CffexMdFilter.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

// Runs the config read alone, through the test peer, without starting the receiver. The receiver
// is new for each Read, but the filter and the log are process-wide singletons, so what one Read
// leaves in them is still there for the next within a test.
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
        // A copy, so a caller may keep it across the next Read, which replaces the receiver.
        return Peer::U50ConfigInfo(*m_receiver);
    }

    std::unique_ptr<CRookCffexMdApiImpl> m_receiver;
};

// One section config and what every listed setting must be after it, so a row also shows that the
// keys it leaves out keep their defaults.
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
    // A cache size outside 1 to 200 falls back to 10 and is not moved to the nearer end: 200 stays
    // 200, 201 gives 10. A bus number too large for int32 is held at the top instead, 2147483647.
    // Device parts that cannot be read count as 0, so xilinx1:x is bus 1, channel 0, while a
    // device without the xilinx prefix gives 0 for both.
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
        // The level must reach the process-wide log too. The row after log_level=4 has no such key
        // and expects 15, so the default is set afresh and the earlier row's mask does not linger.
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

    // Two entries in different case: the list is kept as one string, exactly as written, and not
    // split or folded here.
    const std::string digests = std::string(64, 'a') + "," + std::string(64, 'B');
    const U50CffexConfigInfo given = Read(
        "[config]\nsnapshot_dir=/var/md\nkey_table=/etc/keys.bin\ncode_segment_sha256=" + digests +
        "\nfeed_interface=eth1\ncache_wait_us=250\n");
    EXPECT_EQ(given.snapshot_dir, "/var/md");
    EXPECT_EQ(given.key_table, "/etc/keys.bin");
    EXPECT_EQ(given.code_segment_sha256, digests);
    EXPECT_EQ(given.feed_interface, "eth1");
    EXPECT_EQ(given.feed_interface_a, "eth1");
    EXPECT_EQ(given.feed_interface_b, "eth1");
    EXPECT_EQ(given.cache_wait_us, 250);

    // A negative wait is no wait: the cache waits for the next datagram, as by default.
    EXPECT_EQ(Read("[config]\ncache_wait_us=-5\n").cache_wait_us, 0);
}

struct SNumberCase {
    const char* name;
    const char* configLines;
    std::function<int32_t(const U50CffexConfigInfo&)> taken;
    int32_t value;
    std::string warning;  // in the one warning line; empty: no warning
};

// The functions from here to ChannelId go into a row's taken, so that one loop can check settings
// held in different fields.
int32_t LogLevel(const U50CffexConfigInfo& info) {
    return info.log_level;
}
int32_t CpuCore(const U50CffexConfigInfo& info) {
    return info.cpucore;
}
int32_t LogCpu(const U50CffexConfigInfo& info) {
    return info.log_cpu;
}
int32_t BoardReaderCpu(const U50CffexConfigInfo& info) {
    return info.board_reader_cpu;
}
int32_t CacheSize(const U50CffexConfigInfo& info) {
    return info.cache_size;
}
int32_t CacheWaitUs(const U50CffexConfigInfo& info) {
    return info.cache_wait_us;
}
// The cache switch is not read from the config info; it lives in the filter singleton, so the
// argument is unused and the answer depends on what earlier reads left there.
int32_t CacheFlag(const U50CffexConfigInfo&) {
    return CCffexMdFilter::GetInstance().IsCache() ? Cache : NoCache;
}
int32_t BusId(const U50CffexConfigInfo& info) {
    return info.bus_id;
}
int32_t ChannelId(const U50CffexConfigInfo& info) {
    return info.channel_id;
}

// A number that is not plain, or outside what the setting can hold, would
// otherwise be taken as some other number without a word.
TEST_F(ConfigTest, NumbersThatAreNotWholeOrOutOfRangeAreReportedWithTheValueTaken) {
    constexpr char kTop[] = "2147483647";
    const std::string waitRange = std::string("from 0 to ") + kTop;
    // The middle of each device warning. A row puts the channel and the text as given before it
    // and the numbers used after it: for xilinx1:x it starts with channel[0] device[xilinx1:x] and
    // ends with bus 1 channel 0.
    const std::string device =
        "is not xilinx<bus>:<channel> with bus from 0 to 65535 and channel "
        "from 0 to 15, taken as ";
    // Digits are read up to the first character that does not fit, so 10ms gives 10, 5.5 gives 5
    // and abc gives 0; then each setting has its own rule for the range. log_level and cpucore
    // keep the number (64, 2048), log_cpu and board_reader_cpu fall back to -1, cache_size to 10,
    // and cache_wait_us is held within 0 and INT32_MAX. An empty value also depends on the key:
    // cpucore= warns and gives 0, log_cpu= gives -1 without a warning.
    const std::vector<SNumberCase> cases = {
        {"log level plain", "log_level=31", LogLevel, 31, ""},
        {"log level text: taken as 0, and said before the mask hides it", "log_level=abc", LogLevel,
         0, "log_level[abc] is not a whole number from 0 to 31, taken as 0"},
        {"log level beyond every level", "log_level=64", LogLevel, 64,
         "log_level[64] is not a whole number from 0 to 31, taken as 64"},
        {"cpu core plain", "cpucore=3", CpuCore, 3, ""},
        {"cpu core with a unit", "cpucore=3rd", CpuCore, 3,
         "cpucore[3rd] is not a whole number from -1 to 1023, taken as 3"},
        {"cpu core beyond the set", "cpucore=2048", CpuCore, 2048,
         "cpucore[2048] is not a whole number from -1 to 1023, taken as 2048"},
        {"cpu core empty", "cpucore=", CpuCore, 0,
         "cpucore[] is not a whole number from -1 to 1023, taken as 0"},
        {"log cpu plain", "log_cpu=0", LogCpu, 0, ""},
        {"log cpu empty: by the rule, without a word", "log_cpu=", LogCpu, -1, ""},
        {"log cpu text", "log_cpu=abc", LogCpu, 0,
         "log_cpu[abc] is not a whole number from -1 to 1023, taken as 0"},
        {"log cpu beyond the set: by the rule", "log_cpu=2048", LogCpu, -1,
         "log_cpu[2048] is not a whole number from -1 to 1023, taken as -1"},
        {"board reader cpu plain", "board_reader_cpu=2", BoardReaderCpu, 2, ""},
        {"board reader cpu empty: by the rule, without a word", "board_reader_cpu=", BoardReaderCpu,
         -1, ""},
        {"board reader cpu beyond the set: by the rule", "board_reader_cpu=2048", BoardReaderCpu,
         -1, "board_reader_cpu[2048] is not a whole number from -1 to 1023, taken as -1"},
        {"cache size plain", "cache_size=50", CacheSize, 50, ""},
        {"cache size text", "cache_size=abc", CacheSize, 10,
         "cache_size[abc] is not a whole number from 1 to 200, taken as 10"},
        {"cache size with a fraction", "cache_size=5.5", CacheSize, 5,
         "cache_size[5.5] is not a whole number from 1 to 200, taken as 5"},
        {"cache size too large", "cache_size=201", CacheSize, 10,
         "cache_size[201] is not a whole number from 1 to 200, taken as 10"},
        {"cache size beyond int32", "cache_size=99999999999", CacheSize, 10,
         "cache_size[99999999999] is not a whole number from 1 to 200, taken as 10"},
        {"cache wait plain", "cache_wait_us=250", CacheWaitUs, 250, ""},
        {"cache wait text", "cache_wait_us=abc", CacheWaitUs, 0,
         "cache_wait_us[abc] is not a whole number " + waitRange + ", taken as 0"},
        {"cache wait with a unit", "cache_wait_us=10ms", CacheWaitUs, 10,
         "cache_wait_us[10ms] is not a whole number " + waitRange + ", taken as 10"},
        {"cache wait beyond int32", "cache_wait_us=99999999999", CacheWaitUs, INT32_MAX,
         "cache_wait_us[99999999999] is not a whole number " + waitRange + ", taken as " + kTop},
        {"cache wait negative", "cache_wait_us=-5", CacheWaitUs, 0,
         "cache_wait_us[-5] is not a whole number " + waitRange + ", taken as 0"},
        {"cache flag plain", "cache_flag=0", CacheFlag, NoCache, ""},
        {"cache flag text", "cache_flag=off", CacheFlag, NoCache,
         "cache_flag[off] is not a whole number from 0 to 1, taken as 0"},
        {"cache flag out of range keeps the switch", "cache_flag=2", CacheFlag, Cache,
         "cache_flag[2] is not a whole number from 0 to 1, taken as 1"},
        {"cache flag of another channel is not read", "device=xilinx0:3\ncache_flag=off", CacheFlag,
         Cache, ""},
        {"device plain", "device=xilinx2:5", ChannelId, 5, ""},
        {"device channel malformed", "device=xilinx1:x", BusId, 1,
         "channel[0] device[xilinx1:x] " + device + "bus 1 channel 0"},
        {"device channel beyond the board", "device=xilinx0:16", ChannelId, 16,
         "channel[16] device[xilinx0:16] " + device + "bus 0 channel 16"},
        {"device with blanks", "device=xilinx 3: 4", ChannelId, 4,
         "channel[4] device[xilinx 3: 4] " + device + "bus 3 channel 4"},
        {"device bus beyond int32", "device=xilinx99999999999:1", BusId, INT32_MAX,
         std::string("channel[1] device[xilinx99999999999:1] ") + device + "bus " + kTop +
             " channel 1"},
        {"device of another kind", "device=board1:2", ChannelId, 0,
         "channel[0] device[board1:2] " + device + "bus 0 channel 0"},
    };
    for (const SNumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row cache_flag=off leaves the cache off, and the next row, cache_flag=2, expects it
        // on because an out-of-range flag keeps the switch as it was. Without the reset that row
        // would see the previous row's switch.
        CCffexMdFilter::GetInstance().ResetForTest();
        // Rows such as log_level=abc leave the log with a mask of 0, which would hide the next
        // row's warning.
        Rook_U50::CCommonLog::GetInstance().SetLogLevel(
            static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kDefaultLogMask));
        const Rook_U50::CLogCapture log;
        int32_t result = -1;
        const U50CffexConfigInfo info =
            Read(std::string("[config]\n") + c.configLines + "\n", &result);
        // A number that is reported does not fail the read, unlike a bad digest or feed interface.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(c.taken(info), c.value);
        const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
        if (c.warning.empty()) {
            // The message after << is built only when the check fails, so front() is not called on
            // an empty vector.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("[_ReadConfig] "), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
}

// An error row expects both names empty and a failed read; the other rows expect the names and no
// error line.
struct SFeedInterfaceCase {
    const char* name;
    const char* configLines;
    const char* lineA;  // the interfaces taken
    const char* lineB;
    std::string error;  // in the one error line that fails the read; empty: read
};

// feed_interface puts both lines on one interface, a line's own key
// overrides it; a file that leaves a line without an interface, or names in
// feed_interface an interface of neither line, fails the start.
TEST_F(ConfigTest, EachFeedLineTakesItsOwnInterfaceOrTheCommonOne) {
    const std::string neither =
        "feed_interface[eth3] is the interface of neither line (feed_interface_a[eth1], "
        "feed_interface_b[eth2])";
    // Shared by two rows, since feed_interface_b= with nothing after it must count the same as no
    // key at all.
    const std::string noB =
        "feed_interface_a[eth1] is given without feed_interface_b or feed_interface: line B has "
        "no interface";
    // With feed_interface=eth1 and feed_interface_b=eth2, A takes the common eth1 and B its own
    // eth2. The common one may stand beside both line keys only if it equals one of them: eth2
    // agrees with line B and passes, eth3 matches neither and fails.
    const std::vector<SFeedInterfaceCase> cases = {
        {"none", "", "", "", ""},
        {"one for both", "feed_interface=eth1\n", "eth1", "eth1", ""},
        {"one per line", "feed_interface_a=eth1\nfeed_interface_b=eth2\n", "eth1", "eth2", ""},
        {"the same named per line", "feed_interface_a=eth1\nfeed_interface_b=eth1\n", "eth1",
         "eth1", ""},
        {"line B's overrides", "feed_interface=eth1\nfeed_interface_b=eth2\n", "eth1", "eth2", ""},
        {"line A's overrides", "feed_interface=eth1\nfeed_interface_a=eth2\n", "eth2", "eth1", ""},
        {"all three, agreeing",
         "feed_interface=eth2\nfeed_interface_a=eth1\nfeed_interface_b=eth2\n", "eth1", "eth2", ""},
        {"all three, the common one of neither line",
         "feed_interface=eth3\nfeed_interface_a=eth1\nfeed_interface_b=eth2\n", "", "", neither},
        {"line A's alone", "feed_interface_a=eth1\n", "", "", noB},
        {"line B's left empty", "feed_interface_a=eth1\nfeed_interface_b=\n", "", "", noB},
        {"line B's alone", "feed_interface_b=eth2\n", "", "",
         "feed_interface_b[eth2] is given without feed_interface_a or feed_interface: line A has "
         "no interface"},
    };
    for (const SFeedInterfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Rook_U50::CLogCapture log;
        int32_t result = 0;
        // Channel 0 is the manager, the one channel that uses these keys; on another they would
        // only be warned about.
        const U50CffexConfigInfo info =
            Read(std::string("[config]\ndevice=xilinx0:0\n") + c.configLines, &result);
        // Checked before the rows part ways, so a refused file must also leave both names empty
        // and no half of the settings behind.
        EXPECT_EQ(info.feed_interface_a, c.lineA);
        EXPECT_EQ(info.feed_interface_b, c.lineB);
        const std::vector<std::string> errors = log.LinesAt(Rook_U50::LOG_ERROR);
        if (c.error.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(errors.empty()) << errors.front();
            continue;
        }
        EXPECT_EQ(result, -1);
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_NE(errors[0].find("[_ReadConfig] channel[0] " + c.error), std::string::npos)
            << errors[0];
    }
}

struct SIgnoredInterfaceCase {
    const char* configLines;
    std::vector<std::string> warned;  // the keys with their values, in the lines' order
};

// Only the manager reads the interfaces: another channel's are said to be
// ignored, one line per key, and never fail its start.
TEST_F(ConfigTest, FeedInterfaceOfAnotherChannelIsReportedAsIgnored) {
    // The first row is the manager, which uses the key and has nothing to ignore; the second gives
    // an empty value, which counts as not given and is not reported.
    const std::vector<SIgnoredInterfaceCase> cases = {
        {"device=xilinx0:0\nfeed_interface=eth1\n", {}},
        {"device=xilinx0:3\nfeed_interface=\n", {}},
        {"device=xilinx0:3\nfeed_interface=eth1\n", {"feed_interface[eth1]"}},
        {"device=xilinx0:3\nfeed_interface_a=eth1\n", {"feed_interface_a[eth1]"}},
        {"device=xilinx0:3\nfeed_interface=eth3\nfeed_interface_a=eth1\nfeed_interface_b=eth2\n",
         {"feed_interface[eth3]", "feed_interface_a[eth1]", "feed_interface_b[eth2]"}},
    };
    for (const SIgnoredInterfaceCase& c : cases) {
        SCOPED_TRACE(c.configLines);
        const Rook_U50::CLogCapture log;
        int32_t result = -1;
        const U50CffexConfigInfo info = Read(std::string("[config]\n") + c.configLines, &result);
        EXPECT_EQ(result, 0);
        const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
        ASSERT_EQ(warnings.size(), c.warned.size());
        // The i-th warning must be for the i-th key, so the order is checked as well: common, line
        // A, line B.
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find("[_ReadConfig] channel[3] " + c.warned[i] +
                                       " is read by the manager (channel 0) only and is ignored "
                                       "here"),
                      std::string::npos)
                << warnings[i];
        }
        if (info.channel_id != 0) {
            EXPECT_FALSE(info.HasFeedInterface());
        }
    }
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
    // Keeps the length at 64, so only the check of the characters can refuse it.
    std::string notHex = digest;
    notHex[0] = 'g';
    // The list is split at commas and blanks around an entry are dropped; the empty entry after a
    // trailing comma is passed over. substr(1) leaves 63 digits and the added 0 makes 65, one off
    // on either side. A single bad entry refuses the whole list, and the error names that entry
    // without its blank: abc.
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

    // The order of the two reads matters: they share the filter, and after the manager's read it
    // would hold the subscription and the cleared switch that channel 1 must not have set.
    Read("[config]\ndevice=xilinx0:1\ncache_flag=0\n" + sections);
    EXPECT_TRUE(filter.IsCache());
    // Not subscribed although [channel1] is this receiver's own section: its subscriptions come
    // from the manager's read.
    EXPECT_FALSE(filter.IsSubscribedContract("IF2403", 6, 1));

    Read("[config]\ndevice=xilinx0:0\ncache_flag=0\n" + sections);
    EXPECT_FALSE(filter.IsCache());
    // The manager, channel 0, loads the sections of other channels too: the last argument asks for
    // channel 1.
    EXPECT_TRUE(filter.IsSubscribedContract("IF2403", 6, 1));
}

TEST_F(ConfigTest, UnknownKeysOfSectionConfigAndUnknownSectionsAreReportedOnceByName) {
    const Rook_U50::CLogCapture log;
    // stray=1 stands before any header and so falls into a section with an empty name, which is
    // reported as a section and not as a key. Section names are matched exactly: channel0 and
    // channel15 are known, channel16 is past the last channel, channel03 has a leading zero and
    // Config a capital letter.
    Read(
        "stray=1\n"
        "[config]\nlog_levle=8\ndevice=xilinx0:0\ncache_size=5\n"
        "[channel0]\ninsts=IF\n[channel15]\ninsts=IC\n[channel16]\ninsts=IH\n"
        "[channel03]\n[Config]\n");

    const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
    // Five in all, with each name below found once, leaves no room for a warning about device,
    // cache_size, config, channel0 or channel15.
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
    // Read is not used here because it would create the file; the name is set but nothing is
    // written under it.
    Peer::ConfigFileName(*m_receiver).UnSafeCopyFrom(path.c_str());

    testing::internal::CaptureStdout();
    EXPECT_EQ(Peer::_ReadConfig(*m_receiver), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadConfig is " + path + " failed \n");
}

// The first CPU this thread may run on.
int32_t AllowedCpu() {
    cpu_set_t allowed;
    // Cleared first so that a failed sched_getaffinity leaves no bits set and the function returns
    // 0 from its last line.
    CPU_ZERO(&allowed);
    // A pid of 0 means the calling thread. A container or taskset may leave out CPU 0, so a fixed
    // number would not do for the row that must succeed.
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            return cpu;
        }
    }
    return 0;
}

// The level is part of the expectation: lines are looked up by it, so a right message at a wrong
// level fails the row.
struct SBindCase {
    const char* name;
    int32_t core;
    int32_t result;
    Rook_U50::ELOGLEVEL level;
    std::string message;
};

TEST_F(ConfigTest, BindingPinsTheCallingThreadOrSaysWhyNot) {
    // Saved because the row with an allowed core really narrows this thread to that one CPU.
    cpu_set_t original;
    sched_getaffinity(0, sizeof original, &original);
    const int32_t allowed = AllowedCpu();
    // -1 is the value for no core configured and has its own message; other numbers that cannot be
    // used, such as -5 or 2048, are reported as a failed bind. 2048 is past the 1024 CPUs a
    // cpu_set_t holds.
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
    // Affinity is inherited by threads started later, so without this the tests that follow in the
    // process would run on one CPU.
    sched_setaffinity(0, sizeof original, &original);
}

}  // namespace
}  // namespace receiver_test
