// What the board takes of a frame before sequencing: the UDP payload after up
// to two VLAN tags, by the UDP length; fragments, impossible lengths and
// damaged checksums refused (the feed input's verdict spares the UDP check).
#include "FrameView.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "feedlib/Frame.h"

namespace rook::firmware {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::ChecksumVerdict;

// Offsets hold for a frame without tags: 14 bytes of Ethernet header, then a 20-byte IP header
// without options. A tag moves both by 4, so a change made at these offsets has to come before
// Tag.
constexpr std::size_t kIp = 14;  // untagged
constexpr std::size_t kUdp = kIp + 20;
constexpr std::size_t kPayloadSize = 32;

uint16_t Be16(const Bytes& f, std::size_t at) {
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
void SetBe16(Bytes& f, std::size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}
// Internet checksum: the one's complement of the sum of big-endian words, started from a sum the
// caller may seed. An odd last byte counts as the high half of a word. Folding has to loop, since
// one fold can carry again: 0x1FFFE becomes 0x10000, then 0x0001, and the result is 0xFFFE.
uint16_t Checksum(const Bytes& f, std::size_t from, std::size_t size, uint32_t sum) {
    for (std::size_t i = 0; i < size; i += 2) {
        sum += static_cast<uint32_t>(f[from + i] << 8) + (i + 1 < size ? f[from + i + 1] : 0);
    }
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}
// Checksums made right again after a change, at an untagged frame's offsets.
void FixIp(Bytes& f) {
    // The sum runs over its own field, so the field is zeroed first; the old checksum would
    // otherwise be added in.
    SetBe16(f, kIp + 10, 0);
    SetBe16(f, kIp + 10, Checksum(f, kIp, 20, 0));
}
// Takes the length from the UDP header as it stands, so a changed length has to be set before this
// call, and the frame has to hold that many bytes from kUdp on.
void FixUdp(Bytes& f) {
    const std::size_t length = Be16(f, kUdp + 4);
    // The pseudo header is added as plain numbers: protocol 17, the UDP length, and the two
    // addresses as four words from IP bytes 12 to 19.
    uint32_t pseudo = 17 + static_cast<uint32_t>(length);
    for (std::size_t i = kIp + 12; i < kIp + 20; i += 2) pseudo += Be16(f, i);
    SetBe16(f, kUdp + 6, 0);
    SetBe16(f, kUdp + 6, Checksum(f, kUdp, length, pseudo));
}
// Goes in after the two MAC addresses, ahead of the EtherType, so the tag added last is the
// outermost one.
void Tag(Bytes& f, uint16_t tpid) {
    const Bytes tag = {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid), 0x00, 0x2A};
    f.insert(f.begin() + 12, tag.begin(), tag.end());
}

// Each payload byte holds its own index, so the first and last bytes of a returned payload show
// whether it starts and ends at the right place.
Bytes Frame() {
    Bytes payload(kPayloadSize);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    const feed::FrameAddr addr{feed::Ipv4(10, 1, 1, 1), feed::Ipv4(239, 3, 42, 1), 40000, 37110};
    return feed::BuildFrame(addr, payload);
}

// One change to a fresh frame and what the reader must answer. The payload size is compared only
// when the kind is kUdp; the refused cases carry 0.
struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    ChecksumVerdict known;
    FrameKind kind;
    std::size_t payloadSize;  // when taken
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FrameViewTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameViewTest, TakesOrRefusesTheFrame) {
    const Case& c = GetParam();
    Bytes frame = Frame();
    c.change(frame);
    UdpFrame udp;
    // A wrong answer ends the test here, so fields of a frame that was not taken are never read.
    ASSERT_EQ(ReadUdpFrame(frame.data(), frame.size(), c.known, udp), c.kind);
    if (c.kind == FrameKind::kUdp) {
        EXPECT_EQ(udp.payloadSize, c.payloadSize);
        EXPECT_EQ(udp.sourceAddress, feed::Ipv4(10, 1, 1, 1));
        EXPECT_EQ(udp.destinationPort, 37110);
        EXPECT_EQ(udp.payload[0], 0);
        // Ties the size to the content: a payload cut to 28 bytes has to end in the byte 27.
        EXPECT_EQ(udp.payload[c.payloadSize - 1], c.payloadSize - 1);
    }
}

// Only kUnknown leaves the UDP checksum for the reader to verify. The IP header checksum is
// expected to count under kValid as well.
const auto kUnknown = ChecksumVerdict::kUnknown;
const auto kValid = ChecksumVerdict::kValid;
const auto kNotReady = ChecksumVerdict::kNotReady;

