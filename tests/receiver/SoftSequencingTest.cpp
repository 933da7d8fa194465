// Frame entry: feed-line matching, sequencing with and without the reorder
// cache, short and oversized frames, and no allocation in steady state.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "SoftFixture.h"
#include "filter/CffexMdFilter.h"
#include "support/AllocCounter.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

using namespace rook::feed;

// One frame to feed. Rows that don't care which book is delivered leave out the instrument and get
// kInstA.
struct Arrival {
    char line;  // 'A' or 'B'
    uint32_t seqno;
    int32_t inst = kInstA;  // the instrument its datagram delivers
};

using SequencingTest = SoftPathTest;

// One row of the arrival table: the cache settings, the frames in the order they are fed, and the
// state expected after the last one. The trailing members have defaults, so a row can stop after
// trust_cleared.
struct SArrivalCase {
    const char* name;
    bool cache;
    int32_t cache_size;
    std::vector<Arrival> arrivals;
    std::vector<int32_t> delivered;  // seqnos, in the order applied
    uint32_t cur_udp_no;
    std::vector<uint32_t> cached;  // left in the cache, in order
    bool trust_cleared;
    // Empty means not checked, so a row that sets only gaps writes {} here.
    std::vector<int32_t> instruments = {};  // of the records delivered, when checked
    // Zero is a count a row may want to check, so -1 stands for not checked.
    int64_t gaps = -1;                      // gaps counted, when checked
};

