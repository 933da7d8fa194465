// The one way tests, benchmarks and fuzz targets reach the receiver's private
// state and operations: `Peer::CurUdpNo(impl) = 7`, `Peer::_ReadConfig(impl)`.
// A member is named as in the receiver, in CamelCase without its `m_` and
// type prefix (m_iWorkMode: WorkMode); operations keep their own names. State
// held by an object the receiver owns goes by the receiver's name for it
// (DepthMarketDataInfos: the book store's books, CurUdpNo: the tracker's last
// number); Books and Walker give the objects themselves. Tools never use it:
// they have the receiver's public accessors.
#pragma once

#include "receiver/RookCffexMdApiImpl.h"

// A member's accessor, for a receiver and a const one.
#define ROOK_PEER_MEMBER(Name, member)       \
    static auto& Name(Impl& r) {             \
        return r.member;                     \
    }                                        \
    static const auto& Name(const Impl& r) { \
        return r.member;                     \
    }

class CRookCffexMdApiImplTestPeer {
    using Impl = CRookCffexMdApiImpl;

  public:
    // ---- members, in the receiver's order
    ROOK_PEER_MEMBER(DrvDMAEnyx, m_drvDMA_Enyx)
    ROOK_PEER_MEMBER(ConfigFileName, m_configFileName)
    ROOK_PEER_MEMBER(RookCffexMdSpiOptional, m_rookCffexMdSpiOptional)
    ROOK_PEER_MEMBER(U50ConfigInfo, m_u50ConfigInfo)
    ROOK_PEER_MEMBER(MultiAddressField, m_MultiAddressField)
    ROOK_PEER_MEMBER(TradeDate, m_iTradeDate)
    ROOK_PEER_MEMBER(EndSnapMdField, m_EndSnapMdField)
    ROOK_PEER_MEMBER(RspEncryptCodeSegmentField, m_RspEncryptCodeSegmentField)
    // The book store's maps, under the names they had in the receiver.
    ROOK_PEER_MEMBER(InsPriceInfos, m_books.m_prices)
    ROOK_PEER_MEMBER(DepthMarketDataInfos, m_books.m_books)
    ROOK_PEER_MEMBER(DepthMarketTrustFlag, m_books.m_trust)
    ROOK_PEER_MEMBER(KeyArg, m_key_arg)
    ROOK_PEER_MEMBER(WorkMode, m_iWorkMode)
    ROOK_PEER_MEMBER(U50UserData, m_u50UserData)
    ROOK_PEER_MEMBER(InstTable, m_instTable)
    ROOK_PEER_MEMBER(Books, m_books)
    ROOK_PEER_MEMBER(Walker, m_walker)
    // The last datagram number applied, held by the sequence tracker.
    static uint32_t& CurUdpNo(Impl& r) { return r.m_sequence.m_last; }
    static uint32_t CurUdpNo(const Impl& r) { return r.m_sequence.m_last; }
    ROOK_PEER_MEMBER(LastInstId, m_books.m_instrument)
    ROOK_PEER_MEMBER(UdpSrcIpA, m_udp_src_ip_a)
    ROOK_PEER_MEMBER(UdpDstPortA, m_udp_dst_port_a)
    ROOK_PEER_MEMBER(UdpSrcIpB, m_udp_src_ip_b)
    ROOK_PEER_MEMBER(UdpDstPortB, m_udp_dst_port_b)
    ROOK_PEER_MEMBER(Cache, m_cache)
    // The cache's queue and pool.
    static auto& U50RecvList(Impl& r) { return r.m_cache.m_list; }
    static const auto& U50RecvList(const Impl& r) { return r.m_cache.m_list; }
    ROOK_PEER_MEMBER(Started, m_started)
    ROOK_PEER_MEMBER(Polling, m_polling)
    ROOK_PEER_MEMBER(CodeSegmentTrusted, m_codeSegmentTrusted)
    ROOK_PEER_MEMBER(CodeSegmentRunner, m_codeSegmentRunner)
    ROOK_PEER_MEMBER(FeedLineMatchers, m_feedLineMatchers)
    ROOK_PEER_MEMBER(DecryptRefusals, m_counters.decryptRefusals)
    ROOK_PEER_MEMBER(Clock, m_clock)

    // ---- start-up
    static int32_t _ReadConfig(Impl& r) { return r._ReadConfig(); }
    static int32_t _BindCpu(Impl& r) { return r._BindCpu(); }
    static void init_snaphot_params(Impl& r) { r.init_snaphot_params(); }
    static int32_t LoadSnaphot(Impl& r) { return r.LoadSnaphot(); }
    static int LoadFromFile(Impl& r, const std::string& filename) {
        return r.LoadFromFile(filename);
    }
    static int32_t LoadKey(Impl& r) { return r.LoadKey(); }
    static void _VerifyCodeSegment(Impl& r) { r._VerifyCodeSegment(); }
    static void _ResolveRecvSettings(Impl& r) { r._ResolveRecvSettings(); }
    static int32_t _SubscribeContract(Impl& r) { return r._SubscribeContract(); }
    static int32_t _MarketToContract(Impl& r) { return r._MarketToContract(); }
    static uint32_t _GetChannelCfg(Impl& r, const char* pInstrumentId, uint32_t instLength) {
        return r._GetChannelCfg(pInstrumentId, instLength);
    }
    static int32_t _WriteContractTable(Impl& r, std::vector<SCffexInstTableType>& table,
                                       int32_t instMaxCount) {
        return r._WriteContractTable(table, instMaxCount);
    }

    // ---- receive path
    static constexpr auto _MdHandler_Fpga = &Impl::_MdHandler_Fpga;
    static void _BuildFeedLineMatchers(Impl& r) { r._BuildFeedLineMatchers(); }
    static constexpr auto _MdHandler_Soft = &Impl::_MdHandler_Soft;
    // One chunk through the receiver's walker, as the frame entry hands it over.
    static int32_t WalkChunk(Impl& r, const unsigned char* data, uint32_t size) {
        return r.m_walker.Walk(data, size);
    }
};

#undef ROOK_PEER_MEMBER
