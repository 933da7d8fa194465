/*
 * Checks the market data filter from configuration to lookup. A test writes INI text through
 * Configure, which loads it as patterns for each channel; SetInstNoSet then matches the ids in a
 * book map against those patterns and keeps the accepted instrument numbers for each channel. The
 * patterns therefore have to be loaded before the numbers. Queries go either by contract id or by
 * instrument number. Because the filter is one shared object, the table-driven tests also reset it
 * before each row.
 */
#include "filter/CffexMdFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/LogCapture.h"

namespace {

// The filter is a process-wide singleton: every test starts from its
// created-empty state and leaves it there.
class FilterTest : public ::testing::Test {
  protected:
    void SetUp() override { Filter().ResetForTest(); }
    void TearDown() override {
        Filter().ResetForTest();
        // A test that never calls Configure leaves the path empty. The error_code overload reports
        // a failed removal without throwing, so teardown goes through either way.
        std::error_code ignored;
        std::filesystem::remove(m_iniPath, ignored);
    }

    static CCffexMdFilter& Filter() { return CCffexMdFilter::GetInstance(); }

    // Loads the channel patterns from an INI text.
    void Configure(const std::string& ini) {
        // The process id keeps test processes running side by side from overwriting each other's
        // file. Within one process each call reuses the path and truncates the old text.
        m_iniPath = (std::filesystem::temp_directory_path() /
                     ("rook-filter-" + std::to_string(::getpid()) + ".ini"))
                        .string();
        // The stream is a temporary destroyed at the end of this statement, so the text is flushed
        // and the file closed before ReadConfig opens it.
        std::ofstream(m_iniPath) << ini;
        Rook_U50::CIniReader reader;
        // A failed ASSERT returns from Configure only; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(reader.ReadConfig(m_iniPath));
        EXPECT_EQ(Filter().SetInstrumentMap(reader), 0);
    }

    bool Subscribed(const std::string& id, int32_t channel) const {
        return Filter().IsSubscribedContract(id.data(), static_cast<uint32_t>(id.size()), channel);
    }

