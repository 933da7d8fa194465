// Receive path of card-decode mode: the board sends ready-made records, which
// reach the callback in place, and reports losses, which are only logged.
#include <cstddef>

#include "base/ByteOrder.h"
#include "receiver/RookCffexMdApiImpl.h"

namespace {

constexpr uint32_t kEventSeqnumOffset = kDmaMsgHeaderSize;
constexpr uint32_t kEventLaneOffset = kDmaMsgHeaderSize + sizeof(uint32_t);
constexpr uint32_t kEventMessageSize = kDmaMsgHeaderSize + kAbnormalEventSize;

static_assert(kEventMessageSize == 16);
static_assert(kRecordMessageSize == 280);
static_assert(alignof(RookCffexMdType) == 1, "records are viewed in place at any address");

// The record's trust flag, as the board wrote it.
int64_t TrustFlagOf(const unsigned char* msg) {
    return static_cast<int64_t>(
        Rook_U50::LoadLe64(msg + kDmaMsgHeaderSize + offsetof(RookCffexMdType, trust_flag)));
}

// The handler's lines name it as their operation, also from the cold part.
#define FPGA_LOG(logger, level, fmt, ...)                                       \
    (logger).WriteLog((level), "[%s:%d] [%s] " fmt, ROOK_RECV_SOURCE, __LINE__, \
                      "_MdHandler_Fpga" __VA_OPT__(, ) __VA_ARGS__)

}  // namespace

// Every message but a record that goes straight to a held callback: told
// apart and logged here, out of line, so that the record's path is one
// straight run of checks that saves no registers and fetches no logger. No
// message is delivered from here: the handler is the one place that does.
[[gnu::noinline]] void CRookCffexMdApiImpl::_HandleUnusual(const unsigned char* msg,
                                                           unsigned int len, void* user_data) {
    auto* userData = static_cast<U50UserData*>(user_data);
    if (userData == nullptr || userData->lpMdApi == nullptr) {
        // No receiver to hold a logger: the process's own.
        FPGA_LOG(Rook_U50::CCommonLog::GetInstance(), Rook_U50::LOG_ERROR, "user_data is nullptr");
        return;
    }
    auto& receiver = *static_cast<CRookCffexMdApiImpl*>(userData->lpMdApi);
    Rook_U50::CCommonLog& logger = receiver.m_logServer;
    if (msg == nullptr) {
        FPGA_LOG(logger, Rook_U50::LOG_ERROR, "msg is nullptr");
        return;
    }
    const int32_t channel = receiver.m_u50ConfigInfo.channel_id;
    if (len < kDmaMsgHeaderSize) {
        FPGA_LOG(logger, Rook_U50::LOG_ERROR,
                 "channel[%d], message of %u bytes has no header, dropped.", channel, len);
        return;
    }

    const uint16_t type = Rook_U50::LoadLe16(msg);
    switch (type) {
        case DMA_EVENT: {
            if (len < kEventMessageSize) {
                FPGA_LOG(logger, Rook_U50::LOG_ERROR,
                         "channel[%d], loss event of %u bytes is short, dropped.", channel, len);
                return;
            }
            ++receiver.m_counters.lossEvents;
            const uint32_t lostSeqnum = Rook_U50::LoadLe32(msg + kEventSeqnumOffset);
            const uint64_t lostLane = Rook_U50::LoadLe64(msg + kEventLaneOffset);
            FPGA_LOG(logger, Rook_U50::LOG_WARNING,
                     "channel[%d], loss event, lost_msg_seqnum is %u, lost_lane is %lu.", channel,
                     lostSeqnum, lostLane);
            return;
        }
        case DMA_UDP:
            // A record that passes every check is delivered by the handler
            // itself; here only the reason it was not.
            if (len < kRecordMessageSize) {
                FPGA_LOG(logger, Rook_U50::LOG_ERROR,
                         "channel[%d], record message of %u bytes is short, dropped.", channel,
                         len);
            } else if (userData->userDataType == CALL_BACK) {
                FPGA_LOG(logger, Rook_U50::LOG_ERROR, "channel[%d], refMdSpi is nullptr", channel);
            }
            return;
        default:
            FPGA_LOG(logger, Rook_U50::LOG_INFO, "channel[%d], msg type is %d.", channel,
                     static_cast<int32_t>(type));
            return;
    }
}

void CRookCffexMdApiImpl::_MdHandler_Fpga(const unsigned char* msg, unsigned int len,
                                          void* user_data) {
    auto* userData = static_cast<U50UserData*>(user_data);
    if (userData == nullptr || userData->lpMdApi == nullptr || msg == nullptr ||
        len < kRecordMessageSize) [[unlikely]] {
        return _HandleUnusual(msg, len, user_data);
    }
    if (Rook_U50::LoadLe16(msg) != DMA_UDP || userData->userDataType != CALL_BACK) [[unlikely]] {
        return _HandleUnusual(msg, len, user_data);
    }
    auto& receiver = *static_cast<CRookCffexMdApiImpl*>(userData->lpMdApi);
    bool hasSpi = false;
    CRookCffexMdSpi* spi = receiver.m_rookCffexMdSpiOptional.GetData(hasSpi);
    if (!hasSpi) [[unlikely]] {
        return _HandleUnusual(msg, len, user_data);
    }
    userData->isQuote = true;
    // The board wrote the record in the delivered layout: hand it over where
    // it lies, without a copy.
    ++receiver.m_counters.recordsDelivered;
    receiver.m_counters.recordsUntrusted += TrustFlagOf(msg) == 0 ? 1 : 0;
    spi->OnCffexMarketData(reinterpret_cast<const RookCffexMdType*>(msg + kDmaMsgHeaderSize));
}
