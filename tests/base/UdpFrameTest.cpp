/*
 * Checks the reader that finds the UDP payload in an Ethernet frame, and the two checksum tests
 * that work on its result. Frames come from Built; a case bends one by cutting it, adding tags or
 * bytes, or overwriting a header field, and states the kind ReadUdpFrame must return. ReadUdpFrame
 * has to fill an SUdpFrame first, which then goes with the same bytes to Ipv4HeaderChecksumOk and
 * UdpChecksumOk. Those are tried on intact, damaged, random and shortened datagrams.
 */
#include "base/UdpFrame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "feedlib/Frame.h"
#include "support/FrameChecksums.h"

namespace Rook_U50 {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPayload = 30;
constexpr size_t kIpAt = rook::feed::kEthernetHeaderSize;
// An IPv4 header without options is 20 bytes, so behind the 14-byte Ethernet header UDP starts at
// 34. The default frame is 14 + 20 + 8 + 30 = 72 bytes.
constexpr size_t kUdpAt = kIpAt + 20;
constexpr uint32_t kSource = rook::feed::Ipv4(127, 0, 0, 2);
constexpr uint16_t kPort = 40001;

Bytes Payload(size_t size) {
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return payload;
}

Bytes Built(size_t payload = kPayload) {
    rook::feed::FrameAddr addr{};
    addr.src_ip = kSource;
    addr.dst_ip = rook::feed::Ipv4(127, 0, 0, 1);
    addr.src_port = 5000;
    addr.dst_port = kPort;
    return rook::feed::BuildFrame(addr, Payload(payload));
}

// The built frame's first `keep` bytes.
Bytes Cut(size_t keep) {
    Bytes frame = Built();
    // The length fields stay as they were, so they promise more than the frame still holds.
    frame.resize(keep);
    return frame;
}

void Put16(Bytes& frame, size_t at, uint16_t value) {
    frame[at] = static_cast<uint8_t>(value >> 8);
    frame[at + 1] = static_cast<uint8_t>(value);
}

// VLAN tags of the given types between the MAC addresses and the ethertype.
Bytes Tagged(Bytes frame, std::vector<uint16_t> types) {
    // Each tag goes in at offset 12 and pushes the earlier ones back, so the types are taken in
    // reverse: for {0x88A8, 0x8100} the 0x8100 goes in first and ends up at 16, behind 0x88A8 at
    // 12.
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
        const uint8_t tag[] = {static_cast<uint8_t>(*it >> 8), static_cast<uint8_t>(*it), 0x00,
                               0x64};
        frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
    }
    return frame;
}

