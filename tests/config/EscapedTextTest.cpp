/*
 * Pins how text is made printable: bytes 0x00 to 0x1f and 0x7f become \x with two lowercase hex
 * digits, a backslash is doubled, and other bytes pass unchanged.
 */
#include "config/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SEscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};

TEST(EscapedText, ShowsControlBytesAndBackslashesEscapedAndEverythingElseAsItIs) {
    const SEscapeCase cases[] = {
        {"plain", "udp://239.3.42.1:37110/10.1.1.1", "udp://239.3.42.1:37110/10.1.1.1"},
        {"terminal sequence", "IF\x1b[2J", "IF\\x1b[2J"},
        {"line ends", "a\r\nb", "a\\x0d\\x0ab"},
        {"tab, bell and delete", "\t\a\x7f", "\\x09\\x07\\x7f"},
        {"first and last control byte", std::string("\x00\x1f", 2), "\\x00\\x1f"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"bytes above ASCII", "\xe4\xb8\xad", "\xe4\xb8\xad"},
        {"blank and tilde", " ~", " ~"},
    };
    for (const SEscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rook_U50::EscapedText(c.text), c.shown);
    }
}

TEST(EscapedText, FieldEndsAtItsFirstNulOrItsWidth) {
    // Has no NUL, so the array's width of 4 ends the field; the next one ends at the NUL in index
    // 3, although its array holds 8.
    const char full[4] = {'I', '\n', 'F', '1'};
    const char shorter[8] = "I\nF";
    EXPECT_EQ(Rook_U50::EscapedField(full), "I\\x0aF1");
    EXPECT_EQ(Rook_U50::EscapedField(shorter), "I\\x0aF");
}

}  // namespace