  private:
    std::string m_iniPath;
};

// Builds a zeroed book with only its id set. The copy is limited to the array, so a 30-character
// id fills it and leaves no terminator, while a shorter one is followed by zeros.
depth_market_data_field Book(const char* id) {
    depth_market_data_field book{};
    std::memcpy(book.instrument_id, id, std::min(std::strlen(id), sizeof book.instrument_id));
    return book;
}

TEST_F(FilterTest, ContractMatchingRules) {
    struct Case {
        const char* name;
        const char* insts;
        const char* options;  // null: no options key
        const char* id;
        int32_t channel;
        bool expected;
    };
    // The first piece that matches decides, even when it refuses: with IO,IO2401-C-3500 and
    // norecv, IO claims IO2401-C-3500 and drops it as an option, while the swapped list accepts it
    // by its full id. Blanks are not trimmed: "IF, IC" yields IF and the three-character " IC",
    // which matches only itself, so IC2401 is refused.
    const Case cases[] = {
        {"all takes futures", "all", "norecv", "IF2401", 0, true},
        {"all without options drops options", "all", "norecv", "IO2401-C-3500", 0, false},
        {"all with options takes options", "all", "recv", "IO2401-C-3500", 0, true},
        {"options defaults to norecv", "all", nullptr, "IO2401-C-3500", 0, false},
        {"only exactly recv turns options on", "all", "RECV", "IO2401-C-3500", 0, false},
        {"all is exact", "all,", "norecv", "IF2401", 0, false},
        {"letter takes its product", "T", "norecv", "T2403", 0, true},
        {"letter skips two-letter products", "T", "norecv", "TF2403", 0, false},
        {"letter needs a digit next", "T", "norecv", "T", 0, false},
        {"letter with options", "T", "recv", "T2403-C-100", 0, true},
        {"series takes itself", "IO2401", "norecv", "IO2401", 0, true},
        {"series without options drops its options", "IO2401", "norecv", "IO2401-C-3500", 0, false},
        {"series with options takes its options", "IO2401", "recv", "IO2401-C-3500", 0, true},
        {"series skips other series", "IO2401", "recv", "IO2402", 0, false},
        {"product first decides", "IO,IO2401-C-3500", "norecv", "IO2401-C-3500", 0, false},
        {"full id first decides", "IO2401-C-3500,IO", "norecv", "IO2401-C-3500", 0, true},
        {"full id ignores options", "HO2401-C-2500", "norecv", "HO2401-C-2500", 0, true},
        {"full id is exact", "HO2401-C-2500", "recv", "HO2401-C-25000", 0, false},
        {"full id skips the series it begins with", "IO2401-C-3500", "recv", "IO2401", 0, false},
        {"three characters are exact", "IF2", "recv", "IF2401", 0, false},
        {"blank after comma: first", "IF, IC", "norecv", "IF2401", 0, true},
        {"blank after comma: second no prefix", "IF, IC", "norecv", "IC2401", 0, false},
        {"blank after comma: second exact", "IF, IC", "norecv", " IC", 0, true},
        {"empty piece matches nothing", "IF,,IC", "norecv", "IC2401", 0, true},
        {"other channel's section", "IF", "norecv", "IF2401", 1, false},
        {"channel 16", "all", "recv", "IF2401", 16, false},
        {"channel -1", "all", "recv", "IF2401", -1, false},
        {"empty id", "all", "recv", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so this reset keeps the patterns and options of one
        // row from deciding the next.
        Filter().ResetForTest();
        std::string ini = std::string("[channel0]\ninsts=") + c.insts + "\n";
        // A null leaves the key out altogether, which is how the default for options is reached.
        if (c.options != nullptr) {
            ini += std::string("options=") + c.options + "\n";
        }
        Configure(ini);
        EXPECT_EQ(Subscribed(c.id, c.channel), c.expected);
    }
}

TEST_F(FilterTest, ChannelsAreConfiguredSeparately) {
    // The channel16 section must not make SetInstrumentMap return non-zero, which Configure
    // checks. Channels 1 to 14 have no section and must refuse what channels 0 and 15 accept.
    Configure(
        "[channel0]\ninsts=IF\n[channel15]\ninsts=all\noptions=recv\n[channel16]\ninsts=all\n");
    EXPECT_TRUE(Subscribed("IF2401", 0));
    EXPECT_FALSE(Subscribed("IC2401", 0));
    EXPECT_TRUE(Subscribed("IO2401-C-3500", 15));
    for (int32_t channel = 1; channel < 15; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(Subscribed("IF2401", channel));
    }
}

TEST_F(FilterTest, NullIdIsNotSubscribed) {
    // The widest setting is loaded, so a refusal can come only from the null pointer or the zero
    // length.
    Configure("[channel0]\ninsts=all\noptions=recv\n");
    EXPECT_FALSE(Filter().IsSubscribedContract(nullptr, 6, 0));
    EXPECT_FALSE(Filter().IsSubscribedContract("IF2401", 0, 0));
}

// The per-update lookup keeps small numbers apart from the rest; whatever the
// number, the answer must be membership of the channel's set.
TEST_F(FilterTest, InstrumentNumbersAnswerAsTheirSet) {
    Configure("[channel0]\ninsts=IF\n[channel1]\ninsts=IC\n");
    // Members sit on both sides of 64 and 2048 and at both ends of the int32_t range, and the
    // neighbours 2046 and 2047 belong to different channels, so an off-by-one or a mix-up of
    // channels changes an answer.
    const std::set<int32_t> ifNumbers = {0, 63, 64, 2047, 2048, -1, INT_MIN, INT_MAX};
    const std::set<int32_t> icNumbers = {1, 2046, 100000};
    CCffexMdFilter::BookMap books;
    for (const int32_t n : ifNumbers) {
        books[n] = Book("IF2401");
    }
    for (const int32_t n : icNumbers) {
        books[n] = Book("IC2401");
    }
    // IH2401 fits neither pattern, so 5 is passed in with the books but must end up in no set.
    books[5] = Book("IH2401");
    EXPECT_EQ(Filter().SetInstNoSet(books), 0);

    const int32_t probes[] = {INT_MIN, -2,   -1,   0,    1,    5,      62,          63,     64,
                              65,      2046, 2047, 2048, 2049, 100000, INT_MAX - 1, INT_MAX};
    for (const int32_t n : probes) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Filter().IsSubscribedInstNo(0, n), ifNumbers.count(n) == 1);
        EXPECT_EQ(Filter().IsSubscribedInstNo(1, n), icNumbers.count(n) == 1);
        // Channel 2 has no section, and 16 and -1 lie outside the channels; all three must answer
        // false for members too.
        EXPECT_FALSE(Filter().IsSubscribedInstNo(2, n));
        EXPECT_FALSE(Filter().IsSubscribedInstNo(16, n));
        EXPECT_FALSE(Filter().IsSubscribedInstNo(-1, n));
    }
}

TEST_F(FilterTest, InstrumentSetsOnlyGrow) {
    Configure("[channel0]\ninsts=IF\n");
    // Each map brings one number below 2048 and one above it, so growth is checked for small and
    // large numbers alike.
    CCffexMdFilter::BookMap first = {{1, Book("IF2401")}, {3000, Book("IF2402")}};
    CCffexMdFilter::BookMap second = {{2, Book("IF2403")}, {3001, Book("IF2404")}};
    CCffexMdFilter::BookMap empty;
    Filter().SetInstNoSet(first);
    // An empty map must clear nothing: 1 and 3000 are looked up only after it and the second map
    // have been applied.
    Filter().SetInstNoSet(empty);
    Filter().SetInstNoSet(second);
    for (const int32_t n : {1, 2, 3000, 3001}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(Filter().IsSubscribedInstNo(0, n));
    }
}

