/*
 * Writes small INI files to a temporary directory, reads them with CIniReader and checks the
 * sections, strings and numbers that come back. A lookup goes by section and key, and a missing
 * entry yields the caller's default or, from ReadCommon, false. The number tests separate the
 * value read from the question whether the text was entirely that number. ReadConfig replaces the
 * reader's earlier content, even when it fails.
 */
#include "config/IniReader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Rook_U50 {
namespace {

class IniReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string, and
        // afterwards it holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "ini_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Reuses one path and replaces its content, so a second call in a test invalidates the first
    // file. Binary mode keeps CR LF as given, and the temporary stream is closed at the end of its
    // statement, before a reader opens the path.
    std::string WriteFile(const std::string& content) {
        const std::string path = (m_dir / "test.ini").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    std::filesystem::path m_dir;
};

// Neither default occurs as a value in the tables, so getting one back proves that the lookup
// found nothing.
constexpr char kDefault[] = "<default>";
constexpr int32_t kIntDefault = -99;

TEST_F(IniReaderTest, LineRules) {
    struct Case {
        const char* name;
        std::string content;
        const char* section;
        const char* key;
        std::optional<std::string> value;  // nullopt: the lookup gives the default
        // A value that exists but does not start with a number reads as 0, not as the default:
        // "board1:2" gives 0, while "12abc" gives 12.
        int32_t intValue;                  // ReadInt32 when the value exists
    };
    // Several rows fix the order of the steps. Comments are cut first, so "[a#b]" shrinks to "[a",
    // is no header, and k lands in the section named "". Headers are looked for before '=', so
    // "list=[a,b]" opens section "a,b" instead of setting a key.
    const Case cases[] = {
        {"blanks around '='", "[config]\nlog_level = 8\n", "config", "log_level", "8", 8},
        {"trailing comment", "[config]\nlog_level=8 # debug\n", "config", "log_level", "8", 8},
        {"colon is ordinary text", "[config]\ndevice=board1:2\n", "config", "device", "board1:2",
         0},
        {"empty value is present", "[config]\ncache_size=\n", "config", "cache_size", "", 0},
        {"keys are case-sensitive", "[config]\nLog_Level=8\n", "config", "log_level", std::nullopt,
         0},
        {"sections are case-sensitive", "[Config]\nlog_level=8\n", "config", "log_level",
         std::nullopt, 0},
        {"last key wins", "[config]\ncpucore=3\ncpucore=5\n", "config", "cpucore", "5", 5},
        {"key before any header", "top=1\n[config]\n", "", "top", "1", 1},
        {"brackets make a header", "[config]\nlist=[a,b]\nx=1\n", "a,b", "x", "1", 1},
        {"header name is not trimmed", "[ config ]\nk=v\n", "config", "k", std::nullopt, 0},
        {"header name keeps its blanks", "[ config ]\nk=v\n", " config ", "k", "v", 0},
        {"text around a header is ignored", "junk [s] junk = 3\nk=v\n", "s", "k", "v", 0},
        {"comment cuts a header", "[a#b]\nk=v\n", "", "k", "v", 0},
        {"']' before '[' is not a header", "[s]\n]k=[v\n", "s", "]k", "[v", 0},
        {"CR LF line ends", "[config]\r\nlog_level = 8\r\n", "config", "log_level", "8", 8},
        {"';' is ordinary text", "[s]\nk=v;w\n", "s", "k", "v;w", 0},
        {"further '=' belong to the value", "[s]\nk=a=b\n", "s", "k", "a=b", 0},
        {"inner blanks are kept", "[s]\n k\t= a b \t\n", "s", "k", "a b", 0},
        {"last line without line feed", "[s]\nk=v", "s", "k", "v", 0},
        {"repeated header adds to the section", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", "s", "a", "1", 1},
        {"repeated header continues the section", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", "s", "c", "3",
         3},
        {"digits then letters", "[s]\nk=12abc\n", "s", "k", "12abc", 12},
        {"hexadecimal reads as 0", "[s]\nk=0x1F\n", "s", "k", "0x1F", 0},
        {"negative", "[s]\nk=-3\n", "s", "k", "-3", -3},
        {"out of range saturates", "[s]\nk=99999999999\n", "s", "k", "99999999999", INT32_MAX},
        {"no such section", "[s]\nk=v\n", "other", "k", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIniReader reader;
        ASSERT_TRUE(reader.ReadConfig(WriteFile(c.content)));
        EXPECT_EQ(reader.ReadString(c.section, c.key, kDefault), c.value.value_or(kDefault));
        EXPECT_EQ(reader.ReadInt32(c.section, c.key, kIntDefault),
                  c.value ? c.intValue : kIntDefault);
        // ReadCommon must leave the output alone when the key is missing, and must overwrite it
        // when the value is present but empty.
        std::string out = "untouched";
        EXPECT_EQ(reader.ReadCommon(c.section, c.key, out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or("untouched"));
    }
}

// ReadInt32's reading, and whether the text was one plain number: what a
// caller needs to say that a setting was not taken as written.
TEST_F(IniReaderTest, NumbersSayWhetherTheTextWasOnePlainNumber) {
    struct Case {
        const char* name;
        const char* value;  // nullptr: the key is not given
        int32_t number;
        // False when characters are left over, no digits were found or the value had to be clamped
        // to int32. A key that is not given counts as whole, since no text was misread.
        bool whole;
    };
    // In the vertical tab row, the number scan skips the tab and reads 3, but the tab stays in the
    // text, so the text is not one plain number.
    const Case cases[] = {
        {"not given", nullptr, kIntDefault, true},
        {"plain", "42", 42, true},
        {"signed", "+7", 7, true},
        {"lowest", "-2147483648", INT32_MIN, true},
        {"highest", "2147483647", INT32_MAX, true},
        {"empty", "", 0, false},
        {"letters", "abc", 0, false},
        {"a unit after the digits", "10ms", 10, false},
        {"a fraction", "5.5", 5, false},
        {"a blank inside", "1 2", 1, false},
        {"a vertical tab first", "\v3", 3, false},
        {"a sign alone", "-", 0, false},
        {"above int32", "2147483648", INT32_MAX, false},
        {"below int32", "-2147483649", INT32_MIN, false},
        {"far above int32", "99999999999999999999", INT32_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIniReader reader;
        // For nullptr the file holds just the header, so the section exists and the key does not;
        // an empty value still writes "n=".
        const std::string line = c.value == nullptr ? "" : std::string("n=") + c.value + "\n";
        ASSERT_TRUE(reader.ReadConfig(WriteFile("[s]\n" + line)));
        const CIniReader::SNumber number = reader.ReadNumber("s", "n", kIntDefault);
        EXPECT_EQ(number.given, c.value != nullptr);
        EXPECT_EQ(number.text, c.value == nullptr ? "" : c.value);
        EXPECT_EQ(number.value, c.number);
        EXPECT_EQ(number.Whole(), c.whole);
        EXPECT_EQ(reader.ReadInt32("s", "n", kIntDefault), c.number);
    }
}

TEST(DecimalScanTest, ReadsOneNumberFromAPositionAsScanfWould) {
    // The digits 12 stand at 6 and 7 and the colon at 8, so a scan from 6 ends at 8. From 9 it
    // takes "-3" and ends at 11, where the final x keeps WholeTo false. Starting on that x finds
    // no digits and leaves the end where it began.
    const std::string_view text = "xilinx12:-3x";
    const SDecimalScan bus = ScanDecimalInt32(text, 6);
    EXPECT_TRUE(bus.digits);
    EXPECT_EQ(bus.value, 12);
    EXPECT_EQ(bus.end, 8u);
    const SDecimalScan channel = ScanDecimalInt32(text, 9);
    EXPECT_EQ(channel.value, -3);
    EXPECT_EQ(channel.end, 11u);
    EXPECT_FALSE(channel.WholeTo(text));
    const SDecimalScan none = ScanDecimalInt32(text, 11);
    EXPECT_FALSE(none.digits);
    EXPECT_EQ(none.end, 11u);
    EXPECT_EQ(none.value, 0);
}

TEST_F(IniReaderTest, UnusableLinesAreSkipped) {
    CIniReader reader;
    ASSERT_TRUE(
        reader.ReadConfig(WriteFile("[config]\n=value\nno equals sign\n   # note\n\n"
                                    "# whole-line comment\n \t \n")));
    // The section stays although it has no keys, and "=value" creates neither an empty key nor a
    // section.
    const CIniReader::ConfigMap expected = {{"config", {}}};
    EXPECT_EQ(reader.Sections(), expected);
}

TEST_F(IniReaderTest, LongLinesAreReadWhole) {
    const std::string longValue(10000, 'v');
    CIniReader reader;
    ASSERT_TRUE(reader.ReadConfig(WriteFile("[channel0]\ninsts=" + longValue + "\nnext=1\n")));
    // The key on the following line is checked too: a long line read in pieces could return part
    // of the value or upset what comes next.
    EXPECT_EQ(reader.ReadString("channel0", "insts", ""), longValue);
    EXPECT_EQ(reader.ReadInt32("channel0", "next", 0), 1);
}

TEST_F(IniReaderTest, SectionsListsEverythingRead) {
    CIniReader reader;
    ASSERT_TRUE(
        reader.ReadConfig(WriteFile("[config]\nlog_level=4\n[empty]\n[channel3]\n"
                                    "insts=IF*\noptions=\n")));
    // An empty section and an empty value are both kept, so a caller can tell them from absent
    // ones.
    const CIniReader::ConfigMap expected = {
        {"channel3", {{"insts", "IF*"}, {"options", ""}}},
        {"config", {{"log_level", "4"}}},
        {"empty", {}},
    };
    EXPECT_EQ(reader.Sections(), expected);
}

TEST_F(IniReaderTest, UnreadableFilesGiveFalseAndForgetEarlierContent) {
    struct Case {
        const char* name;
        std::string path;
    };
    // On Linux a directory can be opened for reading and fails at the first read, so that row
    // needs more than a check of the open.
    const Case cases[] = {
        {"missing file", (m_dir / "missing.ini").string()},
        {"directory", m_dir.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIniReader reader;
        // Loads content first, so that the checks after the failed read show it was dropped.
        ASSERT_TRUE(reader.ReadConfig(WriteFile("[s]\nk=v\n")));
        EXPECT_FALSE(reader.ReadConfig(c.path));
        EXPECT_TRUE(reader.Sections().empty());
        EXPECT_EQ(reader.ReadString("s", "k", kDefault), kDefault);
    }
}

TEST_F(IniReaderTest, NullNamesAreMissing) {
    CIniReader reader;
    // Without a header k belongs to section "", so a null section must not be taken for the empty
    // name, under which k does exist.
    ASSERT_TRUE(reader.ReadConfig(WriteFile("k=v\n")));
    std::string out;
    EXPECT_FALSE(reader.ReadCommon(nullptr, "k", out));
    EXPECT_FALSE(reader.ReadCommon("", nullptr, out));
    EXPECT_EQ(reader.ReadString(static_cast<const char*>(nullptr), "k", kDefault), kDefault);
    EXPECT_EQ(reader.ReadInt32("", static_cast<const char*>(nullptr), 7), 7);
}

// Unlike a missing file, an empty one is a successful read.
TEST_F(IniReaderTest, EmptyFileReadsAsNoSections) {
    CIniReader reader;
    EXPECT_TRUE(reader.ReadConfig(WriteFile("")));
    EXPECT_TRUE(reader.Sections().empty());
}

}  // namespace
}  // namespace Rook_U50
