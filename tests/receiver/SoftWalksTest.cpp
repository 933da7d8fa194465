// The parser's one walk is built twice, with and without its steps' trace
// lines, and the log mask picks one per chunk. Both must leave the receiver in
// the same state and deliver the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SoftFixture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {
namespace {

using namespace rook::feed;

// Everything a walk can change, captured after it.
struct WalkOutcome {
    int32_t result = 0;
    std::vector<RookCffexMdType> records;
    uint32_t cur_udp_no = 0;
    int32_t last_inst_id = 0;
    int32_t state = 0;
    // Read from the walker's BodyLeft(), so a walk that fails partway is also compared by how much
    // of the body it left.
    int32_t cur_udp_pkt_len = 0;
    // Holds kInstA, then kInstB, and the trust words follow the same order, so one index serves
    // both vectors.
    std::vector<depth_market_data_field> books;
    std::vector<int32_t> trust;
};

// Compares whole objects, padding included, which is stricter than comparing members. It works for
// the books because both walks start from copies of the same snapshot.
bool SameBytes(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

enum class EWalk { kUntraced, kTraced };

class ParserWalksTest : public SoftPathTest {
  protected:
    // Runs one walk from a fixed starting state. Both walks use the same receiver, so the number,
    // the current instrument, the books, the trust words and the records are all put back first;
    // otherwise the second walk would see the first one's datagrams as repeats.
    WalkOutcome Walk(const Bytes& chunk, EWalk walk) {
        const bool traced = walk == EWalk::kTraced;
        auto& impl = Impl();
        Peer::CurUdpNo(impl) = kStartSeqno;
        Peer::LastInstId(impl) = 0;
        Peer::DepthMarketDataInfos(impl) = m_books;
        Peer::DepthMarketTrustFlag(impl) = m_trust;
        m_spi.records.clear();
        // The mask picks the walk per chunk, so it must be set before the chunk is handed over.
        Rook_U50::CCommonLog::GetInstance().SetLogLevel(
            static_cast<Rook_U50::ELOGLEVEL>(traced ? kEverything : kDefaultMask));
        WalkOutcome out;
        out.result = Chunk(chunk);
        // The log is a singleton that outlives the test, so the default mask is restored at once.
        Rook_U50::CCommonLog::GetInstance().SetLogLevel(
            static_cast<Rook_U50::ELOGLEVEL>(kDefaultMask));
        out.records = m_spi.records;
        out.cur_udp_no = Peer::CurUdpNo(impl);
        out.last_inst_id = Peer::LastInstId(impl);
        out.state = Peer::Walker(impl).State();
        out.cur_udp_pkt_len = Peer::Walker(impl).BodyLeft();
        for (int32_t inst : {kInstA, kInstB}) {
            out.books.push_back(Peer::DepthMarketDataInfos(impl)[inst]);
            out.trust.push_back(Peer::DepthMarketTrustFlag(impl)[inst]);
        }
        return out;
    }

    void ExpectSameWalks(const Bytes& chunk) {
        // C++ does not fix which argument is evaluated first. That is harmless here because each
        // Walk starts by resetting the state itself.
        ExpectSame(Walk(chunk, EWalk::kUntraced), Walk(chunk, EWalk::kTraced));
    }

    static void ExpectSame(const WalkOutcome& fast, const WalkOutcome& steps) {
        EXPECT_EQ(fast.result, steps.result);
        EXPECT_EQ(fast.cur_udp_no, steps.cur_udp_no);
        EXPECT_EQ(fast.last_inst_id, steps.last_inst_id);
        EXPECT_EQ(fast.state, steps.state);
        EXPECT_EQ(fast.cur_udp_pkt_len, steps.cur_udp_pkt_len);
        // Stops on a mismatch, because the loop below indexes both vectors by the size of the
        // first.
        ASSERT_EQ(fast.records.size(), steps.records.size());
        for (size_t i = 0; i < fast.records.size(); ++i) {
            EXPECT_TRUE(SameBytes(&fast.records[i], &steps.records[i], sizeof(RookCffexMdType)))
                << "record " << i;
        }
        for (size_t i = 0; i < fast.books.size(); ++i) {
            EXPECT_TRUE(SameBytes(&fast.books[i], &steps.books[i], sizeof(depth_market_data_field)))
                << "book " << i;
            EXPECT_EQ(fast.trust[i], steps.trust[i]) << "trust word " << i;
        }
    }

    // The snapshot is taken after the base fixture has filled the maps, and by value, so the walks
    // change the receiver's maps and not these.
    void SetUp() override {
        SoftPathTest::SetUp();
        m_books = Peer::DepthMarketDataInfos(Impl());
        m_trust = Peer::DepthMarketTrustFlag(Impl());
    }

    // 31 is the default mask 15 with one more bit, 16, set; that difference selects the traced
    // walk.
    static constexpr int32_t kEverything = 31;
    static constexpr int32_t kDefaultMask = 15;
    std::unordered_map<int32_t, depth_market_data_field> m_books;
    std::unordered_map<int32_t, int32_t> m_trust;
};

TEST_F(ParserWalksTest, AgreeOnEveryShapeOfChunk) {
    // Names kInstB, while Walk starts with 0 as the current instrument, so a walk that loses this
    // field shows up in last_inst_id and in the books.
    const Bytes ut = UpdateTimeBody(kInstB, 34200, 101);
    struct Case {
        const char* name;
        Bytes chunk;
    };
    // The cases state no expected result, only that the two walks agree, so malformed chunks
    // belong here as much as good ones. In "cut varint in a body" both bytes have the high bit
    // set, so the number is still unfinished when the body ends.
    const Case cases[] = {
        {"all fields", AllFieldsDatagram(101)},
        {"two datagrams", Join({Datagram(101), Datagram(102, kInstB)})},
        {"repeat then next", Join({Datagram(100), AllFieldsDatagram(101)})},
        {"gap", AllFieldsDatagram(105)},
        {"empty body then a datagram", Join({DatagramBuilder(101).Finish(), Datagram(102)})},
        {"stray bytes after a datagram", Join({Datagram(101), Bytes(7, 0xEE)})},
        {"field header ending the body", DatagramBuilder(101)
                                             .AddField(kFieldUpdateTime, ut)
                                             .AddRawField(kFieldBest, 0, {})
                                             .Finish()},
        {"field past its datagram",
         DatagramBuilder(101)
             .AddField(kFieldUpdateTime, ut)
             .AddField(kFieldBest, BestBody(10, 1, 11, 2))
             .OverrideBodyLen(static_cast<uint16_t>(2 * kFieldHeaderSize + ut.size() + 3))
             .Finish()},
        {"unknown field id",
         DatagramBuilder(101).AddField(kFieldUpdateTime, ut).AddField(1, Bytes(5, 3)).Finish()},
        {"short best body", DatagramBuilder(101)
                                .AddField(kFieldUpdateTime, ut)
                                .AddField(kFieldBest, Bytes{0x02, 0x04})
                                .Finish()},
        {"cut varint in a body", DatagramBuilder(101)
                                     .AddField(kFieldUpdateTime, ut)
                                     .AddField(kFieldBest, Bytes{0x80, 0x80})
                                     .Finish()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameWalks(c.chunk);
    }
}

TEST_F(ParserWalksTest, AgreeOnEncryptedDatagrams) {
    // The receiver is given the same value the datagrams are built with. Two datagrams in one
    // chunk make the walk go through decryption more than once.
    TrustXorSegment(0x5A);
    ExpectSameWalks(Join({AllFieldsDatagram(101, true, 0x5A), AllFieldsDatagram(102, true, 0x5A)}));
}

TEST_F(ParserWalksTest, AgreeAtEveryCutOfAChunk) {
    const Bytes full = Join({AllFieldsDatagram(101), Datagram(102, kInstB)});
    // Both ends are included: length 0 is the empty chunk and full.size() the uncut one. Between
    // them the cut falls in the headers and bodies of both datagrams and exactly on the boundary
    // between them.
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        ExpectSameWalks(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
    }
}

}  // namespace
}  // namespace soft_test
