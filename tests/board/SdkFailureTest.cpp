// Each SDK call of opening the board, finding the register core and opening a
// DMA channel made to fail in turn: the message, the result, every filter and
// descriptor list released exactly once, and nothing kept, so a retry works.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "board/DriveDMAEnyx.h"
#include "board/DriveRegEnyx.h"
#include "board/FpgaRegister.h"

namespace Rook_U50 {
namespace {

using rook::sim::HandleKind;

// Selects the object whose Init runs into the failure: Reg() or a CDrvDMAEnyx.
enum class Opening { kRegisters, kDmaChannel };
// kFails makes the SDK call itself fail with kError; kReportsCount makes an enumerating call
// report a chosen number of matches instead.
enum class Outcome { kFails, kReportsCount };

// One planned failure and what must be seen of it. Two log lines are expected as a rule: the
// message from the operation that made the call, and the follow-up from the code that called that
// operation.
struct FailureCase {
    Opening opening;
    const char* function;
    // Tells apart calls of one function made by different operations. In the register rows, call 1
    // of enyx_hw_filter_create belongs to _DrvEnyxCoreGetAcc and call 2 to _GetCore; in the DMA
    // rows, call 2 belongs to _InitDma.
    uint32_t nth;
    Outcome outcome;
    // Accelerators, mmios and streams are tried with both 0 and 2, as anything but exactly one
    // match has to be refused.
    long count;           // for kReportsCount
    // Looked for as "[op] [" in the same line as the message.
    const char* op;       // operation that logs the failure
    const char* message;  // ends in "err:" when the errno text follows
    // Looked for anywhere in the log, at any level, unlike the message, which must be in an error
    // line.
    const char* followUp;
    // Result of the Init under test. It is also what decides, in the register rows, whether
    // handles may stay open afterwards.
    int32_t expected;
};

// The errno planned for kFails rows; its strerror text is what ExpectReported adds after "err:".
constexpr int kError = EIO;

// clang-format off
const std::vector<FailureCase> kCases = {
    {Opening::kRegisters, "enyx_hw_filter_create", 1, Outcome::kFails, 0, "_DrvEnyxCoreGetAcc", "Could not create filter for DMA. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_filter_set_index", 1, Outcome::kFails, 0, "_DrvEnyxCoreGetAcc", "Could not set filter id. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_enumerate_accelerators", 1, Outcome::kFails, 0, "_DrvEnyxCoreGetAcc", "Could not find accelerator. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_enumerate_accelerators", 1, Outcome::kReportsCount, 0, "_DrvEnyxCoreGetAcc", "Could not find accelerator. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_enumerate_accelerators", 1, Outcome::kReportsCount, 2, "_DrvEnyxCoreGetAcc", "Could not find accelerator. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_accelerator_get", 1, Outcome::kFails, 0, "_DrvEnyxCoreGetAcc", "Could not get accelerator. err:", "Get accelerator Failed", -1},
    {Opening::kRegisters, "enyx_hw_filter_create", 2, Outcome::kFails, 0, "_GetCore", "enyx_hw_filter_create failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_filter_set_index", 2, Outcome::kFails, 0, "_GetCore", "enyx_hw_filter_set_index failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_accelerator_enumerate_mmios", 1, Outcome::kFails, 0, "_GetCore", "enyx_hw_accelerator_enumerate_mmios failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_accelerator_enumerate_mmios", 1, Outcome::kReportsCount, 0, "_GetCore", "enyx_hw_accelerator_enumerate_mmios failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_accelerator_enumerate_mmios", 1, Outcome::kReportsCount, 2, "_GetCore", "enyx_hw_accelerator_enumerate_mmios failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_mmio_create", 1, Outcome::kFails, 0, "_GetCore", "enyx_hw_mmio_create failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_enumerate_cores", 1, Outcome::kFails, 0, "_GetCore", "enyx_hw_enumerate_cores failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_core_tree_get_root", 1, Outcome::kFails, 0, "_GetCore", "enyx_hw_core_tree_get_root failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_core_enumerate", 1, Outcome::kFails, 0, "_GetCore", "enyx_hw_core_enumerate failed. err:", "_GetCore is nullptr!", -1},
    {Opening::kRegisters, "enyx_hw_core_enumerate", 1, Outcome::kReportsCount, 0, "_GetCore", "no core with id 474 in the core tree", "_GetCore is nullptr!", -1},
    // The reset's result is not looked at.
    {Opening::kRegisters, "enyx_hw_core_reset", 1, Outcome::kFails, 0, "", "", "", 0},
    {Opening::kDmaChannel, "enyx_hw_enumerate_accelerators", 1, Outcome::kFails, 0, "_DrvEnyxCoreGetAcc", "Could not find accelerator. err:", "GetHwAccelerator failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_filter_create", 2, Outcome::kFails, 0, "_InitDma", "Could not create dma filter. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_filter_set_name", 1, Outcome::kFails, 0, "_InitDma", "Could not set dma filter name: CUSTOM_CHAN0_DATA. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_a2c_streams", 1, Outcome::kFails, 0, "_InitDma", "Could not find a2c stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_a2c_streams", 1, Outcome::kReportsCount, 0, "_InitDma", "Could not find a2c stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_a2c_streams", 1, Outcome::kReportsCount, 2, "_InitDma", "Could not find a2c stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_a2c_stream_create", 1, Outcome::kFails, 0, "_InitDma", "Could not create a2c stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_c2a_streams", 1, Outcome::kFails, 0, "_InitDma", "Could not find c2a stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_c2a_streams", 1, Outcome::kReportsCount, 0, "_InitDma", "Could not find c2a stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_accelerator_enumerate_c2a_streams", 1, Outcome::kReportsCount, 2, "_InitDma", "Could not find c2a stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_c2a_stream_create", 1, Outcome::kFails, 0, "_InitDma", "Could not create c2a stream. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_a2c_stream_get_mtu", 1, Outcome::kFails, 0, "_InitDma", "Could not get a2c mtu. err:", "Init DMA failed!", -1},
    {Opening::kDmaChannel, "enyx_hw_c2a_stream_get_mtu", 1, Outcome::kFails, 0, "_InitDma", "Could not get c2a mtu. err:", "Init DMA failed!", -1},
};
// clang-format on

std::string Describe(const FailureCase& c) {
    // Gives the trace text for a row, such as "enyx_hw_filter_create call 2 fails" or
    // "enyx_hw_enumerate_accelerators call 1 reports 0".
    return std::string(c.function) + " call " + std::to_string(c.nth) +
           (c.outcome == Outcome::kFails ? " fails" : " reports " + std::to_string(c.count));
}

class SdkFailureTest : public BoardFixture {
  protected:
    // Arms the simulator for one row. It has to return void, because ASSERT_TRUE leaves the
    // function with a plain return; that ends Plan, not the test that called it.
    static void Plan(const FailureCase& c) {
        const bool planned = c.outcome == Outcome::kFails
                                 ? rook::sim::FailCall(c.function, c.nth, kError)
                                 : rook::sim::ForceCount(c.function, c.nth, c.count);
        ASSERT_TRUE(planned);
    }

