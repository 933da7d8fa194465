/*
 * Exercises the runner that maps a piece of machine code and runs it over a buffer, first directly
 * and then as the decryption step of a field descriptor. A small XOR routine stands for the mapped
 * code, so each expected byte can be worked out by hand. The tests also check the page's
 * permissions and the range of lengths that Map accepts.
 */
#include "feed/CodeSegmentRunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Fields.h"
#include "records/ExchangeRecords.h"

namespace {

using Rook_U50::CCodeSegmentRunner;

const char* XorCode() {
    return reinterpret_cast<const char*>(rook::feed::kXorSegment.data());
}
constexpr int32_t kXorLen = static_cast<int32_t>(rook::feed::kXorSegment.size());

// The permission letters of the mapping that holds `addr`, from /proc/self/maps.
std::string PermissionsOf(const void* addr) {
    std::ifstream maps("/proc/self/maps");
    const auto where = reinterpret_cast<uintptr_t>(addr);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0;
        unsigned long hi = 0;
        char perms[5] = {};
        // The end address of a mapping is exclusive, so the test is lo <= where < hi. The width in
        // %4s leaves room in perms for the terminating null.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && where >= lo &&
            where < hi) {
            return perms;
        }
    }
    return "";
}

TEST(CodeSegmentRunner, RunsTheMappedRoutineOnReadExecuteMemoryOnly) {
    CCodeSegmentRunner runner;
    ASSERT_TRUE(runner.Map(XorCode(), kXorLen));
    ASSERT_TRUE(runner.IsMapped());

    std::vector<uint8_t> data = {0x00, 0x0F, 0xF0, 0xFF};
    char arg1[KEYARG] = {0x5A};
    // Run changes data in place, XORing each byte with the first byte of arg1: 0x0F ^ 0x5A = 0x55
    // and 0xF0 ^ 0x5A = 0xAA.
    runner.Run(data.data(), static_cast<int32_t>(data.size()), arg1);
    EXPECT_EQ(data, (std::vector<uint8_t>{0x5A, 0x55, 0xAA, 0xA5}));

    const void* page = runner.Address();
    EXPECT_EQ(PermissionsOf(page), "r-xp");
    EXPECT_EQ(std::memcmp(page, XorCode(), kXorLen), 0);

    runner.Unmap();
    EXPECT_FALSE(runner.IsMapped());
}

TEST(CodeSegmentRunner, RefusesLengthsOutsideTheSegment) {
    // One byte longer than KEYSIZE, so even the longest length tried stays within this buffer.
    const std::vector<char> code(KEYSIZE + 1, '\xC3');
    const struct {
        int32_t len;
        bool mapped;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {KEYSIZE, true}, {KEYSIZE + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        CCodeSegmentRunner runner;
        EXPECT_EQ(runner.Map(code.data(), c.len), c.mapped);
        EXPECT_EQ(runner.IsMapped(), c.mapped);
    }
}

TEST(CodeSegmentRunner, DecryptsAFieldBodyBeforeDecoding) {
    init_market_data();
    CCodeSegmentRunner runner;
    ASSERT_TRUE(runner.Map(XorCode(), kXorLen));
    constexpr uint8_t kKey = 0x3C;
    // XOR is its own inverse: applying the key here gives a body that the mapped routine turns
    // back into plain varints.
    std::vector<uint8_t> body = rook::feed::BestBody(300, 2, -7, 4);
    for (uint8_t& b : body) {
        b ^= kKey;
    }
    const char arg1[KEYARG] = {static_cast<char>(kKey)};
    vint_market_data_best_field record{};
    ASSERT_TRUE(g_vint_market_data_best_field_desc.init_from_stream(
        body.data(), body.size(), &record, true, true, &runner, arg1));
    // The price member holds the bits of an int64, so they are copied out rather than converted.
    int64_t bid;
    std::memcpy(&bid, &record.bid1_price, sizeof bid);
    EXPECT_EQ(bid, 300);
    EXPECT_EQ(record.bid1_volume, 2);
    EXPECT_EQ(record.ask1_volume, 4);

    // An unmapped runner refuses, as no runner does.
    CCodeSegmentRunner unmapped;
    EXPECT_FALSE(
        g_vint_market_data_best_field_desc.decrypt_data(body.data(), body.size(), &unmapped, arg1));
}

}  // namespace
