// Loading the day's snapshot into a receiver: the file by the local date, the
// feed lines, the values the rest of the start-up takes from it, and files
// that are cut short or damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter/CffexMdFilter.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

// Writes snapshot files into the test's directory, loads them and inspects the receiver's tables
// through the test peer. Most tests go through LoadSnaphot, which builds the path from
// snapshot_dir and the date given by the receiver's clock, so both must be set before the call.
// The truncation test calls LoadFromFile with a path of its own. The address and truncation tests
// build a new receiver for each case, because values left by an earlier load would hide what the
// current one did.
class SnapshotLoadTest : public ReceiverTest {
  public:
    void SetUp() override {
        ReceiverTest::SetUp();
        Peer::Clock(m_receiver) = &FixedClock;
        Peer::U50ConfigInfo(m_receiver).snapshot_dir = m_dir.Path();
    }

    CRookCffexMdApiImpl m_receiver;
};

TEST_F(SnapshotLoadTest, LoadsEverySectionAndDerivesTheStartValues) {
    rook::feed::SnapshotContent content = StandardSnapshot();
    // With this byte at 0xFF the key argument is expected to be 0xFFFFFFFF, which the log prints
    // as the signed value -1.
    content.code_segment.arg1[0] = 0xFF;
    WriteSnapshot(content);
    const Rook_U50::CLogCapture log;

    ASSERT_EQ(Peer::LoadSnaphot(m_receiver), 0);

    EXPECT_EQ(Peer::MultiAddressField(m_receiver).size(), 2u);
    EXPECT_EQ(Peer::TradeDate(m_receiver), 20240305);
    EXPECT_EQ(Peer::InsPriceInfos(m_receiver).size(), 2u);
    EXPECT_EQ(Peer::DepthMarketDataInfos(m_receiver).size(), 2u);
    // 31 is 1+2+4+8+16, all five depth bits, so a book taken from the snapshot counts as complete
    // from the start.
    EXPECT_EQ(Peer::DepthMarketTrustFlag(m_receiver).at(kFutureKey), 31);
    EXPECT_EQ(Peer::DepthMarketTrustFlag(m_receiver).at(kOptionKey), 31);
    EXPECT_STREQ(Peer::UdpDstPortA(m_receiver).data(), "37110");
    EXPECT_STREQ(Peer::UdpSrcIpA(m_receiver).data(), "10.1.1.1");
    EXPECT_STREQ(Peer::UdpDstPortB(m_receiver).data(), "37111");
    EXPECT_STREQ(Peer::UdpSrcIpB(m_receiver).data(), "10.1.1.2");
    // Sequencing continues from the snapshot: its last number, 1000, becomes the receiver's
    // current one.
    EXPECT_EQ(Peer::CurUdpNo(m_receiver), static_cast<uint32_t>(kSnapshotSeqno));
    EXPECT_EQ(Peer::KeyArg(m_receiver), 0xFFFFFFFFu);
    EXPECT_EQ(Peer::RspEncryptCodeSegmentField(m_receiver).code_len, 17);

    EXPECT_TRUE(log.Contains("channel[0], multi_address is udp://239.3.42.1:37110/10.1.1.1."));
    EXPECT_TRUE(log.Contains("channel[0], m_iTradeDate is 20240305."));
    EXPECT_TRUE(log.Contains("channel[0], last_md_seqno is 1000."));
    EXPECT_TRUE(log.Contains("channel[0], m_ins_price_infos size is 2."));
    EXPECT_TRUE(log.Contains("channel[0], m_depth_market_data_infos size is 2."));
    EXPECT_TRUE(log.Contains("m_udp_dst_port_b is 37111, m_udp_src_ip_b is 10.1.1.2."));
    EXPECT_TRUE(log.Contains("channel[0], m_CurUdpNo is 1000."));
    EXPECT_TRUE(log.Contains("channel[0], m_key_arg is -1."));
}

TEST_F(SnapshotLoadTest, OnlyTheManagerHandsTheBooksToTheFilter) {
    WriteSnapshot();
    CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    Rook_U50::CIniReader reader;
    ASSERT_TRUE(reader.ReadConfig(m_dir.WriteText("subs.ini", "[channel1]\ninsts=IF\n")));
    filter.SetInstrumentMap(reader);

    // The channel 1 load has to come first. The filter is shared by the process, so once channel 0
    // has handed its books over, the negative check could no longer hold.
    Peer::U50ConfigInfo(m_receiver).channel_id = 1;
    ASSERT_EQ(Peer::LoadSnaphot(m_receiver), 0);
    EXPECT_FALSE(filter.IsSubscribedInstNo(1, kFutureKey));

    Peer::U50ConfigInfo(m_receiver).channel_id = 0;
    ASSERT_EQ(Peer::LoadSnaphot(m_receiver), 0);
    // The question is about channel 1 although channel 0 did the loading: one load serves the
    // other channel's subscription.
    EXPECT_TRUE(filter.IsSubscribedInstNo(1, kFutureKey));
    // The option is in the same snapshot, but the subscription names only IF, so it stays out.
    EXPECT_FALSE(filter.IsSubscribedInstNo(1, kOptionKey));
}

