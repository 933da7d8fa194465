// Recognising the code segment against the deployment's key table, and the
// trust verdict that decides whether the host may run the segment.
#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

#include "feedlib/CodeSegment.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

// Puts the standard snapshot's code segment straight into a receiver, so that LoadKey and
// _VerifyCodeSegment can be run through Peer without a start, a snapshot file or a board. The last
// test of the file goes through a whole start instead, since the lines it looks for are written
// once the mode is known.
class WorkModeTest : public ReceiverTest {
  public:
    void SetUp() override {
        // The base class goes first, as it prepares what the tests then use.
        ReceiverTest::SetUp();
        const rook::feed::SnapshotContent content = StandardSnapshot();
        encrypt_code_segment_field& segment = Peer::RspEncryptCodeSegmentField(m_receiver);
        std::copy(content.code_segment.compiled_code.begin(),
                  content.code_segment.compiled_code.end(), segment.compiled_code);
        // The length and check code are copied with the bytes. They are the 17 and 77 that the key
        // test finds in the log.
        segment.code_len = content.code_segment.code_len;
        segment.check_code = content.code_segment.check_code;
    }

    CRookCffexMdApiImpl m_receiver;
};

// Logged for a row that does not match: type 3 and mode 1 are the values that hold until a row
// matches.
constexpr const char kMismatchLine[] = "m_key_type is 3, workmode is [1].";

// The count of mismatch lines shows how far the search went. A match in row 2 comes after two
// failed rows, a match in row 0 after none, and a table without a match gives three. With no table
// configured the line still appears once.
struct SKeyCase {
    const char* name;
    int matchingRow;  // of the key table; -1: no table configured, 3: no row matches
    bool changeByteAfterCodeLen;
    uint32_t keyType;
    int32_t workMode;
    std::size_t mismatchLines;
    const char* matchLine;
};

TEST_F(WorkModeTest, SegmentChoosesTheWorkModeByTheFirstMatchingRow) {
    const std::vector<SKeyCase> cases = {
        {"first row", 0, false, 0, 2, 0, "m_key_type is 0, workmode is [2]."},
        {"last row", 2, false, 2, 2, 2, "m_key_type is 2, workmode is [2]."},
        {"no row", 3, false, 3, 1, 3, nullptr},
        {"equal over code_len only", 0, true, 3, 1, 3, nullptr},
        {"no key table", -1, false, 3, 1, 1, nullptr},
    };
    for (const SKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRookCffexMdApiImpl receiver;
        // Each case gets a fresh receiver with a copy of the fixture's segment, so neither the
        // changed byte nor a key type found earlier reaches the next case.
        Peer::RspEncryptCodeSegmentField(receiver) = Peer::RspEncryptCodeSegmentField(m_receiver);
        if (c.changeByteAfterCodeLen) {
            // The last byte lies beyond the 17 that code_len covers. The row then fails to match,
            // which shows that the comparison takes in all KEYSIZE bytes.
            Peer::RspEncryptCodeSegmentField(receiver).compiled_code[KEYSIZE - 1] = 0x5A;
        }
        Peer::U50ConfigInfo(receiver).key_table =
            c.matchingRow < 0 ? "" : WriteKeyTable(m_dir, c.matchingRow);
        const Rook_U50::CLogCapture log;

        // Finding no match is a normal result, not a failure: the step returns 0 and the host
        // decodes.
        EXPECT_EQ(Peer::LoadKey(receiver), 0);

        EXPECT_EQ(receiver.KeyType(), c.keyType);
        EXPECT_EQ(receiver.WorkMode(), c.workMode);
        EXPECT_EQ(log.Count(kMismatchLine), c.mismatchLines);
        EXPECT_EQ(log.Count("code_len is 17."), c.mismatchLines);
        EXPECT_EQ(log.Count("check_code is 77."), c.mismatchLines);
        if (c.matchLine != nullptr) {
            EXPECT_EQ(log.Count(c.matchLine), 1u);
            // Each failed row logs three lines, namely the mismatch, the length and the check
            // code, and the match adds one: a match in row 2 gives 3 * 2 + 1 = 7 lines.
            EXPECT_EQ(log.Lines().size(), 3 * c.mismatchLines + 1) << "nothing else is logged";
        }
        EXPECT_FALSE(log.Contains(kSecretRowText)) << "no row reaches the log";
    }
}

TEST_F(WorkModeTest, UnusableKeyTableFailsTheStepWithoutShowingItsContent) {
    // The size must be exact, so one byte either way is refused like a missing file. The filler is
    // a run of one letter so that any leaked content is easy to find in the log.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing file", m_dir.File("absent-keys.bin")},
        {"one byte short",
         m_dir.WriteBytes("short.bin", std::vector<uint8_t>(KEYCNT * KEYSIZE - 1, 'S'))},
        {"one byte long",
         m_dir.WriteBytes("long.bin", std::vector<uint8_t>(KEYCNT * KEYSIZE + 1, 'S'))},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        Peer::U50ConfigInfo(m_receiver).key_table = path;
        const Rook_U50::CLogCapture log;

        EXPECT_EQ(Peer::LoadKey(m_receiver), -1);

        const std::vector<std::string> errors = log.LinesAt(Rook_U50::LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        const std::size_t named = errors[0].find("channel[0], key table " + path + ": ");
        ASSERT_NE(named, std::string::npos) << errors[0];
        // The second search starts path.size() characters after the start of the matched text.
        // This passes over the first mention as long as the path is longer than the 22 characters
        // in front of it.
        EXPECT_EQ(errors[0].find(path, named + path.size()), std::string::npos)
            << "the path is named once: " << errors[0];
        EXPECT_FALSE(log.Contains("SSSS"));
    }
}

