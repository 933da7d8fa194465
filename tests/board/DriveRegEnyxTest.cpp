/*
 * Drives the object behind Reg() against the simulated SDK in rook::sim and compares what an
 * access returns, what it logs and which SDK calls it makes. Before Init an access is turned down
 * without an SDK call; after Init a register number selects the board word of that number. The
 * accelerator opened first is kept for later calls, whichever bus they name. The log and the
 * simulator's record outlive a single access, so tests clear them where a leftover entry could
 * satisfy or spoil a check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "board/DriveDMAEnyx.h"
#include "board/DriveRegEnyx.h"
#include "board/FpgaRegister.h"

namespace Rook_U50 {
namespace {

using rook::sim::Access;
using rook::sim::HandleKind;
using rook::sim::RegisterAccess;

class RegisterAccessTest : public BoardFixture {};

TEST_F(RegisterAccessTest, AccessBeforeInitFailsWithoutCallingTheSdk) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so Reg() has to stay callable without a fixture object.
        std::function<int32_t()> access;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"write", [] { return Reg().WriteRegister(TABLE_END_FLAG, 1); }, -1},
        {"64-bit read",
         [] {
             uint64_t value = 0;
             return Reg().ReadRegister(COMPILE_DATE, value);
         },
         -1},
        // The 32-bit read reports success whatever happened, and hands on 0.
        {"32-bit read",
         [] {
             // Starts at 7 so that a 0 afterwards proves the failed read overwrote it.
             uint32_t value = 7;
             const int32_t result = Reg().ReadRegister(COMPILE_DATE, value);
             EXPECT_EQ(value, 0u);
             return result;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the message logged for the row before would satisfy the check below.
        Log().Clear();
        EXPECT_EQ(c.access(), c.expected);
        EXPECT_TRUE(
            Log().Contains("m_lpHwCore is nullptr, please check if the CDrvRegEnyx has "
                           "been initialized"));
        for (const char* call :
             {"enyx_hw_filter_create", "enyx_hw_core_lock", "enyx_hw_read", "enyx_hw_write"}) {
            EXPECT_EQ(rook::sim::CallCount(call), 0u) << call;
        }
    }
}

TEST_F(RegisterAccessTest, InitResetsTheTreeAndKeepsWindowAndTree) {
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_core_reset"), 1u);
    EXPECT_EQ(rook::sim::LiveHandles(HandleKind::kMmio), 1u);
    EXPECT_EQ(rook::sim::LiveHandles(HandleKind::kCoreTree), 1u);
    ExpectNoTransientLeft();
}

TEST_F(RegisterAccessTest, AccessesAddressRegisterNumbersAndLogThem) {
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    struct Case {
        uint32_t reg;
        uint32_t value;
        const char* wroteLine;
    };
    // A logged line gives the register in four hex digits, then the value in eight hex digits and
    // in unsigned decimal: 0xffffffff shows as 4294967295, not -1.
    const std::vector<Case> cases = {
        {TABLE_END_FLAG, 1, "0x000d: wrote 0x00000001 (1)"},
        {SOFT_VERSION, 0x01010101, "0x0017: wrote 0x01010101 (16843009)"},
        {CONTRACT_TABLE_BASE, 0xffffffff, "0x0140: wrote 0xffffffff (4294967295)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wroteLine);
        // Drops what Init and earlier rows did, because the log is compared as a whole below.
        rook::sim::ClearRegisterLog(kBoard);
        EXPECT_EQ(Reg().WriteRegister(c.reg, c.value), 0);
        EXPECT_TRUE(Log().Contains(c.wroteLine));
        // Register n is the word at byte offset 4n.
        EXPECT_EQ(rook::sim::PeekRegister(kBoard, c.reg), c.value);
        uint32_t readBack = 0;
        EXPECT_EQ(Reg().ReadRegister(c.reg, readBack), 0);
        EXPECT_EQ(readBack, c.value);
        // Comparing whole vectors also fixes number and order: one write, then one read, and no
        // extra access.
        const std::vector<RegisterAccess> expected = {{c.reg, c.value, Access::kWrite, true},
                                                      {c.reg, c.value, Access::kRead, true}};
        EXPECT_EQ(rook::sim::RegisterLog(kBoard), expected);
    }

    // This test never writes COMPILE_DATE, so the value comes from the simulated board itself.
    uint32_t compileDate = 0;
    EXPECT_EQ(Reg().ReadRegister(COMPILE_DATE, compileDate), 0);
    EXPECT_TRUE(Log().Contains("0x0041: read 0x20250801 (539297793)"));
}

TEST_F(RegisterAccessTest, AccessLinesStayUnformattedBelowDebugEx) {
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    // Lowered after Init; the Clear that follows drops Init's own lines, so an empty log speaks
    // for the two accesses alone.
    CCommonLog::GetInstance().SetLogLevel(static_cast<ELOGLEVEL>(kDefaultLogMask));
    Log().Clear();
    uint32_t value = 0;
    EXPECT_EQ(Reg().WriteRegister(RESET, 1), 0);
    EXPECT_EQ(Reg().ReadRegister(COMPILE_VER, value), 0);
    EXPECT_TRUE(Log().Lines().empty());
}

TEST_F(RegisterAccessTest, FailedAccessIsReportedAndReleasesTheCoreLock) {
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    struct Case {
        const char* failing;
        std::function<int32_t()> access;
        int32_t expected;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"enyx_hw_write", [] { return Reg().WriteRegister(ARG, 5); }, -1, "enyx_hw_write failed"},
        {"enyx_hw_read",
         [] {
             uint64_t value = 0;
             return Reg().ReadRegister(ARG, value);
         },
         -1, "enyx_hw_read failed"},
        {"enyx_hw_read",
         [] {
             uint32_t value = 9;
             const int32_t result = Reg().ReadRegister(ARG, value);
             EXPECT_EQ(value, 0u) << "the SDK wrote nothing";
             return result;
         },
         0, "enyx_hw_read failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Log().Clear();
        // The 1 counts from this plan on: enyx_hw_read is made to fail in two rows, both times as
        // call 1.
        ASSERT_TRUE(rook::sim::FailCall(c.failing, 1, EIO));
        EXPECT_EQ(c.access(), c.expected);
        EXPECT_EQ(Log().Count(c.message), 1u);
        EXPECT_EQ(rook::sim::CallCount("enyx_hw_core_lock"),
                  rook::sim::CallCount("enyx_hw_core_unlock"));
        // A lock left held would make the next access fail on its own lock.
        EXPECT_EQ(Reg().WriteRegister(ARG, 6), 0);
        EXPECT_EQ(rook::sim::PeekRegister(kBoard, ARG), 6u);
    }
}

TEST_F(RegisterAccessTest, FirstBoardOpenedStaysForTheProcess) {
    ASSERT_TRUE(rook::sim::CreateBoard(1));
    enyx_hw_accelerator* first = Reg().GetHwAccelerator(1);
    ASSERT_NE(first, nullptr);
    // Bus 0 is asked for after bus 1 was opened, and the pointer for bus 1 comes back.
    EXPECT_EQ(Reg().GetHwAccelerator(0), first);
    ASSERT_EQ(Reg().Init(0, CORE_ID), 0);
    // Two lookups and an Init together enumerate once, since the kept accelerator serves the later
    // ones.
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_enumerate_accelerators"), 1u);

    // Bus 0 was asked for, but the registers written are board 1's.
    EXPECT_EQ(Reg().WriteRegister(UDP_SEQNUM, 42), 0);
    EXPECT_EQ(rook::sim::PeekRegister(1, UDP_SEQNUM), 42u);
    EXPECT_EQ(rook::sim::PeekRegister(0, UDP_SEQNUM), 0u);
}

}  // namespace
}  // namespace Rook_U50
