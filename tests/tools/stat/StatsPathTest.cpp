// rook-replay's and rook-listen's --stats DIR: the configuration the library
// gets sets stats_path to DIR in section config, once, whatever it said.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "StatsPath.h"

namespace {

// A configuration text and what it must become when the directory is /dev/shm.
struct SStatsPathCase {
    const char* name;
    const char* text;
    const char* expected;
};

void PrintTo(const SStatsPathCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsPathOption : public ::testing::TestWithParam<SStatsPathCase> {};

// Compares the whole text, so a line lost, moved or written twice fails as well.
TEST_P(StatsPathOption, SetsTheDirectoryOnceInSectionConfig) {
    const SStatsPathCase& c = GetParam();
    EXPECT_EQ(rook::replay::WithStatsPath(c.text, "/dev/shm"), c.expected);
}

// The setting goes right under the section's header, and an old one is dropped even with blanks
// around its equals sign. A header with blanks and a carriage return is still recognised and kept
// as it was, while the new line ends in a plain line feed. Without the section, header and setting
// are appended at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatsPathOption,
    ::testing::Values(
        SStatsPathCase{"Added", "[config]\nlog_level=7\n[channel0]\ninsts=all\n",
                       "[config]\nstats_path=/dev/shm\nlog_level=7\n[channel0]\ninsts=all\n"},
        SStatsPathCase{"Replaced", "[config]\nstats_path = /tmp/old\nlog_level=7\n",
                       "[config]\nstats_path=/dev/shm\nlog_level=7\n"},
        SStatsPathCase{"HeaderWithBlanks", "  [config]  \r\nlog_level=7\n",
                       "  [config]  \r\nstats_path=/dev/shm\nlog_level=7\n"},
        SStatsPathCase{"NoSection", "[channel0]\ninsts=all\n",
                       "[channel0]\ninsts=all\n[config]\nstats_path=/dev/shm\n"}),
    [](const ::testing::TestParamInfo<SStatsPathCase>& info) { return info.param.name; });

}  // namespace
