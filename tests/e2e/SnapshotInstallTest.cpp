/*
 * Checks when InstallSnapshot may replace a file that already carries the target name. Each case
 * prepares a scratch directory in one of four states, installs a second snapshot over it, and then
 * looks at the returned error, the file's bytes and the note beside it. An empty error text means
 * success.
 */
#include "SnapshotInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace rook::replay {
namespace {

namespace fs = std::filesystem;

constexpr CalendarDate kDate{2024, 1, 5};
constexpr char kName[] = ".20240105_V2.bin";

// What is at the target beforehand: nothing, a file written by other means, a file from an earlier
// install, or such a file overwritten afterwards.
enum class Existing { kNone, kForeign, kOurs, kOursChangedSince };

struct InstallCase {
    const char* name;
    bool guarded;
    Existing existing;
    bool force;
    bool replaced;
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name instead of its
// raw bytes.
void PrintTo(const InstallCase& c, std::ostream* out) {
    *out << c.name;
}

class InstallIntoDefaultDirectory : public testing::TestWithParam<InstallCase> {};

// A guarded directory stands for the receiver's default one, which a receiver
// in production reads too: a file there that this tool did not write stays.
TEST_P(InstallIntoDefaultDirectory, ReplacesOnlyItsOwnFileUnlessForced) {
    const InstallCase& c = GetParam();
    const e2e::ScratchDir dir;
    const std::string target = dir / kName;
    const std::vector<uint8_t> first = {1, 2, 3};
    const std::vector<uint8_t> second = {4, 5, 6, 7};
    const std::vector<SnapshotTarget> targets = {{dir.Path().string(), c.guarded}};
    std::vector<std::string> installed;
    if (c.existing == Existing::kForeign) e2e::WriteFile(target, "production");
    // Both states need a real first install, so that a guarded directory gets its note.
    if (c.existing == Existing::kOurs || c.existing == Existing::kOursChangedSince) {
        ASSERT_EQ(InstallSnapshot(first, targets, kDate, false, installed), "");
    }
    if (c.existing == Existing::kOursChangedSince) e2e::WriteFile(target, "production");
    const std::string before = e2e::ReadFile(target);

    const std::string error = InstallSnapshot(second, targets, kDate, c.force, installed);
    if (c.replaced) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(e2e::ReadFile(target), std::string(second.begin(), second.end()));
    } else {
        // A refusal has to name the file in the way and the flag that overrides it, and leave the
        // bytes as they were.
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_NE(error.find("--force"), std::string::npos) << error;
        EXPECT_EQ(e2e::ReadFile(target), before);
    }
    // The note is kept only beside files installed into a guarded directory.
    const bool installed_once = c.replaced || c.existing == Existing::kOursChangedSince;
    // In guarded_own_file_replaced_since the first install left the note and the refused second
    // one must keep it; an unguarded directory gets none even when the install succeeds.
    EXPECT_EQ(fs::exists(InstallNotePath(target)), c.guarded && installed_once);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallIntoDefaultDirectory,
    testing::Values(
        InstallCase{"guarded_empty", true, Existing::kNone, false, true},
        InstallCase{"guarded_foreign_file", true, Existing::kForeign, false, false},
        InstallCase{"guarded_foreign_file_forced", true, Existing::kForeign, true, true},
        InstallCase{"guarded_own_file", true, Existing::kOurs, false, true},
        // The note names the file it wrote, not just the name.
        InstallCase{"guarded_own_file_replaced_since", true, Existing::kOursChangedSince, false,
                    false},
        InstallCase{"named_directory_foreign_file", false, Existing::kForeign, false, true}),
    [](const testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rook::replay
