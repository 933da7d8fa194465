// The receiver's construction, start-up sequence and receive poll. The steps
// themselves live in the files named after their concern.
#include "receiver/RookCffexMdApiImpl.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "board/FeedInterface.h"
#include "board/FeedReaderPlacement.h"
#include "board/FpgaRegister.h"
#include "config/EscapedText.h"
#include "feed/FieldDescribe.h"
#include "feed/Varint.h"
#include "filter/CffexMdFilter.h"
#include "receiver/TimeUnits.h"

namespace {

// Feed-line sources until the snapshot names them: no line, so that the board
// matches nothing before it has been told the day's addresses.
constexpr const char kDefaultFeedSourceA[] = "0.0.0.0";
constexpr const char kDefaultFeedSourceB[] = "0.0.0.0";
constexpr const char kDefaultFeedPort[] = "37110";

// Which block decoder the codec runs, so that a report of a fault or a
// benchmark's figure can say it, and why.
void LogBlockDecoder(Rook_U50::CCommonLog& log, int32_t channel) {
    using namespace codec_detail;
    const SBlockChoice& choice = BlockChoice();
    if (choice.refused) {
        ROOK_RECV_LOG(log, Rook_U50::LOG_WARNING,
                      "channel[%d], %s[%s] names no block decoder this CPU runs (pext, shifts): "
                      "%s is taken.",
                      channel, kBlockKindVariable, Rook_U50::EscapedText(choice.asked).c_str(),
                      BlockKindName(choice.kind));
        return;
    }
    ROOK_RECV_LOG(log, Rook_U50::LOG_INFO, "channel[%d], varint block decoder: %s (%s).", channel,
                  BlockKindName(choice.kind),
                  choice.asked != nullptr ? kBlockKindVariable : "this CPU's");
}

}  // namespace

// Unless kept, gives back what the steps of a start took when it goes out of
// scope, and the calling thread's CPU set, which the binding step may change.
class CRookCffexMdApiImpl::CStartRollback {
  public:
    explicit CStartRollback(CRookCffexMdApiImpl& impl);
    ~CStartRollback();
    CStartRollback(const CStartRollback&) = delete;
    CStartRollback& operator=(const CStartRollback&) = delete;

    void Keep() noexcept { m_kept = true; }

  private:
    CRookCffexMdApiImpl& m_impl;
    cpu_set_t m_callerCpus;
    bool m_callerCpusKnown;
    bool m_kept = false;
};

CRookCffexMdApiImpl::CRookCffexMdApiImpl()
    : m_drvRegEnyx(Rook_U50::CDrvRegEnyx::GetInstance()),
      m_logServer(Rook_U50::CCommonLog::GetInstance()),
      m_udp_src_ip_a(kDefaultFeedSourceA),
      m_udp_dst_port_a(kDefaultFeedPort),
      m_udp_src_ip_b(kDefaultFeedSourceB),
      m_udp_dst_port_b(kDefaultFeedPort) {}

CRookCffexMdApiImpl::~CRookCffexMdApiImpl() {
    _ReleaseReceiveCore();
}

void CRookCffexMdApiImpl::_ReleaseReceiveCore() {
    if (m_receiveCore != Rook_U50::kNoCpuBinding) {
        m_logServer.RemoveReceiveCore(m_receiveCore);
        m_receiveCore = Rook_U50::kNoCpuBinding;
    }
}

