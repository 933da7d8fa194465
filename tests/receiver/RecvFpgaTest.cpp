// The receive path of card-decode mode: records handed over where the board
// put them, loss events that only log, other and short messages dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "board_sim/SimBoard.h"
#include "receiver/ReceiverTestEnv.h"
#include "support/LogCapture.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace receiver_test {
namespace {

// The smallest whole record message: the 4-byte header plus the record. The tests below expect a
// message of 279 bytes to be dropped.
constexpr std::size_t kRecordMessageSize = 280;
// Type at offset 0, sequence number at 4 and the 8-byte lane at 8, which ends at 16.
constexpr std::size_t kEventMessageSize = 16;

// The record starts at offset 4, so it is copied in bytewise instead of being written through a
// typed pointer. The zeroed record supplies the terminator after the six characters of the
// instrument id.
std::vector<uint8_t> RecordMessage(int32_t instNo) {
    std::vector<uint8_t> message(kRecordMessageSize, 0);
    Rook_U50::StoreLe16(message.data(), DMA_UDP);
    Rook_U50::StoreLe16(message.data() + 2, 0xBEEF);  // unread by the host
    RookCffexMdType record{};
    record.inst_no = instNo;
    std::memcpy(record.instrument_id, "IF2403", 6);
    record.last_price = 3505600;
    record.trust_flag = 1;
    std::memcpy(message.data() + 4, &record, sizeof record);
    return message;
}

std::vector<uint8_t> EventMessage(uint32_t seqnum, uint64_t lane) {
    std::vector<uint8_t> message(kEventMessageSize, 0);
    Rook_U50::StoreLe16(message.data(), DMA_EVENT);
    Rook_U50::StoreLe32(message.data() + 4, seqnum);
    Rook_U50::StoreLe64(message.data() + 8, lane);
    return message;
}

// Has the full length of a record message, so that only its type can be the reason it is not
// delivered.
std::vector<uint8_t> TypedMessage(uint16_t type) {
    std::vector<uint8_t> message(kRecordMessageSize, 0);
    Rook_U50::StoreLe16(message.data(), type);
    return message;
}

class RecvFpgaTest : public ReceiverTest {
  public:
    // Sets by hand what the handler needs, without starting the receiver. The handler is passed
    // nothing but the message and the user data, so lpMdApi is its way back to the receiver.
    // Channel 2 is the number the expected log lines contain.
    void SetUp() override {
        ReceiverTest::SetUp();
        Peer::U50ConfigInfo(m_receiver).channel_id = 2;
        Peer::RookCffexMdSpiOptional(m_receiver) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_spi);
        Peer::U50UserData(m_receiver).lpMdApi = &m_receiver;
        Peer::U50UserData(m_receiver).userDataType = CALL_BACK;
    }

    void Handle(const std::vector<uint8_t>& message) {
        Peer::_MdHandler_Fpga(message.data(), static_cast<unsigned int>(message.size()),
                              &Peer::U50UserData(m_receiver));
    }

    // Declared before the receiver so that it is destroyed after it, since the receiver refers to
    // this callback object.
    CRecordingSpi m_spi;
    CRookCffexMdApiImpl m_receiver;
};

TEST_F(RecvFpgaTest, RecordReachesTheCallbackInPlaceJustAfterTheHeader) {
    const std::vector<uint8_t> message = RecordMessage(7);
    Handle(message);

    ASSERT_EQ(m_spi.addresses.size(), 1u);
    // Equal addresses, not just equal contents, show that the record was handed over without a
    // copy.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(m_spi.addresses[0]), message.data() + 4);
    EXPECT_EQ(Value(m_spi.records[0].inst_no), 7);
    EXPECT_TRUE(Peer::U50UserData(m_receiver).isQuote);
    EXPECT_EQ(m_receiver.Counters().recordsDelivered, 1u);
}

