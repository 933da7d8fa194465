/*
 * Opens one DMA channel of the board and moves bytes over it. Init borrows the board handle from
 * the register singleton, then _InitDma uses a filter on the DMA name to find and create the a2c
 * and c2a streams and reads their MTUs. Send and RecvOnce work on those two streams, so Init has
 * to succeed first. The destructor closes whichever streams were created; the board handle is not
 * released here.
 */
#include "board/DriveDMAEnyx.h"

#include <cerrno>
#include <type_traits>

#include "board/DriveRegEnyx.h"
#include "board/SdkFailureLog.h"
#include "board/SdkScope.h"

namespace Rook_U50 {

// The header declares its own handler type, so its users need no SDK header. RecvOnce passes that
// pointer on without a cast, which needs both types to be the same.
static_assert(std::is_same_v<DmaMessageHandler, enyx_hw_a2c_handler>,
              "message handlers go to the SDK's poll unchanged");

namespace {

// What opening one of a channel's two streams (a2c, c2a) calls and says.
template <class List, class Descriptor, class Stream, class Options>
struct SStreamKind {
    ssize_t (*enumerate)(enyx_hw_accelerator*, const enyx_hw_filter*, Descriptor**, size_t);
    Stream* (*create)(const Descriptor*, const Options*);
    SOneObjectText text;
};

// List appears in no parameter, so the caller names it; Descriptor, Stream and Options are deduced
// from the two SDK functions. An enumerate and a create function that disagree on the descriptor
// type do not compile.
template <class List, class Descriptor, class Stream, class Options>
constexpr SStreamKind<List, Descriptor, Stream, Options> StreamKind(
    ssize_t (*enumerate)(enyx_hw_accelerator*, const enyx_hw_filter*, Descriptor**, size_t),
    Stream* (*create)(const Descriptor*, const Options*), SOneObjectText text) {
    return {enumerate, create, text};
}

constexpr auto kA2cStream =
    StreamKind<CA2cStreamList>(enyx_hw_accelerator_enumerate_a2c_streams, enyx_hw_a2c_stream_create,
                               {"Could not find a2c stream", "Could not create a2c stream"});
constexpr auto kC2aStream =
    StreamKind<CC2aStreamList>(enyx_hw_accelerator_enumerate_c2a_streams, enyx_hw_c2a_stream_create,
                               {"Could not find c2a stream", "Could not create c2a stream"});

// The one stream of its kind the filter matches; null, logged on the caller's
// line, when there is not exactly one or it cannot be created.
template <class List, class Descriptor, class Stream, class Options>
Stream* OpenStream(const SStreamKind<List, Descriptor, Stream, Options>& kind,
                   enyx_hw_accelerator* accelerator, const enyx_hw_filter* filter, CCommonLog& log,
                   const char* operation, int line) {
    return OpenTheOne<List>(
        [&](Descriptor** entries) {
            return kind.enumerate(accelerator, filter, entries, kOneDescriptor);
        },
        [&](const Descriptor* descriptor) { return kind.create(descriptor, nullptr); }, kind.text,
        log, operation, line);
}

}  // namespace

CDrvDMAEnyx::CDrvDMAEnyx()
    : m_lpAcc(nullptr),
      m_lpA2c(nullptr),
      m_lpC2a(nullptr),
      m_nA2cMtu(0),
      m_nC2aMtu(0),
      m_logServer(CCommonLog::GetInstance()),
      m_drvRegEnyx(CDrvRegEnyx::GetInstance()) {}

CDrvDMAEnyx::~CDrvDMAEnyx() {
    // Either pointer is still null if Init was not called or stopped before that stream was
    // created; a c2a failure, for example, leaves only the a2c stream to close.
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
    CSdkFilter filter;
    if (filter.Get() == nullptr) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "Could not create dma filter", errno);
        return -1;
    }
    if (enyx_hw_filter_set_name(filter.Get(), refDMAName.data()) != 0) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "Could not set dma filter name", errno,
                      refDMAName.data());
        return -1;
    }

    // Both lookups use the same filter, so the a2c and c2a streams must carry the same DMA name.
    // Each result goes straight into its member: when a later step fails, nothing is closed here
    // and the destructor does it.
    m_lpA2c = OpenStream(kA2cStream, m_lpAcc, filter.Get(), m_logServer, __func__, __LINE__);
    if (m_lpA2c == nullptr) {
        return -1;
    }
    m_lpC2a = OpenStream(kC2aStream, m_lpAcc, filter.Get(), m_logServer, __func__, __LINE__);
    if (m_lpC2a == nullptr) {
        return -1;
    }
    filter.Destroy();

    // Send compares against the c2a value, so a channel whose MTU cannot be read counts as failed
    // even though both streams are open.
    if (enyx_hw_a2c_stream_get_mtu(m_lpA2c, &m_nA2cMtu) != 0) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "Could not get a2c mtu", errno);
        return -1;
    }
    if (enyx_hw_c2a_stream_get_mtu(m_lpC2a, &m_nC2aMtu) != 0) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "Could not get c2a mtu", errno);
        return -1;
    }
    return 0;
}

int32_t CDrvDMAEnyx::Send(const void* data, uint32_t size) {
    // A message of exactly the MTU passes: with an MTU of 4096, 4096 bytes are sent and 4097 are
    // refused before the SDK sees them. Until _InitDma has read the MTU it is 0, so a non-empty
    // message ends here.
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
