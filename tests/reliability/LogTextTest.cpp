// Texts that come from outside the library (the snapshot, the configuration)
// reach its log lines and standard output with their control bytes escaped,
// at every level and in a failing start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace reliability_test {
namespace {

using namespace rook::feed;

class LogTextTest : public receiver_test::ReceiverTest {};

// Control bytes a terminal acts on, none of which the logger writes itself.
bool HasRawControlByte(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x01 && byte <= 0x08) || byte == 0x0d || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// Texts of the snapshot and of the configuration reach the log at every
// level, and in a failing start, escaped.
TEST_F(LogTextTest, ControlBytesFromTheSnapshotAndTheConfigurationReachNoLineRaw) {
    SnapshotContent content = receiver_test::StandardSnapshot();
    content.addresses[0].multi_address = "udp://239.3.42.1:37110/10.1.1.1\a\x7f";
    content.addresses.push_back({3, "udp://x\x01:1/\b\r", 1, 0, 1});
    for (SnapshotBook& book : content.books) {
        book.trading_day = "2024\a305";
        book.settlement_group_id =
            "SG\x7f"
            "01";
        book.instrument_id += "\a";
    }
    for (SnapshotPriceEncoding& price : content.price_encodings) {
        price.instrument_id += "\a";
    }
    const Rook_U50::CLogCapture log;
    testing::internal::CaptureStdout();
    {
        receiver_test::CFactoryReceiver manager;
        receiver_test::CRecordingSpi spi;
        receiver_test::SConfig settings;
        settings.logLevel = 31;
        settings.keyTable = receiver_test::WriteKeyTable(m_dir, 0);  // rows logged in card decode
        settings.extraConfigLines = "log\x01level=1\n";
        settings.channelSections = "[channel0]\ninsts=all\noptions=recv\n[ch\aan]\n";
        WriteSnapshot(content);
        Peer::Clock(manager.Impl()) = &receiver_test::FixedClock;
        EXPECT_EQ(manager.Api().RookStart(spi, WriteConfig(settings).c_str()), 0);
    }
    {
        receiver_test::ResetProcessState();
        receiver_test::CFactoryReceiver manager;
        receiver_test::CRecordingSpi spi;
        receiver_test::SConfig settings;
        settings.trustedDigests = "\a";
        Peer::Clock(manager.Impl()) = &receiver_test::FixedClock;
        EXPECT_EQ(manager.Api().RookStart(spi, WriteConfig(settings).c_str()), -1);
    }
    const std::string printed = testing::internal::GetCapturedStdout();

    for (const std::string& line : log.Lines()) {
        EXPECT_FALSE(HasRawControlByte(line)) << line;
    }
    EXPECT_FALSE(HasRawControlByte(printed));
    const std::vector<std::string> shown = {
        "multi_address is udp://239.3.42.1:37110/10.1.1.1\\x07\\x7f.",
        "multi_address is udp://x\\x01:1/\\x08\\x0d.",
        "m_udp_src_ip_a is 10.1.1.1\\x07\\x7f.",
        "refIpAddr [10.1.1.1\\x07\\x7f]",
        "subscribe the instrument: [IF2403\\x07]",
        "trading_day:2024\\x07305,settlement_group_id:SG\\x7f01,",
        "instrument_id:IO2403-C-3500\\x07,",
        "unknown key [log\\x01level]",
        "unknown section [ch\\x07an]",
        "code_segment_sha256 entry [\\x07]",
    };
    for (const std::string& text : shown) {
        EXPECT_TRUE(log.Contains(text)) << text;
    }
}

}  // namespace
}  // namespace reliability_test