int32_t CRookCffexMdApiImpl::RookStart(CRookCffexMdSpi& refRookCffexMdSpi, const char* lpConfig) {
    // Start-up logs in bursts (board programming): none of it is dropped, and
    // all of it is written by the time the caller reads the output.
    const Rook_U50::CCommonLog::CControlPath logControlPath;
    if (m_started) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "channel[%d], RookStart refused: the receiver is already started.",
                      m_u50ConfigInfo.channel_id);
        return -1;
    }
    // 1. Nothing to read: refuse before anything changes.
    if (lpConfig == nullptr) {
        std::printf("RookStart error, lpConfig is nullptr");
        std::fflush(stdout);
        return -1;
    }
    // A failed start gives back what its steps took, so that the same
    // receiver starts once the cause is mended.
    CStartRollback rollback(*this);
    // 2-3. A clean snapshot state, the callback, the path and the poll context.
    init_snaphot_params();
    m_rookCffexMdSpiOptional = Rook_U50::CUSTOptional<CRookCffexMdSpi>(refRookCffexMdSpi);
    m_configFileName.UnSafeCopyFrom(lpConfig);
    m_u50UserData.lpMdApi = this;
    m_u50UserData.isQuote = false;
    m_u50UserData.userDataType = CALL_BACK;

    // 4. Settings; the logger is configured from here on.
    if (_ReadConfig() != 0) {
        std::printf("Init, _ReadConfig failed \n");
        std::fflush(stdout);
        return -1;
    }
    LogBlockDecoder(m_logServer, m_u50ConfigInfo.channel_id);
    if (_StartStats() != 0) {
        return -1;
    }
    // 5. The reorder pool. A short pool only means fewer parked datagrams.
    m_cache.InitPool(m_u50ConfigInfo.cache_size, Rook_U50::CffexU50CacheListMaxSize);

    // 6. The day's snapshot; its own lines say what went wrong.
    if (LoadSnaphot() != 0) {
        return -1;
    }
    _BuildFeedLineMatchers();
    _WarnIfSubscribingNothing();
    _ResolveRecvSettings();

    // 7. Work mode from the code segment, then whether the segment may run.
    if (ROOK_RECV_STEP_FAILED(m_logServer, LoadKey(), "LoadKey failed")) {
        return -1;
    }
    _ReportSettingsWithoutEffect();
    _VerifyCodeSegment();

    // 8. Binding trouble is logged and does not stop the start.
    _BindCpu();

    // 9. The channel's DMA stream.
    Rook_U50::CFPGADMANameType dmaName("CUSTOM_CHAN");
    dmaName.Append(static_cast<int32_t>(m_u50ConfigInfo.channel_id));
    dmaName.Append("_DATA");
    const auto bus = static_cast<uint16_t>(m_u50ConfigInfo.bus_id);
    if (ROOK_RECV_STEP_FAILED(m_logServer, m_drvDMA_Enyx.Init(bus, dmaName),
                              "DMA: [%s] Init failed", dmaName.data())) {
        return -1;
    }
    m_feedDrops.Start(
        bus, m_u50ConfigInfo.channel_id,
        {&m_counters.kernelDrops, &m_counters.kernelDropsA, &m_counters.kernelDropsB});

    // 10. Only the manager programs the board.
    if (m_u50ConfigInfo.channel_id != Rook_U50::MANAGER_CHANNEL) {
        rollback.Keep();
        m_started = true;
        return 0;
    }

    // 11. The codec's field descriptors, shared by every receiver.
    init_market_data();

    // 12-13. Register access and the board's build.
    if (ROOK_RECV_STEP_FAILED(m_logServer, m_drvRegEnyx.Init(bus, Rook_U50::CORE_ID),
                              "Reg Init failed")) {
        return -1;
    }
    _LogBoardBuild();

    // 14-15. Reset, feed lines and keys; then software against firmware.
    if (ROOK_RECV_STEP_FAILED(m_logServer, _InitFpgaCommon(), "InitFpga failed") ||
        ROOK_RECV_STEP_FAILED(m_logServer, _CheckVersion(), "_CheckVersion failed")) {
        return -1;
    }

    // 16. The receive path of the work mode.
    if (const int32_t programmed = _SubscribeContract(); programmed != 0) {
        return programmed;
    }
    // 17. Network interfaces as the board's feed input, when they are named;
    // the board reads them as the decode switch just programmed says.
    if (m_u50ConfigInfo.HasFeedInterface() &&
        Rook_U50::AttachFeedInterfaces(m_drvRegEnyx, bus, m_u50ConfigInfo.feed_interface_a,
                                       m_u50ConfigInfo.feed_interface_b) != 0) {
        return -1;
    }
    if (m_u50ConfigInfo.HasFeedInterface() && m_iWorkMode == kWorkModeFpgaDecode) {
        Rook_U50::PlaceFeedReader(m_drvRegEnyx, bus, m_u50ConfigInfo.board_reader_cpu);
    }
    // 18. Each line's multicast group on its interface, so that a switch
    // forwards it and the NIC's filter passes it.
    if (m_u50ConfigInfo.HasFeedInterface() && _JoinFeedLines() != 0) {
        return -1;
    }
    rollback.Keep();
    m_started = true;
    return 0;
}

CRookCffexMdApiImpl::CStartRollback::CStartRollback(CRookCffexMdApiImpl& impl)
    : m_impl(impl),
      m_callerCpus(),
      m_callerCpusKnown(sched_getaffinity(0, sizeof m_callerCpus, &m_callerCpus) == 0) {}

