// The software-decode frame entry under a real network: what surrounds the
// datagram (trailers, padding, VLAN tags), frames damaged in flight, IPv4
// fragments and frames of no feed line. Each is taken or turned away before
// sequencing, and what is turned away is counted by reason.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "SoftFixture.h"
#include "board/FeedInterface.h"
#include "board_sim/SimBoard.h"
#include "filter/CffexMdFilter.h"
#include "support/FrameChecksums.h"
#include "support/LogCapture.h"
#include "support/ProcessState.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

// These offsets hold for an untagged frame whose IPv4 header has no options: 14 + 20 + 8 puts the
// payload at byte 42 and the sequence number's low byte at 53.
constexpr size_t kIpAt = rook::feed::kEthernetHeaderSize;
constexpr size_t kPayloadAt = kIpAt + 20 + rook::feed::kUdpHeaderSize;
// The low byte of the exchange header's sequence number, inside the payload.
constexpr size_t kSeqnoLowByte = kPayloadAt + 11;
constexpr uint16_t kNoLinePort = 37119;
// Matched against the captured log, so it has to stay in step with the receiver's wording.
constexpr const char* kNoLineWarning = "frames arrive but none matches the feed lines";

using rook::feed::FrameAddr;
using rook::feed::Ipv4;

// The using-declarations make the fixture's protected static builders public, so that the lambdas
// in the case table, which are not members, can call them.
class FrameEntryTest : public SoftPathTest {
  public:
    using SoftPathTest::Datagram;
    using SoftPathTest::FrameOn;

    // A frame from line A's source to a port no line names.
    static Bytes OffLine(const Bytes& payload) {
        // Source and group are line A's; the port alone, 37119 instead of 37110, takes the frame
        // off the line.
        FrameAddr addr{};
        addr.src_ip = kLineASource;
        addr.dst_ip = Ipv4(239, 3, 3, 1);
        addr.src_port = 40000;
        addr.dst_port = kNoLinePort;
        return rook::feed::BuildFrame(addr, payload);
    }
};

// The IPv4 and UDP lengths stay as built, so the datagram's end has to come from the headers and
// not from the frame's size.
Bytes WithTrailer(Bytes frame, const Bytes& trailer) {
    frame.insert(frame.end(), trailer.begin(), trailer.end());
    return frame;
}

// The standard fixes mt19937's output for a given seed, so a failing case sees the same bytes on
// every run.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    return bytes;
}

// Leaves the checksums as they were. A single flipped bit shifts the 16-bit sum by 16 or 4096,
// which a ones' complement checksum cannot miss. The offset must lie inside the frame.
Bytes Flipped(Bytes frame, size_t at) {
    frame[at] ^= 0x10;
    return frame;
}

// Inserts the tags after the two 6-byte MAC addresses, the first type outermost. Each is four
// bytes: the type, then 0 and 7 for VLAN 7. With {0x88A8, 0x8100} the first sits at 12, the second
// at 16, and the frame's own ethertype moves to 20. The IPv4 and UDP checksums do not cover these
// bytes and stay right.
Bytes Tagged(Bytes frame, std::initializer_list<uint16_t> types) {
    size_t at = 12;
    for (const uint16_t type : types) {
        const uint8_t tag[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 7};
        frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(at), std::begin(tag),
                     std::end(tag));
        at += sizeof tag;
    }
    return frame;
}

// Edited after building; the checksums made right again, so that only the
// edit is what the receiver sees.
Bytes Refreshed(Bytes frame, const std::function<void(Bytes&)>& edit) {
    edit(frame);
    Rook_U50::test::RefreshChecksums(frame);
    return frame;
}

// The expected count for each reason. A reason a case leaves out is expected to be 0, so a frame
// counted under the wrong heading fails the test too.
struct SCounts {
    uint64_t checksumDrops = 0;
    uint64_t fragments = 0;
    uint64_t noLine = 0;
    uint64_t nonIpv4 = 0;
    uint64_t cutShort = 0;
};

