#include "log/LogLine.h"

#include <atomic>

namespace Rook_U50 {
namespace {

constexpr long kSecondsPerDay = 86400;
constexpr long kSecondsPerHour = 3600;
constexpr long kSecondsPerMinute = 60;
// The civil calendar by eras of 400 years, counted from 0000-03-01 so that a
// leap day ends its year.
constexpr long long kDaysPerEra = 146097;
constexpr long long kDaysFromEraStartToUnixEpoch = 719468;
constexpr long long kYearsPerEra = 400;

std::atomic<long> g_utcOffset{0};

}  // namespace

std::tm LocalTime(std::time_t time) noexcept {
    std::tm localTime{};
    ::localtime_r(&time, &localTime);
    g_utcOffset.store(localTime.tm_gmtoff, std::memory_order_relaxed);
    return localTime;
}

std::tm LocalTimeInSignal(std::time_t time) noexcept {
    // Days to a civil date in the proleptic Gregorian calendar; the
    // arithmetic of days and months in an era is the calendar's own.
    const long long seconds =
        static_cast<long long>(time) + g_utcOffset.load(std::memory_order_relaxed);
    long long days = seconds / kSecondsPerDay;
    long long rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    std::tm t{};
    t.tm_hour = static_cast<int>(rest / kSecondsPerHour);
    t.tm_min = static_cast<int>(rest % kSecondsPerHour / kSecondsPerMinute);
    t.tm_sec = static_cast<int>(rest % kSecondsPerMinute);
    const long long z = days + kDaysFromEraStartToUnixEpoch;
    const long long era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
    const long long dayOfEra = z - era * kDaysPerEra;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;  // from March
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * kYearsPerEra + (month <= 2 ? 1 : 0);
    t.tm_mday = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_year = static_cast<int>(year - 1900);
    return t;
}

}  // namespace Rook_U50
