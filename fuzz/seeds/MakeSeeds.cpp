// Writes the seed corpus of every fuzz target, from the feed encoder and the
// feed generator: valid inputs of each kind and a few that sit on the edges
// the decoders must refuse. Usage: rook-fuzz-seeds OUTPUT_DIR; one directory
// per target is (re)made below OUTPUT_DIR.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../FuzzDay.h"
#include "../FuzzSupport.h"
#include "DayWriter.h"
#include "GeneratedDay.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "feedlib/Snapshot.h"
#include "feedlib/Varint.h"
#include "rook/RookCffexMdStruct.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using rook::fuzz::AppendPiece;
using rook::fuzz::AppendWord;

// Holds one target's seed directory. Constructing it empties the directory, and each Add writes
// one file, so seeds from an earlier run never mix with the new ones and a target needs one
// CCorpus for its whole list.
class CCorpus {
  public:
    CCorpus(const fs::path& root, const std::string& target) : m_dir(root / target) {
        // Deletes whatever the target's directory holds, including inputs a fuzzer has added
        // there. Other entries below the root are left alone.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void Add(const std::string& name, const Bytes& bytes) {
        char prefix[8];
        // The running number makes file names unique even if two seeds share a name, and sorts
        // them in the order added: the first is "001-...". The eight-byte buffer has room for six
        // digits, the dash and the terminator.
        std::snprintf(prefix, sizeof prefix, "%03zu-", ++m_count);
        const fs::path path = m_dir / (prefix + name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // An empty seed passes this check, since zero bytes written equals zero asked for. A
        // failed open or a short write ends the whole program with status 1, leaving the
        // directories after this one as they were.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fclose(file);
    }
    void Add(const std::string& name, const std::string& text) {
        Add(name, Bytes(text.begin(), text.end()));
    }

  private:
    fs::path m_dir;
    size_t m_count = 0;
};

// Wraps a payload in a frame addressed to feed line 'A' or 'B'. The IP header length counts 32-bit
// words, so passing 6 gives a 24-byte header, with four bytes of options ahead of UDP.
Bytes Frame(char line, const Bytes& payload, uint8_t ihl = rook::feed::kMinIhl) {
    rook::feed::FrameAddr addr = rook::fuzz::LineAddress(line);
    addr.ihl = ihl;
    return rook::feed::BuildFrame(addr, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A small day shared by the snapshot and INI seeds. IniSeeds asks for the configurations of
// channels 0 and 3, so those two must stay in this list.
rook::feedgen::GeneratedDay SmallDay() {
    rook::feedgen::DayOptions options;
    options.datagrams = 40;
    options.option_count = 3;
    options.channels = {{0, "all", true}, {3, "IF,IO", false}};
    return rook::feedgen::GenerateDay(options);
}

void SnapshotSeeds(const fs::path& root) {
    using namespace rook::feed;
    CCorpus corpus(root, "snapshot_loader_fuzz");
    corpus.Add("fuzz-day", EncodeSnapshot(rook::fuzz::FuzzSnapshot()));
    corpus.Add("generated-day", EncodeSnapshot(SmallDay().snapshot));
    corpus.Add("no-entries", EncodeSnapshot(SnapshotContent{}));
    SnapshotContent three = rook::fuzz::FuzzSnapshot();
    three.addresses.push_back({3, std::string(60, 'u'), 1, 2, 0});
    three.price_encodings.push_back(three.price_encodings.front());  // a key given twice
    three.books.push_back(three.books.back());
    corpus.Add("third-line-and-repeated-keys", EncodeSnapshot(three));
    // Only the first address is spoiled, by leaving out its port. The rest stays valid, so nothing
    // else in this seed gives the loader cause to refuse it.
    SnapshotContent bad = rook::fuzz::FuzzSnapshot();
    bad.addresses[0].multi_address = "udp://239.3.1.1/10.0.1.1";
    corpus.Add("address-without-port", EncodeSnapshot(bad));
    Bytes cut = EncodeSnapshot(rook::fuzz::FuzzSnapshot());
    cut.resize(cut.size() - 1);
    corpus.Add("cut-by-one", cut);
}

// Seeds of INI text. The paths given here are only text placed in the configurations; this
// function opens none of them.
void IniSeeds(const fs::path& root) {
    CCorpus corpus(root, "ini_reader_fuzz");
    corpus.Add("fuzz-config", rook::fuzz::FuzzConfig("/tmp", "/tmp/keys.bin"));
    const rook::feedgen::GeneratedDay day = SmallDay();
    corpus.Add("generated-channel0", rook::feedgen::ConfigText(day, 0, "/tmp", "/tmp"));
    corpus.Add("generated-channel3", rook::feedgen::ConfigText(day, 3, "/tmp", "/tmp"));
    // One text for many line rules: a key before any section, CR LF endings, a trailing comment,
    // an empty value and then the same key again, a line without a key, one without an equals
    // sign, a bracketed value, a section name with blanks, a key in other case, a section opened
    // twice, and a second equals sign inside a value.
    corpus.Add("line-rules",
               "top=before any section\r\n[config]\r\nlog_level = 8 # comment\r\n"
               "device=xilinx1:2\ncache_size=\ncache_size=201\n=no key\nno equals\n"
               "   # blanks then a comment\nlist=[a,b]\n[ spaced ]\nLog_Level=3\n"
               "cpucore=2048\ncache_flag=0\n[config]\nextra=1=2\n");
    // Channel sections numbered 0, 15 and 16 and one with a leading zero, plus an instrument list
    // with an empty item between commas and a 36-character name.
    corpus.Add("channels",
               "[config]\ndevice=xilinx0:0\n[channel0]\ninsts=all\noptions=recv\n"
               "[channel15]\ninsts=IF,IO,,T2406,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n"
               "options=norecv\n[channel16]\ninsts=IF\n[channel03]\ninsts=IO\n");
    // Values where number reading has edges. By the harness's reference, -2147483649 is clamped to
    // the int32 minimum, "+7x" reads as 7, and "0x10" reads as 0 because base 10 stops at the x.
    corpus.Add("numbers",
               "[config]\nlog_level=-2147483649\ncpucore=+7x\ncache_size=0x10\n"
               "device=xilinx99999999999:-1\n");
    // A line's interface without the other line's, and three that disagree:
    // both refuse the start.
    corpus.Add("feed-lines-one-only", "[config]\nfeed_interface_a=eth1\n");
    corpus.Add("feed-lines-disagree",
               "[config]\nfeed_interface=eth0\nfeed_interface_a=eth1\nfeed_interface_b=eth2\n");
}

Bytes Body(uint8_t selector, uint8_t key, const Bytes& body) {
    // Sized once and filled in place: gcc 12 at -O3 warns falsely on inserting
    // into a two-element vector.
    Bytes out(body.size() + 2);
    out[0] = selector;
    out[1] = key;
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

// Writes each body twice, as selector 0 to 8 with key 0 and as selector 9 to 17 with the feed key.
// The body bytes are the same in both; nothing is encrypted here.
void CodecSeeds(const fs::path& root) {
    using namespace rook::feed;
    CCorpus corpus(root, "codec_fuzz");
    constexpr uint8_t kKinds = 9;
    // The position in this list is the selector, so the order matters, and kKinds must equal the
    // number of entries because the loop below indexes by it. The four depth bodies take selectors
    // 3 to 6; the update time sits on the last second and millisecond of a day.
    const std::vector<Bytes> bodies = {
        StaticBody(10, 20, 5, kAbsentPrice, 100, -100, 3500.5, 0.4),
        LastMatchBody(12, 40, 4.4e7, 12400),
        BestBody(1, 2, 3, 4),
        DepthBody(INT64_MIN, INT64_MAX, -1, 0),
        DepthBody(kAbsentPrice, 7, 8, 9),
        DepthBody(300, -300, 63, -64),
        DepthBody(1 << 20, 1, 2, 3),
        UpdateTimeBody(7, 86399, 999),
        BandingBody(200, -200),
    };
    for (uint8_t kind = 0; kind < kKinds; ++kind) {
        corpus.Add("plain-" + std::to_string(kind), Body(kind, 0, bodies[kind]));
        corpus.Add("encrypted-" + std::to_string(kind),
                   Body(static_cast<uint8_t>(kind + kKinds), rook::fuzz::kXorKey, bodies[kind]));
    }
    // Nine bytes with the continuation bit and a tenth without it carry 70 payload bits, more than
    // 64-bit integers hold. The two 0x80 bytes after them start a varint that never ends.
    corpus.Add(
        "ten-byte-varints",
        Body(2, 0, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x80}));
    // The body stops four bytes after 0x3F begins, short of the eight bytes a double needs.
    corpus.Add("cut-double", Body(0, 0, Bytes{0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0}));
}

// Settings byte of the frame target: cache on or off with `cacheSize` (1 to
// 64), and whether its frames go in as they are (checksums not put right).
uint8_t FrameSettings(bool cache, uint8_t cacheSize, bool raw = false) {
    // Stores the size less one above the two flag bits, matching how the frame target reads it.
    // Size 10 with the cache on gives 9 << 2 | 1 = 37, read back as 1 + (37 >> 2) = 10. Size 64
    // gives 252 and still fits the byte; 65 would wrap round and read as 1.
    return static_cast<uint8_t>(((cacheSize - 1) << 2) | (raw ? 2 : 0) | (cache ? 1 : 0));
}

// The head shared by the chunk and frame inputs: the settings byte, then the last sequence number
// applied. What follows differs: a chunk is appended bare, while frames each carry a length.
Bytes ReceiverInput(uint8_t settings, uint32_t curUdpNo) {
    Bytes input = {settings};
    AppendWord(input, curUdpNo);
    return input;
}

void ChunkSeeds(const fs::path& root) {
    using namespace rook::feed;
    using rook::fuzz::FullDatagram;
    using rook::fuzz::ShortDatagram;
    CCorpus corpus(root, "chunk_parser_fuzz");
    // The first number after the snapshot. Most seeds below start the receiver at kNext - 1, so a
    // datagram numbered kNext is exactly the one it expects.
    constexpr uint32_t kNext = rook::fuzz::kSnapshotSeqno + 1;
    auto add = [&](const std::string& name, uint8_t settings, uint32_t cur, const Bytes& chunk) {
        corpus.Add(name, Concat({ReceiverInput(settings, cur), chunk}));
    };
    add("full", 0, kNext - 1, FullDatagram(kNext, rook::fuzz::kFuture, false));
    add("full-encrypted", 0, kNext - 1, FullDatagram(kNext, rook::fuzz::kZeroTick, true));
    add("two-datagrams", 0, kNext - 1,
        Concat({ShortDatagram(kNext, rook::fuzz::kFuture, false),
                ShortDatagram(kNext + 1, rook::fuzz::kHighNumber, true)}));
    add("not-subscribed", 0, kNext - 1, FullDatagram(kNext, rook::fuzz::kWideOption, false));
    add("unknown-instrument", 0, kNext - 1, ShortDatagram(kNext, 4242, false));
    add("repeat-then-next", 0, kNext - 1,
        Concat({ShortDatagram(kNext - 1, rook::fuzz::kFuture, false),
                ShortDatagram(kNext, rook::fuzz::kFuture, false)}));
    // Leaves four numbers missing, kNext to kNext + 3.
    add("gap", 0, kNext - 1, ShortDatagram(kNext + 4, rook::fuzz::kFuture, false));
    add("stray-bytes", 0, kNext - 1,
        Concat({ShortDatagram(kNext, rook::fuzz::kFuture, false), Bytes(7, 0xAB)}));
    add("field-past-body", 0, kNext - 1,
        DatagramBuilder(kNext).AddRawField(kFieldBest, 40, BestBody(1, 2, 3, 4)).Finish());
    // The declared 12 bytes run past the datagram's own body but not past the chunk, since another
    // datagram follows. A length check against the chunk's end alone would let the field read into
    // that neighbour.
    add("field-past-body-not-chunk", 0, kNext - 1,
        Concat({DatagramBuilder(kNext).AddRawField(kFieldBest, 12, BestBody(1, 2, 3, 4)).Finish(),
                ShortDatagram(kNext + 1, rook::fuzz::kFuture, false)}));
    add("empty-last-field", 0, kNext - 1,
        DatagramBuilder(kNext)
            .AddField(kFieldUpdateTime, UpdateTimeBody(7, 1, 2))
            .AddRawField(kFieldBest, 0, {})
            .Finish());
    add("unknown-field", 0, kNext - 1,
        DatagramBuilder(kNext).AddField(1, Bytes(12, 1)).AddField(17470, Bytes(3, 2)).Finish());
    // Both parts are one past their last valid value: second 86400 where a day ends at 86399, and
    // millisecond 1000 where 999 is the last.
    add("time-out-of-day", 0, kNext - 1,
        DatagramBuilder(kNext).AddField(kFieldUpdateTime, UpdateTimeBody(7, 86400, 1000)).Finish());
    // Dropping the first 20 bytes leaves fields without a datagram header in front. They follow an
    // empty datagram, so a parser that looks for a field before checking the body length would
    // take them as belonging to it.
    const Bytes full = FullDatagram(kNext + 1, rook::fuzz::kFuture, false);
    add("empty-then-its-fields", 0, kNext - 1,
        Concat({DatagramBuilder(kNext).Finish(), Bytes(full.begin() + 20, full.end())}));
    // A good datagram comes first, then one whose header claims 60 body bytes although none
    // follow, so the damage is met after something has already been applied.
    add("cut-short", 0, kNext - 1,
        Concat({ShortDatagram(kNext, rook::fuzz::kFuture, false),
                DatagramBuilder(kNext + 1).OverrideBodyLen(60).Finish()}));
    // Joins two conditions: a number already applied, which can be skipped, and a body length of
    // 99 that reaches past the chunk, so the skip itself must be bounded.
    add("repeat-cut-short", 0, kNext - 1,
        DatagramBuilder(kNext - 1)
            .AddField(kFieldBest, BestBody(1, 2, 3, 4))
            .OverrideBodyLen(99)
            .Finish());
    add("no-callback", 1, kNext - 1, FullDatagram(kNext, rook::fuzz::kFuture, false));
    // Sequence numbers that would be negative as signed 32-bit values. The next seed uses the last
    // number before the counter would wrap to 0.
    add("above-2-31", 0, 0x80000000u, ShortDatagram(0x80000001u, rook::fuzz::kFuture, false));
    add("top-of-range", 0, 0xFFFFFFFEu, ShortDatagram(0xFFFFFFFFu, rook::fuzz::kFuture, false));
}

// Builds a whole frame-target input. Each frame goes behind a 16-bit length, so one frame can be
// at most 65535 bytes.
Bytes Frames(uint8_t settings, uint32_t cur, const std::vector<Bytes>& frames) {
    Bytes input = ReceiverInput(settings, cur);
    for (const Bytes& frame : frames) {
        AppendPiece(input, frame);
    }
    return input;
}

void FrameSeeds(const fs::path& root) {
    using rook::fuzz::FullDatagram;
    using rook::fuzz::ShortDatagram;
    constexpr int32_t kFuture = rook::fuzz::kFuture;
    CCorpus corpus(root, "frame_handler_fuzz");
    constexpr uint32_t kCur = rook::fuzz::kSnapshotSeqno;
    const uint8_t cache10 = FrameSettings(true, 10);
    // Makes the nth datagram after the snapshot. Each third one is encrypted, so a sequence
    // holding d(3) mixes both forms.
    auto d = [&](uint32_t n) { return ShortDatagram(kCur + n, kFuture, n % 3 == 0); };
    corpus.Add("both-lines-in-order",
               Frames(cache10, kCur,
                      {Frame('A', d(1)), Frame('B', d(1)), Frame('B', d(2)), Frame('A', d(2)),
                       Frame('A', FullDatagram(kCur + 3, 8, true))}));
    // Datagrams 3 and 4 arrive while 2 is missing, and 3 comes again on the other line. The late 2
    // then closes the gap, well within a cache of ten.
    corpus.Add("reordered-within-cache",
               Frames(cache10, kCur,
                      {Frame('A', d(1)), Frame('A', d(3)), Frame('B', d(4)), Frame('B', d(3)),
                       Frame('A', d(2))}));
    // With 1 and 2 missing, 3 and 4 fill a cache of two and 5 is one too many. Datagram 2 comes
    // only after that, when it can be out of date.
    corpus.Add("cache-gives-up",
               Frames(FrameSettings(true, 2), kCur,
                      {Frame('A', d(3)), Frame('B', d(4)), Frame('A', d(5)), Frame('A', d(2))}));
    // Without a cache, 3 arrives over a gap and 1 then comes from behind; the harness checks that
    // the sequence number does not go back.
    corpus.Add("no-cache-gap",
               Frames(FrameSettings(false, 10), kCur, {Frame('A', d(3)), Frame('B', d(1))}));
    corpus.Add("options-in-ip-header", Frames(cache10, kCur, {Frame('A', d(1), 6)}));
    const Bytes whole = Frame('A', d(1));
    // The Ethernet, IPv4 and UDP headers take 14 + 20 + 8 = 42 bytes. The cuts therefore end
    // inside the IP header, right after the UDP header, and 19 bytes into the payload. The whole
    // frame comes last, still carrying the next number due.
    corpus.Add("short-frames", Frames(cache10, kCur,
                                      {Bytes(whole.begin(), whole.begin() + 19),
                                       Bytes(whole.begin(), whole.begin() + 42),
                                       Bytes(whole.begin(), whole.begin() + 61), whole}));
    rook::feed::FrameAddr stranger = rook::fuzz::LineAddress('A');
    stranger.dst_port = 37112;
    corpus.Add("other-port", Frames(cache10, kCur, {rook::feed::BuildFrame(stranger, d(1))}));
    Bytes trailed = Frame('A', d(1));
    // Added after the frame was built, so the lengths in its IP and UDP headers do not cover these
    // 20 bytes.
    trailed.insert(trailed.end(), 20, 0xEE);
    Bytes tagged = Frame('B', d(2));
    const uint8_t qinq[] = {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x07};
    // Offset 12 is just past the two six-byte MAC addresses, so the two four-byte VLAN tags stand
    // before the original EtherType and push the IP header back by eight bytes.
    tagged.insert(tagged.begin() + 12, std::begin(qinq), std::end(qinq));
    Bytes fragment = Frame('A', d(3));
    // Sets the "more fragments" flag in the IPv4 header. This breaks the header checksum, but the
    // raw bit is off here, so the harness puts it right and the frame is judged as a fragment.
    fragment[rook::feed::kEthernetHeaderSize + 6] = 0x20;
    corpus.Add("trailer-tags-fragment", Frames(cache10, kCur, {trailed, tagged, fragment}));
    // As they are: a damaged copy first, then the clean one on the other line.
    Bytes damaged = Frame('A', d(1));
    // Flips one payload bit and leaves the checksum as it was. The raw setting below is essential:
    // without it the harness would recompute the checksum and hide the damage.
    damaged.back() ^= 0x01;
    corpus.Add("damaged-copy-raw",
               Frames(FrameSettings(true, 10, true), kCur, {damaged, Frame('B', d(1))}));

    // A stretch of a generated day, as the two faulty lines deliver it.
    rook::feedgen::DayOptions options;
    options.datagrams = 30;
    options.option_count = 2;
    options.line_a.loss = 0.2;
    options.line_b.duplicate = 0.2;
    options.line_b.reorder = 0.3;
    const rook::feedgen::GeneratedDay day = rook::feedgen::GenerateDay(options);
    std::vector<Bytes> frames;
    for (const rook::feedgen::Arrival& arrival : day.lines.arrivals) {
        // Works on a copy, because a datagram can arrive more than once and each arrival must be
        // rewritten from the unchanged original.
        rook::feedgen::FeedDatagram datagram = day.datagrams[arrival.datagram];
        // Onto the fuzz day's instruments and sequence.
        datagram.seqno = kCur + 1 + static_cast<uint32_t>(arrival.datagram);
        // The number comes from the datagram's index, not its arrival, so copies on both lines
        // agree and losses and reorderings remain visible. Index 0 becomes kCur + 1. Instruments
        // in update-time fields are mapped onto two of the fuzz day's: even numbers to kFuture,
        // odd ones to kZeroTick.
        for (rook::feedgen::FeedField& field : datagram.fields) {
            if (auto* time = std::get_if<rook::feedgen::UpdateTimeField>(&field)) {
                time->inst = time->inst % 2 == 0 ? kFuture : rook::fuzz::kZeroTick;
            }
        }
        frames.push_back(Frame(arrival.line == rook::feedgen::Line::kA ? 'A' : 'B',
                               rook::feedgen::EncodeDatagram(datagram, rook::fuzz::kXorKey)));
    }
    corpus.Add("generated-stretch", Frames(FrameSettings(true, 4), kCur, frames));
}

// Puts a four-byte head before the payload: the type, low byte first, then two fixed bytes. Type 1
// starts 01 00 CD EF.
Bytes DmaMessage(uint16_t type, const Bytes& payload) {
    Bytes message = {static_cast<uint8_t>(type & 0xFF), static_cast<uint8_t>(type >> 8), 0xCD,
                     0xEF};
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

void FpgaSeeds(const fs::path& root) {
    CCorpus corpus(root, "fpga_handler_fuzz");
    RookCffexMdType record{};
    record.inst_no = 7;
    std::memcpy(record.trading_day, "20240305", 8);
    std::memcpy(record.instrument_id, "IF2403", 6);
    record.UpdateTime = 34200;
    record.last_price = 3505600;
    record.trust_flag = 1;
    // Copies the struct as it lies in memory, so the payload follows this build's layout. Seeds
    // must be made again when RookCffexMdType changes.
    Bytes recordBytes(sizeof record);
    std::memcpy(recordBytes.data(), &record, sizeof record);
    Bytes event;
    AppendWord(event, 1234);
    AppendWord(event, 1);
    AppendWord(event, 0);
    // Same pieces as Frames but with no sequence number after the settings byte, because the card
    // target reads its messages straight after that byte.
    auto messages = [](uint8_t settings, const std::vector<Bytes>& list) {
        Bytes input = {settings};
        for (const Bytes& m : list) {
            AppendPiece(input, m);
        }
        return input;
    };
    const Bytes recordMessage = DmaMessage(1, recordBytes);
    const Bytes eventMessage = DmaMessage(0, event);
    corpus.Add("records-and-events",
               messages(0, {recordMessage, eventMessage, recordMessage, DmaMessage(2, {})}));
    // A record and an event each one byte short, a message of a type field alone, and a type that
    // no other seed uses.
    corpus.Add("short-messages", messages(0, {Bytes(recordMessage.begin(), recordMessage.end() - 1),
                                              Bytes(eventMessage.begin(), eventMessage.end() - 1),
                                              Bytes{1, 0}, DmaMessage(7, Bytes(20, 0))}));
    // Setting 1 selects the buffer-fetch mode and setting 2 below drops the callback. The same
    // record is sent whole in both, and the harness requires that neither delivers it.
    corpus.Add("buffer-fetch", messages(1, {recordMessage}));
    corpus.Add("no-callback", messages(2, {recordMessage}));
}

}  // namespace

// Exits with 2 on wrong usage, before touching any directory. The seed functions share no state
// and each writes its own directory, so their order does not matter.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    SnapshotSeeds(root);
    IniSeeds(root);
    CodecSeeds(root);
    ChunkSeeds(root);
    FrameSeeds(root);
    FpgaSeeds(root);
    return 0;
}
