/*
 * Tests the reading of numbers from command-line text, first through ParseNumber directly and then
 * through a CLI11 option made by AddNumberOption. ParseNumber returns an error text, empty on
 * success, and stores the number through its last argument. The direct tests feed tables of texts
 * to one shared checker, which holds accepted and refused texts to different rules.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rook::tools {
namespace {

template <typename T>
struct NumberCase {
    const char* text;
    bool taken;
    T value;  // when taken
};

// Runs each text against the same inclusive range. A refused text must leave the value untouched
// and give a message that repeats the text and says what was expected.
template <typename T>
void ExpectReadings(T min, T max, const std::vector<NumberCase<T>>& cases) {
    for (const NumberCase<T>& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No table lists 7 as a reading, so an accepted text whose value was never stored fails
        // the comparison as well.
        T value{7};
        const std::string error = ParseNumber(std::string(c.text), min, max, value);
        if (c.taken) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, T{7}) << "a refused text changed the value";
            EXPECT_NE(error.find(std::string("got ") + c.text), std::string::npos) << error;
            EXPECT_NE(error.find("expected"), std::string::npos) << error;
        }
    }
}

TEST(ParseNumber, UnsignedTakesPlainDecimalWithinTheRangeOnly) {
    // 18446744073709551616 is 2^64, one past the maximum, and would wrap to 0 if overflow went
    // unnoticed. A leading zero does not mean octal: 010 is ten, not eight.
    ExpectReadings<uint64_t>(0, UINT64_MAX,
                             {
                                 {"0", true, 0},
                                 {"18446744073709551615", true, UINT64_MAX},
                                 {"010", true, 10},
                                 {"18446744073709551616", false, 0},
                                 {"99999999999999999999", false, 0},
                                 {"-1", false, 0},
                                 {"+1", false, 0},
                                 {"0x10", false, 0},
                                 {"1e3", false, 0},
                                 {" 1", false, 0},
                                 {"1 ", false, 0},
                                 {"", false, 0},
                             });
    // 4294967297 is 2^32 + 1. Cut to 32 bits before the range check it would become 1 and pass, so
    // the check has to see the full number.
    ExpectReadings<uint32_t>(1, 1000,
                             {
                                 {"1", true, 1},
                                 {"1000", true, 1000},
                                 {"0", false, 0},
                                 {"1001", false, 0},
                                 {"4294967297", false, 0},
                             });
}

TEST(ParseNumber, SignedTakesASignAndBothEnds) {
    // The refused numbers lie one beyond each end of the type, and a sign without digits or with a
    // second sign is no number.
    ExpectReadings<int64_t>(INT64_MIN, INT64_MAX,
                            {
                                {"-9223372036854775808", true, INT64_MIN},
                                {"9223372036854775807", true, INT64_MAX},
                                {"-0", true, 0},
                                {"9223372036854775808", false, 0},
                                {"-9223372036854775809", false, 0},
                                {"-", false, 0},
                                {"--1", false, 0},
                            });
    // 4294967301 is 2^32 + 5, which would turn into an acceptable 5 if narrowed too early.
    ExpectReadings<int32_t>(-5, 5,
                            {
                                {"-5", true, -5},
                                {"5", true, 5},
                                {"-6", false, 0},
                                {"6", false, 0},
                                {"4294967301", false, 0},
                            });
}

TEST(ParseNumber, RealTakesFiniteDecimalWithinTheRangeOnly) {
    // 1e-300 is a valid double below the minimum, while 1e400 and 1e-400 do not fit a double at
    // all. A nan compares false with both bounds, so a plain "below min or above max" test would
    // let it through. 1,5 and 1.5x begin with a readable number, so the whole text must be used
    // up.
    ExpectReadings<double>(0.001, 1e6,
                           {
                               {"1e-3", true, 0.001},
                               {"1e6", true, 1e6},
                               {"2.5", true, 2.5},
                               {"1E2", true, 100},
                               {"1e-300", false, 0},
                               {"1e400", false, 0},
                               {"1e-400", false, 0},
                               {"nan", false, 0},
                               {"inf", false, 0},
                               {"0x1p3", false, 0},
                               {" 1", false, 0},
                               {"1,5", false, 0},
                               {"1.5x", false, 0},
                               {"", false, 0},
                           });
}

// CLI11 converts an option's text itself after any check; the option must hold
// what the check read.
TEST(AddNumberOption, TheOptionHoldsWhatParseNumberRead) {
    struct Case {
        std::vector<std::string> args;  // reversed, as CLI11 takes them
        bool taken;
        uint64_t value;
    };
    const Case cases[] = {
        {{"010", "--n"}, true, 10},
        {{"18446744073709551615", "--n"}, true, UINT64_MAX},
        {{"18446744073709551616", "--n"}, false, 0},
        {{"-1", "--n"}, false, 0},
    };
    for (const Case& c : cases) {
        // With the arguments reversed, the front element is the option's value, not its name.
        SCOPED_TRACE(c.args.front());
        CLI::App app;
        // No case expects 3, so the final comparisons tell a stored value from an untouched one.
        uint64_t n = 3;
        AddNumberOption(app, "--n", n, uint64_t{0}, UINT64_MAX, "a number");
        // parse takes a modifiable vector and consumes its elements, so it works on a copy of the
        // constant case.
        std::vector<std::string> args = c.args;
        if (c.taken) {
            EXPECT_NO_THROW(app.parse(args));
            EXPECT_EQ(n, c.value);
        } else {
            // The exact exception type shows that the check refused the text, rather than CLI11's
            // own conversion failing later.
            EXPECT_THROW(app.parse(args), CLI::ValidationError);
            EXPECT_EQ(n, 3u);
        }
    }
}

}  // namespace
}  // namespace rook::tools
