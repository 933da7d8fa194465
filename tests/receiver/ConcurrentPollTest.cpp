// Receivers of different channels polled at once from their own threads: each
// delivers exactly its own channel's records, with nothing shared between
// them but the process-wide singletons. One receiver polled from several
// threads at once serves one of them at a time and turns the others away.
#include <gtest/gtest.h>

#include <atomic>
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

// The type goes into the first two bytes of a 4-byte header, low byte first, and the record
// follows at offset 4. The channel travels in inst_no and the sequence in volume, so a test can
// tell from a delivered record where it was queued and in which place: (1, 7) arrives as inst_no
// 1, volume 7.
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
    // Both rings are filled before either thread starts, so the threads only take messages out.
    for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
        for (const int32_t channel : {0, 1}) {
            const std::vector<uint8_t> message = RecordMessage(channel, i);
            ASSERT_TRUE(rook::sim::QueueMessage(0, channel, message.data(), message.size()));
        }
    }

    // Ends at the last expected record or at the poll limit, so a lost record shows up as a short
    // count below and not as a hang. The size is read without a lock because the callback that
    // appends runs inside RookRecv, on this same thread.
    auto poll = [](CRookCffexMdApi& receiver, const CRecordingSpi& spi) {
        for (int32_t i = 0; i < kPollLimit && spi.records.size() < kRecordsPerChannel; ++i) {
            receiver.RookRecv();
        }
    };
    // std::thread copies its arguments; the reference wrappers make the loop watch the very spi
    // its receiver fills.
    std::thread managerThread(poll, std::ref(manager.Api()), std::cref(managerSpi));
    std::thread secondThread(poll, std::ref(second.Api()), std::cref(secondSpi));
    // The joins order the threads' appends before the reads below.
    managerThread.join();
    secondThread.join();

    for (const auto& [channel, spi] : {std::pair{0, &managerSpi}, std::pair{1, &secondSpi}}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        ASSERT_EQ(spi->records.size(), static_cast<std::size_t>(kRecordsPerChannel));
        // inst_no catches a record that crossed channels, volume one that was lost, repeated or
        // out of order.
        for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
            EXPECT_EQ(Value(spi->records[i].inst_no), channel);
            EXPECT_EQ(Value(spi->records[i].volume), i);
        }
    }
}

// Calls the receiver's poll from another thread while a record is being
// delivered, once, and keeps what that poll returned.
class CPollFromInsideSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* /*record*/) override {
        ++records;
        if (receiver != nullptr && records == 1) {
            // The join keeps the outer poll inside this callback while the other thread polls, so
            // the two overlap for certain. A RookRecv that waited for its turn instead of
            // returning would deadlock here.
            std::thread other([this] { otherResult = receiver->RookRecv(); });
            other.join();
        }
    }
    CRookCffexMdApi* receiver = nullptr;
    int32_t records = 0;
    int32_t otherResult = 0;
};

class OnePollerTest : public ReceiverTest {
  protected:
    void StartCardDecode(CFactoryReceiver& receiver, CRookCffexMdSpi& spi) {
        WriteSnapshot();
        SConfig settings;
        // The key table selects card decode, in which the queued message already holds a finished
        // record.
        settings.keyTable = WriteKeyTable(m_dir, 0);
        const std::string config = WriteConfig(settings, "manager.ini");
        ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
    }
    static const SRecvCounters& Counters(CFactoryReceiver& receiver) {
        // The counters belong to the implementation, not the interface; the unchecked cast relies
        // on the factory having made a CRookCffexMdApiImpl.
        return static_cast<CRookCffexMdApiImpl&>(receiver.Api()).Counters();
    }
};

TEST_F(OnePollerTest, ASecondThreadsPollIsRefusedWhileOnePolls) {
    CFactoryReceiver receiver;
    CPollFromInsideSpi spi;
    StartCardDecode(receiver, spi);
    for (int32_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> message = RecordMessage(0, i);
        ASSERT_TRUE(rook::sim::QueueMessage(0, 0, message.data(), message.size()));
    }
    spi.receiver = &receiver.Api();
    // The one poll that is served hands over both queued records: the first triggers the refused
    // poll, the second shows that the refusal took nothing from it.
    EXPECT_EQ(receiver.Api().RookRecv(), 1);
    EXPECT_EQ(spi.otherResult, -1);
    EXPECT_EQ(spi.records, 2);
    EXPECT_EQ(Counters(receiver).pollsRefused.load(), 1u);
    // Released with the poll: the next one, from any thread, is served.
    const std::vector<uint8_t> message = RecordMessage(0, 2);
    ASSERT_TRUE(rook::sim::QueueMessage(0, 0, message.data(), message.size()));
    int32_t later = 0;
    std::thread([&] { later = receiver.Api().RookRecv(); }).join();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(spi.records, 3);
}

TEST_F(OnePollerTest, ManyThreadsOnOneReceiverGetEachRecordOnce) {
    constexpr int32_t kThreads = 16;
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    StartCardDecode(receiver, spi);
    for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
        const std::vector<uint8_t> message = RecordMessage(0, i);
        ASSERT_TRUE(rook::sim::QueueMessage(0, 0, message.data(), message.size()));
    }
    std::atomic<int32_t> refused{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread makes 100000 / 16 = 6250 polls and does not stop early: looking at
            // spi.records.size() here would race with the thread that is appending.
            for (int32_t i = 0; i < kPollLimit / kThreads; ++i) {
                if (receiver.Api().RookRecv() == -1) {
                    refused.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(spi.records.size(), static_cast<std::size_t>(kRecordsPerChannel));
    // Polls are served one at a time, so the volumes stay in queue order whichever threads took
    // them.
    for (int32_t i = 0; i < kRecordsPerChannel; ++i) {
        EXPECT_EQ(Value(spi.records[i].volume), i);
    }
    // The counter must match the -1 results the callers saw, no more and no fewer.
    EXPECT_EQ(Counters(receiver).pollsRefused.load(), static_cast<uint64_t>(refused.load()));
}

}  // namespace
}  // namespace receiver_test