    void ExpectReported(const FailureCase& c) {
        // An empty message marks a failure that is ignored: no error line at all may appear, and
        // the follow-up is not looked at.
        if (*c.message == '\0') {
            EXPECT_TRUE(Log().LinesAt(LOG_ERROR).empty());
            return;
        }
        std::string message = c.message;
        // A forced count plans no errno, so for those rows the text is compared up to "err:" and
        // whatever follows is left open.
        if (c.outcome == Outcome::kFails && message.ends_with("err:")) {
            message += std::strerror(kError);
        }
        const std::string origin = std::string("[") + c.op + "] [";
        bool found = false;
        // Message and origin must meet in one line; found in two separate lines they would not
        // show which operation reported the failure.
        for (const std::string& line : Log().LinesAt(LOG_ERROR)) {
            found |=
                line.find(message) != std::string::npos && line.find(origin) != std::string::npos;
        }
        EXPECT_TRUE(found) << origin << message;
        EXPECT_TRUE(Log().Contains(c.followUp));
    }
};

// The DMA channel is opened first, as a receiver does, then destroyed.
TEST_F(SdkFailureTest, EachCallFailingInTurnReleasesWhatItTookAndKeepsNothing) {
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(Describe(c));
        // Must come before Plan. The row before ended with a successful retry, and an accelerator
        // kept from it would spare the opening calls that this row wants to fail.
        ResetBoard();
        Log().Clear();
        Plan(c);

        if (c.opening == Opening::kRegisters) {
            EXPECT_EQ(Reg().Init(0, CORE_ID), c.expected);
            ExpectReported(c);
            ExpectNoTransientLeft();
            // The row with the failing reset still ends in a working Init, so its mmio and core
            // tree stay open, one of each. After any other register row both counts must be 0.
            const std::size_t kept = c.expected == 0 ? 1 : 0;
            EXPECT_EQ(rook::sim::LiveHandles(HandleKind::kMmio), kept);
            EXPECT_EQ(rook::sim::LiveHandles(HandleKind::kCoreTree), kept);
            if (c.expected != 0) {
                // Has to run before the retry, which would provide a core. The -1 is the same
                // answer an access gets when Init was never called.
                EXPECT_EQ(Reg().WriteRegister(RESET, 1), -1) << "no core may be kept";
                // The plan covered one call and is used up, so the same Init now gets through.
                EXPECT_EQ(Reg().Init(0, CORE_ID), 0) << "a retry starts from the beginning";
            }
        } else {
            {
                // The inner block destroys dma before the stream count is taken. When creating the
                // c2a stream or reading an MTU fails, streams created earlier in Init may still be
                // open at that point, and the destructor has to close them.
                CDrvDMAEnyx dma;
                EXPECT_EQ(dma.Init(0, ChannelName(0)), c.expected);
                ExpectReported(c);
                ExpectNoTransientLeft();
            }
            EXPECT_EQ(rook::sim::OpenStreams(), 0u) << "streams made go with the object";
            // Catches the opposite mistake to a leak: a handle released by the failing Init and
            // once more by the destructor.
            EXPECT_EQ(rook::sim::InvalidReleases(), 0u);
            CDrvDMAEnyx retry;
            EXPECT_EQ(retry.Init(0, ChannelName(0)), 0);
        }
    }
}

}  // namespace
}  // namespace Rook_U50
