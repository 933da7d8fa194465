#include "ChunkWalk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "feedlib/Datagram.h"

namespace rook::firmware {
namespace {

// What the walk reported, in order: "gap:N", "field:ID:LEN", "end".
class Recorder final : public ChunkSink {
  public:
    void OnGap(uint32_t firstMissing) override {
        events.push_back("gap:" + std::to_string(firstMissing));
    }
    void OnField(uint16_t fieldId, const uint8_t*, std::size_t size, uint32_t) override {
        events.push_back("field:" + std::to_string(fieldId) + ":" + std::to_string(size));
    }
    void OnDatagramEnd() override { events.push_back("end"); }
    std::vector<std::string> events;
};

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes TwoFields(uint32_t seqno) {
    return feed::DatagramBuilder(seqno).AddField(1, {1, 2, 3}).AddField(2, {4, 5}).Finish();
}

TEST(WalkChunk, FramesDatagramsAndFields) {
    struct Case {
        const char* name;
        Bytes chunk;
        bool ok;
        uint32_t last;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"two datagrams",
         Concat({TwoFields(101), TwoFields(102)}),
         true,
         102,
         {"field:1:3", "field:2:2", "end", "field:1:3", "field:2:2", "end"}},
        {"a repeat is stepped over whole",
         Concat({TwoFields(100), TwoFields(101)}),
         true,
         101,
         {"field:1:3", "field:2:2", "end"}},
        {"an older one too",
         Concat({TwoFields(99), TwoFields(101)}),
         true,
         101,
         {"field:1:3", "field:2:2", "end"}},
        {"a gap is reported and the datagram applied",
         TwoFields(105),
         true,
         105,
         {"gap:101", "field:1:3", "field:2:2", "end"}},
        {"an empty datagram", feed::DatagramBuilder(101).Finish(), true, 101, {}},
        {"an empty datagram has no room for a field header",
         Concat({feed::DatagramBuilder(101).Finish(), Bytes(4, 0)}),
         false,
         101,
         {}},
        {"stray bytes after a datagram",
         Concat({TwoFields(101), Bytes(19, 0)}),
         false,
         101,
         {"field:1:3", "field:2:2", "end"}},
        {"a field header that ends the body has no body",
         feed::DatagramBuilder(101).AddField(1, {1}).AddRawField(2, 9, {}).Finish(),
         true,
         101,
         {"field:1:1"}},
        {"an empty body inside a datagram",
         feed::DatagramBuilder(101).AddField(1, {}).AddField(2, {7}).Finish(),
         true,
         101,
         {"field:1:0", "field:2:1", "end"}},
        {"a field longer than its datagram is applied, then fails",
         Concat({feed::DatagramBuilder(101).AddRawField(1, 6, {1, 2}).Finish(), Bytes(4, 0)}),
         false,
         101,
         {"field:1:6"}},
        {"a field longer than the chunk is not applied",
         feed::DatagramBuilder(101).AddRawField(1, 6, {1, 2}).Finish(),
         false,
         101,
         {}},
        {"a header cut short", Bytes(19, 0), false, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder sink;
        uint32_t last = 100;
        EXPECT_EQ(WalkChunk(c.chunk.data(), c.chunk.size(), last, sink), c.ok);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(sink.events, c.events);
    }
}

TEST(WalkChunk, ADatagramCutAtEveryLengthFailsOnlyInsideAHeaderOrBody) {
    const Bytes whole = TwoFields(101);
    // Cuts at which the walk stops cleanly: before anything, after the datagram
    // header, after each field header and each field body.
    const std::vector<std::size_t> clean = {0, 20, 24, 27, 31, 33};
    ASSERT_EQ(whole.size(), clean.back());
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Recorder sink;
        uint32_t last = 100;
        const bool ok = WalkChunk(whole.data(), cut, last, sink);
        EXPECT_EQ(ok, std::find(clean.begin(), clean.end(), cut) != clean.end());
        std::vector<std::string> expected;
        if (cut >= 27) expected.push_back("field:1:3");
        if (cut == whole.size()) {
            expected.push_back("field:2:2");
            expected.push_back("end");
        }
        EXPECT_EQ(sink.events, expected);
    }
}

}  // namespace
}  // namespace rook::firmware
