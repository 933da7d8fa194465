// The reorder cache of the software decode: datagrams that came ahead of their
// turn, parked in ascending order until the gap before them closes, the cache
// fills, or the oldest has waited cache_wait_us. It holds its pool and the
// settings the receive path reads of it, resolved at start.
#pragma once

#include <cstdint>

#include "base/ListEx.h"
#include "log/CommonLog.h"

class CRookCffexMdApiImplTestPeer;

class CReorderCache {
  public:
    using Node = Rook_U50::sU50Recv;

    // `channel` names the receiver's channel in the cache's lines; it outlives
    // the cache.
    CReorderCache(Rook_U50::CCommonLog& log, const int32_t& channel)
        : m_log(log), m_channel(channel) {}

    // The pool, grown on demand up to `poolMax` nodes.
    void InitPool(int32_t capacity, int32_t poolMax) { m_list.Init(capacity, poolMax); }
    // What a failed start gives back: every node, queued or idle.
    void FreePool() { m_list.FreeAll(); }
    // What the receive path reads: whether frames go through the cache, how
    // many datagrams it parks before giving up on the gap, and how long the
    // oldest may wait (0: until the next datagram).
    void Configure(bool on, int32_t capacity, uint64_t waitNs) {
        m_on = on;
        m_capacity = capacity;
        m_waitNs = waitNs;
    }

    bool On() const { return m_on; }
    uint64_t WaitNs() const { return m_waitNs; }
    int32_t Count() const { return m_list.GetQueueCount(); }
    bool Full() const { return Count() >= m_capacity; }
    Node* Head() { return m_list.Head(); }
    // The datagram received first, whatever its number.
    const Node* Oldest();

    // Parks a copy of `datagram` by its number; equal numbers keep their order
    // of arrival. False, with its line, when it does not fit a node or no node
    // is free: the datagram is lost to the cache.
    bool Park(const unsigned char* datagram, uint32_t size, uint32_t seqno, uint64_t receivedNs);

    // Hands the head to `apply`, then returns it to the pool.
    template <class Apply>
    void ApplyHead(Apply&& apply) {
        Node* node = m_list.Head();
        apply(*node);
        m_list.Pop();
        m_list.Recycle(node);
    }

  private:
    friend class CRookCffexMdApiImplTestPeer;

    Rook_U50::CCommonLog& m_log;
    const int32_t& m_channel;
    Rook_U50::CListExImpl<Node> m_list;
    bool m_on = true;
    int32_t m_capacity = 0;
    uint64_t m_waitNs = 0;
};
