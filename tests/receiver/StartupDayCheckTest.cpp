// What a receiver's start-up says about a day that would deliver nothing:
// feed lines in a form no frame is matched by (taken by neither work mode),
// and channels that subscribe none of the day's instruments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_sim/SimBoard.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"

namespace receiver_test {
namespace {

constexpr uint32_t kBoard = 0;

class StartupDayCheckTest : public ReceiverTest {};

struct SFeedLineFormCase {
    const char* name;
    const char* source;  // feed line A's, in the snapshot
    const char* port;
    bool taken;  // the frame from 10.1.1.1 to 37110
};

// The frames a line's texts name are the same for the host's decoding and for
// the board's: a text the host cannot match gives the board no line either.
TEST_F(StartupDayCheckTest, BothWorkModesTakeTheFramesOfALineOnlyInItsExactForm) {
    const std::vector<SFeedLineFormCase> cases = {
        {"exact", "10.1.1.1", "37110", true},
        {"leading zero in the source", "10.1.1.01", "37110", false},
        {"source in three parts", "10.1.257", "37110", false},
        {"hexadecimal source", "0xa.1.1.1", "37110", false},
        {"port followed by a letter", "10.1.1.1", "37110x", false},
        {"port with a leading zero", "10.1.1.1", "037110", false},
    };
    for (const SFeedLineFormCase& c : cases) {
        for (const bool cardDecodes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cardDecodes ? ", card decode" : ", host decode"));
            ResetProcessState();
            Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
            rook::feed::SnapshotContent content = StandardSnapshot();
            content.addresses[0].multi_address =
                std::string("udp://239.3.42.1:") + c.port + "/" + c.source;
            WriteSnapshot(content);
            SConfig settings;
            if (cardDecodes) {
                settings.keyTable = WriteKeyTable(m_dir, 0);
            }
            const std::string config = WriteConfig(settings);
            const Rook_U50::CLogCapture log;
            CFactoryReceiver receiver;
            CRecordingSpi spi;
            ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
            ASSERT_EQ(receiver.Impl().WorkMode(),
                      cardDecodes ? kWorkModeFpgaDecode : kWorkModeSoftDecode);

            const std::vector<uint8_t> frame = FutureFrameOnLineA(kSnapshotSeqno + 1);
            rook::sim::FeedFrame(kBoard, frame.data(), frame.size());
            receiver.Api().RookRecv();

            EXPECT_EQ(spi.records.size(), c.taken ? 1u : 0u);
            EXPECT_EQ(log.Count("is not in the exact form frames are matched by"),
                      c.taken ? 0u : 1u);
        }
    }
}

struct SSubscriptionCase {
    const char* name;
    int32_t channel;
    std::string channelSections;  // of the manager's file
    bool warned;
};

// A channel that takes none of the day's instruments starts and would
// deliver nothing; each receiver says so for its own channel.
TEST_F(StartupDayCheckTest, ChannelThatSubscribesNoneOfTheDaysInstrumentsIsReported) {
    const std::vector<SSubscriptionCase> cases = {
        {"manager subscribing the future", 0, "[channel0]\ninsts=IF\n", false},
        {"manager without a channel section", 0, "", true},
        {"manager whose patterns match nothing", 0, "[channel0]\ninsts=IC,TF2403\n", true},
        {"manager taking only options it does not want", 0, "[channel0]\ninsts=IO\n", true},
        {"channel 3 subscribing both", 3, "[channel3]\ninsts=IF,IO\noptions=recv\n", false},
        {"channel 5 without a section", 5, "[channel3]\ninsts=IF,IO\n", true},
    };
    for (const SSubscriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
        WriteSnapshot();
        SConfig managerSettings;
        managerSettings.channelSections = c.channelSections;
        const Rook_U50::CLogCapture log;
        CFactoryReceiver manager;
        CRecordingSpi spi;
        ASSERT_EQ(manager.Api().RookStart(spi, WriteConfig(managerSettings).c_str()), 0);
        CFactoryReceiver other;
        if (c.channel != 0) {
            SConfig settings;
            settings.channel = c.channel;
            settings.channelSections = "";
            ASSERT_EQ(other.Api().RookStart(spi, WriteConfig(settings, "other.ini").c_str()), 0);
        }

        const std::string line = "channel[" + std::to_string(c.channel) +
                                 "], subscribes 0 of the snapshot's 2 instruments: no record "
                                 "will be delivered.";
        EXPECT_EQ(log.Count(line), c.warned ? 1u : 0u);
    }
}

}  // namespace
}  // namespace receiver_test
