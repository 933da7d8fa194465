// A queue of pooled datagram buffers with a bounded free list.
//
// Nodes are made in advance by Init and reused through the idle list; a new
// node is made only when the idle list is empty, and never once the limit on
// nodes in existence is reached. A queue belongs to one thread (a receiver's
// poller), which alone changes it: what matters is whole sequences of
// operations (walking the queue through pNext, then inserting), which no lock
// of single operations would make atomic. Keeping the queue sorted is the
// caller's work.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <new>

namespace Rook_U50 {

inline constexpr uint32_t kU50RecvBufSize = 2048;

// One pooled exchange datagram.
struct sU50Recv {
    sU50Recv* pNext;
    char m_recvBufDma[kU50RecvBufSize];
    uint32_t m_recvBufSize;  // meaningful bytes in m_recvBufDma
    uint32_t seqno;          // host byte order
    uint64_t received_ns;    // when its frame was received (wall clock), for the cache's timer
};

// T must have a `T* pNext` link.
template <class T>
class CListExImpl {
  public:
    CListExImpl() noexcept = default;
    CListExImpl(const CListExImpl&) = delete;
    CListExImpl& operator=(const CListExImpl&) = delete;
    ~CListExImpl() { FreeAll(); }

    // Makes up to iInitCount zeroed idle nodes (never more than iMaxCount),
    // then sets the limit. On allocation failure returns -1 at once, keeping the
    // nodes made so far and the previous limit.
    int32_t Init(int32_t iInitCount, int32_t iMaxCount) noexcept {
        const int32_t count = iInitCount < iMaxCount ? iInitCount : iMaxCount;
        for (int32_t i = 0; i < count; ++i) {
            T* node = new (std::nothrow) T();
            if (node == nullptr) {
                return -1;
            }
            ++m_iTotalCount;
            Recycle(node);
        }
        m_iMaxCount = iMaxCount;
        return 0;
    }

    // An idle node, or a new zeroed one while under the limit; null when none
    // is idle and the limit is reached, or the allocation failed. The node
    // belongs to the caller until it is queued or recycled.
    T* GetFree() noexcept {
        T* node = m_pIdleHead;
        if (node != nullptr) {
            m_pIdleHead = node->pNext;
            --m_iIdleCount;
        } else if (m_iTotalCount < m_iMaxCount) {
            node = new (std::nothrow) T();
            if (node == nullptr) {
                return nullptr;
            }
            ++m_iTotalCount;
        } else {
            return nullptr;
        }
        node->pNext = nullptr;  // no link into the idle list leaks out
        return node;
    }

    void Recycle(T* pNode) noexcept {
        assert(pNode != nullptr);
        pNode->pNext = m_pIdleHead;
        m_pIdleHead = pNode;
        ++m_iIdleCount;
    }

    int32_t Push(T* pNode) noexcept {
        assert(pNode != nullptr);
        pNode->pNext = nullptr;
        if (m_pTail == nullptr) {
            m_pHead = pNode;
        } else {
            m_pTail->pNext = pNode;
        }
        m_pTail = pNode;
        AddToQueueCount(1);
        return 0;
    }

    int32_t PushHead(T* pNode) noexcept {
        assert(pNode != nullptr);
        LinkAtHead(pNode);
        return 0;
    }

    // Links the node right after pAnchor (a queued node). A null anchor puts
    // the node at the head, which on an empty queue makes it the only node.
    int32_t InsertAfter(T* pNode, T* pAnchor) noexcept {
        assert(pNode != nullptr);
        if (pAnchor == nullptr) {
            LinkAtHead(pNode);
            return 0;
        }
        pNode->pNext = pAnchor->pNext;
        pAnchor->pNext = pNode;
        if (pAnchor == m_pTail) {
            m_pTail = pNode;
        }
        AddToQueueCount(1);
        return 0;
    }

    // The old head, or null on an empty queue. The popped node keeps its link.
    T* Pop() noexcept {
        T* node = m_pHead;
        if (node == nullptr) {
            return nullptr;
        }
        m_pHead = node->pNext;
        if (m_pHead == nullptr) {
            m_pTail = nullptr;
        }
        AddToQueueCount(-1);
        return node;
    }

    T* Head() noexcept { return m_pHead; }

    // Lock-free read; exact only on the thread that changes the queue.
    int32_t GetQueueCount() const noexcept { return m_iQueueCount.load(std::memory_order_relaxed); }

    int32_t GetIdleCount() const noexcept { return m_iIdleCount; }
    int32_t GetTotalCount() const noexcept { return m_iTotalCount; }
    int32_t GetMaxCount() const noexcept { return m_iMaxCount; }

    // Frees every queued and idle node. Nodes handed out by GetFree stay the
    // caller's and stay counted in the total.
    void FreeAll() noexcept {
        while (T* node = Pop()) {
            Recycle(node);
        }
        while (m_pIdleHead != nullptr) {
            T* node = m_pIdleHead;
            m_pIdleHead = node->pNext;
            delete node;
            --m_iTotalCount;
        }
        m_iIdleCount = 0;
    }

  private:
    void LinkAtHead(T* pNode) noexcept {
        pNode->pNext = m_pHead;
        m_pHead = pNode;
        if (m_pTail == nullptr) {
            m_pTail = pNode;
        }
        AddToQueueCount(1);
    }

    // Written by the owning thread alone; atomic so that another thread may
    // read GetQueueCount once polling has stopped or for a report.
    void AddToQueueCount(int32_t delta) noexcept {
        m_iQueueCount.store(m_iQueueCount.load(std::memory_order_relaxed) + delta,
                            std::memory_order_relaxed);
    }

    T* m_pHead = nullptr;
    T* m_pTail = nullptr;
    T* m_pIdleHead = nullptr;
    int32_t m_iMaxCount = 0;
    int32_t m_iIdleCount = 0;
    int32_t m_iTotalCount = 0;
    std::atomic<int32_t> m_iQueueCount{0};
};

}  // namespace Rook_U50
