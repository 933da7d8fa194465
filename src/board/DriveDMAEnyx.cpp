#include "board/DriveDMAEnyx.h"

#include <cerrno>
#include <type_traits>

#include "board/DriveRegEnyx.h"
#include "board/ErrnoText.h"
#include "board/SdkScope.h"

namespace Rook_U50 {

static_assert(std::is_same_v<DmaMessageHandler, enyx_hw_a2c_handler>,
              "message handlers go to the SDK's poll unchanged");

CDrvDMAEnyx::CDrvDMAEnyx()
    : m_lpAcc(nullptr),
      m_lpA2c(nullptr),
      m_lpC2a(nullptr),
      m_nA2cMtu(0),
      m_nC2aMtu(0),
      m_logServer(CCommonLog::GetInstance()),
      m_drvRegEnyx(CDrvRegEnyx::GetInstance()) {}

CDrvDMAEnyx::~CDrvDMAEnyx() {
    if (m_lpA2c != nullptr) {
        enyx_hw_a2c_stream_destroy(m_lpA2c);
    }
    if (m_lpC2a != nullptr) {
        enyx_hw_c2a_stream_destroy(m_lpC2a);
    }
}

int32_t CDrvDMAEnyx::Init(uint16_t nBusId, const CFPGADMANameType& refDMAName) {
    m_lpAcc = m_drvRegEnyx.GetHwAccelerator(nBusId);
    if (m_lpAcc == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] GetHwAccelerator failed!", __func__, __LINE__);
        return -1;
    }
    if (_InitDma(refDMAName) != 0) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Init DMA failed!", __func__, __LINE__);
        return -1;
    }
    m_logServer.WriteLog(LOG_INFO, "[%s] [%d] Init DMA success! DMAName:%s", __func__, __LINE__,
                         refDMAName.data());
    return 0;
}

int32_t CDrvDMAEnyx::_InitDma(const CFPGADMANameType& refDMAName) {
    char text[kErrnoTextSize];
    CSdkFilter filter;
    if (filter.Get() == nullptr) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not create dma filter. err:%s", __func__,
                             __LINE__, ErrnoText(error, text));
        return -1;
    }
    if (enyx_hw_filter_set_name(filter.Get(), refDMAName.data()) != 0) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not set dma filter name: %s. err:%s",
                             __func__, __LINE__, refDMAName.data(), ErrnoText(error, text));
        return -1;
    }

    CA2cStreamList a2cList;
    errno = 0;  // a count of 0 is no SDK error and leaves errno as it was
    const ssize_t a2cCount = enyx_hw_accelerator_enumerate_a2c_streams(
        m_lpAcc, filter.Get(), a2cList.Entries(), kOneDescriptor);
    a2cList.TakeCount(a2cCount);
    if (a2cCount != 1) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not find a2c stream. err:%s", __func__,
                             __LINE__, ErrnoText(error, text));
        return -1;
    }
    m_lpA2c = enyx_hw_a2c_stream_create(a2cList.First(), nullptr);
    const int a2cError = errno;
    a2cList.Free();
    if (m_lpA2c == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not create a2c stream. err:%s", __func__,
                             __LINE__, ErrnoText(a2cError, text));
        return -1;
    }

    CC2aStreamList c2aList;
    errno = 0;
    const ssize_t c2aCount = enyx_hw_accelerator_enumerate_c2a_streams(
        m_lpAcc, filter.Get(), c2aList.Entries(), kOneDescriptor);
    c2aList.TakeCount(c2aCount);
    if (c2aCount != 1) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not find c2a stream. err:%s", __func__,
                             __LINE__, ErrnoText(error, text));
        return -1;
    }
    m_lpC2a = enyx_hw_c2a_stream_create(c2aList.First(), nullptr);
    const int c2aError = errno;
    c2aList.Free();
    if (m_lpC2a == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not create c2a stream. err:%s", __func__,
                             __LINE__, ErrnoText(c2aError, text));
        return -1;
    }
    filter.Destroy();

    if (enyx_hw_a2c_stream_get_mtu(m_lpA2c, &m_nA2cMtu) != 0) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not get a2c mtu. err:%s", __func__,
                             __LINE__, ErrnoText(error, text));
        return -1;
    }
    if (enyx_hw_c2a_stream_get_mtu(m_lpC2a, &m_nC2aMtu) != 0) {
        const int error = errno;
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Could not get c2a mtu. err:%s", __func__,
                             __LINE__, ErrnoText(error, text));
        return -1;
    }
    return 0;
}

int32_t CDrvDMAEnyx::Send(const void* data, uint32_t size) {
    if (size > m_nC2aMtu) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] send error, exceed c2amtu, sendsize:%u, mtu:%u",
                             __func__, __LINE__, size, m_nC2aMtu);
        return -1;
    }
    if (enyx_hw_c2a_stream_send(m_lpC2a, data, size) != 0) {
        m_logServer.WriteLog(LOG_ERROR,
                             "[%s] [%d] send error, enyx_hw_c2a_stream_send failed, sendsize:%u, "
                             "mtu:%u",
                             __func__, __LINE__, size, m_nC2aMtu);
        return -1;
    }
    return 0;
}

int32_t CDrvDMAEnyx::RecvOnce(DmaMessageHandler handler, void* user) {
    // A channel that never opened has nothing to poll; the SDK must not see a
    // null stream.
    if (m_lpA2c == nullptr) {
        return -1;
    }
    return enyx_hw_a2c_stream_poll_once(m_lpA2c, handler, user);
}

}  // namespace Rook_U50
