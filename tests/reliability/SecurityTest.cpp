// The exchange's code segment is machine code that arrives in a file another
// program writes, and the key table is the deployment's secret. A segment
// whose digest is not trusted is never run; a trusted one runs from memory
// that is never writable and executable at once; and neither the segment's
// bytes nor the key table ever show in a log line or in a tool's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DayRun.h"
#include "DayWriter.h"
#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace reliability_test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace rook::feed;
namespace sim = rook::sim;

// The XOR segment and the encrypted datagrams below both use this key, so a trusted segment
// restores the plain values.
constexpr uint8_t kKey = receiver_test::kSegmentKey;
constexpr int32_t kInst = receiver_test::kFutureKey;
// One past the snapshot's sequence number, so the first datagram follows the snapshot without a
// gap.
constexpr uint32_t kFirst = receiver_test::kSnapshotSeqno + 1;
constexpr uint8_t kUd2[] = {0x0f, 0x0b};

// Printable markers in every part of the segment the routine does not need,
// and in every row of the key table: any of them in a text is a leak.
constexpr char kCodeMarker[] = "CODE-SEGMENT-MARKER";
constexpr char kArgMarker[] = "ARG1-MARKER";
constexpr char kDemoMarker[] = "DEMO-DATA-MARKER";
constexpr char kKeyRowMarker[] = "KEY-TABLE-ROW-MARKER";

// Copies the text without its NUL. Nothing checks the bounds, so the caller must keep at plus the
// text's length within N.
template <size_t N>
void Put(std::array<uint8_t, N>& field, size_t at, const char* text) {
    std::memcpy(field.data() + at, text, std::strlen(text));
}

// The test segment, with markers behind its routine and in arg1 and demo_data.
SnapshotCodeSegment MarkedSegment() {
    SnapshotCodeSegment segment;
    FillXorSegment(segment, kKey);
    // The marker starts 3 bytes past the routine's end, which leaves the routine whole and able to
    // run.
    Put(segment.compiled_code, kXorSegment.size() + 3, kCodeMarker);
    // Offset 1 spares the first byte of arg1, which holds the key; overwriting it would make the
    // segment decode to wrong values.
    Put(segment.arg1, 1, kArgMarker);
    Put(segment.demo_data, 0, kDemoMarker);
    return segment;
}

// The whole code field is filled with ud2 whatever codeLen says, so a segment declared with length
// 0 or with too great a length would still end the process if entered. The length is stored as
// given, without a check.
SnapshotCodeSegment Ud2Segment(int32_t codeLen) {
    SnapshotCodeSegment segment;
    // The bound i + 1 keeps each two-byte copy inside the field; an odd size would leave its last
    // byte untouched.
    for (size_t i = 0; i + 1 < segment.compiled_code.size(); i += sizeof kUd2) {
        std::memcpy(segment.compiled_code.data() + i, kUd2, sizeof kUd2);
    }
    segment.code_len = codeLen;
    segment.arg1[0] = kKey;
    return segment;
}

// The texts a leak would show as: the markers, and the routine's bytes raw
// or in hex.
std::vector<std::string> Secrets() {
    std::vector<std::string> secrets = {kCodeMarker, kArgMarker, kDemoMarker, kKeyRowMarker};
    // The length is given explicitly because these are machine code bytes, in which a zero would
    // otherwise end the string early.
    secrets.emplace_back(reinterpret_cast<const char*>(kXorSegment.data()), 6);
    char hex[64];
    const auto& c = kXorSegment;
    // The same leading bytes are written in the forms a dump is likely to take: joined in lower
    // and in upper case, separated by spaces, and as a C array.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", c[0], c[1], c[2], c[3]);
    secrets.emplace_back(hex);
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", c[0], c[1], c[2], c[3]);
    secrets.emplace_back(hex);
    std::snprintf(hex, sizeof hex, "%02x %02x %02x %02x", c[0], c[1], c[2], c[3]);
    secrets.emplace_back(hex);
    std::snprintf(hex, sizeof hex, "0x%02x, 0x%02x", c[0], c[1]);
    secrets.emplace_back(hex);
    return secrets;
}

void ExpectNoSecretIn(const std::string& text, const std::string& where) {
    for (const std::string& secret : Secrets()) {
        EXPECT_EQ(text.find(secret), std::string::npos) << where << " shows " << secret;
    }
}

