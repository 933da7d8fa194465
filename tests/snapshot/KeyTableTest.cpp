/*
 * Loads key tables from files in a scratch directory and checks both the table and the error text.
 * A good load fills the rows in file order, an empty path succeeds but leaves the table cleared,
 * and an unusable file fails with the old table kept. The test bytes start with a marker, so a
 * message that quoted the file's content would be caught.
 */
#include "snapshot/KeyTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "snapshot/FifoAtPath.h"
#include "support/ScratchDir.h"

namespace {

using Rook_U50::test::CScratchDir;

// Row bytes that must never surface in an error text.
constexpr char kSecretMarker[] = "SECRET-ROW-BYTES";

std::vector<uint8_t> TableBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The pattern repeats after 256 bytes, not at the row length of 400, so rows differ: row 1
        // starts with 119 and row 2 with 231. Swapped rows therefore fail the comparison.
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    const size_t marker = std::min(size, sizeof kSecretMarker - 1);
    std::memcpy(bytes.data(), kSecretMarker, marker);
    return bytes;
}

TEST(KeyTable, GoodFileFillsRowsInOrder) {
    CScratchDir dir;
    const std::vector<uint8_t> bytes = TableBytes(kKeyTableFileSize);
    SKeyTable table;
    std::string error;
    ASSERT_TRUE(LoadKeyTable(dir.WriteBytes("keys.bin", bytes), table, error)) << error;
    EXPECT_TRUE(table.loaded);
    for (size_t row = 0; row < KEYCNT; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(0, std::memcmp(table.rows[row].data(), bytes.data() + row * KEYSIZE, KEYSIZE));
    }
}

TEST(KeyTable, EmptyPathMeansNoKnownSegment) {
    SKeyTable table;
    // Filled beforehand, so that the checks prove the call resets a table already in use.
    table.loaded = true;
    table.rows[1][5] = 'x';
    std::string error;
    ASSERT_TRUE(LoadKeyTable("", table, error));
    EXPECT_FALSE(table.loaded);
    EXPECT_EQ(table.rows[1][5], '\0');
}

TEST(KeyTable, UnusableFilesFailWithoutShowingTheirBytes) {
    CScratchDir dir;
    const Rook_U50::test::CFifoAtPath fifo(dir.File("fifo.bin"));
    ASSERT_TRUE(fifo.Made());
    struct Case {
        const char* name;
        std::string path;
        const char* error_part;
    };
    const Case cases[] = {
        {"missing", dir.File("missing.bin"), "cannot open"},
        {"empty", dir.WriteBytes("empty.bin", {}), "found 0 bytes"},
        {"one short", dir.WriteBytes("short.bin", TableBytes(kKeyTableFileSize - 1)),
         "found 1199 bytes"},
        {"one long", dir.WriteBytes("long.bin", TableBytes(kKeyTableFileSize + 1)),
         "found 1201 bytes"},
        {"directory", dir.File(""), "found a directory"},
        {"FIFO", dir.File("fifo.bin"), "found a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SKeyTable table;
        // Stands for an earlier load, which a failed one must not touch.
        table.rows[0][0] = 'k';
        std::string error;
        ASSERT_FALSE(LoadKeyTable(c.path, table, error));
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_NE(error.find("key table"), std::string::npos) << error;
        EXPECT_EQ(error.find(kSecretMarker), std::string::npos) << error;
        EXPECT_FALSE(table.loaded);
        EXPECT_EQ(table.rows[0][0], 'k');
    }
    EXPECT_FALSE(fifo.WaitedForWriter());
}

}  // namespace