// The frames come from a function, so they are built when the test runs and afresh for each of its
// passes. The delivered list holds update_msec values, which Datagram sets to the sequence number.
struct SEntryCase {
    const char* name;
    std::function<std::vector<Bytes>()> frames;
    std::vector<int32_t> delivered;
    SCounts counts;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the case as
// raw bytes.
void PrintTo(const SEntryCase& c, std::ostream* out) {
    *out << c.name;
}

using T = FrameEntryTest;

const SEntryCase kEntryCases[] = {
    {"a 20-byte trailer after every datagram",
     [] {
         std::vector<Bytes> frames;
         for (uint32_t seqno = 101; seqno <= 105; ++seqno) {
             frames.push_back(WithTrailer(T::FrameOn('A', T::Datagram(seqno)), Bytes(20, 0)));
         }
         return frames;
     },
     {101, 102, 103, 104, 105},
     {}},
    {"64 random trailing bytes",
     [] {
         std::vector<Bytes> frames;
         for (uint32_t seqno = 101; seqno <= 105; ++seqno) {
             // Seeding with the sequence number gives each frame different trailing bytes.
             frames.push_back(
                 WithTrailer(T::FrameOn('B', T::Datagram(seqno)), RandomBytes(64, seqno)));
         }
         return frames;
     },
     {101, 102, 103, 104, 105},
     {}},
    {"payload damaged on the line that comes first",
     [] {
         // The flip turns 101 (0x65) into 117 (0x75). Taken unchecked, the frame would look like
         // one far ahead of its turn; dropped, it leaves 101 to be supplied by line B, and 102
         // follows at once.
         return std::vector<Bytes>{Flipped(T::FrameOn('A', T::Datagram(101)), kSeqnoLowByte),
                                   T::FrameOn('B', T::Datagram(101)),
                                   T::FrameOn('A', T::Datagram(102))};
     },
     {101, 102},
     {.checksumDrops = 1}},
    {"IPv4 header damaged on the line that comes first",
     [] {
         // Byte 8 of the IPv4 header is the time to live. The header checksum covers it and the
         // UDP checksum does not, so this case rests on the header check alone.
         return std::vector<Bytes>{Flipped(T::FrameOn('A', T::Datagram(101)), kIpAt + 8),
                                   T::FrameOn('B', T::Datagram(101))};
     },
     {101},
     {.checksumDrops = 1}},
    {"a datagram sent without a checksum is taken as it is",
     [] {
         return std::vector<Bytes>{Refreshed(T::FrameOn('A', T::Datagram(101)), [](Bytes& f) {
             // The last two bytes of the UDP header are its checksum, and over IPv4 a zero there
             // means the sender computed none.
             f[kPayloadAt - 2] = 0;
             f[kPayloadAt - 1] = 0;
         })};
     },
     {101},
     {}},
    {"fragments are counted, the whole copy taken",
     [] {
         const Bytes whole = T::FrameOn('A', T::Datagram(101));
         const auto fragment = [&](uint8_t high, uint8_t low) {
             return Refreshed(whole, [=](Bytes& f) {
                 // Bytes 6 and 7 hold the flags and the fragment offset. 0x20, 0 is a first
                 // fragment: more to follow, offset 0. 0, 0x10 is a last one: nothing to follow,
                 // offset 16 units of 8, or 128 bytes. Testing just the flag or just the offset
                 // would miss one of them.
                 f[kIpAt + 6] = high;
                 f[kIpAt + 7] = low;
             });
         };
         return std::vector<Bytes>{fragment(0x20, 0), fragment(0, 0x10), whole};
     },
     {101},
     {.fragments = 2}},
    {"802.1Q, 802.1ad and stacked 802.1Q tags",
     [] {
         // One tag moves the IPv4 header from byte 14 to 18, two move it to 22. The three sequence
         // numbers follow on, so a frame turned away would show as a gap.
         return std::vector<Bytes>{Tagged(T::FrameOn('A', T::Datagram(101)), {0x8100}),
                                   Tagged(T::FrameOn('B', T::Datagram(102)), {0x88A8, 0x8100}),
                                   Tagged(T::FrameOn('A', T::Datagram(103)), {0x8100, 0x8100})};
     },
     {101, 102, 103},
     {}},
    {"tags before another ethertype, and three tags",
     [] {
         // Neither frame reaches an IPv4 header the receiver accepts: the first has another
         // protocol behind its tag, the second has one tag more than the stacked pairs taken
         // above.
         return std::vector<Bytes>{
             Refreshed(Tagged(T::FrameOn('A', T::Datagram(101)), {0x8100}),
                       [](Bytes& f) {
                           // With one tag in place the inner ethertype is at 16 and 17; 0x86DD is
                           // IPv6.
                           f[16] = 0x86;
                           f[17] = 0xDD;
                       }),
             Tagged(T::FrameOn('A', T::Datagram(101)), {0x88A8, 0x8100, 0x8100})};
     },
     {},
     {.nonIpv4 = 2}},
    {"datagrams of no line, short or not, are counted alone",
     [] {
         // Two of these payloads are too short to be a datagram, yet cutShort stays 0: the line is
         // matched before the length is judged, so other senders' traffic does not count as a
         // fault of the feed.
         return std::vector<Bytes>{T::OffLine(Bytes(10, 1)), T::OffLine(T::Datagram(101)),
                                   T::OffLine(Bytes())};
     },
     {},
     {.noLine = 3}},
    {"a short datagram of a line is its fault",
     [] { return std::vector<Bytes>{T::FrameOn('A', Bytes(10, 1))}; },
     {},
     {.cutShort = 1}},
};

class FrameEntryCaseTest : public FrameEntryTest, public testing::WithParamInterface<SEntryCase> {};

TEST_P(FrameEntryCaseTest, TakesTheDatagramAndCountsWhatItTurnsAway) {
    const SEntryCase& c = GetParam();
    for (const bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "cache" : "no cache");
        // The framework has already run SetUp, so it is undone first. Each pass then starts with a
        // new receiver, with zero counters and sequence number 100, and the framework's own
        // TearDown ends the last pass.
        TearDown();
        SetUp();
        SetCacheFlag(cache ? Cache : NoCache);
        for (const Bytes& frame : c.frames()) {
            Feed(frame);
        }
        EXPECT_EQ(DeliveredMsecs(), c.delivered);
        // Refers into the current receiver, which the next pass destroys, so it is taken inside
        // the loop.
        const SRecvCounters& counts = Impl().Counters();
        EXPECT_EQ(counts.checksumDrops, c.counts.checksumDrops);
        EXPECT_EQ(counts.fragments, c.counts.fragments);
        EXPECT_EQ(counts.noLineFrames, c.counts.noLine);
        EXPECT_EQ(counts.nonIpv4Frames, c.counts.nonIpv4);
        EXPECT_EQ(counts.cutShortFrames, c.counts.cutShort);
    }
}