// A key table whose row 1 is the marked segment and whose other rows are
// marked secrets.
Bytes MarkedKeyTable() {
    // Row r starts at r * KEYSIZE, and the bytes that no marker or code covers stay zero.
    Bytes table(static_cast<size_t>(KEYCNT) * KEYSIZE, 0);
    const SnapshotCodeSegment segment = MarkedSegment();
    for (int row = 0; row < KEYCNT; ++row) {
        uint8_t* image = table.data() + static_cast<size_t>(row) * KEYSIZE;
        if (row == 1) {
            // Row 1 takes only the code, so the markers of arg1 and demo_data are not in the
            // table; they can leak only by way of the snapshot.
            std::copy(segment.compiled_code.begin(), segment.compiled_code.end(), image);
        } else {
            std::memcpy(image, kKeyRowMarker, std::strlen(kKeyRowMarker));
        }
    }
    return table;
}

// The field values are the same for every call, so a plain and an encrypted datagram must lead to
// the same record. The update time is sent unencrypted even when the flag is set, which leaves
// three encrypted fields.
Bytes Datagram(uint32_t seqno, bool encrypted) {
    return DatagramBuilder(seqno, encrypted, kKey)
        .AddField(kFieldUpdateTime, UpdateTimeBody(kInst, 34200, 7))
        .AddField(kFieldLastMatch, LastMatchBody(15, 1234, 5.5e6, 321))
        .AddField(kFieldBest, BestBody(10, 1, 11, 2))
        .AddField(kFieldBid23, DepthBody(9, 3, 8, 4))
        .Finish();
}

Bytes OnLineA(const Bytes& payload) {
    FrameAddr addr{};
    addr.src_ip = Ipv4(10, 1, 1, 1);
    addr.dst_ip = Ipv4(239, 3, 42, 1);
    addr.src_port = 40000;
    addr.dst_port = 37110;
    return BuildFrame(addr, payload);
}

// One line of /proc/self/maps. The range is half open: end is the first address after the mapping.
struct SMapping {
    uintptr_t begin;
    uintptr_t end;
    std::string permissions;
};

// The file is read anew on every call, so the result shows the mappings as they are at that
// moment.
std::vector<SMapping> Mappings() {
    std::vector<SMapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        SMapping m{};
        // The first two words of a line are the range and the permissions. From "1000-3000 r-xp"
        // come begin 0x1000, end 0x3000 and "r-xp"; the rest of the line is ignored.
        fields >> range >> m.permissions;
        const size_t dash = range.find('-');
        m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        mappings.push_back(m);
    }
    return mappings;
}

// Gives a count, not a yes or no, because the process may hold such mappings for reasons of its
// own; the test compares with the count it took at the start.
size_t WritableAndExecutable() {
    size_t count = 0;
    for (const SMapping& m : Mappings()) {
        count += m.permissions.find('w') != std::string::npos &&
                 m.permissions.find('x') != std::string::npos;
    }
    return count;
}

std::string PermissionsAt(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const SMapping& m : Mappings()) {
        if (at >= m.begin && at < m.end) {
            return m.permissions;
        }
    }
    // This text also fails the callers' comparison with "r-x", so an address that is no longer
    // mapped cannot pass.
    return "unmapped";
}

// Checks the process's mappings whenever a record arrives, that is right
// after the segment decrypted the datagram's fields.
class CMappingWatch final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override {
        records.push_back(*pMarketData);
        writableAndExecutable += WritableAndExecutable();
    }
    std::vector<RookCffexMdType> records;
    // A sum over all callbacks, not the latest count, so a mapping that was writable and
    // executable during just one record still shows.
    size_t writableAndExecutable = 0;
};

class SecurityTest : public receiver_test::ReceiverTest {
  public:
    // Writes the snapshot with the given segment and sets the clock before RookStart, which needs
    // both to find the file. The start must return 0 even for a segment that is not trusted: that
    // costs the encrypted fields, not the receiver.
    void Start(CRookCffexMdApi& api, CRookCffexMdSpi& spi, const SnapshotCodeSegment& seg,
               const receiver_test::SConfig& settings) {
        SnapshotContent content = receiver_test::StandardSnapshot();
        content.code_segment = seg;
        WriteSnapshot(content);
        Peer::Clock(static_cast<CRookCffexMdApiImpl&>(api)) = &receiver_test::FixedClock;
        EXPECT_EQ(api.RookStart(spi, WriteConfig(settings).c_str()), 0);
    }
};

struct SUntrusted {
    const char* name;
    SnapshotCodeSegment segment;
    std::string trusted;  // code_segment_sha256
};