// One list of address entries with the load's result and the port and source expected for each
// line. A line that no entry sets keeps the defaults, 37110 and 0.0.0.0.
struct SAddressCase {
    const char* name;
    std::vector<std::string> addresses;
    int32_t result;
    const char* portA;
    const char* sourceA;
    const char* portB;
    const char* sourceB;
};

TEST_F(SnapshotLoadTest, FeedLinesComeFromTheFirstTwoAddressEntries) {
    // The text before the nines is 23 characters long (6 for the scheme, 10 for the host, 1 for
    // the colon, 5 for the port, 1 for the slash), and 23 + 37 = 60. The expected source is
    // therefore the text from offset 23. The string must outlive the table, which keeps a pointer
    // into it.
    const std::string kLine60 = "udp://239.3.42.1:37110/" + std::string(37, '9');
    const std::vector<SAddressCase> cases = {
        {"no entry keeps both defaults", {}, 0, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"one entry sets line A only", {"udp://g:1/a"}, 0, "1", "a", "37110", "0.0.0.0"},
        {"a third entry is ignored",
         {"udp://g:1/a", "udp://g:2/b", "garbage"},
         0,
         "1",
         "a",
         "2",
         "b"},
        {"colon after the slash does not matter",
         {"udp://g:5/a:b"},
         0,
         "5",
         "a:b",
         "37110",
         "0.0.0.0"},
        {"an entry filling all 60 characters",
         {kLine60},
         0,
         "37110",
         kLine60.c_str() + 23,
         "37110",
         "0.0.0.0"},
        {"no scheme separator", {"udp:/g:1/a"}, -1, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"no slash after the host", {"udp://g:1"}, -1, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"no colon in the host", {"udp://g1/a"}, -1, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"empty port", {"udp://g:/a"}, -1, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"empty source", {"udp://g:1/"}, -1, "37110", "0.0.0.0", "37110", "0.0.0.0"},
        {"bad line B keeps line A", {"udp://g:1/a", "udp://g:2"}, -1, "1", "a", "37110", "0.0.0.0"},
    };
    for (const SAddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        rook::feed::SnapshotContent content = StandardSnapshot();
        content.addresses.clear();
        for (const std::string& text : c.addresses) {
            content.addresses.push_back({1, text, 1, 0, 1});
        }
        WriteSnapshot(content);
        // A new receiver starts with the default lines; a reused one would carry the previous
        // case's ports and sources into cases that expect defaults.
        CRookCffexMdApiImpl receiver;
        Peer::Clock(receiver) = &FixedClock;
        Peer::U50ConfigInfo(receiver).snapshot_dir = m_dir.Path();
        const Rook_U50::CLogCapture log;

        EXPECT_EQ(Peer::LoadSnaphot(receiver), c.result);
        EXPECT_STREQ(Peer::UdpDstPortA(receiver).data(), c.portA);
        EXPECT_STREQ(Peer::UdpSrcIpA(receiver).data(), c.sourceA);
        EXPECT_STREQ(Peer::UdpDstPortB(receiver).data(), c.portB);
        EXPECT_STREQ(Peer::UdpSrcIpB(receiver).data(), c.sourceB);
        EXPECT_EQ(log.Count("multi_address is err"), c.result == 0 ? 0u : 1u);
        // The error line matches this pattern too, so a failing case counts one more than its
        // entries: a bad line B gives 2 + 1 = 3. The ignored third entry is still logged, giving 3
        // for three entries.
        EXPECT_EQ(log.Count("], multi_address is "), c.addresses.size() + (c.result == 0 ? 0u : 1u))
            << "every entry logged";
        // A failed line leaves the sequencing and the key argument alone.
        EXPECT_EQ(Peer::CurUdpNo(receiver),
                  c.result == 0 ? static_cast<uint32_t>(kSnapshotSeqno) : 0u);
    }
}

