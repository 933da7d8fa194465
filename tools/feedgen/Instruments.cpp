/*
 * Builds a list of eight fixed futures followed by as many index options as the caller asks for.
 * Futures are copied row by row from a table, while an option's product, side, strike, month and
 * previous settlement are worked out from its running index alone. Nothing is random, so the same
 * count gives the same list, with the same ids.
 */
#include "Instruments.h"

#include <array>
#include <cstdio>

#include "DayOptions.h"

namespace rook::feedgen {

namespace {

struct FutureTerms {
    const char* code;
    const char* product;
    double settlement;
    double tick;
    int32_t multiple;
    // Counted in ticks, not price: for IF2401, 1750 * 0.2 allows 350 either side of 3500.
    int64_t limit_ticks;
};

// Ticks and bases are multiples of a thousandth, as the exchange quotes them.
constexpr std::array<FutureTerms, 8> kFutures = {{
    {"IF2401", "IF", 3500.0, 0.2, 300, 1750},
    {"IC2401", "IC", 5400.0, 0.2, 200, 2700},
    {"IH2401", "IH", 2400.0, 0.2, 300, 1200},
    {"IM2401", "IM", 5800.0, 0.2, 200, 2900},
    {"T2403", "T", 102.0, 0.005, 10000, 408},
    {"TF2403", "TF", 102.5, 0.005, 10000, 246},
    {"TS2403", "TS", 101.0, 0.002, 20000, 252},
    {"TL2403", "TL", 104.0, 0.01, 10000, 364},
}};

struct OptionProduct {
    const char* product;
    int first_strike;
    int strike_step;
};

constexpr std::array<OptionProduct, 3> kOptions = {{
    {"IO", 3500, 50},
    {"MO", 5800, 100},
    {"HO", 2400, 50},
}};
constexpr int kMonthsPerYear = 12;
constexpr double kOptionTick = 0.2;
constexpr int32_t kOptionMultiple = 100;
// Calls and puts at six strikes over twelve months for three products give 2 * 6 * 12 * 3 = 432
// different codes.
constexpr int kStrikesPerSeries = 6;
constexpr int64_t kOptionLimitTicks = 600;
// Previous settlements of the options spread over 100 to 470 ticks.
constexpr int64_t kLowestPremiumTicks = 100;
// Option n gets 100 + 37 * (n % 11) ticks: n = 10 has the highest, 470, and n = 11 is back at 100.
constexpr int64_t kPremiumStepTicks = 37;
constexpr uint32_t kPremiumSteps = 11;

// Past this many, option codes would repeat.
static_assert(kMaxOptionCount == kOptions.size() * kMonthsPerYear * kStrikesPerSeries * 2);

}  // namespace

std::vector<Instrument> MakeInstruments(uint32_t option_count) {
    std::vector<Instrument> instruments;
    int32_t next_id = 1;
    for (const FutureTerms& f : kFutures) {
        Instrument i;
        i.id = next_id++;
        i.code = f.code;
        i.product = f.product;
        // The base is the settlement itself, so pre_settlement_ticks stays 0 and a future's ticks
        // are signed offsets from it.
        i.base_price = f.settlement;
        i.tick = f.tick;
        i.multiple = f.multiple;
        i.limit_ticks = f.limit_ticks;
        instruments.push_back(i);
    }
    for (uint32_t n = 0; n < option_count; ++n) {
        const OptionProduct& option = kOptions[n % kOptions.size()];
        // Product changes fastest, then call or put, then strike, then month. For n = 7 the
        // product is MO and k is 2: a call, strike 5800 + 100 * 1, month 1, so MO2401-C-5900.
        const uint32_t k = n / static_cast<uint32_t>(kOptions.size());
        const bool call = k % 2 == 0;
        const int strike = option.first_strike +
                           option.strike_step * static_cast<int>((k / 2) % kStrikesPerSeries);
        // Once the strikes of a month are used up, the next month follows.
        const int month = 1 + static_cast<int>(k / (2 * kStrikesPerSeries)) % kMonthsPerYear;
        // Two product letters, "24", two month digits and the terminator take seven bytes; a
        // longer product name would be cut short.
        char series[8];
        std::snprintf(series, sizeof series, "%s24%02d", option.product, month);
        Instrument i;
        i.id = next_id++;
        i.code = std::string(series) + (call ? "-C-" : "-P-") + std::to_string(strike);
        i.product = option.product;
        i.is_option = true;
        i.base_price = 0.0;
        i.tick = kOptionTick;
        i.multiple = kOptionMultiple;
        i.pre_settlement_ticks = kLowestPremiumTicks + kPremiumStepTicks * (n % kPremiumSteps);
        i.limit_ticks = kOptionLimitTicks;
        instruments.push_back(i);
    }
    return instruments;
}

}  // namespace rook::feedgen