TEST_F(SecurityTest, SegmentWithoutATrustedDigestIsNeverRun) {
    SnapshotCodeSegment xor17;
    FillXorSegment(xor17, kKey);
    SnapshotCodeSegment emptySegment = Ud2Segment(0);
    // The last two cases give a digest that fits the bytes, so the length has to be what refuses
    // them. With KEYSIZE + 1 the digest covers the KEYSIZE bytes that exist, and would match if
    // the length were cut down to fit. With 0 it is the digest of no bytes, which is the same for
    // every segment and would trust them all.
    const std::vector<SUntrusted> cases = {
        {"nothing trusted", Ud2Segment(2), ""},
        {"another segment trusted", Ud2Segment(2), SegmentDigest(xor17)},
        {"its digest trusted but its length beyond the code", Ud2Segment(KEYSIZE + 1),
         Sha256Hex(Ud2Segment(KEYSIZE).compiled_code.data(), KEYSIZE)},
        {"the digest of nothing trusted for a length of 0", emptySegment,
         Sha256Hex(emptySegment.compiled_code.data(), 0)},
    };
    for (const SUntrusted& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh process state, so the sequence numbers from kFirst on are
        // new to it.
        receiver_test::ResetProcessState();
        receiver_test::CFactoryReceiver receiver;
        CMappingWatch spi;
        receiver_test::SConfig settings;
        settings.trustedDigests = c.trusted;
        Start(receiver.Api(), spi, c.segment, settings);

        // Running the segment would end the process here (ud2).
        for (uint32_t n = 0; n < 4; ++n) {
            // Datagrams 0 and 2 are plain, 1 and 3 encrypted.
            const Bytes frame = OnLineA(Datagram(kFirst + n, n % 2 == 1));
            ASSERT_EQ(sim::FeedFrame(0, frame.data(), frame.size()), 1u);
            receiver.Api().RookRecv();
        }

        ASSERT_EQ(spi.records.size(), 4u);
        const int64_t plainBid = spi.records[0].bid1_price;
        const int64_t encryptedBid = spi.records[1].bid1_price;
        EXPECT_NE(plainBid, 0);
        // Datagram 0 has already set this bid in plain. Dropping the encrypted field leaves that
        // price standing, while applying wrongly decoded bytes would change it.
        EXPECT_EQ(encryptedBid, plainBid) << "the encrypted fields were dropped, not decoded";
        EXPECT_FALSE(Peer::CodeSegmentRunner(receiver.Impl()).IsMapped());
        // Datagrams 1 and 3 each encrypt last match, best and bid23.
        EXPECT_EQ(receiver.Impl().Counters().decryptRefusals, 2 * 3u) << "refused, each";
    }
}

TEST_F(SecurityTest, TrustedSegmentRunsFromMemoryThatIsNeverWritableAndExecutable) {
    // Taken before the receiver exists, so mappings the process already had are not blamed on the
    // segment.
    const size_t before = WritableAndExecutable();
    receiver_test::CFactoryReceiver receiver;
    CMappingWatch spi;
    const SnapshotCodeSegment segment = MarkedSegment();
    receiver_test::SConfig settings;
    settings.trustedDigests = SegmentDigest(segment);
    Start(receiver.Api(), spi, segment, settings);

    const void* routine = Peer::CodeSegmentRunner(receiver.Impl()).Address();
    ASSERT_NE(routine, nullptr);
    // Only three characters are compared; the fourth tells private from shared memory and does not
    // matter here.
    EXPECT_EQ(PermissionsAt(routine).substr(0, 3), "r-x");
    for (uint32_t n = 0; n < 4; ++n) {
        const Bytes frame = OnLineA(Datagram(kFirst + n, n % 2 == 1));
        ASSERT_EQ(sim::FeedFrame(0, frame.data(), frame.size()), 1u);
        receiver.Api().RookRecv();
    }

    ASSERT_EQ(spi.records.size(), 4u);
    EXPECT_EQ(std::memcmp(&spi.records[0], &spi.records[1], sizeof(RookCffexMdType)), 0)
        << "the encrypted datagram decodes as the plain one";
    // Checked again after two encrypted datagrams: running the routine must not have changed the
    // protection of its page.
    EXPECT_EQ(PermissionsAt(routine).substr(0, 3), "r-x");
    // The watch adds up one count per record, so with 4 records and 1 such mapping beforehand the
    // sum has to be 4.
    EXPECT_EQ(spi.writableAndExecutable, before * spi.records.size());
    EXPECT_EQ(WritableAndExecutable(), before);
}

