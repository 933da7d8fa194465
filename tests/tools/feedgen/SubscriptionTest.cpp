#include "Subscription.h"

#include <gtest/gtest.h>

#include <string>

namespace rook::feedgen {
namespace {

TEST(IsSubscribed, MatchesCodesByTheChannelsPatterns) {
    struct Case {
        const char* insts;
        bool options;
        const char* code;
        bool subscribed;
    };
    const Case cases[] = {
        {"all", false, "IF2401", true},
        {"all", false, "IO2401-C-3500", false},
        {"all", true, "IO2401-C-3500", true},
        {"T", false, "T2403", true},
        {"T", false, "TF2403", false},  // one letter: the next character must be a digit
        {"TF", false, "T2403", false},
        {"TF", false, "TF2403", true},
        {"IO2401", false, "IO2401", true},
        {"IO2401", false, "IO2401-C-3500", false},
        {"IO2401", true, "IO2401-C-3500", true},
        {"IO2401-C-3500", false, "IO2401-C-3500", true},  // named in full: options do not matter
        {"IO2401-C-3500", false, "IO2401-C-35000", false},
        {"IO,IO2401-C-3500", false, "IO2401-C-3500", false},  // the first match decides
        {"IO2401-C-3500,IO", false, "IO2401-C-3500", true},
        {"IF, IC", false, "IC2401", false},  // patterns are not trimmed
        {"IF, IC", false, "IF2401", true},
        {"IF,", false, "IF2401", true},
        {",,IF", false, "IF2401", true},
        {"IF2", false, "IF2401", false},  // three characters: exact match only
        {"", true, "IF2401", false},
        {"all", true, "", false},
        {"ALL", true, "IF2401", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.insts << "\" " << c.options << " " << c.code);
        EXPECT_EQ(IsSubscribed({0, c.insts, c.options}, c.code), c.subscribed);
    }
}

TEST(IsSubscribed, CutsPatternsToThirtyOneCharacters) {
    const std::string code(30, 'X');
    EXPECT_TRUE(IsSubscribed({0, code, false}, code));
    // A longer pattern is cut to 31 characters, which no 30-character code equals.
    EXPECT_FALSE(IsSubscribed({0, code + "YZ", false}, code));
}

}  // namespace
}  // namespace rook::feedgen
