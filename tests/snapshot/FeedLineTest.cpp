/*
 * Runs ParseExactFeedLine over a table of feed lines and compares the result, source and port with
 * what each row expects. The accepted rows pin both ends of the source and port ranges, and the
 * refused rows must leave the output untouched.
 */
#include "snapshot/FeedLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SFormCase {
    const char* entry;
    bool exact;
    uint32_t source;
    uint16_t port;
};

// The forms a generic address reader would also take, read otherwise by
// each (octal, hexadecimal, short forms, atoi's prefix), must name no line.
TEST(ParseExactFeedLine, TakesOnlyTheFormsFramesPrint) {
    const SFormCase cases[] = {
        {"udp://239.3.42.1:37110/10.1.1.1", true, 0x0A010101, 37110},
        {"udp://g:0/0.0.0.0", true, 0, 0},
        {"udp://g:65535/255.255.255.255", true, 0xFFFFFFFF, 65535},
        {"udp://g:37110/10.1.1.01", false, 0, 0},
        {"udp://g:37110/010.1.1.1", false, 0, 0},
        {"udp://g:37110/0xa.1.1.1", false, 0, 0},
        {"udp://g:37110/10.1.257", false, 0, 0},
        {"udp://g:37110/10.1.1.256", false, 0, 0},
        {"udp://g:37110/10.1.1.1 ", false, 0, 0},
        {"udp://g:37110/10.1.1.1.1", false, 0, 0},
        {"udp://g:037110/10.1.1.1", false, 0, 0},
        {"udp://g:37110x/10.1.1.1", false, 0, 0},
        {"udp://g:+37110/10.1.1.1", false, 0, 0},
        {"udp://g:65536/10.1.1.1", false, 0, 0},
        {"udp://g/10.1.1.1", false, 0, 0},
    };
    for (const SFormCase& c : cases) {
        SCOPED_TRACE(c.entry);
        // No row expects 7, so a refused line that still wrote a field shows. Port 65536 cut to 16
        // bits would leave 0 here.
        SFeedLineAddress line{7, 7};
        EXPECT_EQ(ParseExactFeedLine(c.entry, line), c.exact);
        EXPECT_EQ(line.source, c.exact ? c.source : 7u);
        EXPECT_EQ(line.port, c.exact ? c.port : 7u);
    }
}

}  // namespace
