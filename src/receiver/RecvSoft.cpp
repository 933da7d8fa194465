// Frame entry in software-decode mode: matches each frame to a feed line, puts
// datagrams in sequence and parks those that come ahead of their turn in the
// reorder cache until the gap closes or the cache gives up waiting.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "base/ByteOrder.h"
#include "base/UdpFrame.h"
#include "base/UdpView.h"
#include "board/FeedInterface.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "receiver/TimeUnits.h"
#include "snapshot/FeedLine.h"

using Rook_U50::LOG_DEBUG;
using Rook_U50::LOG_ERROR;
using Rook_U50::LOG_INFO;
using Rook_U50::LOG_WARNING;
using Rook_U50::sU50Recv;

namespace {

// The operations the sequencing's lines name, as they always have.
constexpr const char* kUncachedName = "HandlerSoftNoCache";
constexpr const char* kInSequenceName = "HandlerSoftCache";
constexpr const char* kFlushName = "U50RecvListOverFlow";
constexpr const char* kDrainName = "DealU50RecvList";
// Room for the feed lines' texts in the line that names them.
constexpr size_t kNoLineListSize = 512;

uint32_t SeqnoOf(const unsigned char* pUdpHeader) {
    return Rook_U50::LoadBe32(pUdpHeader + kUdpHeaderSeqnoOffset);
}

}  // namespace

// Which failure line a cached datagram's parse logs: the flush's text has no
// blank before "channel", the drain's has one.
enum CRookCffexMdApiImpl::CacheWalkLine : int32_t { kFlushLine, kDrainLine };

// Parses the cached datagram at the head of the queue, then returns its node to
// the pool, whether or not the parse failed.
void CRookCffexMdApiImpl::_ApplyCacheHead(const char* operation, CacheWalkLine line) {
    m_cache.ApplyHead([&](const sU50Recv& node) {
        const auto* datagram = reinterpret_cast<const unsigned char*>(node.m_recvBufDma);
        if (m_walker.Walk(datagram, node.m_recvBufSize) != -1) {
            return;
        }
        const int channel = m_u50ConfigInfo.channel_id;
        if (line == kFlushLine) {
            m_logServer.WriteLog(LOG_INFO,
                                 "[%s:%d] [%s]channel[%d], _processChunk is error, msg is error.",
                                 ROOK_RECV_SOURCE, __LINE__, operation, channel);
        } else {
            m_logServer.WriteLog(LOG_INFO,
                                 "[%s:%d] [%s] channel[%d], _processChunk is error, msg is error.",
                                 ROOK_RECV_SOURCE, __LINE__, operation, channel);
        }
    });
}

void CRookCffexMdApiImpl::_BuildFeedLineMatchers() {
    m_feedLineMatchers.clear();
    m_feedLineMatchers.reserve(m_MultiAddressField.size());
    constexpr uint32_t kLineBits[] = {Rook_U50::kFeedLineA, Rook_U50::kFeedLineB};
    for (const multi_address_field& entry : m_MultiAddressField) {
        SFeedLineMatch line;
        const std::size_t index = m_feedLineMatchers.size();
        line.lines = index < std::size(kLineBits) ? kLineBits[index] : Rook_U50::kEveryFeedLine;
        const std::string_view url(entry.multi_address,
                                   strnlen(entry.multi_address, sizeof entry.multi_address));
        SFeedLineAddress address;
        if (ParseExactFeedLine(url, address)) {
            line.src_addr = address.source;
            line.dst_port = address.port;
            line.valid = true;
        }
        m_feedLineMatchers.push_back(line);
    }
}

bool CRookCffexMdApiImpl::SRateLimitedLine::Due(uint64_t nowNs) {
    if (written && nowNs < lastNs + kNanosPerSecond) {
        return false;
    }
    written = true;
    lastNs = nowNs;
    return true;
}