TEST_F(FilterTest, SubscriptionsAreLoggedWithBoundedIds) {
    // 30 characters: the array holds no NUL.
    const std::string fullWidth = "IO2401-C-3500-ABCDEFGHIJKLMNOP";
    // Ties the literal to the array's width; in a wider array a terminator would fit and the case
    // would no longer test an unterminated id.
    ASSERT_EQ(fullWidth.size(), sizeof(depth_market_data_field::instrument_id));
    // With no options key, options are off. The long id is still accepted because it equals its
    // pattern exactly.
    Configure("[channel2]\ninsts=IF," + fullWidth + "\n");
    CCffexMdFilter::BookMap books = {{7, Book("IF2401")}, {8, Book(fullWidth.c_str())}};

    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    // The log is shared by the whole process and the fixture does not reset it, so the level is
    // saved here and put back right after the call under test.
    const int32_t previousLevel = log.GetLogLevel();
    log.SetLogPath(std::filesystem::temp_directory_path().string());
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(Rook_U50::kAllLogLevels));
    Rook_U50::CLogCapture capture;
    Filter().SetInstNoSet(books);
    log.SetLogLevel(static_cast<Rook_U50::ELOGLEVEL>(previousLevel));

    EXPECT_TRUE(Filter().IsSubscribedInstNo(2, 8));
    const auto lines = capture.LinesAt(Rook_U50::LOG_DEBUG_EX);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(capture.Count("[./src/RookCffexMdFilter.cpp:"), 2u);
    EXPECT_TRUE(
        capture.Contains("], channel[2], subscribe the instrument: [IF2401], the inst_id is[7]"));
    // The bracket straight after the 30th character shows that printing stopped at the end of the
    // array although no NUL is there.
    EXPECT_TRUE(capture.Contains("], channel[2], subscribe the instrument: [" + fullWidth +
                                 "], the inst_id is[8]"));
}

TEST_F(FilterTest, InstrumentListBeyondItsCapacityIsCutWithAWarning) {
    // 819 patterns of 5 characters and their commas: 4095 fit, IF2412 is past the cut.
    std::string fits;
    // The first piece adds 5 characters and each later one 6, so the loop stops at 4091 and the
    // resize pads the last piece with four x to reach exactly 4095.
    while (fits.size() + 5 <= 4095) {
        fits += fits.empty() ? "IH240" : ",IH240";
    }
    fits.resize(4095, 'x');
    Rook_U50::CCommonLog::GetInstance().SetLogPath(std::filesystem::temp_directory_path().string());
    struct Case {
        const char* name;
        std::string insts;
        size_t warnings;
    };
    // The second list is longer by the 7 characters of ",IF2412", which gives the 4102 named in
    // the warning.
    const Case cases[] = {
        {"at the capacity", fits, 0},
        {"one beyond", fits + ",IF2412", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter().ResetForTest();
        // The capture has to exist before Configure, since the warning is logged while the
        // patterns are loaded.
        const Rook_U50::CLogCapture log;
        Configure("[channel4]\ninsts=" + c.insts + "\n");
        const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
        ASSERT_EQ(warnings.size(), c.warnings);
        if (c.warnings != 0) {
            EXPECT_NE(warnings[0].find("[SetInstrumentMap] channel[4], insts of 4102 characters is "
                                       "cut to its first 4095 characters."),
                      std::string::npos)
                << warnings[0];
        }
        // Refused in both rows: the first list does not contain it, and the second loses it to the
        // cut.
        EXPECT_FALSE(Subscribed("IF2412", 4));
    }
}

TEST_F(FilterTest, CacheFlagTakesOnlyZeroOrOne) {
    struct Case {
        const char* name;
        std::vector<int32_t> flags;
        bool cache;
    };
    // Two rows switch the cache off before the odd value, because after a reset it is on and 2
    // alone could not tell "ignored" from "switched on".
    const Case cases[] = {
        {"initially on", {}, true},
        {"off", {NoCache}, false},
        {"2 leaves it on", {2}, true},
        {"2 leaves it off", {NoCache, 2}, false},
        {"-1 leaves it off", {NoCache, -1}, false},
        {"back on", {NoCache, Cache}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter().ResetForTest();
        for (const int32_t flag : c.flags) {
            // An ignored value also returns 0, so only IsCache shows whether the flag was taken.
            EXPECT_EQ(Filter().SetCacheFlag(flag), 0);
        }
        EXPECT_EQ(Filter().IsCache(), c.cache);
    }
}

}  // namespace