struct STrustCase {
    const char* name;
    std::string trusted;
    int32_t codeLen;
    bool expectTrusted;
};

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and char may be signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(WorkModeTest, OnlyASegmentWithATrustedDigestIsMappedToRun) {
    rook::feed::SnapshotCodeSegment image;
    // Builds the snapshot's segment a second time to obtain its digest, so the expected value
    // follows the segment if its contents change.
    rook::feed::FillXorSegment(image, kSegmentKey);
    const std::string digest = rook::feed::SegmentDigest(image);
    // The list may hold several digests separated by a comma and a space, in either letter case.
    // The entry of 64 letters a is well formed but belongs to another segment. The last case lists
    // the right digest and still expects no trust, because a code_len of 0 means there is no
    // segment to run.
    const std::vector<STrustCase> cases = {
        {"digest listed", digest, 17, true},
        {"digest among others", std::string(64, 'a') + ", " + digest, 17, true},
        {"digest listed in uppercase", Upper(digest), 17, true},
        {"digest not listed", std::string(64, 'a'), 17, false},
        {"nothing trusted", "", 17, false},
        {"no segment", digest, 0, false},
    };
    for (const STrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer::U50ConfigInfo(m_receiver).code_segment_sha256 = c.trusted;
        Peer::RspEncryptCodeSegmentField(m_receiver).code_len = c.codeLen;

        // The same receiver goes through all the cases, and the first three leave the segment
        // mapped. The later ones therefore also check that a new verdict of untrusted takes an
        // existing mapping away.
        Peer::_VerifyCodeSegment(m_receiver);

        EXPECT_EQ(Peer::CodeSegmentTrusted(m_receiver), c.expectTrusted);
        EXPECT_EQ(Peer::CodeSegmentRunner(m_receiver).IsMapped(), c.expectTrusted);
    }
}

// The keys are those the start must name as having no effect, given this mode and channel; an
// empty list means that it must say nothing.
struct SNoEffectCase {
    const char* name;
    bool boardDecodes;
    int32_t channel;
    const char* configLines;
    std::vector<std::string> keys;  // said to have no effect
};

// The day's code segment chooses the mode, so one file serves both; on a day
// the board decodes, the host's cache settings do nothing, on a day the host
// decodes, the board's reader placement does nothing, and the start says so
// once the mode is known.
TEST_F(WorkModeTest, SettingsOfTheOtherModeAreSaidToHaveNoEffect) {
    // The cases keep a plain pointer into this string, so it has to outlive them.
    const std::string all = "cache_size=20\ncache_flag=1\ncache_wait_us=500\n";
    const std::vector<SNoEffectCase> cases = {
        {"board decodes", true, 0, all.c_str(), {"cache_size", "cache_flag", "cache_wait_us"}},
        {"board decodes, none given", true, 0, "", {}},
        {"host decodes", false, 0, all.c_str(), {}},
        // Only the manager reads the cache switch.
        {"board decodes, another channel", true, 3, all.c_str(), {"cache_size", "cache_wait_us"}},
        {"host decodes, the board's reader placed",
         false,
         0,
         "board_reader_cpu=1\n",
         {"board_reader_cpu"}},
        {"board decodes, the board's reader placed", true, 0, "board_reader_cpu=1\n", {}},
    };
    for (const SNoEffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
        WriteSnapshot();
        SConfig settings;
        settings.channel = c.channel;
        // The configuration does not name a mode. A table whose row 0 matches makes the board
        // decode; without one the host does.
        settings.keyTable = c.boardDecodes ? WriteKeyTable(m_dir, 0) : "";
        settings.extraConfigLines = c.configLines;
        const std::string config = WriteConfig(settings);
        const Rook_U50::CLogCapture log;
        CFactoryReceiver receiver;
        CRecordingSpi spi;

        ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);

        const std::string decoder = c.boardDecodes ? "board" : "host";
        const std::string workmode = c.boardDecodes ? "2" : "1";
        // The total catches a line about a setting that should not be named, while the loop below
        // checks each expected line in full. Channel 3 is given three cache settings and must
        // report two, as cache_flag is not read there.
        EXPECT_EQ(log.Count("has no effect: the "), c.keys.size());
        for (const std::string& key : c.keys) {
            EXPECT_EQ(log.Count("channel[" + std::to_string(c.channel) + "], " + key +
                                " has no effect: the " + decoder + " decodes the feed (workmode [" +
                                workmode + "])."),
                      1u)
                << key;
        }
    }
}

}  // namespace
}  // namespace receiver_test