// Test names may hold letters, digits and underscores, so other characters become '_': "64 random
// trailing bytes" runs as "64_random_trailing_bytes". Two case names must not become equal this
// way.
INSTANTIATE_TEST_SUITE_P(Frames, FrameEntryCaseTest, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<SEntryCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 // isalnum is undefined for a negative char, hence the cast.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(FrameEntryTest, StrayDatagramsWriteNoLineEach) {
    constexpr uint64_t kStrays = 20000;
    Rook_U50::CLogCapture log;
    const Bytes stray = OffLine(Bytes(10, 1));
    FrameAddr other{};
    // Line A's group and port but a source that is not line A's, so the source address alone makes
    // it a stray.
    other.src_ip = Ipv4(10, 9, 9, 9);
    other.dst_ip = Ipv4(239, 3, 3, 1);
    other.dst_port = kLineAPort;
    const Bytes fromElsewhere = rook::feed::BuildFrame(other, Bytes(4, 2));
    // Each round feeds one stray of either kind, so 10000 rounds make the 20000 counted.
    for (uint64_t i = 0; i < kStrays / 2; ++i) {
        Feed(stray);
        Feed(fromElsewhere);
    }
    EXPECT_EQ(Impl().Counters().noLineFrames, kStrays);
    EXPECT_TRUE(log.Lines().empty());
}

// Fragments and damaged frames alternate, so each kind has to limit its own message: five of each
// are counted, but one line of each is logged.
TEST_F(FrameEntryTest, FragmentsAndDamagedFramesAreLoggedSparingly) {
    Rook_U50::CLogCapture log;
    const Bytes whole = FrameOn('A', Datagram(101));
    const Bytes fragment = Refreshed(whole, [](Bytes& f) { f[kIpAt + 6] = 0x20; });
    const Bytes damaged = Flipped(whole, kSeqnoLowByte);
    for (int i = 0; i < 5; ++i) {
        Feed(fragment);
        Feed(damaged);
    }
    EXPECT_EQ(Impl().Counters().fragments, 5u);
    EXPECT_EQ(Impl().Counters().checksumDrops, 5u);
    EXPECT_EQ(log.Count("fragments are not reassembled"), 1u);
    EXPECT_TRUE(log.Contains("MTU"));
    // Every frame here has the same receive time: within one second.
    EXPECT_EQ(log.Count("checksum is wrong"), 1u);
    // The flipped byte lies in the payload, which the UDP checksum covers and the IPv4 header
    // checksum does not.
    EXPECT_TRUE(log.Contains("its UDP checksum is wrong"));
}