// gtest finds this by argument-dependent lookup and prints the row's name in its messages instead
// of a dump of the struct's bytes.
void PrintTo(const SArrivalCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows start with 100 as the current number, so 101 is in turn. In "full cache gives up", 103
// and 104 fill the two places and 105 finds no room: 101 and 102 are given up, 103 to 105 are
// applied in order and trust is cleared. In "copies count against the cache", 103 from both lines
// takes both places, so 104 already forces this.
const SArrivalCase kArrivalCases[] = {
    {"in order", true, 10, {{'A', 101}, {'A', 102}, {'A', 103}}, {101, 102, 103}, 103, {}, false},
    {"late datagram closes the gap",
     true,
     10,
     {{'A', 101}, {'A', 103}, {'A', 104}, {'A', 102}},
     {101, 102, 103, 104},
     104,
     {},
     false},
    {"cached in order whatever the arrival",
     true,
     10,
     {{'A', 101}, {'A', 104}, {'A', 103}},
     {101},
     101,
     {103, 104},
     false},
    {"drained after reordering",
     true,
     10,
     {{'A', 101}, {'A', 104}, {'A', 103}, {'A', 102}},
     {101, 102, 103, 104},
     104,
     {},
     false},
    {"gap still open", true, 10, {{'A', 103}, {'A', 105}}, {}, 100, {103, 105}, false},
    {"full cache gives up",
     true,
     2,
     {{'A', 103}, {'A', 104}, {'A', 105}},
     {103, 104, 105},
     105,
     {},
     true},
    {"late datagram after giving up is a repeat",
     true,
     2,
     {{'A', 103}, {'A', 104}, {'A', 105}, {'A', 102}},
     {103, 104, 105},
     105,
     {},
     true},
    {"both lines deliver the same datagram",
     true,
     10,
     {{'A', 101}, {'B', 101}},
     {101},
     101,
     {},
     false},
    {"both lines ahead of turn: both cached, one applied",
     true,
     10,
     {{'A', 103}, {'B', 103}, {'B', 101}, {'A', 102}},
     {101, 102, 103},
     103,
     {},
     false},
    {"copies count against the cache",
     true,
     2,
     {{'A', 103}, {'B', 103}, {'A', 104}},
     {103, 104},
     104,
     {},
     true},
    {"lines alternate",
     true,
     10,
     {{'B', 101}, {'A', 102}, {'A', 101}, {'B', 102}, {'B', 103}},
     {101, 102, 103},
     103,
     {},
     false},
    {"equal numbers keep their order of arrival",
     true,
     10,
     {{'A', 102, kInstA}, {'B', 102, kInstB}, {'A', 101}},
     {101, 102},
     102,
     {},
     false,
     {kInstA, kInstA}},
    {"no cache: in order", false, 10, {{'A', 101}, {'B', 102}}, {101, 102}, 102, {}, false},
    {"no cache: one datagram missing", false, 10, {{'A', 102}}, {102}, 102, {}, true, {}, 1},
    {"no cache: gap accepted at once", false, 10, {{'A', 103}, {'A', 101}}, {103}, 103, {}, true},
    {"no cache: repeats dropped",
     false,
     10,
     {{'A', 101}, {'B', 101}, {'A', 100}},
     {101},
     101,
     {},
     false},
};

// gtest builds a fresh fixture object for each row, so no row has to put back what an earlier one
// changed, unlike the tests below that loop over their cases.
class ArrivalOrderTest : public SoftPathTest, public testing::WithParamInterface<SArrivalCase> {};

TEST_P(ArrivalOrderTest, AppliesInSequence) {
    const SArrivalCase& c = GetParam();
    Peer::U50ConfigInfo(Impl()).cache_size = c.cache_size;
    SetCacheFlag(c.cache ? Cache : NoCache);
    Rook_U50::CLogCapture quiet;
    // Gaps are compared as a difference, so the check does not depend on what was counted before
    // the first arrival.
    const uint64_t gaps_before = Impl().Counters().gaps;
    for (const Arrival& a : c.arrivals) {
        Feed(FrameOn(a.line, Datagram(a.seqno, a.inst)));
    }
    EXPECT_EQ(DeliveredMsecs(), c.delivered);
    EXPECT_EQ(Peer::CurUdpNo(Impl()), c.cur_udp_no);
    EXPECT_EQ(CachedSeqnos(), c.cached);
    // The list's own count is checked apart from its contents, so a count that drifts from the
    // queued nodes fails even when the numbers are right.
    EXPECT_EQ(Peer::U50RecvList(Impl()).GetQueueCount(), static_cast<int32_t>(c.cached.size()));
    // No row delivers a datagram for kInstOff, so its trust word can only change when a gap clears
    // trust for every book. It stays 31 otherwise.
    const int32_t untouched_instrument_trust = Peer::DepthMarketTrustFlag(Impl())[kInstOff];
    EXPECT_EQ(untouched_instrument_trust, c.trust_cleared ? 0 : 31);
    // In the row with equal numbers, 102 for kInstA is cached before 102 for kInstB. Once 101
    // arrives the first copy is applied and the second is a repeat, so both records name kInstA.
    if (!c.instruments.empty()) {
        std::vector<int32_t> instruments;
        for (const RookCffexMdType& record : m_spi.records) {
            instruments.push_back(Value(record.inst_no));
        }
        EXPECT_EQ(instruments, c.instruments);
    }
    if (c.gaps >= 0) {
        EXPECT_EQ(Impl().Counters().gaps - gaps_before, static_cast<uint64_t>(c.gaps));
    }
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique. "no
// cache: in order" becomes "no_cache__in_order", so two rows whose names differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Arrivals, ArrivalOrderTest, testing::ValuesIn(kArrivalCases),
                         [](const testing::TestParamInfo<SArrivalCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // std::isalnum is undefined for negative values other than EOF,
                                 // which a plain char can hold, hence the cast.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// 103 is ahead of its turn and goes to the cache, which logs the gap while the current number
// stays at 100.
TEST_F(SequencingTest, GapsAndFailuresAreLogged) {
    Rook_U50::CLogCapture log;
    Feed(FrameOn('A', Datagram(103)));
    EXPECT_TRUE(log.Contains("the udp seqno is 103, current udp seqno is 100."));

    // With the cache on, 104 would wait for 101 and its stray byte would not be walked yet.
    // Switching the cache off sends the frame straight to the walk.
    SetCacheFlag(NoCache);
    Bytes broken = Datagram(104);
    broken.push_back(0);  // a stray byte after the datagram fails the chunk
    Feed(FrameOn('A', broken));
    EXPECT_TRUE(log.Contains("channel[0], _processChunk is error, msg is error."));
}

// A gap is found, logged and accepted once, however the datagram after it
// arrives: alone, after cached ones on overflow, or given up on.
TEST_F(SequencingTest, OneGapIsOneLineAndOneTrustClear) {
    struct Case {
        const char* name;
        bool cache;
        std::vector<uint32_t> seqnos;
    };
    // The second case puts the gap inside a frame: 101 is in turn, so the jump to 103 only shows
    // when the walk reaches the second datagram. In the third, 102 and 103 fill a cache of two and
    // 104 overflows it.
    const Case cases[] = {
        {"no cache", false, {102}},
        {"no cache, two datagrams in one frame", false, {101, 103}},
        {"cache overflow", true, {102, 103, 104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one receiver, and each leaves its number advanced and its trust cleared.
        // Without this reset the second case would start past its own datagrams, and the trust
        // check could pass on an old zero.
        Peer::CurUdpNo(Impl()) = kStartSeqno;
        Peer::DepthMarketTrustFlag(Impl())[kInstOff] = 31;
        Peer::U50ConfigInfo(Impl()).cache_size = 2;
        SetCacheFlag(c.cache ? Cache : NoCache);
        Rook_U50::CLogCapture log;
        const uint64_t gaps_before = Impl().Counters().gaps;
        Bytes together;
        for (uint32_t seqno : c.seqnos) {
            const Bytes datagram = Datagram(seqno);
            // Cached datagrams need a frame each to arrive one by one. Without the cache they are
            // joined and sent as a single frame.
            if (c.cache) {
                Feed(FrameOn('A', datagram));
            } else {
                together.insert(together.end(), datagram.begin(), datagram.end());
            }
        }
        if (!c.cache) {
            Feed(FrameOn('A', together));
        }
        EXPECT_EQ(Peer::CurUdpNo(Impl()), c.seqnos.back());
        // The walk and the cache word the gap differently. Adding the two counts catches a gap
        // that both of them report, as well as one that neither does.
        EXPECT_EQ(log.Count("UdpNo is not seq") + log.Count("in the cache, current udp seqno"), 1u);
        EXPECT_EQ(Impl().Counters().gaps - gaps_before, 1u);
        EXPECT_EQ(Peer::DepthMarketTrustFlag(Impl())[kInstOff], 0);
    }
}

// The switch, the wait and the subscription are the receiver's own once
// resolved: a later change to the shared filter does not reach the frames.
TEST_F(SequencingTest, SettingsAreResolvedOnce) {
    Peer::U50ConfigInfo(Impl()).cache_wait_us = 250;
    // Frames are handled with the resolved settings, so a change to the configuration counts only
    // after this call. The wait is kept in nanoseconds: 250 us becomes 250000.
    Peer::_ResolveRecvSettings(Impl());
    EXPECT_EQ(Peer::Cache(Impl()).WaitNs(), 250000u);
    // Both changes come after the settings were resolved. 102 is still cached, so the switch is
    // still on, and both records still arrive, so the subscription still holds.
    CCffexMdFilter::GetInstance().SetCacheFlag(NoCache);
    CCffexMdFilter::GetInstance().ResetForTest();
    Feed(FrameOn('A', Datagram(102)));
    EXPECT_EQ(CachedSeqnos(), (std::vector<uint32_t>{102}));
    Feed(FrameOn('A', Datagram(101)));
    EXPECT_EQ(DeliveredMsecs(), (std::vector<int32_t>{101, 102}));
}

// What the log says of the feed, in numbers: repeats, a late arrival that
// closes a gap, then a gap the full cache gives up on.
TEST_F(SequencingTest, TheFeedIsCounted) {
    Peer::U50ConfigInfo(Impl()).cache_size = 2;
    Peer::_ResolveRecvSettings(Impl());
    // 101 is applied and its copy on B is the repeat. 103 is cached, then 102 arrives late and
    // releases it. 106, 107 and 108 are cached in turn, and 108 is one too many for a cache of
    // two.
    for (const Arrival& a :
         {Arrival{'A', 101}, Arrival{'B', 101}, Arrival{'A', 103}, Arrival{'A', 102},
          Arrival{'A', 106}, Arrival{'A', 107}, Arrival{'A', 108}}) {
        Feed(FrameOn(a.line, Datagram(a.seqno)));
    }
    const SRecvCounters& counters = Impl().Counters();
    EXPECT_EQ(counters.frames, 7u);
    EXPECT_EQ(counters.datagrams, 7u);
    EXPECT_EQ(counters.repeats, 1u);
    EXPECT_EQ(counters.lateArrivals, 1u);
    // 103, 106, 107 and 108: the datagram that overflows the cache is itself inserted first.
    EXPECT_EQ(counters.cacheInserts, 4u);
    EXPECT_EQ(counters.cacheOverflows, 1u);
    // An overflow has its own counter and is not counted here as well.
    EXPECT_EQ(counters.cacheGiveUps, 0u);
    EXPECT_EQ(counters.gaps, 1u);
    // 104 and 105 are skipped by one gap, so the gap counts once and the missing datagrams twice.
    EXPECT_EQ(counters.datagramsMissing, 2u);
    EXPECT_EQ(counters.recordsDelivered, 6u);
    // The records of 106 to 108, delivered after the gap cleared trust.
    EXPECT_EQ(counters.recordsUntrusted, 3u);
    EXPECT_EQ(counters.lastSeqno, 108u);
    EXPECT_EQ(counters.fieldOverruns, 0u);
}

TEST_F(SequencingTest, FeedLineMatchingIsExact) {
    struct Case {
        const char* entry;
        uint32_t source;
        uint16_t port;
        bool handled;
    };
    const uint32_t ten_0_0_1 = Ipv4(10, 0, 0, 1);
    // Most rows are near misses: an address that is a prefix of the other, leading zeros, a stray
    // space, a part too many or too few. Port 65536 is paired with a frame to port 0 because it
    // would wrap to 0 in 16 bits and match.
    const Case cases[] = {
        {"udp://239.3.3.1:37110/10.0.0.1", ten_0_0_1, 37110, true},
        {"udp://239.3.3.1:37110/10.0.0.11", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/10.0.0.1", Ipv4(10, 0, 0, 11), 37110, false},
        {"udp://239.3.3.1:37110/10.0.0.1", Ipv4(110, 0, 0, 1), 37110, false},
        {"udp://239.3.3.1:3711/10.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/10.0.0.1", ten_0_0_1, 3711, false},
        {"udp://239.3.3.1:037110/10.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/010.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/10.0.0.1 ", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1: 37110/10.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:103710/10.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:65536/10.0.0.1", ten_0_0_1, 0, false},
        {"udp://239.3.3.1:37110/10.0.0.256", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/10.0.0", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:37110/10.0.0.1.5", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1/10.0.0.1", ten_0_0_1, 37110, false},
        {"239.3.3.1:37110/10.0.0.1", ten_0_0_1, 37110, false},
        {"udp://239.3.3.1:0/0.0.0.0", 0, 0, true},
        {"udp://239.3.3.1:65535/255.255.255.255", 0xFFFFFFFF, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A handled row moves the number to 101. Without the reset the next 101 would be a repeat,
        // and a matching row would look unmatched.
        Peer::CurUdpNo(Impl()) = kStartSeqno;
        m_spi.records.clear();
        SetFeedLines({c.entry});
        FrameAddr addr{};
        // The address after the slash is compared with the frame's source, and the port with its
        // destination port. The source port has no part in an entry.
        addr.src_ip = c.source;
        addr.dst_ip = Ipv4(239, 3, 3, 1);
        addr.src_port = 40000;
        addr.dst_port = c.port;
        Feed(BuildFrame(addr, Datagram(101)));
        EXPECT_EQ(m_spi.records.size(), c.handled ? 1u : 0u);
    }
}

TEST_F(SequencingTest, EveryEntryIsTriedInOrder) {
    // Listed twice: while ahead of its turn the frame is cached twice.
    SetFeedLines({kLineAUrl, kLineBUrl, kLineAUrl});
    // The first and third entries both match and each caches its own copy. When 101 closes the
    // gap, one copy of 102 is applied and the other dropped as a repeat.
    Feed(FrameOn('A', Datagram(102)));
    EXPECT_EQ(CachedSeqnos(), (std::vector<uint32_t>{102, 102}));
    Feed(FrameOn('A', Datagram(101)));
    EXPECT_EQ(DeliveredMsecs(), (std::vector<int32_t>{101, 102}));
    EXPECT_TRUE(CachedSeqnos().empty());

    // With no entries no frame matches: 103 would be next in turn, yet the number stays at 102.
    SetFeedLines({});
    Feed(FrameOn('A', Datagram(103)));
    EXPECT_EQ(Peer::CurUdpNo(Impl()), 102u);
}

TEST_F(SequencingTest, FramesShortOfTheirHeadersAreDropped) {
    // 20 bytes of Ethernet/IPv4/UDP headers at IHL 5 and 6, then a whole exchange header.
    for (uint8_t ihl : {uint8_t{5}, uint8_t{6}}) {
        FrameAddr addr{};
        addr.src_ip = kLineASource;
        addr.dst_ip = Ipv4(239, 3, 3, 1);
        addr.dst_port = kLineAPort;
        addr.ihl = ihl;
        const Bytes frame = BuildFrame(addr, DatagramBuilder(kStartSeqno + 1).Finish());
        // 14 + 20 + 8 + 20 = 62 bytes at IHL 5, and 66 at IHL 6, where the IPv4 header is four
        // bytes longer.
        const size_t needed = kEthernetHeaderSize + ihl * 4u + kUdpHeaderSize + kDatagramHeaderSize;
        ASSERT_EQ(frame.size(), needed);
        for (size_t len = 0; len < needed; ++len) {
            SCOPED_TRACE(std::to_string(ihl) + " / " + std::to_string(len));
            Rook_U50::CLogCapture log;
            const uint64_t counted = Impl().Counters().cutShortFrames;
            Feed(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(len)));
            EXPECT_EQ(log.LinesAt(Rook_U50::LOG_ERROR).size(), 1u);
            EXPECT_EQ(Impl().Counters().cutShortFrames, counted + 1);
            // Below 20 bytes the length message is expected word for word. From there up only the
            // single error line and the count are checked.
            if (len < kDatagramHeaderSize) {
                EXPECT_TRUE(log.Contains("msg is error,  (msg len is " + std::to_string(len) +
                                         ") < (df_udp_header len is 20). "));
            }
            EXPECT_EQ(Peer::CurUdpNo(Impl()), kStartSeqno);
        }
        // Whole, the header alone is accepted.
        Feed(frame);
        EXPECT_EQ(Peer::CurUdpNo(Impl()), kStartSeqno + 1);
        // The second IHL pass expects to start from 100 again; left at 101, its first cut frame
        // would fail the check.
        Peer::CurUdpNo(Impl()) = kStartSeqno;
    }
}

// The handler is called directly to choose its context: first none at all, then one whose members
// are all zero. Both must end in the same log line.
TEST_F(SequencingTest, NullContextIsRefused) {
    Rook_U50::CLogCapture log;
    const Bytes frame = FrameOn('A', Datagram(101));
    Peer::_MdHandler_Soft(frame.data(), static_cast<unsigned>(frame.size()), nullptr);
    U50UserData empty{};
    Peer::_MdHandler_Soft(frame.data(), static_cast<unsigned>(frame.size()), &empty);
    EXPECT_EQ(log.Count("user_data is nullptr"), 2u);
    EXPECT_TRUE(m_spi.records.empty());
}

TEST_F(SequencingTest, DatagramLargerThanACacheBufferIsNotCached) {
    // About 2400 bytes: more than a cache buffer holds.
    DatagramBuilder big(102);
    big.AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34200, 102));
    for (int i = 0; i < 300; ++i) {
        big.AddField(kFieldBest, BestBody(1, 1, 1, 1));
    }
    const Bytes datagram = big.Finish();
    // Guards the premise: should the buffers grow past this datagram, the test stops here instead
    // of passing without trying anything.
    ASSERT_GT(datagram.size(), Rook_U50::kU50RecvBufSize);
    Rook_U50::CLogCapture log;
    // 102 is ahead of its turn and would have to be copied into the cache. Dropping it leaves the
    // number at 100, so a later copy can still be applied.
    Feed(FrameOn('A', datagram));
    EXPECT_TRUE(CachedSeqnos().empty());
    EXPECT_TRUE(log.Contains("does not fit a cache buffer of 2048 bytes, dropped."));

    // In its turn it is parsed from the frame, whatever its size.
    Feed(FrameOn('A', Datagram(101)));
    Feed(FrameOn('A', datagram));
    EXPECT_EQ(DeliveredMsecs(), (std::vector<int32_t>{101, 102}));
}

TEST_F(SequencingTest, NoPoolNodeDropsTheDatagramFromTheCache) {
    // A pool that may hold no node at all.
    Peer::U50RecvList(Impl()).FreeAll();
    Peer::U50RecvList(Impl()).Init(0, 0);
    Rook_U50::CLogCapture log;
    // Only a datagram ahead of its turn needs a node, hence 103 and not 101.
    Feed(FrameOn('A', Datagram(103)));
    EXPECT_TRUE(log.Contains("refRecvList.GetFree() failed, the udp seqno is 103."));
    EXPECT_TRUE(CachedSeqnos().empty());
}

TEST_F(SequencingTest, NoAllocationPerDatagramAfterWarmUp) {
    // In turn, ahead of turn, drained, repeated on the other line, given up on.
    // The first give-up grows the pool to its working size.
    std::vector<Bytes> frames;
    uint32_t seqno = kStartSeqno;
    // Leaves out seqno + 1 and sends kCacheSize + 1 datagrams after it, the last of which
    // overflows the cache. With a size of 10, starting from 100, it sends 102 to 112 and moves
    // seqno to 112.
    auto give_up = [&frames, &seqno]() {
        for (uint32_t i = 0; i <= kCacheSize; ++i) {
            frames.push_back(FrameOn('A', Datagram(seqno + 2 + i)));
        }
        seqno += kCacheSize + 2;
    };
    give_up();
    const size_t warm_up = frames.size();
    // In each round the first datagram is in turn, the third is cached, B repeats the first, B's
    // second releases the third, and A's second is a repeat. Three records come of five frames.
    for (int round = 0; round < 40; ++round) {
        frames.push_back(FrameOn('A', Datagram(seqno + 1)));
        frames.push_back(FrameOn('A', Datagram(seqno + 3)));
        frames.push_back(FrameOn('B', Datagram(seqno + 1)));
        frames.push_back(FrameOn('B', Datagram(seqno + 2)));
        frames.push_back(FrameOn('A', Datagram(seqno + 2)));
        seqno += 3;
    }
    give_up();
    // Hands over the bytes where they lie, so feeding a frame allocates nothing itself.
    auto feed = [this](const Bytes& frame) {
        Peer::_MdHandler_Soft(frame.data(), static_cast<unsigned>(frame.size()),
                              &Peer::U50UserData(Impl()));
    };
    for (size_t i = 0; i < warm_up; ++i) {
        feed(frames[i]);
    }
    // The callback's own vectors must not grow while allocations are counted. Each frame carries
    // one datagram, so two places per frame are enough.
    m_spi.records.reserve(frames.size() * 2);
    m_spi.addresses.reserve(frames.size() * 2);
    const size_t before = m_spi.records.size();
    // Counting starts here: the frames are built, the pool is warm and the vectors are reserved.
    Rook_U50::test::AllocScope scope;
    for (size_t i = warm_up; i < frames.size(); ++i) {
        feed(frames[i]);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // Shows that the frames did real work, since frames dropped early would not allocate either.
    // The 40 rounds alone deliver 120 records.
    EXPECT_GT(m_spi.records.size(), before + 100);
}

}  // namespace
}  // namespace soft_test