void CRookCffexMdApiImpl::_LogChecksumDrop(const unsigned char* msg,
                                           const Rook_U50::SUdpFrame& frame, const char* which) {
    ++m_counters.checksumDrops;
    if (!m_checksumLine.Due(m_lastFrameNs)) {
        return;
    }
    m_logServer.WriteLog(LOG_WARNING,
                         "[%s:%d] [%s] channel[%d], frame from %s to port %u dropped: its %s "
                         "checksum is wrong (%llu such frames so far); the other line's copy is "
                         "taken.",
                         ROOK_RECV_SOURCE, __LINE__, "_MdHandler_Soft", m_u50ConfigInfo.channel_id,
                         Rook_U50::CIPHeader(msg + frame.ipOffset).getSourceIP().data(),
                         frame.destPort, which,
                         static_cast<unsigned long long>(m_counters.checksumDrops));
}

bool CRookCffexMdApiImpl::_FrameReadable(const unsigned char* msg, unsigned int len,
                                         Rook_U50::EUdpFrameKind kind,
                                         const Rook_U50::SUdpFrame& frame) {
    using Rook_U50::EUdpFrameKind;
    if (kind == EUdpFrameKind::kNotIpv4) {
        ++m_counters.nonIpv4Frames;
        return false;
    }
    if (kind == EUdpFrameKind::kCutShort || kind == EUdpFrameKind::kUdpCutShort) {
        _LogCutShort(len);
        return false;
    }
    // The interface may have verified the header already; a wrong one may
    // have named the wrong source, so it is checked before any line is matched.
    if (m_frameChecksums != Rook_U50::EChecksumState::kValid &&
        !Rook_U50::Ipv4HeaderChecksumOk(msg, frame)) {
        _LogChecksumDrop(msg, frame, "IPv4 header");
        return false;
    }
    if (kind == EUdpFrameKind::kFragment) {
        ++m_counters.fragments;
        if (!m_fragmentLogged) {
            m_fragmentLogged = true;
            m_logServer.WriteLog(
                LOG_WARNING,
                "[%s:%d] [%s] channel[%d], IPv4 fragment from %s dropped: fragments are not "
                "reassembled, so the datagrams they carry are lost. Set the MTU of every link "
                "between the exchange and this host to carry the feed's datagrams whole. "
                "(Logged once; every fragment is counted.)",
                ROOK_RECV_SOURCE, __LINE__, "_MdHandler_Soft", m_u50ConfigInfo.channel_id,
                Rook_U50::CIPHeader(msg + frame.ipOffset).getSourceIP().data());
        }
        return false;
    }
    if (kind == EUdpFrameKind::kNotUdp) {
        _NoteFrameOfNoLine();
        return false;
    }
    return true;
}

void CRookCffexMdApiImpl::_NoteFrameOfNoLine() {
    ++m_counters.noLineFrames;
    if (m_noLineWarned) {
        return;
    }
    if (!m_noLineStreak) {
        m_noLineStreak = true;
        m_noLineSinceNs = m_lastFrameNs;
        return;
    }
    if (m_lastFrameNs < m_noLineSinceNs + kNanosPerSecond) {
        return;
    }
    m_noLineWarned = true;
    // Rare and once: the lines' texts are put together here.
    char lines[kNoLineListSize] = {};
    size_t used = 0;
    for (const multi_address_field& entry : m_MultiAddressField) {
        const int written = std::snprintf(
            lines + used, sizeof lines - used, "%s%.*s", used == 0 ? "" : ", ",
            static_cast<int>(strnlen(entry.multi_address, sizeof entry.multi_address)),
            entry.multi_address);
        if (written < 0 || static_cast<size_t>(written) >= sizeof lines - used) {
            break;
        }
        used += static_cast<size_t>(written);
    }
    m_logServer.WriteLog(LOG_WARNING,
                         "[%s:%d] [%s] channel[%d], frames arrive but none matches the feed lines "
                         "[%s] (source address and destination port): nothing is received. "
                         "(Logged once; such frames are counted.)",
                         ROOK_RECV_SOURCE, __LINE__, "_MdHandler_Soft", m_u50ConfigInfo.channel_id,
                         lines);
}

void CRookCffexMdApiImpl::_LogCutShort(unsigned int len) {
    ++m_counters.cutShortFrames;
    m_logServer.WriteLog(
        LOG_ERROR,
        "[%s:%d] [%s] channel[%d], msg is error, frame of %u bytes is shorter than "
        "its Ethernet, IPv4 and UDP headers and the %u-byte df_udp_header, "
        "dropped.",
        ROOK_RECV_SOURCE, __LINE__, "_MdHandler_Soft", m_u50ConfigInfo.channel_id, len,
        kUdpHeaderWireSize);
}

