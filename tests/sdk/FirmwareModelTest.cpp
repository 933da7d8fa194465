/*
 * Checks the simulated board's firmware as a host sees it: registers are written and read through
 * the SDK calls, while simulator calls such as LatchedRows, TableComplete and Counters show the
 * state behind them. Contract words collect in a row that latches on its last word, a falling edge
 * on the reset register clears what was programmed, and the decode switch decides whether a fed
 * frame goes to the open channels or to a decoder. Tests with several cases reset the board first
 * and then open a new register core, since a reset releases the handles held before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "SimFixture.h"

namespace rook::sim {
namespace {

class FirmwareModelTest : public SimFixture {};

TEST_F(FirmwareModelTest, PowerOnBuildRegisters) {
    enyx_hw_core* core = OpenRegisterCore();
    EXPECT_EQ(Read(core, reg::kCompileDate), reg::kDefaultCompileDate);
    EXPECT_EQ(Read(core, reg::kCompileVer), reg::kDefaultCompileVer);
    // Firmware-owned registers ignore host writes.
    Write(core, reg::kCompileDate, 1);
    EXPECT_EQ(Read(core, reg::kCompileDate), reg::kDefaultCompileDate);
}

TEST_F(FirmwareModelTest, VersionVerdictShowsOnceTheSoftwareVersionIsWritten) {
    struct Case {
        // Empty leaves the verdict the board has after a reset, which the first case expects to be
        // 1.
        std::optional<uint32_t> preset;
        uint32_t verdict;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{0, 0}, Case{2, 2}, Case{7, 7}}) {
        SCOPED_TRACE(c.verdict);
        ResetBoards();
        if (c.preset) {
            ASSERT_TRUE(SetVersionVerdict(kBoard, *c.preset));
        }
        enyx_hw_core* core = OpenRegisterCore();
        // Zero here means no verdict yet. In the case whose verdict is also 0 the reads before and
        // after the write look the same; the cases with 1, 2 and 7 show the change.
        EXPECT_EQ(Read(core, reg::kCheckSoftVersionResult), 0u) << "no verdict before the write";
        Write(core, reg::kSoftVersion, 0x01010101);
        EXPECT_EQ(Read(core, reg::kCheckSoftVersionResult), c.verdict);
    }
}

// Only a 0 that follows a 1 clears. A 0 with no 1 before it, or a 1 that is still held, must leave
// the programming alone.
TEST_F(FirmwareModelTest, ResetClearsProgrammingOnTheFallingEdge) {
    struct Case {
        const char* name;
        std::vector<uint32_t> resetWrites;
        bool clears;
    };
    const std::vector<Case> cases = {
        {"1 then 0", {1, 0}, true},
        {"1, 1 then 0", {1, 1, 0}, true},
        {"0 alone", {0}, false},
        {"1 alone", {1}, false},
    };
    const std::vector<uint32_t> programmed = {
        reg::kTableEndFlag,   reg::kUdpSrcIpA,   reg::kUdpSrcIpB, reg::kUdpDstPortA,
        reg::kUdpDstPortB,    reg::kKeyType,     reg::kKeyArg,    reg::kSoftHwSw,
        reg::kInvalidValueSw, reg::kSoftVersion, reg::kUdpSeqnum,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetBoards();
        enyx_hw_core* core = OpenRegisterCore();
        for (uint32_t number : programmed) {
            // Adding 100 keeps each value above zero, so a later read of 0 can only mean that the
            // register was cleared.
            Write(core, number, 100 + number);
        }
        // Fills one whole row. The loop ends on the row's last word, which latches it, so
        // LatchedRows has something to lose.
        for (uint32_t number = reg::kContractTableFirst; number <= reg::kContractTableLast;
             ++number) {
            Write(core, number, number);
        }
        // Written again after the row, so that the table counts as complete before the reset
        // writes start.
        Write(core, reg::kTableEndFlag, 1);

        for (uint32_t value : c.resetWrites) {
            Write(core, reg::kReset, value);
        }
        for (uint32_t number : programmed) {
            // Comparing two booleans checks both directions: a clearing case needs every listed
            // register at 0, and the others need each one still above 0.
            EXPECT_EQ(Read(core, number) == 0, c.clears) << "register " << number;
        }
        EXPECT_EQ(Read(core, reg::kContractTableFirst) == 0, c.clears);
        EXPECT_EQ(Read(core, reg::kCheckSoftVersionResult) == 0, c.clears);
        EXPECT_EQ(LatchedRows(kBoard).empty(), c.clears);
        EXPECT_EQ(TableComplete(kBoard), !c.clears);
        EXPECT_EQ(Read(core, reg::kCompileDate), reg::kDefaultCompileDate) << "the build stays";
    }
}

TEST_F(FirmwareModelTest, ContractRowLatchesWhenItsLastWordIsWritten) {
    enyx_hw_core* core = OpenRegisterCore();
    // The loop stops one word short of the row, so the caller chooses when it latches. The seed
    // goes in the top byte and the word's index below it: seed 2, word 3 gives 0x02000003.
    auto writeRow = [&](uint32_t seed, bool withLastWord) {
        for (uint32_t w = 0; w + 1 < reg::kContractRowWords; ++w) {
            Write(core, reg::kContractTableFirst + w, seed * 0x01000000u + w);
        }
        if (withLastWord) {
            Write(core, reg::kContractTableLast, 1);
        }
    };
    // All words but the last are in place and nothing is latched yet; the single write that
    // follows completes row 1.
    writeRow(1, false);
    EXPECT_TRUE(LatchedRows(kBoard).empty());
    Write(core, reg::kContractTableLast, 1);
    writeRow(2, true);
    // Two latched rows do not complete the table by themselves; the end flag has to be written
    // too.
    EXPECT_FALSE(TableComplete(kBoard));
    Write(core, reg::kTableEndFlag, 1);
    EXPECT_TRUE(TableComplete(kBoard));

    const std::vector<ContractRow> rows = LatchedRows(kBoard);
    ASSERT_EQ(rows.size(), 2u);
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        // Rows come back in the order they latched, so seed 1 is at index 0 and seed 2 at index 1.
        const ContractRow& row = rows[seed - 1];
        // Word w is bytes 4w..4w+3, little-endian.
        const uint8_t word3[] = {3, 0, 0, static_cast<uint8_t>(seed)};
        EXPECT_EQ(std::memcmp(row.data() + 12, word3, sizeof word3), 0);
        const uint8_t lastWord[] = {1, 0, 0, 0};
        // Byte 336 is 4 * 84, so the last word is word 84, and it holds the 1 that latched the
        // row.
        EXPECT_EQ(std::memcmp(row.data() + 336, lastWord, sizeof lastWord), 0);
    }
}

// Hands every frame's first byte to channel 3 and remembers what it saw.
class RecordingDecoder : public IBoardDecoder {
  public:
    // Copies the frame so that the test can compare it after the call, and reads the register
    // during decoding to show that a decoder sees what the host programmed.
    void OnFrame(const uint8_t* frame, std::size_t size, IBoardContext& board) override {
        frames.emplace_back(frame, frame + size);
        seqnum = board.Register(reg::kUdpSeqnum);
        board.Emit(3, frame, 1);
    }
    std::vector<std::vector<uint8_t>> frames;
    uint32_t seqnum = 0;
};

TEST_F(FirmwareModelTest, FedFramesFollowTheDecodeSwitch) {
    const std::vector<uint8_t> frame = {0x45, 0x00, 0x01, 0x02, 0xff};
    struct Case {
        const char* name;
        uint32_t decodeSwitch;
        bool withDecoder;
        // The value FeedFrame returns, counted over channels: 2 when both open channels get the
        // frame, 1 when the decoder emits once to channel 3, and 0 when nobody decodes.
        uint32_t reached;
        std::vector<std::vector<uint8_t>> onChannel0;
        std::vector<std::vector<uint8_t>> onChannel3;
    };
    const std::vector<Case> cases = {
        {"host decodes", 1, false, 2, {frame}, {frame}},
        {"board decodes, no decoder", 0, false, 0, {}, {}},
        {"board decodes", 0, true, 1, {}, {{0x45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetBoards();
        enyx_hw_core* core = OpenRegisterCore();
        Write(core, reg::kSoftHwSw, c.decodeSwitch);
        Write(core, reg::kUdpSeqnum, 77);
        // Made anew for each case, so its recorded frames start empty. The test keeps its own
        // pointer to look at them after the feed.
        auto decoder = std::make_shared<RecordingDecoder>();
        if (c.withDecoder) {
            SetBoardDecoder(kBoard, decoder);
        }
        enyx_hw_accelerator* accelerator = OpenBoard(kBoard);
        // Channels 0 and 3 are opened before the feed and channel 1 stays closed, which the check
        // of its queue below depends on.
        enyx_hw_a2c_stream* channel0 = OpenA2c(accelerator, 0);
        enyx_hw_a2c_stream* channel3 = OpenA2c(accelerator, 3);

        EXPECT_EQ(FeedFrame(kBoard, frame.data(), frame.size()), c.reached);
        EXPECT_EQ(PollOnce(channel0), c.onChannel0);
        EXPECT_EQ(PollOnce(channel3), c.onChannel3);
        EXPECT_EQ(Counters(kBoard, 1).queued, 0u) << "a closed channel gets nothing";
        if (c.withDecoder) {
            EXPECT_EQ(decoder->frames, std::vector<std::vector<uint8_t>>{frame});
            EXPECT_EQ(decoder->seqnum, 77u);
        }
    }
}

TEST_F(FirmwareModelTest, RegisterLogKeepsTheLatestAccessesOnly) {
    enyx_hw_core* core = OpenRegisterCore();
    ClearRegisterLog(kBoard);
    // A day of receivers started over and over: the log stays bounded and
    // ends with the latest access.
    constexpr uint32_t kWrites = 200000;
    // Each write carries its own index, so a value in the log tells which write it came from.
    for (uint32_t i = 0; i < kWrites; ++i) {
        Write(core, reg::kKeyArg, i);
    }
    const std::vector<RegisterAccess> log = RegisterLog(kBoard);
    EXPECT_LE(log.size(), std::size_t{1} << 16);
    EXPECT_GE(log.size(), std::size_t{1} << 15);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (RegisterAccess{reg::kKeyArg, kWrites - 1, Access::kWrite, false}));
    // Holds only if the log is an unbroken tail of the writes: with 50000 entries left, the oldest
    // must be write 150000.
    EXPECT_EQ(log.front().value, kWrites - log.size());
}

}  // namespace
}  // namespace rook::sim
