/*
 * Feeds byte chunks to WalkChunk and compares its result, the sequence number it leaves behind and
 * the ordered callbacks it makes on a recording sink. A chunk holds datagrams back to back; a gap
 * is reported before the datagram that reveals it, followed by that datagram's fields and its end.
 * The sequence number is both input and output, and callbacks already made stand even when later
 * bytes fail the chunk.
 */
#include "ChunkWalk.h"

#include <gtest/gtest.h>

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
    // Only the id and size are kept. Body bytes and the last argument are dropped, so these tests
    // pin the framing and not the content.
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

// The count must not exceed the size of the input, or the end iterator would pass the end of the
// vector.
Bytes FirstBytes(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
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
    // The number advances once a datagram is completely present, before its fields are walked: the
    // overlong field fails the chunk yet leaves 101, while a cut datagram leaves 100. That field
    // claims 6 bytes and has 2; the 4 zeros after the datagram would supply the rest, so the limit
    // must be the datagram's end, not the chunk's. No end is reported for an empty datagram or one
    // closing with a bare field header.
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
        {"a field longer than its datagram fails it, unapplied",
         Concat({feed::DatagramBuilder(101).AddRawField(1, 6, {1, 2}).Finish(), Bytes(4, 0)}),
         false,
         101,
         {}},
        {"a datagram cut short at a field boundary is not taken",
         FirstBytes(TwoFields(101), 27),
         false,
         100,
         {}},
        {"a repeat cut short fails too", FirstBytes(TwoFields(100), 32), false, 100, {}},
        {"bytes after an empty datagram are no header of their own",
         Concat({feed::DatagramBuilder(101).Finish(), TwoFields(102)}),
         false,
         101,
         {}},
        {"a header cut short", Bytes(19, 0), false, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder sink;
        // Every row starts from 100, so 101 is next in line, 99 and 100 are repeats, and 105
        // leaves a gap whose first missing number is 101.
        uint32_t last = 100;
        EXPECT_EQ(WalkChunk(c.chunk.data(), c.chunk.size(), last, sink), c.ok);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(sink.events, c.events);
    }
}

TEST(WalkChunk, ADatagramCutAtAnyLengthIsNotTaken) {
    const Bytes whole = TwoFields(101);
    // The last round passes the whole datagram and is the only one that must succeed, which shows
    // the failures before it come from the cut.
    for (std::size_t cut = 1; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Recorder sink;
        uint32_t last = 100;
        const bool taken = cut == whole.size();
        // The prefix gets a buffer of its own, so the bytes behind the cut are not there for the
        // walk to read.
        const Bytes chunk = FirstBytes(whole, cut);
        EXPECT_EQ(WalkChunk(chunk.data(), chunk.size(), last, sink), taken);
        EXPECT_EQ(last, taken ? 101u : 100u);
        // All or nothing: even a cut that keeps the first field complete must report no field.
        const std::vector<std::string> applied = {"field:1:3", "field:2:2", "end"};
        EXPECT_EQ(sink.events, taken ? applied : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace rook::firmware