bool CRookCffexMdApiImpl::_FeedFrameIntact(const unsigned char* msg, unsigned int len,
                                           const Rook_U50::SUdpFrame& frame) {
    // A datagram cut short by its packet or frame can match no checksum.
    if (!frame.udpWhole || frame.payloadLength < kUdpHeaderWireSize) {
        _LogCutShort(len);
        return false;
    }
    // 0: the sender computed none. A frame this host sent has none filled in yet.
    if (frame.udpChecksum != 0 && m_frameChecksums == Rook_U50::EChecksumState::kUnknown &&
        !Rook_U50::UdpChecksumOk(msg, frame)) {
        _LogChecksumDrop(msg, frame, "UDP");
        return false;
    }
    return true;
}

void CRookCffexMdApiImpl::_MdHandler_Soft(const unsigned char* msg, unsigned int len,
                                          void* user_data) {
    auto* context = static_cast<U50UserData*>(user_data);
    if (context == nullptr || context->lpMdApi == nullptr) [[unlikely]] {
        // No receiver to hold a logger: the process's own, on a path that a
        // board honouring the context it was given never takes.
        Rook_U50::CCommonLog::GetInstance().WriteLog(LOG_ERROR, "[%s:%d] [%s] user_data is nullptr",
                                                     ROOK_RECV_SOURCE, __LINE__, __func__);
        return;
    }
    CRookCffexMdApiImpl& impl = *static_cast<CRookCffexMdApiImpl*>(context->lpMdApi);
    Rook_U50::CCommonLog& log = impl.m_logServer;
    ++impl.m_counters.frames;
    if (len < kUdpHeaderWireSize) {
        ++impl.m_counters.cutShortFrames;
        log.WriteLog(LOG_ERROR,
                     "[%s:%d] [%s] msg is error,  (msg len is %d) < (df_udp_header len is %d). ",
                     ROOK_RECV_SOURCE, __LINE__, __func__, static_cast<int>(len),
                     static_cast<int>(kUdpHeaderWireSize));
        return;
    }
    // The frame's receive time, fetched once here and handed down.
    const uint64_t receivedNs = Rook_U50::MessageReceivedNs();
    impl.m_lastFrameNs = receivedNs;
    impl.m_frameChecksums = Rook_U50::MessageChecksumState();
    Rook_U50::SUdpFrame frame;
    const Rook_U50::EUdpFrameKind kind = Rook_U50::ReadUdpFrame(msg, len, frame);
    if (!impl._FrameReadable(msg, len, kind, frame)) {
        return;
    }
    // A line's frame that came in on another line's interface is of no line.
    const uint32_t arrivedOn = Rook_U50::MessageFeedLines();
    const auto ofTheFrame = [&frame, arrivedOn](const SFeedLineMatch& line) {
        return line.valid && (line.lines & arrivedOn) != 0 && line.src_addr == frame.source &&
               line.dst_port == frame.destPort;
    };
    if (std::none_of(impl.m_feedLineMatchers.begin(), impl.m_feedLineMatchers.end(), ofTheFrame)) {
        impl._NoteFrameOfNoLine();
        return;
    }
    impl.m_noLineStreak = false;
    if (!impl._FeedFrameIntact(msg, len, frame)) {
        return;
    }
    // The chunk ends where the UDP datagram does: the handlers read the
    // frame's bytes up to `end` as the datagram's payload.
    const uint32_t end = frame.payloadOffset + frame.payloadLength;
    // Every entry is tried: a line listed twice handles the frame twice.
    for (const SFeedLineMatch& line : impl.m_feedLineMatchers) {
        if (!ofTheFrame(line)) {
            continue;
        }
        if (impl.m_cache.On()) {
            impl._WalkInSequence(msg, frame.payloadOffset, end, receivedNs);
        } else {
            impl._WalkUncached(msg, frame.payloadOffset, end);
        }
    }
}

