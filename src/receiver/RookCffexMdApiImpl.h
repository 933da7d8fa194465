// The receiver: one per DMA channel. Start-up (control path) and the receive
// path live in separate source files; see the file list in CMakeLists.txt.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ListEx.h"
#include "base/UdpFrame.h"
#include "base/UstCharArray.h"
#include "board/DriveDMAEnyx.h"
#include "board/DriveRegEnyx.h"
#include "board/FeedInterface.h"
#include "feed/CodeSegmentRunner.h"
#include "feed/DfUdp.h"
#include "filter/ChannelSubscription.h"
#include "log/CommonLog.h"
#include "net/GroupMembership.h"
#include "receiver/BookStore.h"
#include "receiver/DatagramWalker.h"
#include "receiver/FpgaStruct.h"
#include "receiver/ReceiverLog.h"
#include "receiver/RecvCounters.h"
#include "receiver/ReorderCache.h"
#include "receiver/SequenceTracker.h"
#include "receiver/SignalProcess.h"
#include "receiver/TimeUnits.h"
#include "receiver/UstOptional.h"
#include "records/ExchangeRecords.h"
#include "rook/RookCffexMdApi.h"
#include "stats/StatsWriter.h"

// A feed line as the frame entry matches it: parsed once from an address entry.
struct SFeedLineMatch {
    bool valid = false;     // false: the entry's texts are not exact dotted/decimal forms
    uint32_t src_addr = 0;  // IPv4 source, host order
    uint16_t dst_port = 0;  // UDP destination port
    // The line's bit (Rook_U50::kFeedLineA, B): a frame is of the line only
    // when it came in on an interface of it. Entries after B are the host's
    // own and have no interface of their own: taken on any.
    uint32_t lines = Rook_U50::kEveryFeedLine;
};

// Its state is private. The software decode's datagram walker and book store,
// its sequence tracker and reorder cache are objects it owns, each with its
// own interface; tests, benchmarks and fuzz targets reach the receiver's
// state through CRookCffexMdApiImplTestPeer
// (tests/support/RookCffexMdApiImplTestPeer.h), never directly. Tools use the
// public accessors only.
class CRookCffexMdApiImpl : public CRookCffexMdApi, public CSignalProcess {
  public:
    CRookCffexMdApiImpl();
    virtual ~CRookCffexMdApiImpl();
    CRookCffexMdApiImpl(const CRookCffexMdApiImpl&) = delete;
    CRookCffexMdApiImpl& operator=(const CRookCffexMdApiImpl&) = delete;

    int32_t RookRecvStart(CRookCffexMdSpi& refRookCffexMdSpi, const char* lpConfig) override;
    int32_t RookStart(CRookCffexMdSpi& refRookCffexMdSpi, const char* lpConfig) override;
    int32_t RookRecv() override;

    // How this receiver decodes, as start-up chose it, for tools that report
    // it. Inline and read-only: nothing of it is exported.
    int32_t WorkMode() const { return m_iWorkMode; }
    uint32_t KeyType() const { return m_key_type; }
    // What the receive path counted; see SRecvCounters.
    const SRecvCounters& Counters() const { return m_counters; }

  private:
    friend class CRookCffexMdApiImplTestPeer;

    // ---- start-up: what a failed RookStart gives back (RookCffexMdApiImpl.cpp)
    class CStartRollback;
    void _ReleaseFailedStart();

    // ---- start-up: configuration and CPU binding (Config.cpp)
    int32_t _ReadConfig();
    int32_t _BindCpu();
    // Lets the core _BindCpu bound go, for the helpers' placement to use.
    void _ReleaseReceiveCore();

    // ---- start-up: snapshot and code segment (Snapshot.cpp, WorkMode.cpp)
    void init_snaphot_params();
    int32_t LoadSnaphot();
    int LoadFromFile(const std::string& filename);
    static bool _parseURL(const std::string& url, std::string& port, std::string& ipAfter);
    int32_t LoadKey();
    // Says which settings given have no effect in the work mode chosen.
    void _ReportSettingsWithoutEffect();
    // Says so when the snapshot holds no instrument this receiver's channel
    // subscribes: it would start and deliver nothing without a word.
    void _WarnIfSubscribingNothing();
    // Checks the snapshot's code segment against the trusted digests and maps it
    // for decryption when trusted.
    void _VerifyCodeSegment();
    // Takes what the receive path reads of the settings into the cache and
    // the book store's subscription.
    void _ResolveRecvSettings();