// The last argument names each test after its case, so case names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameViewTest,
    ::testing::Values(
        Case{"Plain", [](Bytes&) {}, kUnknown, FrameKind::kUdp, kPayloadSize},
        Case{"PadAfterThePacketIgnored", [](Bytes& f) { f.resize(f.size() + 20, 0xEE); }, kUnknown,
             FrameKind::kUdp, kPayloadSize},
        Case{"OneVlanTag", [](Bytes& f) { Tag(f, 0x8100); }, kUnknown, FrameKind::kUdp,
             kPayloadSize},
        Case{"ServiceTagThenVlanTag",
             [](Bytes& f) {
                 // The inner tag goes in first; the second call puts 0x88A8 in front of it.
                 Tag(f, 0x8100);
                 Tag(f, 0x88A8);
             },
             kUnknown, FrameKind::kUdp, kPayloadSize},
        Case{"ThreeTagsAreNotTheFeeds",
             [](Bytes& f) {
                 Tag(f, 0x8100);
                 Tag(f, 0x8100);
                 Tag(f, 0x88A8);
             },
             kUnknown, FrameKind::kOther, 0},
        Case{"PayloadEndsAtTheUdpLength",
             [](Bytes& f) {
                 // The UDP length becomes 36 while the IP header is left alone, so four bytes
                 // trail inside the IP packet. The checksum is redone over the 36 bytes because
                 // kUnknown has it verified.
                 SetBe16(f, kUdp + 4, 8 + kPayloadSize - 4);
                 FixUdp(f);
             },
             kUnknown, FrameKind::kUdp, kPayloadSize - 4},
        Case{"UdpLengthBeyondTheIpPacket",
             [](Bytes& f) {
                 // One byte more than the IP packet holds. The frame grows by that byte too, so
                 // only the IP total length can give the error away, and kValid keeps the UDP
                 // checksum from deciding the case.
                 SetBe16(f, kUdp + 4, 8 + kPayloadSize + 1);
                 f.push_back(0);
             },
             kValid, FrameKind::kMalformed, 0},
        Case{"UdpLengthBelowItsHeader", [](Bytes& f) { SetBe16(f, kUdp + 4, 7); }, kValid,
             FrameKind::kMalformed, 0},
        Case{"IpTotalLengthBeyondTheFrame",
             [](Bytes& f) {
                 // The header checksum is made right again, so the refusal has to come from the
                 // length and not from a damaged header.
                 SetBe16(f, kIp + 2, Be16(f, kIp + 2) + 1);
                 FixIp(f);
             },
             kValid, FrameKind::kMalformed, 0},
        Case{"MoreFragmentsSet",
             [](Bytes& f) {
                 // The more-fragments flag alone, with offset 0, as in the first piece of a split
                 // packet.
                 SetBe16(f, kIp + 6, 0x2000);
                 FixIp(f);
             },
             kUnknown, FrameKind::kFragment, 0},
        Case{"FragmentOffset",
             [](Bytes& f) {
                 // The low 13 bits count units of 8 bytes, so 5 means byte 40: a last piece, with
                 // no flag set.
                 SetBe16(f, kIp + 6, 0x0005);
                 FixIp(f);
             },
             kUnknown, FrameKind::kFragment, 0},
        Case{"DontFragmentIsNoFragment",
             [](Bytes& f) {
                 // The don't-fragment flag shares this word with the fragment bits, so a plain
                 // test for nonzero would refuse a whole packet.
                 SetBe16(f, kIp + 6, 0x4000);
                 FixIp(f);
             },
             kUnknown, FrameKind::kUdp, kPayloadSize},
        Case{"IpHeaderChecksumWrong", [](Bytes& f) { f[kIp + 8] ^= 1; }, kUnknown,
             FrameKind::kBadChecksum, 0},
        Case{"IpHeaderChecksumWrongWhateverTheInputKnows", [](Bytes& f) { f[kIp + 8] ^= 1; },
             kValid, FrameKind::kBadChecksum, 0},
        Case{"UdpChecksumWrong", [](Bytes& f) { f[kUdp + 8] ^= 1; }, kUnknown,
             FrameKind::kBadChecksum, 0},
        Case{"UdpChecksumVerifiedByTheInterface",
             [](Bytes& f) { f[kUdp + 6] ^= 1; },  // as the card's port took it
             kValid, FrameKind::kUdp, kPayloadSize},
        Case{"UdpChecksumNotFilledInBySender", [](Bytes& f) { f[kUdp + 6] ^= 1; }, kNotReady,
             FrameKind::kUdp, kPayloadSize},
        Case{"NoUdpChecksum",
             [](Bytes& f) {
                 // A zero UDP checksum means that the sender computed none. The flipped payload
                 // byte proves that nothing is compared then, even under kUnknown.
                 SetBe16(f, kUdp + 6, 0);
                 f[kUdp + 8 + 5] ^= 1;
             },
             kUnknown, FrameKind::kUdp, kPayloadSize},
        Case{"TaggedUdpChecksumWrong",
             [](Bytes& f) {
                 // Damaged before tagging, while the untagged offset still points at the payload.
                 // The check has to follow the tag's shift to notice it.
                 f[kUdp + 9] ^= 1;
                 Tag(f, 0x8100);
             },
             kUnknown, FrameKind::kBadChecksum, 0},
        Case{"NotUdp",
             [](Bytes& f) {
                 // Protocol 6 is TCP. With the header checksum repaired, the protocol is what
                 // decides.
                 f[kIp + 9] = 6;
                 FixIp(f);
             },
             kUnknown, FrameKind::kOther, 0},
        Case{"NotIpv4", [](Bytes& f) { SetBe16(f, 12, 0x86DD); }, kUnknown, FrameKind::kOther, 0},
        Case{"HeaderCutShort", [](Bytes& f) { f.resize(kIp + 19); }, kUnknown,
             FrameKind::kMalformed, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::firmware