// Through the simulated board, with the receive times a test gives the frames.
class BoardFrameEntryTest : public SoftPathTest {
  protected:
    // The process state is reset before the base SetUp configures the singletons, as a reset
    // afterwards could undo that work. The register is preset before the DMA channel is
    // initialised, and the started flag is set by hand because RookStart does not run here.
    void SetUp() override {
        Rook_U50::test::ResetProcessState();
        SoftPathTest::SetUp();
        ASSERT_TRUE(rook::sim::PresetRegister(0, rook::sim::reg::kSoftHwSw, 1));
        ASSERT_EQ(Peer::DrvDMAEnyx(Impl()).Init(0, Rook_U50::CFPGADMANameType("CUSTOM_CHAN0_DATA")),
                  0);
        Peer::Started(Impl()) = true;
        SetCacheFlag(Cache);
    }
    void TearDown() override {
        SoftPathTest::TearDown();
        Rook_U50::test::ResetProcessState();
    }
    // Polls once after each frame, so the frame is handled before the next one is queued. The
    // poll's result is ignored, since a frame of no line delivers nothing.
    void FeedAt(const Bytes& frame, uint64_t receivedNs) {
        ASSERT_EQ(rook::sim::FeedFrameAt(0, frame.data(), frame.size(), receivedNs), 1U);
        Impl().RookRecv();
    }
};

// The sign picks the kind of frame and the size its time, so a frame of line A cannot be placed at
// 0.
struct SNoLineCase {
    const char* name;
    // Receive times in ms; a negative one is a frame of line A.
    std::vector<int64_t> at_ms;
    bool warned;
};

void PrintTo(const SNoLineCase& c, std::ostream* out) {
    *out << c.name;
}

// The run of frames of no line has to last a full second: 999 ms is too short, 1000 is enough, and
// 1500 and 2500 bring no second warning. In the last case the line A frame at 600 breaks the run,
// and 1500 is just 900 ms after it.
const SNoLineCase kNoLineCases[] = {
    {"under a second", {0, 400, 999}, false},
    {"a second of frames of no line", {0, 400, 1000, 1500, 2500}, true},
    {"a frame of a line within the second", {0, 400, -600, 1000, 1500}, false},
};

class NoLineWarningTest : public BoardFrameEntryTest,
                          public testing::WithParamInterface<SNoLineCase> {};

TEST_P(NoLineWarningTest, WarnsOnceAfterASecondOfFramesOfNoLine) {
    const SNoLineCase& c = GetParam();
    constexpr uint64_t kNanosPerMilli = 1000000;
    // An hour past the present, so the frames' times are later than any clock reading taken during
    // set-up.
    const uint64_t base = Rook_U50::WallClockNs() + 3600ull * 1000 * kNanosPerMilli;
    Rook_U50::CLogCapture log;
    uint32_t seqno = kStartSeqno;
    uint64_t offLine = 0;
    for (const int64_t at : c.at_ms) {
        const uint64_t ms = static_cast<uint64_t>(at < 0 ? -at : at);
        if (at < 0) {
            // Advances the sequence, so this frame is the next in order and is really taken. A
            // frame of no line carries the next number without using it up, so its address is the
            // one thing wrong with it.
            FeedAt(FrameOn('A', Datagram(++seqno)), base + ms * kNanosPerMilli);
        } else {
            FeedAt(FrameEntryTest::OffLine(Datagram(seqno + 1)), base + ms * kNanosPerMilli);
            ++offLine;
        }
    }
    // The counter rises for each such frame, whether or not the warning is due.
    EXPECT_EQ(Impl().Counters().noLineFrames, offLine);
    EXPECT_EQ(log.Count(kNoLineWarning), c.warned ? 1u : 0u);
    if (c.warned) {
        // The log has to name the configured lines along with the warning, for comparison with
        // what arrives.
        EXPECT_TRUE(log.Contains(kLineAUrl));
        EXPECT_TRUE(log.Contains(kLineBUrl));
    }
}

// Named by the same rule as the frame cases: "under a second" runs as "under_a_second".
INSTANTIATE_TEST_SUITE_P(Feed, NoLineWarningTest, testing::ValuesIn(kNoLineCases),
                         [](const testing::TestParamInfo<SNoLineCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace soft_test