// Both receivers live in inner scopes, so they are destroyed before the captured output is read,
// and what they write while shutting down is searched too.
TEST_F(SecurityTest, NeitherTheKeyTableNorTheSegmentReachesALogLine) {
    const Rook_U50::CLogCapture log;
    testing::internal::CaptureStdout();
    {
        // Card decode: the board knows the segment from the key table.
        receiver_test::CFactoryReceiver manager;
        CMappingWatch spi;
        receiver_test::SConfig settings;
        settings.logLevel = 31;
        settings.keyTable = m_dir.WriteBytes("keys.bin", MarkedKeyTable());
        Start(manager.Api(), spi, MarkedSegment(), settings);
        // Makes sure the board really decodes here; otherwise this part would only repeat the
        // software path.
        EXPECT_EQ(manager.Impl().WorkMode(), kWorkModeFpgaDecode);
    }
    {
        // Software decode with the trusted segment, every level logged.
        receiver_test::ResetProcessState();
        receiver_test::CFactoryReceiver manager;
        CMappingWatch spi;
        receiver_test::SConfig settings;
        settings.logLevel = 31;
        // The markers are part of the segment, so the digest is taken from the marked one.
        settings.trustedDigests = SegmentDigest(MarkedSegment());
        settings.extraConfigLines = "cache_flag=0\n";  // every gap is logged and applied
        Start(manager.Api(), spi, MarkedSegment(), settings);
        for (uint32_t n = 0; n < 3; ++n) {
            // The step of 2 leaves a gap before the second and third datagrams: kFirst, kFirst +
            // 2, kFirst + 4. With the cache off they are applied at once, hence three records and
            // lines about the gaps.
            const Bytes frame = OnLineA(Datagram(kFirst + 2 * n, true));
            EXPECT_EQ(sim::FeedFrame(0, frame.data(), frame.size()), 1u);
            manager.Api().RookRecv();
        }
        EXPECT_EQ(spi.records.size(), 3u);
    }
    const std::string printed = testing::internal::GetCapturedStdout();

    // Guards against an empty pass: a capture with no lines would contain no secret either.
    ASSERT_GT(log.Lines().size(), 50u) << "every level was logged";
    for (const std::string& line : log.Lines()) {
        ExpectNoSecretIn(line, "log line");
    }
    ExpectNoSecretIn(printed, "standard output");
}

#if defined(ROOK_TOOL_FEEDGEN) && defined(ROOK_TOOL_REPLAY) && defined(ROOK_TOOL_SNAPSHOT)

// Standard output and error of a command, and its exit status.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // Appends exactly the n bytes read, so a short read or a NUL in the output loses nothing
        // that should be searched.
        output.append(buffer, n);
    }
    status = ::pclose(pipe);
    return output;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SecurityTest, NeitherTheKeyTableNorTheSegmentReachesAToolsOutputOrLog) {
    // A day with the marked segment, replayed in both decode modes.
    rook::feedgen::DayOptions options;
    options.datagrams = 60;
    options.encrypt = 0.5;
    options.xor_key = kKey;
    options.log_level = 31;
    rook::feedgen::GeneratedDay day = rook::feedgen::GenerateDay(options);
    // Replacing the segment after the day was generated works because the marked one uses the same
    // key as xor_key, so the encrypted datagrams still decode.
    day.snapshot.code_segment = MarkedSegment();
    const std::string dayDir = m_dir.Path() + "/day";
    rook::feedgen::WrittenFiles files;
    ASSERT_EQ(rook::feedgen::WriteDay(day, {dayDir, 20240105, ""}, &files), "");
    const std::string keys = m_dir.WriteBytes("keys.bin", MarkedKeyTable());
    std::string cardConfig = ReadAll(files.configs.front());
    // The path is inserted right behind the key's name, which relies on the configuration having a
    // key_table line with no value yet. If the text were absent, replace would throw.
    cardConfig.replace(cardConfig.find("key_table="), std::string("key_table=").size(),
                       "key_table=" + keys);
    const std::string cardConfigPath = m_dir.WriteText("card.ini", cardConfig);

    // The two replays differ only in the configuration: the day's own one, and the copy whose key
    // table moves decoding to the board.
    const std::vector<std::string> commands = {
        std::string(ROOK_TOOL_FEEDGEN) + " --out " + m_dir.Path() + "/generated --datagrams 40 " +
            "--encrypt 0.5 --json",
        std::string(ROOK_TOOL_SNAPSHOT) + " " + files.snapshot,
        std::string(ROOK_TOOL_SNAPSHOT) + " --json --check " + files.snapshot,
        std::string(ROOK_TOOL_REPLAY) + " --config " + files.configs.front() + " --pcap " +
            files.pcap + " --snapshot " + files.snapshot + " --records -",
        std::string(ROOK_TOOL_REPLAY) + " --config " + cardConfigPath + " --pcap " + files.pcap +
            " --snapshot " + files.snapshot + " --records -",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        int status = 0;
        const std::string output = RunCommand(command, status);
        EXPECT_EQ(status, 0) << output;
        // A tool that printed nothing would pass the search for secrets without having shown
        // anything.
        EXPECT_FALSE(output.empty());
        ExpectNoSecretIn(output, "output");
    }
    // The logs are searched after the loop because the replays in it write them. The count makes
    // sure the search found files to read.
    size_t logs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
        if (entry.path().extension() == ".log") {
            ++logs;
            ExpectNoSecretIn(ReadAll(entry.path().string()), entry.path().string());
        }
    }
    EXPECT_GE(logs, 2u) << "both replays wrote their log";
}

#endif

}  // namespace
}  // namespace reliability_test
