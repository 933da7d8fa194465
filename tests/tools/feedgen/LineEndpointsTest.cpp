/*
 * Checks the addresses and ports given to the two lines, from their text form to the bytes of the
 * generated frames. ParseEndpoints reads a source address, a destination address and a destination
 * port, and takes what the text does not name from a base value. The parameterized test covers
 * accepted and refused texts; the others follow parsed endpoints through GenerateDay into the
 * snapshot and frames, and check when CheckOptions refuses a pair of lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DayOptions.h"
#include "GeneratedDay.h"
#include "feedlib/Frame.h"

namespace rook::feedgen {
namespace {

// The expected addresses have defaults so that refused texts can leave them out.
struct ParseCase {
    const char* name;
    const char* text;
    bool valid;
    uint32_t src_ip = 0;
    uint32_t dst_ip = 0;
    uint16_t dst_port = 0;
};

// gtest finds this overload through the argument's namespace and prints the text instead of the
// raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.text;
}

class ParseEndpointsCase : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseEndpointsCase, AcceptsOnlyTwoDottedAddressesAndAPort) {
    const ParseCase& c = GetParam();
    const LineEndpoints base = DefaultEndpoints(true);
    std::string error;
    const LineEndpoints e = ParseEndpoints(c.text, base, &error);
    if (!c.valid) {
        EXPECT_NE(error, "");
        // The message must quote the refused text, so that a user can see which setting was wrong.
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_EQ(e.src_ip, base.src_ip);
        return;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(e.src_ip, c.src_ip);
    EXPECT_EQ(e.dst_ip, c.dst_ip);
    EXPECT_EQ(e.dst_port, c.dst_port);
    // The text has no source port, so it must be carried over from the base.
    EXPECT_EQ(e.src_port, base.src_port);
}

// The ports 65535 and 65536 sit on either side of the 16-bit limit. The case names become part of
// the test names, where gtest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseEndpointsCase,
    testing::Values(ParseCase{"loopback", "127.0.0.2:127.0.0.1:40001", true,
                              feed::Ipv4(127, 0, 0, 2), feed::Ipv4(127, 0, 0, 1), 40001},
                    ParseCase{"group", "10.0.1.1:239.3.1.1:65535", true, feed::Ipv4(10, 0, 1, 1),
                              feed::Ipv4(239, 3, 1, 1), 65535},
                    ParseCase{"no_port", "127.0.0.2:127.0.0.1", false},
                    ParseCase{"port_0", "127.0.0.2:127.0.0.1:0", false},
                    ParseCase{"port_too_big", "127.0.0.2:127.0.0.1:65536", false},
                    ParseCase{"port_signed", "127.0.0.2:127.0.0.1:+80", false},
                    ParseCase{"octet_too_big", "127.0.0.256:127.0.0.1:40001", false},
                    ParseCase{"three_octets", "127.0.2:127.0.0.1:40001", false},
                    ParseCase{"five_octets", "127.0.0.2.1:127.0.0.1:40001", false},
                    // The receiver reads addresses exactly; a leading zero could be read as octal.
                    ParseCase{"leading_zero", "127.0.0.02:127.0.0.1:40001", false},
                    ParseCase{"name", "localhost:127.0.0.1:40001", false},
                    ParseCase{"trailing_text", "127.0.0.2:127.0.0.1:40001:1", false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Reads four bytes in network order: 127, 0, 0, 2 gives 0x7F000002. The operands are widened to
// unsigned first, because shifting a byte of 128 or more by 24 would not fit a signed int. The
// caller must make sure at + 3 is inside the vector.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

TEST(LineEndpoints, FramesAndSnapshotEntriesCarryTheGivenAddresses) {
    DayOptions o;
    o.datagrams = 50;
    std::string error;
    o.endpoints_a = ParseEndpoints("127.0.0.2:127.0.0.1:40001", o.endpoints_a, &error);
    o.endpoints_b = ParseEndpoints("127.0.0.3:127.0.0.1:40002", o.endpoints_b, &error);
    const GeneratedDay day = GenerateDay(o);
    ASSERT_EQ(day.snapshot.addresses.size(), 2u);
    // The snapshot's form puts the destination and port first and the source last, the reverse of
    // the order in the parsed text.
    EXPECT_EQ(day.snapshot.addresses[0].multi_address, "udp://127.0.0.1:40001/127.0.0.2");
    EXPECT_EQ(day.snapshot.addresses[1].multi_address, "udp://127.0.0.1:40002/127.0.0.3");

    constexpr size_t kIp = feed::kEthernetHeaderSize;
    // The IP header length is counted in 4-byte words, hence the factor; the minimum of 5 words
    // gives 20 bytes, which holds for frames without IP options.
    constexpr size_t kUdp = kIp + 4 * feed::kMinIhl;
    bool seen[2] = {false, false};
    for (const Arrival& a : day.lines.arrivals) {
        const std::vector<uint8_t> frame = FrameOf(day, a);
        const bool line_a = a.line == Line::kA;
        seen[line_a ? 0 : 1] = true;
        // In an IPv4 header the source address is at byte 12 and the destination at byte 16; the
        // UDP destination port is at byte 2 of its header.
        ASSERT_EQ(Be32(frame, kIp + 12),
                  line_a ? feed::Ipv4(127, 0, 0, 2) : feed::Ipv4(127, 0, 0, 3));
        ASSERT_EQ(Be32(frame, kIp + 16), feed::Ipv4(127, 0, 0, 1));
        ASSERT_EQ(Be16(frame, kUdp + 2), line_a ? 40001 : 40002);
    }
    // Both lines must have occurred, or the checks for one of them would never have run.
    EXPECT_TRUE(seen[0] && seen[1]);
}

// Lines that share both source address and destination port are refused; a different port alone is
// enough to make them acceptable.
TEST(LineEndpoints, LinesTheReceiverCannotTellApartAreRefused) {
    DayOptions o;
    o.endpoints_b.src_ip = o.endpoints_a.src_ip;
    o.endpoints_b.dst_port = o.endpoints_a.dst_port;
    EXPECT_NE(CheckOptions(o), "");
    o.endpoints_b.dst_port = static_cast<uint16_t>(o.endpoints_a.dst_port + 1);
    EXPECT_EQ(CheckOptions(o), "");
}

}  // namespace
}  // namespace rook::feedgen
