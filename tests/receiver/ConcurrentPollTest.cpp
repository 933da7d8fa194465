// Receivers of different channels polled at once from their own threads: each
// delivers exactly its own channel's records, with nothing shared between
// them but the process-wide singletons.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "receiver/ReceiverTestEnv.h"

namespace receiver_test {
namespace {

constexpr int32_t kRecordsPerChannel = 100;  // fits the channel's ring
// Polls each thread may make; far more than the records need.
constexpr int32_t kPollLimit = 100000;

std::vector<uint8_t> RecordMessage(int32_t channel, int32_t sequence) {
    std::vector<uint8_t> message(4 + sizeof(RookCffexMdType), 0);
    Rook_U50::StoreLe16(message.data(), DMA_UDP);
    RookCffexMdType record{};
    record.inst_no = channel;
    record.volume = sequence;
    std::memcpy(message.data() + 4, &record, sizeof record);
    return message;
}

class ConcurrentPollTest : public ReceiverTest {};

TEST_F(ConcurrentPollTest, EachReceiverDeliversItsOwnChannelInOrder) {
    WriteSnapshot();
    const std::string keys = WriteKeyTable(m_dir, 0);
    SConfig managerSettings;
    managerSettings.keyTable = keys;
    SConfig secondSettings = managerSettings;
    secondSettings.channel = 1;
    const std::string managerConfig = WriteConfig(managerSettings, "manager.ini");
    const std::string secondConfig = WriteConfig(secondSettings, "second.ini");

    CFactoryReceiver manager;
    CFactoryReceiver second;
    CRecordingSpi managerSpi;
    CRecordingSpi secondSpi;
    ASSERT_EQ(manager.Api().RookStart(managerSpi, managerConfig.c_str()), 0);
    ASSERT_EQ(second.Api().RookStart(secondSpi, secondConfig.c_str()), 0);
    for (const int32_t channel : {0, 1}) {
        // A loss report too, so that both handlers log while the other polls.
        std::vector<uint8_t> loss(16, 0);
        Rook_U50::StoreLe16(loss.data(), DMA_EVENT);
        ASSERT_TRUE(rook::sim::QueueMessage(0, channel, loss.data(), loss.size()));
    }
    for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
        for (const int32_t channel : {0, 1}) {
            const std::vector<uint8_t> message = RecordMessage(channel, i);
            ASSERT_TRUE(rook::sim::QueueMessage(0, channel, message.data(), message.size()));
        }
    }

    auto poll = [](CRookCffexMdApi& receiver, const CRecordingSpi& spi) {
        for (int32_t i = 0; i < kPollLimit && spi.records.size() < kRecordsPerChannel; ++i) {
            receiver.RookRecv();
        }
    };
    std::thread managerThread(poll, std::ref(manager.Api()), std::cref(managerSpi));
    std::thread secondThread(poll, std::ref(second.Api()), std::cref(secondSpi));
    managerThread.join();
    secondThread.join();

    for (const auto& [channel, spi] : {std::pair{0, &managerSpi}, std::pair{1, &secondSpi}}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        ASSERT_EQ(spi->records.size(), static_cast<std::size_t>(kRecordsPerChannel));
        for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
            EXPECT_EQ(Value(spi->records[i].inst_no), channel);
            EXPECT_EQ(Value(spi->records[i].volume), i);
        }
    }
}

}  // namespace
}  // namespace receiver_test