void CRookCffexMdApiImpl::_WalkUncached(const unsigned char* msg, uint32_t payloadOffset,
                                        uint32_t end) {
    // A gap is accepted at once, where the walk takes the datagram after it.
    if (m_walker.Walk(msg + payloadOffset, end - payloadOffset) == -1) {
        m_logServer.WriteLog(LOG_INFO,
                             "[%s:%d] [%s] channel[%d], _processChunk is error, msg is error.",
                             ROOK_RECV_SOURCE, __LINE__, kUncachedName, m_u50ConfigInfo.channel_id);
    }
}

void CRookCffexMdApiImpl::_WalkInSequence(const unsigned char* msg, uint32_t payloadOffset,
                                          uint32_t end, uint64_t receivedNs) {
    // The cache gives up as a poll at this frame's receive time would have.
    if (m_cache.WaitNs() != 0 && m_cache.Count() != 0) {
        _GiveUpStaleCache(receivedNs);
    }
    const uint32_t seqno = SeqnoOf(msg + payloadOffset);
    const int channel = m_u50ConfigInfo.channel_id;
    if (m_sequence.IsAhead(seqno)) {
        m_logServer.WriteLog(LOG_INFO,
                             "[%s:%d] [%s] channel[%d], msg len is %d, the udp seqno is %d, "
                             "current udp seqno is %d.",
                             ROOK_RECV_SOURCE, __LINE__, kInSequenceName, channel,
                             static_cast<int>(end), static_cast<int>(seqno),
                             static_cast<int>(m_sequence.Last()));
        const bool full = m_cache.Full();
        // Counted when parked: a datagram the cache cannot take is lost to it.
        if (m_cache.Park(msg + payloadOffset, end - payloadOffset, seqno, receivedNs)) {
            ++m_counters.cacheInserts;
        }
        if (full) {
            // Waited long enough: apply everything held; the walk accepts the
            // loss where it steps over the gap.
            ++m_counters.cacheOverflows;
            _FlushCache();
        }
        return;
    }
    const sU50Recv* waiting = m_cache.Head();
    if (waiting != nullptr && !m_sequence.IsRepeat(seqno) && waiting->seqno > seqno) {
        ++m_counters.lateArrivals;
    }
    if (m_walker.Walk(msg + payloadOffset, end - payloadOffset) == -1) {
        m_logServer.WriteLog(
            LOG_INFO,
            "[%s:%d] [%s] channel[%d], _processChunk is error, msg is error, the udp seqno is %d",
            ROOK_RECV_SOURCE, __LINE__, kInSequenceName, channel, static_cast<int>(seqno));
    }
    _DrainCache();
}

void CRookCffexMdApiImpl::_FlushCache() {
    const int channel = m_u50ConfigInfo.channel_id;
    while (const sU50Recv* node = m_cache.Head()) {
        m_logServer.WriteLog(
            LOG_DEBUG, "[%s:%d] [%s] channel[%d], deal the udp cache, the udp seqno is %d.",
            ROOK_RECV_SOURCE, __LINE__, kFlushName, channel, static_cast<int>(node->seqno));
        _ApplyCacheHead(kFlushName, kFlushLine);
    }
}

void CRookCffexMdApiImpl::_GiveUpStaleCache(uint64_t nowNs) {
    const sU50Recv* oldest = m_cache.Oldest();
    if (oldest == nullptr || nowNs < oldest->received_ns ||
        nowNs - oldest->received_ns < m_cache.WaitNs()) {
        return;
    }
    m_logServer.WriteLog(
        LOG_INFO,
        "[%s:%d] [%s] channel[%d], the udp seqno %d waited %llu us in the "
        "cache, current udp seqno is %d: the gap is given up.",
        ROOK_RECV_SOURCE, __LINE__, __func__, m_u50ConfigInfo.channel_id,
        static_cast<int>(oldest->seqno),
        static_cast<unsigned long long>((nowNs - oldest->received_ns) / kNanosPerMicro),
        static_cast<int>(m_sequence.Last()));
    // The flush accepts the loss where it steps over the gap.
    ++m_counters.cacheGiveUps;
    _FlushCache();
}

void CRookCffexMdApiImpl::_DrainCache() {
    // The bound is re-read for every node: parsing advances it.
    for (const sU50Recv* node = m_cache.Head(); node != nullptr && !m_sequence.IsAhead(node->seqno);
         node = m_cache.Head()) {
        _ApplyCacheHead(kDrainName, kDrainLine);
    }
}