CRookCffexMdApiImpl::CStartRollback::~CStartRollback() {
    if (m_kept) {
        return;
    }
    m_impl._ReleaseFailedStart();
    if (m_callerCpusKnown) {
        sched_setaffinity(0, sizeof m_callerCpus, &m_callerCpus);
    }
}

void CRookCffexMdApiImpl::_ReleaseFailedStart() {
    // The driver closes its streams only when it ends: a new one in its place
    // lets the next start open the channel again. Its construction takes only
    // the two singletons, which exist by now, so nothing can throw between.
    std::destroy_at(&m_drvDMA_Enyx);
    std::construct_at(&m_drvDMA_Enyx);
    m_codeSegmentRunner.Unmap();
    m_codeSegmentTrusted = false;
    m_cache.FreePool();
    m_instTable.clear();
    m_rookCffexMdSpiOptional = Rook_U50::CUSTOptional<CRookCffexMdSpi>();
    m_stats.SetState(Rook_Stats::kFailed);
    _ReleaseReceiveCore();
}

int32_t CRookCffexMdApiImpl::RookRecvStart(CRookCffexMdSpi& refRookCffexMdSpi,
                                           const char* lpConfig) {
    if (RookStart(refRookCffexMdSpi, lpConfig) != 0) {
        return -1;
    }
    // Installed only once the loop is sure to run, and never over a handler
    // that the application chose.
    InitSignal();
    while (RookRecv() != -1) {
    }
    return 0;
}

int32_t CRookCffexMdApiImpl::RookRecv() {
    if (m_isExit.load(std::memory_order_relaxed) || !m_started) {
        return -1;
    }
    // A receiver is polled by one thread at a time: two would share its ring,
    // its reorder cache and its books. A second poller is turned away.
    if (m_polling.exchange(true, std::memory_order_acquire)) {
        m_counters.pollsRefused.fetch_add(1, std::memory_order_relaxed);
        const uint64_t nowNs = Rook_U50::WallClockNs();
        uint64_t lastNs = m_pollRefusalLogNs.load(std::memory_order_relaxed);
        if ((lastNs == 0 || nowNs >= lastNs + kNanosPerSecond) &&
            m_pollRefusalLogNs.compare_exchange_strong(lastNs, nowNs, std::memory_order_relaxed)) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                          "channel[%d], RookRecv refused: another thread is polling this "
                          "receiver, which is polled by one thread at a time (%llu refused so "
                          "far).",
                          m_u50ConfigInfo.channel_id,
                          static_cast<unsigned long long>(
                              m_counters.pollsRefused.load(std::memory_order_relaxed)));
        }
        return -1;
    }
    m_u50UserData.isQuote = false;
    const auto handler = m_iWorkMode == kWorkModeFpgaDecode ? &CRookCffexMdApiImpl::_MdHandler_Fpga
                                                            : &CRookCffexMdApiImpl::_MdHandler_Soft;
    const int32_t handedOver = m_drvDMA_Enyx.RecvOnce(handler, &m_u50UserData);
    // The cache is timed by the frames' own receive times, each checked as it
    // came: a frame that fills the gap in time is still in the ring while the
    // application is away. Only a quiet ring leaves the wait to the clock.
    if (m_cache.WaitNs() != 0 && m_cache.Count() != 0) {
        _GiveUpStaleCache(handedOver > 0 ? m_lastFrameNs : Rook_U50::WallClockNs());
    }
    if (m_stats.Enabled()) {
        if (const uint32_t due = m_stats.PublishDue(handedOver); due != 0) [[unlikely]] {
            _PublishStats(due, handedOver);
        }
    }
    const int32_t result = m_u50UserData.isQuote ? 1 : 0;
    m_polling.store(false, std::memory_order_release);
    return result;
}

void CRookCffexMdApiImpl::_ResolveRecvSettings() {
    const CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    m_cache.Configure(filter.IsCache(), m_u50ConfigInfo.cache_size,
                      uint64_t(std::max(m_u50ConfigInfo.cache_wait_us, 0)) * kNanosPerMicro);
    const int32_t channel = m_u50ConfigInfo.channel_id;
    m_books.Subscribe(channel >= 0 && channel < Rook_U50::CHANNEL_SIZE
                          ? filter.Subscription(channel)
                          : CChannelSubscription{});
}
