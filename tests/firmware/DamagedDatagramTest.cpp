// One frame of an otherwise clean generated day arrives damaged on line A.
// Whatever the damage, at most that frame's datagram is lost, never the rest
// of the day; a datagram cut short is not taken at all, so its whole copy on
// line B restores the day exactly; and host and board deliver the same.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FeedDatagram.h"
#include "GeneratedDay.h"
#include "Rng.h"
#include "firmware/ReceiverSet.h"

namespace firmware_test {
namespace {

using Bytes = std::vector<uint8_t>;
using rook::feedgen::Arrival;
using rook::feedgen::DayOptions;
using rook::feedgen::GeneratedDay;
using rook::feedgen::Line;

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kBodyLenOffset = 14;
constexpr std::size_t kFieldHeaderSize = 4;
constexpr std::size_t kShortHeader = 12;
constexpr std::size_t kRandomTail = 40;

// The damaged payload made from the datagram's whole encoding.
using Damage = Bytes (*)(const Bytes& datagram);

Bytes EmptyButFieldsFollow(const Bytes& datagram) {
    Bytes out = datagram;
    out[kBodyLenOffset] = 0;
    out[kBodyLenOffset + 1] = 0;
    return out;
}

// Up to the end of its first field: a field boundary short of the body.
Bytes BodyCutShort(const Bytes& datagram) {
    const std::size_t first =
        kHeaderSize + kFieldHeaderSize +
        (static_cast<std::size_t>(datagram[kHeaderSize + 2]) << 8 | datagram[kHeaderSize + 3]);
    return Bytes(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(first));
}

Bytes HeaderCutShortAfter(const Bytes& datagram) {
    Bytes out = datagram;
    out.insert(out.end(), datagram.begin(), datagram.begin() + kShortHeader);
    return out;
}

Bytes RandomBytesAfter(const Bytes& datagram) {
    rook::feedgen::Rng rng(datagram.size(), 7);
    Bytes out = datagram;
    for (std::size_t i = 0; i < kRandomTail; ++i) {
        out.push_back(static_cast<uint8_t>(rng.Next()));
    }
    return out;
}

struct SDamageCase {
    const char* name;
    Damage damage;
    // Records lost with line A alone, and with line B also carrying the
    // datagram whole. 0: the day is delivered exactly as without the damage.
    std::size_t lostOnOneLine;
    std::size_t lostOnTwoLines;
};

void PrintTo(const SDamageCase& c, std::ostream* out) {
    *out << c.name;
}

// An empty datagram's number is taken, so its fields are lost even when line B
// brings them; a datagram cut short is not taken, so line B's copy is applied.
const SDamageCase kCases[] = {
    {"EmptyDatagramFollowedByItsFields", &EmptyButFieldsFollow, 1, 1},
    {"BodyCutShortAtAFieldBoundary", &BodyCutShort, 1, 0},
    {"HeaderCutShortAfterTheDatagram", &HeaderCutShortAfter, 0, 0},
    {"RandomBytesAfterTheDatagram", &RandomBytesAfter, 0, 0},
};

class DamagedDatagram : public receiver_test::ReceiverTest,
                        public testing::WithParamInterface<SDamageCase> {
  protected:
    static DayOptions Day(bool lineB) {
        DayOptions o;
        o.seed = 11;
        o.datagrams = 300;
        o.line_b.enabled = lineB;
        o.cache_size = 10;
        o.cache_flag = 1;
        o.trust_segment = true;
        return o;
    }

    // The day's frames with one of them damaged: the first arrival, on line A,
    // of a datagram past the middle of the day whose body is longer than a
    // header, so that bytes of it could pass for one.
    static std::vector<Bytes> DamagedFrames(const GeneratedDay& day, Damage damage) {
        std::vector<Bytes> frames = ArrivalFrames(day);
        std::vector<bool> seen(day.datagrams.size(), false);
        for (std::size_t i = 0; i < day.lines.arrivals.size(); ++i) {
            const Arrival& arrival = day.lines.arrivals[i];
            const bool first = !seen[arrival.datagram];
            seen[arrival.datagram] = true;
            const Bytes datagram =
                rook::feedgen::EncodeDatagram(day.datagrams[arrival.datagram], day.options.xor_key);
            if (first && arrival.line == Line::kA && arrival.datagram >= day.datagrams.size() / 2 &&
                datagram.size() > 2 * kHeaderSize) {
                frames[i] = rook::feed::BuildFrame(AddressOf(day.options, Line::kA).frame,
                                                   damage(datagram));
                return frames;
            }
        }
        ADD_FAILURE() << "no datagram to damage";
        return frames;
    }

    void Check(bool lineB, std::size_t lost) {
        const GeneratedDay day = rook::feedgen::GenerateDay(Day(lineB));
        const Delivered clean = ReplayDay(m_dir, day, kHostDecodes, ArrivalFrames(day));
        const std::vector<Bytes> frames = DamagedFrames(day, GetParam().damage);
        const Delivered host = ReplayDay(m_dir, day, kHostDecodes, frames);
        const Delivered board = ReplayDay(m_dir, day, kBoardDecodes, frames);
        ExpectSameRecords(host, board);
        if (lost == 0) {
            ExpectSameRecords(clean, host);
        } else {
            ASSERT_EQ(host.at(0).size() + lost, clean.at(0).size());
        }
    }
};

TEST_P(DamagedDatagram, CostsAtMostItsOwnFrameOnOneLine) {
    Check(false, GetParam().lostOnOneLine);
}

TEST_P(DamagedDatagram, IsMadeGoodByTheOtherLineUnlessItsNumberWasTaken) {
    Check(true, GetParam().lostOnTwoLines);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedDatagram, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SDamageCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace firmware_test