TEST_F(RecvFpgaTest, RecordsAndLossesAreCounted) {
    const std::vector<uint8_t> trusted = RecordMessage(7);
    std::vector<uint8_t> untrusted = RecordMessage(8);
    // Clears the flag inside the finished message; the extra 4 skips the header.
    Rook_U50::StoreLe64(untrusted.data() + 4 + offsetof(RookCffexMdType, trust_flag), 0);
    Handle(trusted);
    Handle(untrusted);
    Handle(EventMessage(12, 0));
    Handle(std::vector<uint8_t>(trusted.begin(), trusted.end() - 1));  // short: not delivered
    const SRecvCounters& counters = m_receiver.Counters();
    // The untrusted record is delivered as well, so it counts in both totals: two delivered, one
    // of them untrusted. The message cut to 279 bytes adds to neither.
    EXPECT_EQ(counters.recordsDelivered, 2u);
    EXPECT_EQ(counters.recordsUntrusted, 1u);
    EXPECT_EQ(counters.lossEvents, 1u);
}

TEST_F(RecvFpgaTest, LossEventIsLoggedAsAWarningAndDeliversNothing) {
    const Rook_U50::CLogCapture log;
    // Both values expose a wrong width or sign: 4000000000 would print as -294967296 if taken as a
    // signed 32-bit number, and the lane needs all of its 64 bits to give the expected decimal
    // text.
    Handle(EventMessage(4000000000u, 0x1122334455667788ull));

    EXPECT_TRUE(m_spi.addresses.empty());
    EXPECT_FALSE(Peer::U50UserData(m_receiver).isQuote);
    const std::vector<std::string> warnings = log.LinesAt(Rook_U50::LOG_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("[_MdHandler_Fpga] channel[2], loss event, lost_msg_seqnum is "
                               "4000000000, lost_lane is 1234605616436508552."),
              std::string::npos);
}

TEST_F(RecvFpgaTest, OtherMessageTypesAreLoggedWithTheirType) {
    // 0xFFFF must be logged as 65535, which fails if the type is read as a signed 16-bit number.
    for (const uint16_t type : {uint16_t{2}, uint16_t{7}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(type);
        // A new capture for each type keeps the count of info lines at one per message.
        const Rook_U50::CLogCapture log;
        Handle(TypedMessage(type));
        EXPECT_TRUE(m_spi.addresses.empty());
        EXPECT_EQ(log.LinesAt(Rook_U50::LOG_INFO).size(), 1u);
        EXPECT_TRUE(log.Contains("channel[2], msg type is " + std::to_string(type) + "."));
    }
}

TEST_F(RecvFpgaTest, MessageShorterThanItsPayloadIsDroppedWithoutReadingPastItsEnd) {
    const std::vector<std::vector<uint8_t>> whole = {RecordMessage(7), EventMessage(1, 2)};
    for (const std::vector<uint8_t>& message : whole) {
        // Runs through every shorter length, 280 for the record and 16 for the event, including 0
        // and 1, where not even the type is complete.
        for (std::size_t len = 0; len < message.size(); ++len) {
            SCOPED_TRACE("type " + std::to_string(message[0]) + " cut to " + std::to_string(len));
            // A buffer of exactly the message's length, so that a read past it
            // is caught by the address sanitizer.
            const std::unique_ptr<uint8_t[]> cut(new uint8_t[len]);
            // For length 0 the array new still returns a non-null pointer, so that case tests the
            // length check and not the check for a missing message.
            std::memcpy(cut.get(), message.data(), len);
            const Rook_U50::CLogCapture log;

            Peer::_MdHandler_Fpga(cut.get(), static_cast<unsigned int>(len),
                                  &Peer::U50UserData(m_receiver));

            EXPECT_TRUE(m_spi.addresses.empty());
            EXPECT_EQ(log.LinesAt(Rook_U50::LOG_ERROR).size(), 1u);
            // A cut event must not be reported as a loss, which would show up as a warning.
            EXPECT_TRUE(log.LinesAt(Rook_U50::LOG_WARNING).empty());
        }
    }
}

TEST_F(RecvFpgaTest, RecordIsDroppedWhenNoCallbackIsHeldOrDeliveryIsNotByCallback) {
    const Rook_U50::CLogCapture log;
    // An empty optional stands for a receiver without a callback; the handler has to notice this
    // before it delivers.
    Peer::RookCffexMdSpiOptional(m_receiver) = Rook_U50::CUSTOptional<CRookCffexMdSpi>();
    Handle(RecordMessage(7));
    EXPECT_TRUE(log.Contains("channel[2], refMdSpi is nullptr"));
    EXPECT_FALSE(Peer::U50UserData(m_receiver).isQuote);

    // The callback is put back first, so that the delivery type alone can be the reason the second
    // record is dropped.
    Peer::RookCffexMdSpiOptional(m_receiver) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_spi);
    Peer::U50UserData(m_receiver).userDataType = BUFF_FETCH;
    Handle(RecordMessage(7));
    EXPECT_TRUE(m_spi.addresses.empty());
    EXPECT_FALSE(Peer::U50UserData(m_receiver).isQuote);
}

