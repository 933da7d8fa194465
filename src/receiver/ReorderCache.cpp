/*
 * Copies each early datagram into a pool node and links it by seqno, refusing before the queue is
 * touched when the size or the pool does not allow it.
 */
#include "receiver/ReorderCache.h"

#include <cstring>

#include "receiver/ReceiverLog.h"

using Rook_U50::LOG_DEBUG;
using Rook_U50::LOG_ERROR;
using Rook_U50::LOG_INFO;

namespace {
// The operation the cache's lines name.
constexpr const char* kParkName = "InsertU50RecvList";
}  // namespace

// The queue is sorted by number, not by time, so finding the earliest receipt takes a full scan;
// null when nothing is queued.
const CReorderCache::Node* CReorderCache::Oldest() {
    const Node* oldest = m_list.Head();
    for (const Node* it = oldest; it != nullptr; it = it->pNext) {
        // Strictly less: on equal times the node nearer the head stays.
        oldest = it->received_ns < oldest->received_ns ? it : oldest;
    }
    return oldest;
}

bool CReorderCache::Park(const unsigned char* datagram, uint32_t size, uint32_t seqno,
                         uint64_t receivedNs) {
    // Checked before a node is taken, so this refusal has none to give back, and the copy below
    // stays within the buffer.
    if (size > Rook_U50::kU50RecvBufSize) {
        m_log.WriteLog(LOG_ERROR,
                       "[%s:%d] [%s] channel[%d], the udp seqno is %d, datagram of %u bytes does "
                       "not fit a cache buffer of %u bytes, dropped.",
                       ROOK_RECV_SOURCE, __LINE__, kParkName, m_channel, static_cast<int>(seqno),
                       size, Rook_U50::kU50RecvBufSize);
        return false;
    }
    Node* node = m_list.GetFree();
    if (node == nullptr) {
        // Also logged when the cache is empty: the datagram is lost to it either way.
        m_log.WriteLog(LOG_INFO,
                       "[%s:%d] [%s] channel[%d], refRecvList.GetFree() failed, the udp seqno is "
                       "%d.",
                       ROOK_RECV_SOURCE, __LINE__, kParkName, m_channel, static_cast<int>(seqno));
        return false;
    }
    std::memcpy(node->m_recvBufDma, datagram, size);
    node->m_recvBufSize = size;
    node->seqno = seqno;
    node->received_ns = receivedNs;

    Node* anchor = nullptr;
    // Stops at the first larger number. With 5, 7, 9 queued, a new 7 goes after the queued 7,
    // while 3 leaves the anchor null.
    for (Node* it = m_list.Head(); it != nullptr && it->seqno <= seqno; it = it->pNext) {
        anchor = it;
    }
    if (anchor != nullptr) {
        m_list.InsertAfter(node, anchor);
    } else {
        // Reached when the queue is empty or its numbers are all larger.
        m_list.PushHead(node);
    }
    m_log.WriteLog(LOG_DEBUG, "[%s:%d] [%s] channel[%d], the udp cache size is %d.",
                   ROOK_RECV_SOURCE, __LINE__, kParkName, m_channel, static_cast<int>(Count()));
    return true;
}