    // ---- start-up: board bring-up and contract table (BringUp.cpp, ContractTable.cpp)
    void _LogBoardBuild();
    // Joins the snapshot's multicast feed lines on the manager's feed
    // interface; 0, or -1 after the membership's line.
    int32_t _JoinFeedLines();
    int32_t _InitFpgaCommon();
    int32_t _SetRegIp(uint32_t ipReg, const Rook_U50::CAddressType& refIpAddr);
    int32_t _SetRegPort(uint32_t portReg, const Rook_U50::CAddressType& refPort);
    int32_t _CheckVersion();
    int32_t _InitFpgaUdp();
    int32_t _InitSoftUdp();
    int32_t _SubscribeContract();
    int32_t _MarketToContract();
    uint32_t _GetChannelCfg(const char* pInstrumentId, uint32_t instLength);
    int32_t _WriteContractTable(std::vector<SCffexInstTableType>& refInstTable,
                                int32_t instMaxCount);

    // ---- receive path, card-decoded (RecvFpga.cpp)
    static void _MdHandler_Fpga(const unsigned char* msg, unsigned int len, void* user_data);
    // Every message but a record that goes straight to a held callback.
    static void _HandleUnusual(const unsigned char* msg, unsigned int len, void* user_data);

    // ---- receive path, software decode: frame entry and sequencing (RecvSoft.cpp)
    void _BuildFeedLineMatchers();
    static void _MdHandler_Soft(const unsigned char* msg, unsigned int len, void* user_data);
    // Whether a read frame may be matched to a feed line (its IPv4 header
    // whole and its checksum right, an unfragmented UDP datagram); counts and
    // logs what it turns away.
    bool _FrameReadable(const unsigned char* msg, unsigned int len, Rook_U50::EUdpFrameKind kind,
                        const Rook_U50::SUdpFrame& frame);
    // A frame of a feed line: whether its UDP checksum and length let it be sequenced.
    bool _FeedFrameIntact(const unsigned char* msg, unsigned int len,
                          const Rook_U50::SUdpFrame& frame);
    void _NoteFrameOfNoLine();
    // Frames whose headers do not fit, and frames of a line too short for the
    // exchange's header: each is logged, as the feed line's fault.
    void _LogCutShort(unsigned int len);
    void _LogChecksumDrop(const unsigned char* msg, const Rook_U50::SUdpFrame& frame,
                          const char* which);
    // The datagram at `payloadOffset` to `end` of the frame `msg`, walked at
    // once (no cache), or put in sequence through the cache; `receivedNs` is
    // the frame's receive time, as the frame entry fetched it.
    void _WalkUncached(const unsigned char* msg, uint32_t payloadOffset, uint32_t end);
    void _WalkInSequence(const unsigned char* msg, uint32_t payloadOffset, uint32_t end,
                         uint64_t receivedNs);
    // Applies everything the cache holds, in order.
    void _FlushCache();
    // With cache_wait_us set: gives up on the gap as on overflow once the
    // oldest cached datagram was received that long before `nowNs`.
    void _GiveUpStaleCache(uint64_t nowNs);
    // Applies the cached datagrams whose turn has come.
    void _DrainCache();
    // Which failure line a cached datagram's parse logs (RecvSoft.cpp).
    enum CacheWalkLine : int32_t;
    void _ApplyCacheHead(const char* operation, CacheWalkLine line);

