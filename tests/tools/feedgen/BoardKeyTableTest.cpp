// A day the board decodes: the key table holds the snapshot's segment as key
// type 0, and every configuration names it; other days name none.
#include "BoardKeyTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DayWriter.h"
#include "GeneratedDay.h"

namespace rook::feedgen {
namespace {

namespace fs = std::filesystem;

// One table row has room for exactly one compiled code image.
constexpr size_t kRowSize = feed::kCompiledCodeSize;

// Copies one row out of the flat table. It checks no bounds, so the caller must know that the
// table holds at least row + 1 rows.
std::vector<uint8_t> Row(const std::vector<uint8_t>& table, size_t row) {
    const auto begin = table.begin() + static_cast<std::ptrdiff_t>(row * kRowSize);
    return {begin, begin + static_cast<std::ptrdiff_t>(kRowSize)};
}

TEST(BoardKeyTable, RowZeroIsTheWholeSegmentImageAndNoOtherRowMatches) {
    for (const uint8_t key : {0x00, 0x5A, 0xE1, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(key));
        DayOptions o;
        // Only the code segment of the day is used here, so a few datagrams will do.
        o.datagrams = 10;
        o.xor_key = key;
        const feed::SnapshotCodeSegment segment = GenerateDay(o).snapshot.code_segment;
        const std::vector<uint8_t> table = BoardKeyTable(segment);
        // Stops the test on a wrong size, because Row would otherwise read past the end of the
        // table.
        ASSERT_EQ(table.size(), kKeyTableRows * kRowSize);
        const std::vector<uint8_t> image(segment.compiled_code.begin(),
                                         segment.compiled_code.end());
        EXPECT_EQ(Row(table, 0), image);
        EXPECT_NE(Row(table, 1), image);
        EXPECT_NE(Row(table, 2), image);
        EXPECT_NE(Row(table, 1), Row(table, 2));
    }
}

// Gives each test a fixed directory path, cleared before as well as after, so that files left by
// an aborted run cannot satisfy a check.
class KeyTableFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / "feedgen_key_table";
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file that cannot be opened reads as an empty string, so a missing configuration shows up
    // as a failed search.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(KeyTableFile, WrittenAndNamedInEveryConfigurationOnlyForCardDecode) {
    for (const bool board : {false, true}) {
        SCOPED_TRACE(board ? "card decode" : "host decode");
        DayOptions o;
        o.datagrams = 20;
        o.board_segment = board;
        // Two channels lead to the two configuration files expected below.
        o.channels = {{0, "all", true}, {5, "IF", false}};
        const GeneratedDay day = GenerateDay(o);
        WrittenFiles files;
        // WriteDay returns an error text; empty means that it succeeded.
        ASSERT_EQ(WriteDay(day, {dir_.string(), 20240105, ""}, &files), "");

        const fs::path keys = fs::absolute(dir_) / kKeyTableFileName;
        EXPECT_EQ(fs::exists(keys), board);
        EXPECT_EQ(files.key_table, board ? keys.string() : std::string());
        if (board) {
            const std::string bytes = Read(keys);
            const std::vector<uint8_t> table(bytes.begin(), bytes.end());
            EXPECT_EQ(table, BoardKeyTable(day.snapshot.code_segment));
        }
        // Without the fixed count, an empty list would skip the loop and pass unchecked.
        ASSERT_EQ(files.configs.size(), 2u);
        for (const std::string& config : files.configs) {
            SCOPED_TRACE(config);
            // The line breaks on both sides pin the whole line. In the host decode pass
            // files.key_table is empty, so the line must still be there as "key_table=" with
            // nothing after it.
            EXPECT_NE(Read(config).find("\nkey_table=" + files.key_table + "\n"),
                      std::string::npos);
        }
        // Clears the output so that the next pass sees only files it wrote itself.
        fs::remove_all(dir_);
    }
}

}  // namespace
}  // namespace rook::feedgen