struct SReadCase {
    const char* name;
    // A function, so the frame is built when its case runs and not while the table is being
    // initialised.
    std::function<Bytes()> frame;
    EUdpFrameKind kind;
    size_t payload;  // kUdp only
    bool whole;
    size_t ipAt = kIpAt;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// object's bytes.
void PrintTo(const SReadCase& c, std::ostream* out) {
    *out << c.name;
}

const SReadCase kReadCases[] = {
    {"plain", [] { return Built(); }, EUdpFrameKind::kUdp, kPayload, true},
    {"a 20-byte timestamp trailer",
     [] {
         Bytes f = Built();
         // The trailer lies behind the IPv4 total length, so the payload must end by the headers
         // and not by the frame's end.
         f.insert(f.end(), 20, 0x5A);
         return f;
     },
     EUdpFrameKind::kUdp, kPayload, true},
    {"Ethernet padding to 60 bytes",
     [] {
         // Four payload bytes make a 46-byte frame, so 14 bytes of padding follow the datagram.
         Bytes f = Built(4);
         f.resize(60, 0);
         return f;
     },
     EUdpFrameKind::kUdp, 4, true},
    {"802.1Q tag", [] { return Tagged(Built(), {0x8100}); }, EUdpFrameKind::kUdp, kPayload, true,
     kIpAt + 4},
    {"802.1ad then 802.1Q",
     [] {
         return Tagged(Built(), {0x88A8, 0x8100});
     },
     EUdpFrameKind::kUdp, kPayload, true, kIpAt + 8},
    {"two stacked 802.1Q tags",
     [] {
         return Tagged(Built(), {0x8100, 0x8100});
     },
     EUdpFrameKind::kUdp, kPayload, true, kIpAt + 8},
    {"three tags",
     [] {
         // With two tags passed over, the type found next is the third tag's 0x8100 and not that
         // of IPv4.
         return Tagged(Built(), {0x88A8, 0x8100, 0x8100});
     },
     EUdpFrameKind::kNotIpv4, 0, false},
    {"ARP",
     [] {
         Bytes f = Built();
         Put16(f, 12, 0x0806);
         return f;
     },
     EUdpFrameKind::kNotIpv4, 0, false},
    {"tagged IPv6",
     [] {
         Bytes f = Tagged(Built(), {0x8100});
         Put16(f, 16, 0x86DD);
         return f;
     },
     EUdpFrameKind::kNotIpv4, 0, false},
    {"IPv4 ethertype, version 6",
     [] {
         Bytes f = Built();
         f[kIpAt] = 0x65;
         return f;
     },
     EUdpFrameKind::kNotIpv4, 0, false},
    {"ends at the ethertype", [] { return Cut(14); }, EUdpFrameKind::kCutShort, 0, false},
    {"IHL 4",
     [] {
         Bytes f = Built();
         // The low half of this byte counts 32-bit words: 4 means 16 bytes, less than the 20 an
         // IPv4 header needs.
         f[kIpAt] = 0x44;
         return f;
     },
     EUdpFrameKind::kCutShort, 0, false},
    {"ends inside the IPv4 header", [] { return Cut(30); }, EUdpFrameKind::kCutShort, 0, false},
    {"total length under the header",
     [] {
         Bytes f = Built();
         Put16(f, kIpAt + 2, 19);
         return f;
     },
     EUdpFrameKind::kCutShort, 0, false},
    {"more fragments",
     [] {
         Bytes f = Built();
         Put16(f, kIpAt + 6, 0x2000);
         return f;
     },
     EUdpFrameKind::kFragment, 0, false},
    {"a later fragment",
     [] {
         Bytes f = Built();
         // The fragment offset counts units of 8 bytes: 0xB9 is 185, so this piece would start at
         // byte 1480, far behind the UDP header.
         Put16(f, kIpAt + 6, 0x00B9);
         return f;
     },
     EUdpFrameKind::kFragment, 0, false},
    {"TCP",
     [] {
         Bytes f = Built();
         f[kIpAt + 9] = 6;
         return f;
     },
     EUdpFrameKind::kNotUdp, 0, false},
    {"UDP length 7",
     [] {
         Bytes f = Built();
         // The UDP length counts its own 8-byte header, so 7 is impossible.
         Put16(f, kUdpAt + 4, 7);
         return f;
     },
     EUdpFrameKind::kUdpCutShort, 0, false},
    {"packet ends inside the UDP header",
     [] {
         Bytes f = Built();
         Put16(f, kIpAt + 2, 20 + 7);
         return f;
     },
     EUdpFrameKind::kUdpCutShort, 0, false},
    {"UDP length past the packet",
     [] {
         Bytes f = Built();
         f.insert(f.end(), 10, 0);
         // The UDP length claims 40 payload bytes and the frame has them, but the IPv4 total
         // length ends the packet after 30. The smaller bound holds, and the datagram is not
         // whole.
         Put16(f, kUdpAt + 4, 8 + kPayload + 10);
         return f;
     },
     EUdpFrameKind::kUdp, kPayload, false},
    {"packet past the frame", [] { return Cut(kUdpAt + 8 + kPayload - 5); }, EUdpFrameKind::kUdp,
     kPayload - 5, false},
    {"UDP length short of the packet",
     [] {
         Bytes f = Built();
         Put16(f, kUdpAt + 4, 8 + 12);
         return f;
     },
     EUdpFrameKind::kUdp, 12, true},
};

class UdpFrameReadTest : public testing::TestWithParam<SReadCase> {};

TEST_P(UdpFrameReadTest, PayloadEndsWhereTheDatagramDoes) {
    const SReadCase& c = GetParam();
    const Bytes frame = c.frame();
    // Exactly the frame's bytes: a read past them is the sanitizer's finding.
    const std::unique_ptr<u_char[]> exact(new u_char[frame.size()]);
    std::copy(frame.begin(), frame.end(), exact.get());
    SUdpFrame read;
    ASSERT_EQ(ReadUdpFrame(exact.get(), static_cast<uint32_t>(frame.size()), read), c.kind);
    if (c.kind != EUdpFrameKind::kUdp) {
        return;
    }
    EXPECT_EQ(read.ipOffset, c.ipAt);
    EXPECT_EQ(read.source, kSource);
    EXPECT_EQ(read.destPort, kPort);
    EXPECT_EQ(read.payloadOffset, c.ipAt + 28);
    EXPECT_EQ(read.payloadLength, c.payload);
    EXPECT_EQ(read.udpWhole, c.whole);
}

INSTANTIATE_TEST_SUITE_P(Shapes, UdpFrameReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<SReadCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 // GoogleTest wants letters, digits and underscores in these
                                 // names, so "802.1Q tag" becomes "802_1Q_tag". Case names must
                                 // still differ after this replacement.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(UdpFrameReadTest, NullFrameCarriesNothing) {
    SUdpFrame read;
    EXPECT_EQ(ReadUdpFrame(nullptr, 100, read), EUdpFrameKind::kNotIpv4);
}

struct SChecksums {
    bool ip;
    bool udp;
};

SChecksums Check(const Bytes& frame) {
    SUdpFrame read;
    EXPECT_EQ(ReadUdpFrame(frame.data(), static_cast<uint32_t>(frame.size()), read),
              EUdpFrameKind::kUdp);
    return {Ipv4HeaderChecksumOk(frame.data(), read), UdpChecksumOk(frame.data(), read)};
}

TEST(UdpFrameChecksumTest, BuiltFramesHoldAtEveryPayloadLengthAndBehindTags) {
    // The range takes in odd lengths, where the sum over 16-bit words has to treat the last byte
    // as if a zero followed it.
    for (size_t payload = 0; payload < 40; ++payload) {
        SCOPED_TRACE(payload);
        for (const Bytes& frame : {Built(payload), Tagged(Built(payload), {0x88A8, 0x8100})}) {
            const SChecksums sums = Check(frame);
            EXPECT_TRUE(sums.ip);
            EXPECT_TRUE(sums.udp);
        }
    }
}

TEST(UdpFrameChecksumTest, OneFlippedBitIsCaughtWhereverItIs) {
    const Bytes clean = Built();
    for (size_t at = kIpAt; at < clean.size(); ++at) {
        // Length fields change what is read, not only what is summed.
        if (at == kIpAt || at == kIpAt + 2 || at == kIpAt + 3 || at == kUdpAt + 4 ||
            at == kUdpAt + 5 || at == kIpAt + 9 || at == kIpAt + 6 || at == kIpAt + 7) {
            // The version, fragment and protocol bytes are skipped as well. A flip there gives
            // another kind of frame, for example protocol 17 becomes 1, and Check expects kUdp.
            continue;
        }
        SCOPED_TRACE(at);
        Bytes frame = clean;
        frame[at] ^= 0x10;
        const SChecksums sums = Check(frame);
        const bool inIpHeader = at < kUdpAt;
        EXPECT_EQ(sums.ip, !inIpHeader);
        // The UDP checksum covers the addresses too (its pseudo-header).
        const bool inAddresses = at >= kIpAt + 12 && at < kUdpAt;
        // A flip in the time-to-live byte breaks the IPv4 sum alone, one in an address breaks
        // both, and one in the payload breaks the UDP sum alone.
        EXPECT_EQ(sums.udp, inIpHeader && !inAddresses);
    }
}

TEST(UdpFrameChecksumTest, AgreesWithAWordByWordSumOnRandomDatagrams) {
    // The fixed seed gives the same datagrams on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        Bytes frame = Built(static_cast<size_t>(rng() % 1500));
        for (size_t at = kUdpAt + 8; at < frame.size(); ++at) {
            frame[at] = static_cast<uint8_t>(rng());
        }
        frame[kIpAt + 12] = static_cast<uint8_t>(rng());
        // The payload and a source address byte have changed since Built, so both checksums must
        // be worked out again before the check.
        test::RefreshChecksums(frame);
        const SChecksums sums = Check(frame);
        ASSERT_TRUE(sums.ip) << round;
        ASSERT_TRUE(sums.udp) << round;
    }
}

TEST(UdpFrameChecksumTest, ADatagramCutShortMatchesNoChecksum) {
    const Bytes frame = Built();
    // The headers still promise 30 payload bytes and 29 are left. The frame is still read as UDP,
    // so it is the checksum test that has to refuse it.
    const Bytes cut(frame.begin(), frame.end() - 1);
    SUdpFrame read;
    ASSERT_EQ(ReadUdpFrame(cut.data(), static_cast<uint32_t>(cut.size()), read),
              EUdpFrameKind::kUdp);
    EXPECT_FALSE(UdpChecksumOk(cut.data(), read));
}

}  // namespace
}  // namespace Rook_U50