    // ---- members, in declaration order
    Rook_U50::CDrvDMAEnyx m_drvDMA_Enyx;
    Rook_U50::CDrvRegEnyx& m_drvRegEnyx;
    Rook_U50::CCommonLog& m_logServer;
    Rook_U50::CConfigFileNameType m_configFileName;
    Rook_U50::CUSTOptional<CRookCffexMdSpi> m_rookCffexMdSpiOptional;
    U50CffexConfigInfo m_u50ConfigInfo;
    std::vector<multi_address_field> m_MultiAddressField;
    // The manager's memberships of the feed lines' groups on its feed
    // interface, held for the receiver's life.
    Rook_U50::CGroupMembership m_feedMembership;
    int32_t m_iTradeDate = 0;
    end_snap_md_field m_EndSnapMdField{};
    encrypt_code_segment_field m_RspEncryptCodeSegmentField{};
    uint32_t m_key_type = 0;
    uint32_t m_key_arg = 0;
    int32_t m_iWorkMode = 1;
    U50UserData m_u50UserData{};
    std::vector<SCffexInstTableType> m_instTable;
    // What the receive path counted.
    SRecvCounters m_counters;
    // The kernel's drops on the feed interfaces, told by the rings' readers.
    Rook_U50::CFeedDropCount m_feedDrops;
    Rook_U50::CAddressType m_udp_src_ip_a;
    Rook_U50::CAddressType m_udp_dst_port_a;
    Rook_U50::CAddressType m_udp_src_ip_b;
    Rook_U50::CAddressType m_udp_dst_port_b;
    CReorderCache m_cache{m_logServer, m_u50ConfigInfo.channel_id};

    // Beyond the exchange's state: the trust verdict on the code segment and its
    // mapping, the parsed feed lines, and counters that keep the log readable.
    // Set once RookStart has succeeded: a second start would reopen the
    // channel's stream under the running one, and a poll before needs a stream.
    bool m_started = false;
    // The core this receiver's thread was bound to and that the helpers
    // leave, or kNoCpuBinding.
    int32_t m_receiveCore = Rook_U50::kNoCpuBinding;
    // Taken and released by RookRecv: a receiver is polled by one thread at a
    // time. A member next to what the poll reads first, so that an uncontended
    // take touches no line that another receiver or thread writes.
    std::atomic<bool> m_polling{false};
    std::atomic<uint64_t> m_pollRefusalLogNs{0};
    bool m_codeSegmentTrusted = false;
    Rook_U50::CCodeSegmentRunner m_codeSegmentRunner;
    std::vector<SFeedLineMatch> m_feedLineMatchers;

    // The software decode: the books, where the feed's sequence stands, and
    // the walk of each chunk over both.
    CBookStore m_books{
        m_logServer, m_u50ConfigInfo.channel_id, m_counters,
        SFieldKey{m_RspEncryptCodeSegmentField, m_codeSegmentRunner, m_codeSegmentTrusted},
        SRecordSink{m_rookCffexMdSpiOptional, m_u50UserData.isQuote}};
    CSequenceTracker m_sequence{m_logServer, m_books.TrustWords(), m_u50ConfigInfo.channel_id,
                                m_counters};
    CDatagramWalker m_walker{m_logServer, m_u50ConfigInfo.channel_id, m_counters, m_sequence,
                             m_books};

    // The software frame entry's state of its rare lines, timed by the frames'
    // receive times (m_lastFrameNs: the last frame's); what the feed input
    // knows of the current frame's checksums.
    uint64_t m_lastFrameNs = 0;
    Rook_U50::EChecksumState m_frameChecksums = Rook_U50::EChecksumState::kUnknown;
    struct SRateLimitedLine {
        bool written = false;
        uint64_t lastNs = 0;
        // The first time, then once a second.
        bool Due(uint64_t nowNs);
    };
    SRateLimitedLine m_checksumLine;
    bool m_fragmentLogged = false;
    // Since when frames have arrived without one of a feed line, while they do.
    bool m_noLineStreak = false;
    uint64_t m_noLineSinceNs = 0;
    bool m_noLineWarned = false;
    // The block of the process's counters file, when stats_path names one
    // (ReceiverStats.cpp): taken at start, published from the polls the
    // writer finds due, `handedOver` being what the poll took.
    int32_t _StartStats();
    void _PublishStats(uint32_t due, int32_t handedOver);
    Rook_Stats::CStatsWriter m_stats;
    // Source of the wall clock for the snapshot's file name; tests replace it.
    std::time_t (*m_clock)() = &DefaultClock;

    static std::time_t DefaultClock() {
        return static_cast<std::time_t>(Rook_U50::WallClockNs() / kNanosPerSecond);
    }
};