TEST_F(SnapshotLoadTest, FileIsNamedByTheLocalDateWhenLoadingRuns) {
    const std::time_t justAfterMidnight = LocalTime(2024, 3, 6, 0, 0, 30);
    // Only the file for 6 March exists, so the result of each load shows which date was used for
    // the name.
    m_dir.WriteBytes(".20240306_V2.bin", rook::feed::EncodeSnapshot(StandardSnapshot()));

    Peer::Clock(m_receiver) = [] { return LocalTime(2024, 3, 6, 0, 0, 30); };
    EXPECT_EQ(Peer::LoadSnaphot(m_receiver), 0);
    EXPECT_EQ(SnapshotNameFor(justAfterMidnight), ".20240306_V2.bin");

    const Rook_U50::CLogCapture log;
    // One second before local midnight the name still carries 5 March. That file does not exist,
    // so the load fails and both the chosen name and the failure are logged.
    Peer::Clock(m_receiver) = [] { return LocalTime(2024, 3, 5, 23, 59, 59); };
    EXPECT_EQ(Peer::LoadSnaphot(m_receiver), -1);
    EXPECT_TRUE(log.Contains("channel[0], filename is " + m_dir.Path() + "/.20240305_V2.bin."));
    EXPECT_TRUE(log.Contains("load_from_file is failed. file name is " + m_dir.Path() +
                             "/.20240305_V2.bin ."));
}

TEST_F(SnapshotLoadTest, FileCutAtAnyOffsetFailsWithoutFillingAnyTable) {
    const std::vector<uint8_t> whole = rook::feed::EncodeSnapshot(StandardSnapshot());
    const std::string path = m_dir.File("cut.bin");
    // Covers every proper prefix, from the empty file up to one byte short of the whole, so a cut
    // inside any section or between two sections is tried.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
        m_dir.WriteBytes("cut.bin", std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        CRookCffexMdApiImpl receiver;
        const Rook_U50::CLogCapture log;

        EXPECT_EQ(Peer::LoadFromFile(receiver, path), -1);
        // One error line for each failed load: the failure is reported once and not again by each
        // section.
        EXPECT_EQ(log.LinesAt(Rook_U50::LOG_ERROR).size(), 1u);
        EXPECT_TRUE(log.Contains("offset"));
        // Sections that were complete before the cut must not show up either: a failed load leaves
        // the receiver as it was, not partly filled.
        EXPECT_TRUE(Peer::MultiAddressField(receiver).empty());
        EXPECT_EQ(Peer::TradeDate(receiver), 0);
        EXPECT_EQ(Peer::RspEncryptCodeSegmentField(receiver).code_len, 0);
        EXPECT_TRUE(Peer::InsPriceInfos(receiver).empty());
        EXPECT_TRUE(Peer::DepthMarketDataInfos(receiver).empty());
        EXPECT_TRUE(Peer::DepthMarketTrustFlag(receiver).empty());
    }
    // The control: the same path with all bytes loads, so the failures above came from the missing
    // bytes alone.
    m_dir.WriteBytes("cut.bin", whole);
    CRookCffexMdApiImpl receiver;
    EXPECT_EQ(Peer::LoadFromFile(receiver, path), 0);
}

// Each case is built to raise one finding. Mode 0646 gives write access to others but not to the
// group, 0664 the reverse, and 0644 to neither, which leaves the link or the owner as the only
// thing to report.
struct SFindingCase {
    const char* name;
    mode_t mode;
    bool linked;
    const char* finding;
    bool foreignOwner = false;  // needs the right to give files away
};

TEST_F(SnapshotLoadTest, FileThatOthersCouldHaveChangedIsReportedAndStillLoaded) {
    const std::vector<SFindingCase> cases = {
        {"writable by others", 0646, false, "is writable by others"},
        {"writable by its group", 0664, false, "is writable by its group"},
        {"a symbolic link", 0644, true, "is a symbolic link"},
        {"owned by another user", 0644, false, "is owned by user 65534, not by this process's user",
         true},
    };
    const std::string path = m_dir.File(SnapshotNameFor(FixedClock()));
    const std::string target = m_dir.File("written-elsewhere.bin");
    for (const SFindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself, not its target. Without this, the case after the symbolic link
        // would write through the old link and be reported as a link again.
        std::filesystem::remove(path);
        const std::string written =
            m_dir.WriteBytes(c.linked ? "written-elsewhere.bin" : SnapshotNameFor(FixedClock()),
                             rook::feed::EncodeSnapshot(StandardSnapshot()));
        ::chmod(written.c_str(), c.mode);
        // The user id has to match the number in the expected finding text.
        if (c.foreignOwner && ::chown(written.c_str(), 65534, 65534) != 0) {
            continue;  // not allowed here
        }
        // The dated name becomes a link to the file just written, whose own mode is 0644.
        if (c.linked) {
            std::filesystem::create_symlink(target, path);
        }
        const Rook_U50::CLogCapture log;

        EXPECT_EQ(Peer::LoadSnaphot(m_receiver), 0);
        const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
        // Exactly one warning shows that no other finding was raised; the assertion also guards
        // the index below.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.finding), std::string::npos);
    }
}

}  // namespace
}  // namespace receiver_test
