/*
 * Builds frames in memory, feeds them to a FeedCensusBuilder one at a time and checks the
 * FeedCensus that Finish returns. FrameOf puts numbered datagrams behind the addresses of one of
 * two lines, so a test states its feed as a list of sequence numbers in order of arrival. The
 * sequence is counted over both lines together, while datagrams are also counted by source. The
 * other tests alter or shorten frames to show that they still count as frames although they yield
 * no datagram.
 */
#include "FeedCensus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "feedlib/Datagram.h"
#include "feedlib/Frame.h"

namespace rook::replay {
namespace {

// Both lines send to the same multicast group and port, so the source address and port are what
// tells a copy on one from a copy on the other.
constexpr feed::FrameAddr kLineA{feed::Ipv4(10, 0, 1, 1), feed::Ipv4(239, 3, 1, 1), 40001, 37110};
constexpr feed::FrameAddr kLineB{feed::Ipv4(10, 0, 2, 1), feed::Ipv4(239, 3, 1, 1), 40002, 37110};

// One frame carrying a datagram for each number, back to back.
std::vector<uint8_t> FrameOf(const feed::FrameAddr& line, std::vector<uint32_t> seqnos) {
    std::vector<uint8_t> payload;
    for (const uint32_t s : seqnos) {
        const std::vector<uint8_t> d = feed::DatagramBuilder(s).Finish();
        payload.insert(payload.end(), d.begin(), d.end());
    }
    return feed::BuildFrame(line, payload);
}
std::vector<uint8_t> FrameOf(const feed::FrameAddr& line, uint32_t seqno) {
    // The vector type is spelled out because a bare {seqno} would match this same overload and
    // recurse without end.
    return FrameOf(line, std::vector<uint32_t>{seqno});
}

TEST(FeedCensus, CountsRepeatsGapsAndLateArrivalsOverBothLines) {
    struct Arrival {
        bool line_b;
        std::vector<uint32_t> seqnos;  // the frame's datagrams
    };
    // The expected values are positional and must follow the field order of FeedCensus. A run of
    // absent numbers is one gap however long it is: 5, 8, 10 lacks 6 and 7, then 9, which makes
    // two gaps and three missing. Gaps are what is still open at the end: in 1, 3, 2 the hole is
    // filled, so 2 counts as late and neither as a gap nor as a repeat.
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        FeedCensus expected;  // datagrams_by_source is checked separately
    } cases[] = {
        {"both lines in step",
         {{false, {1}}, {true, {1}}, {false, {2}}, {true, {2}}},
         {4, 4, 4, {}, 1, 2, 2, 2, 0, 0, 0}},
        {"one line, a hole of two and one of one",
         {{false, {5}}, {false, {8}}, {false, {10}}},
         {3, 3, 3, {}, 5, 10, 3, 0, 2, 3, 0}},
        {"late first copies, not repeats",
         {{false, {1}}, {false, {3}}, {false, {2}}, {true, {2}}, {false, {4}}, {true, {1}}},
         {6, 6, 6, {}, 1, 4, 4, 2, 0, 0, 1}},
        {"wild numbers cost nothing",
         {{false, {0}}, {false, {UINT32_MAX}}},
         {2, 2, 2, {}, 0, UINT32_MAX, 2, 0, 1, UINT32_MAX - 1, 0}},
        // Every datagram of a frame counts: a clean day of packed frames has no gap.
        {"several datagrams per frame, both lines",
         {{false, {1, 2, 3}}, {true, {1, 2}}, {false, {4, 5}}, {true, {3, 4, 5}}},
         {4, 4, 10, {}, 1, 5, 5, 5, 0, 0, 0}},
        {"a hole inside a packed frame",
         {{false, {1, 2, 4}}, {false, {5, 7, 8}}},
         {2, 2, 6, {}, 1, 8, 6, 0, 2, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedCensusBuilder builder;
        for (const Arrival& a : c.arrivals) {
            // Order matters here: the first arrival of a number on either line is the distinct
            // one, and a later copy is a repeat.
            const std::vector<uint8_t> frame = FrameOf(a.line_b ? kLineB : kLineA, a.seqnos);
            builder.Add(frame.data(), frame.size());
        }
        const FeedCensus got = builder.Finish();
        EXPECT_EQ(got.frames, c.expected.frames);
        EXPECT_EQ(got.frames_with_datagrams, c.expected.frames_with_datagrams);
        EXPECT_EQ(got.datagrams, c.expected.datagrams);
        EXPECT_EQ(got.first_seqno, c.expected.first_seqno);
        EXPECT_EQ(got.last_seqno, c.expected.last_seqno);
        EXPECT_EQ(got.distinct, c.expected.distinct);
        EXPECT_EQ(got.repeats, c.expected.repeats);
        EXPECT_EQ(got.gaps, c.expected.gaps);
        EXPECT_EQ(got.missing, c.expected.missing);
        EXPECT_EQ(got.late, c.expected.late);
        // Add was given whole frames without a separate original length, so none may count as cut.
        EXPECT_EQ(got.cut, 0u);
    }
}

TEST(FeedCensus, NamesEachSource) {
    FeedCensusBuilder builder;
    // Line B comes twice so that the two counts differ and a swap of the sources would show.
    // Repeats count for their source too, as all three frames carry number 1.
    for (const auto* line : {&kLineA, &kLineB, &kLineB}) {
        const std::vector<uint8_t> frame = FrameOf(*line, 1);
        builder.Add(frame.data(), frame.size());
    }
    const FeedCensus got = builder.Finish();
    EXPECT_EQ(got.datagrams_by_source,
              (std::map<std::string, uint64_t>{{"10.0.1.1:40001", 1}, {"10.0.2.1:40002", 2}}));
}

TEST(FeedCensus, CountsACutFrameButNoDatagramAtEveryLength) {
    const std::vector<uint8_t> frame = FrameOf(kLineA, 7);
    // Starts at zero, where the copy is empty and its data() may be null, and stops one byte short
    // of the whole frame.
    for (size_t cut = 0; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        FeedCensusBuilder builder;
        // A copy of exactly `cut` bytes, so that reading past it is caught.
        const std::vector<uint8_t> head(frame.begin(), frame.begin() + static_cast<long>(cut));
        // The third argument is the frame's full length; being larger than the bytes given, it
        // marks the frame as cut.
        builder.Add(head.data(), head.size(), frame.size());
        const FeedCensus got = builder.Finish();
        EXPECT_EQ(got.frames, 1u);
        EXPECT_EQ(got.cut, 1u);
        EXPECT_EQ(got.datagrams, 0u);
    }
}

TEST(FeedCensus, SkipsFramesThatAreNotFeedDatagrams) {
    std::vector<uint8_t> not_ipv4 = FrameOf(kLineA, 1);
    not_ipv4[12] = 0x86;  // IPv6 ethertype
    not_ipv4[13] = 0xDD;
    std::vector<uint8_t> not_udp = FrameOf(kLineA, 1);
    // The IPv4 header follows the 14 bytes of the Ethernet header, and its protocol field is at
    // offset 9.
    not_udp[14 + 9] = 6;  // TCP
    // Valid up to UDP, but one byte too short to hold a datagram header.
    std::vector<uint8_t> short_payload =
        feed::BuildFrame(kLineA, std::vector<uint8_t>(feed::kDatagramHeaderSize - 1, 0));
    FeedCensusBuilder builder;
    for (const std::vector<uint8_t>* f : {&not_ipv4, &not_udp, &short_payload})
        builder.Add(f->data(), f->size());
    const FeedCensus got = builder.Finish();
    EXPECT_EQ(got.frames, 3u);
    EXPECT_EQ(got.datagrams, 0u);
    EXPECT_EQ(got.distinct, 0u);
}

}  // namespace
}  // namespace rook::replay