TEST_F(RecvFpgaTest, MissingContextOrMessageIsLogged) {
    const Rook_U50::CLogCapture log;
    const std::vector<uint8_t> message = RecordMessage(7);
    Peer::_MdHandler_Fpga(message.data(), 280, nullptr);
    // The length still claims 280 bytes, so the pointer itself has to be checked before anything
    // is read.
    Peer::_MdHandler_Fpga(nullptr, 280, &Peer::U50UserData(m_receiver));
    EXPECT_TRUE(log.Contains("[_MdHandler_Fpga] user_data is nullptr"));
    EXPECT_TRUE(log.Contains("[_MdHandler_Fpga] msg is nullptr"));
    EXPECT_TRUE(m_spi.addresses.empty());
}

// Through the simulated board: a started manager in card-decode mode.
class RecvFpgaOnBoardTest : public ReceiverTest {};

TEST_F(RecvFpgaOnBoardTest, PollReportsWhetherARecordReachedTheCallback) {
    WriteSnapshot();
    SConfig settings;
    // Row 1 holds the standard snapshot's compiled code. The work mode asserted after the start
    // confirms that this setup leads to card decode.
    settings.keyTable = WriteKeyTable(m_dir, 1);
    const std::string config = WriteConfig(settings);
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
    ASSERT_EQ(receiver.Impl().WorkMode(), kWorkModeFpgaDecode);
    // Capturing begins after the start, so nothing logged during it can enter the warning count
    // below.
    const Rook_U50::CLogCapture log;

    EXPECT_EQ(receiver.Api().RookRecv(), 0) << "nothing queued";

    const std::vector<uint8_t> event = EventMessage(17, 1);
    ASSERT_TRUE(rook::sim::QueueMessage(0, 0, event.data(), event.size()));
    // The poll did take a message here, yet returns 0 as for an empty queue: the result tells
    // whether a record was delivered, not whether anything arrived.
    EXPECT_EQ(receiver.Api().RookRecv(), 0) << "a loss only logs";
    EXPECT_EQ(log.LinesAt(Rook_U50::LOG_WARNING).size(), 1u);

    const std::vector<uint8_t> record = RecordMessage(11);
    ASSERT_TRUE(rook::sim::QueueMessage(0, 0, record.data(), record.size()));
    EXPECT_EQ(receiver.Api().RookRecv(), 1);
    ASSERT_EQ(spi.records.size(), 1u);
    EXPECT_EQ(Value(spi.records[0].inst_no), 11);
    EXPECT_EQ(Value(spi.records[0].last_price), 3505600);
    // In place: the message's header lies just before the record.
    const auto* header = reinterpret_cast<const uint8_t*>(spi.addresses[0]) - 4;
    EXPECT_EQ(std::memcmp(header, record.data(), record.size()), 0);

    // The quote flag set by the previous delivery must be cleared for each poll, or an empty one
    // would return 1 again.
    EXPECT_EQ(receiver.Api().RookRecv(), 0) << "the next poll starts without a quote";
}

TEST_F(RecvFpgaOnBoardTest, PollAfterTheExitFlagIsSetDoesNotTouchTheBoard) {
    WriteSnapshot();
    const std::string config = WriteConfig({});
    CFactoryReceiver receiver;
    CRecordingSpi spi;
    ASSERT_EQ(receiver.Api().RookStart(spi, config.c_str()), 0);
    // Read after the start, so that only polls made by the RookRecv call below could change the
    // count.
    const uint64_t polls = rook::sim::CallCount("enyx_hw_a2c_stream_poll_once");

    // The exit request is process-wide; the fixture's TearDown resets it before the next test.
    CSignalProcess::RequestExitForTest();
    // The result -1 sets a requested exit apart from 0, which means no record was delivered.
    EXPECT_EQ(receiver.Api().RookRecv(), -1);
    EXPECT_EQ(rook::sim::CallCount("enyx_hw_a2c_stream_poll_once"), polls);
}

}  // namespace
}  // namespace receiver_test
