// Running a generated trading day through receivers started on the simulated
// board as an application starts them: the day's snapshot and configurations
// in a scratch directory, frames fed to the board's feed input, records
// collected from the callback together with the sequence number of the
// datagram that delivered them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExpectedRecord.h"
#include "GeneratedDay.h"
#include "receiver/ReceiverTestEnv.h"
#include "rook/RookCffexMdApi.h"
#include "support/RookCffexMdApiImplTestPeer.h"

namespace reliability_test {

// One record as delivered, and the datagram it came from.
struct SDelivery {
    RookCffexMdType record;
    uint32_t seqno;
};

// Keeps every record; the receiver is the one whose datagram is being parsed
// while the callback runs, so its sequence number names the datagram.
class CDeliveryLog final : public CRookCffexMdSpi {
  public:
    explicit CDeliveryLog(const CRookCffexMdApiImpl& receiver) : m_receiver(receiver) {}
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override {
        deliveries.push_back({*pMarketData, CRookCffexMdApiImplTestPeer::CurUdpNo(m_receiver)});
    }
    std::vector<SDelivery> deliveries;

  private:
    const CRookCffexMdApiImpl& m_receiver;
};

// Writes the day's snapshot under the name the receivers look for (their clock
// is receiver_test::FixedClock), the board's key table when the day has the
// board decode, and one configuration per channel of the day. Returns the
// configuration paths in the day's channel order.
std::vector<std::string> WriteDayFiles(const receiver_test::CScratchDir& dir,
                                       const rook::feedgen::GeneratedDay& day);

// Puts the board, the register driver and the filter back to first use, for
// the next day in the same process; the logger keeps its file.
void ResetBoardState();

// A receiver made by the factory and started from a configuration; destroyed
// with the destroyer.
class CStartedReceiver {
  public:
    explicit CStartedReceiver(const std::string& config);
    ~CStartedReceiver();
    CStartedReceiver(const CStartedReceiver&) = delete;
    CStartedReceiver& operator=(const CStartedReceiver&) = delete;

    int32_t StartResult() const { return m_startResult; }
    CRookCffexMdApi& Api() { return m_api; }
    CRookCffexMdApiImpl& Impl() { return static_cast<CRookCffexMdApiImpl&>(m_api); }
    const std::vector<SDelivery>& Deliveries() const { return m_log->deliveries; }

  private:
    CRookCffexMdApi& m_api;
    std::unique_ptr<CDeliveryLog> m_log;
    int32_t m_startResult;
};

// Hands one frame to board 0's feed input and polls the receiver once, which
// takes it; false when the board did not queue it on exactly one channel.
bool FeedAndPoll(CStartedReceiver& receiver, const std::vector<uint8_t>& frame);

// The frames of the day's datagrams in sequence order on line A: the day
// delivered in order with nothing lost.
std::vector<std::vector<uint8_t>> InOrderFrames(const rook::feedgen::GeneratedDay& day);
// The frames as the day's two faulty lines deliver them.
std::vector<std::vector<uint8_t>> ArrivalFrames(const rook::feedgen::GeneratedDay& day);

// A delivered record in the generator's record form, for comparison with
// what its model of the receiver expects.
rook::feedgen::ExpectedRecord AsExpected(const RookCffexMdType& record, int channel);

}  // namespace reliability_test
