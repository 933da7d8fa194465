/*
 * Checks a list that is both a pool of nodes and a queue linked through pNext. Init fills the
 * pool, GetFree takes a node out of it or makes one while the total is under the limit, and Push,
 * PushHead and InsertAfter link the node into the queue. Pop unlinks the head and leaves the node
 * with the caller, who hands it back with Recycle. The tests follow the idle, queued and total
 * counts through these steps, then look at what is released and when memory is allocated.
 */
#include "base/ListEx.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AllocCounter.h"

namespace Rook_U50 {
namespace {

using List = CListExImpl<sU50Recv>;

// Queues nodes carrying the given sequence numbers, in that order.
std::vector<sU50Recv*> Queue(List& list, std::initializer_list<uint32_t> seqnos) {
    std::vector<sU50Recv*> nodes;
    for (uint32_t seqno : seqnos) {
        sU50Recv* node = list.GetFree();
        node->seqno = seqno;
        list.Push(node);
        nodes.push_back(node);
    }
    return nodes;
}

// The queue's sequence numbers, walked through the links as the caller does.
std::vector<uint32_t> Walk(List& list) {
    std::vector<uint32_t> seqnos;
    for (sU50Recv* node = list.Head(); node != nullptr; node = node->pNext) {
        seqnos.push_back(node->seqno);
    }
    return seqnos;
}

TEST(ListExTest, InitMakesIdleNodes) {
    List list;
    ASSERT_EQ(list.Init(10, 32767), 0);
    EXPECT_EQ(list.GetIdleCount(), 10);
    EXPECT_EQ(list.GetTotalCount(), 10);
    EXPECT_EQ(list.GetQueueCount(), 0);
    EXPECT_EQ(list.GetMaxCount(), 32767);
    EXPECT_EQ(list.Head(), nullptr);
}

TEST(ListExTest, InitNeverMakesMoreThanTheLimit) {
    List list;
    // The first argument is the number of nodes to make at once, the second the limit on the
    // total; the limit wins, so 3 nodes exist and not 5.
    ASSERT_EQ(list.Init(5, 3), 0);
    EXPECT_EQ(list.GetTotalCount(), 3);
    EXPECT_EQ(list.GetIdleCount(), 3);
}

TEST(ListExTest, GetFreeGrowsUpToTheLimit) {
    List list;
    ASSERT_EQ(list.Init(1, 2), 0);
    sU50Recv* first = list.GetFree();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.GetIdleCount(), 0);
    EXPECT_EQ(list.GetTotalCount(), 1);

    // The first call used up the idle node, so this one makes a node, as the total of 1 is still
    // below the limit of 2.
    sU50Recv* second = list.GetFree();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.GetTotalCount(), 2);
    EXPECT_EQ(second->m_recvBufSize, 0u);
    EXPECT_EQ(second->seqno, 0u);
    EXPECT_EQ(second->pNext, nullptr);

    // At the limit GetFree gives null, which a caller has to expect, and the refused call leaves
    // the total alone.
    EXPECT_EQ(list.GetFree(), nullptr);
    EXPECT_EQ(list.GetTotalCount(), 2);

    list.Recycle(first);
    EXPECT_EQ(list.GetIdleCount(), 1);
    EXPECT_EQ(list.GetFree(), first);
    list.Recycle(first);
    list.Recycle(second);
}

TEST(ListExTest, NewNodesAreZeroed) {
    List list;
    ASSERT_EQ(list.Init(1, 1), 0);
    sU50Recv* node = list.GetFree();
    for (char byte : node->m_recvBufDma) {
        ASSERT_EQ(byte, 0);
    }
    EXPECT_EQ(node->m_recvBufSize, 0u);
    list.Recycle(node);
}

TEST(ListExTest, PopOnEmptyQueueChangesNothing) {
    List list;
    ASSERT_EQ(list.Init(2, 4), 0);
    EXPECT_EQ(list.Pop(), nullptr);
    EXPECT_EQ(list.GetQueueCount(), 0);
    EXPECT_EQ(list.GetIdleCount(), 2);
    EXPECT_EQ(list.GetTotalCount(), 2);
}

TEST(ListExTest, OrderingOperations) {
    List list;
    ASSERT_EQ(list.Init(8, 8), 0);
    std::vector<sU50Recv*> nodes = Queue(list, {5, 7});

    sU50Recv* nine = list.GetFree();
    nine->seqno = 9;
    // nodes[1] is the tail, with 7, so this insertion has to move the tail too. Had the tail
    // stayed at 7, the next Push would link 11 there and lose 9.
    list.InsertAfter(nine, nodes[1]);
    EXPECT_EQ(Walk(list), (std::vector<uint32_t>{5, 7, 9}));
    EXPECT_EQ(nine->pNext, nullptr);

    Queue(list, {11});  // Push lands after the new tail
    EXPECT_EQ(Walk(list), (std::vector<uint32_t>{5, 7, 9, 11}));

    sU50Recv* six = list.GetFree();
    six->seqno = 6;
    // nodes[0] carries 5 and has 7 behind it, so this is an insertion in the middle, which has to
    // keep the rest of the queue linked.
    list.InsertAfter(six, nodes[0]);
    sU50Recv* three = list.GetFree();
    three->seqno = 3;
    list.PushHead(three);
    EXPECT_EQ(Walk(list), (std::vector<uint32_t>{3, 5, 6, 7, 9, 11}));
    EXPECT_EQ(list.GetQueueCount(), 6);

    std::vector<uint32_t> popped;
    while (sU50Recv* node = list.Pop()) {
        popped.push_back(node->seqno);
        // Pop has unlinked the node before Recycle takes it. After six of these all eight nodes
        // are idle, since the other two never left the pool.
        list.Recycle(node);
    }
    EXPECT_EQ(popped, (std::vector<uint32_t>{3, 5, 6, 7, 9, 11}));
    EXPECT_EQ(list.GetQueueCount(), 0);
    EXPECT_EQ(list.GetIdleCount(), 8);
}

TEST(ListExTest, EmptyQueueInsertionsMakeTheOnlyNode) {
    struct Case {
        const char* name;
        void (*insert)(List&, sU50Recv*);
    };
    const Case cases[] = {
        {"PushHead", [](List& l, sU50Recv* n) { l.PushHead(n); }},
        {"InsertAfter null", [](List& l, sU50Recv* n) { l.InsertAfter(n, nullptr); }},
        {"Push", [](List& l, sU50Recv* n) { l.Push(n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        ASSERT_EQ(list.Init(2, 2), 0);
        sU50Recv* node = list.GetFree();
        node->seqno = 1;
        node->pNext = reinterpret_cast<sU50Recv*>(0x1);  // a stale link must not survive
        c.insert(list, node);
        EXPECT_EQ(list.Head(), node);
        EXPECT_EQ(node->pNext, nullptr);
        EXPECT_EQ(list.GetQueueCount(), 1);
        // The node is also the tail: a Push lands right after it.
        Queue(list, {2});
        EXPECT_EQ(Walk(list), (std::vector<uint32_t>{1, 2}));
    }
}

TEST(ListExTest, InsertAfterNullOnNonEmptyQueueInsertsAtHead) {
    List list;
    ASSERT_EQ(list.Init(3, 3), 0);
    Queue(list, {5, 7});
    sU50Recv* node = list.GetFree();
    node->seqno = 4;
    // A null position means in front of the head, so 4 goes ahead of 5 and 7.
    list.InsertAfter(node, nullptr);
    EXPECT_EQ(Walk(list), (std::vector<uint32_t>{4, 5, 7}));
    EXPECT_EQ(list.GetQueueCount(), 3);
}

TEST(ListExTest, PoppingTheLastNodeClearsHeadAndTail) {
    List list;
    ASSERT_EQ(list.Init(2, 2), 0);
    Queue(list, {1});
    sU50Recv* node = list.Pop();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.GetQueueCount(), 0);
    // With a stale tail, this Push would link behind the popped node.
    Queue(list, {2});
    EXPECT_EQ(Walk(list), (std::vector<uint32_t>{2}));
    list.Recycle(node);
}

// Counts live nodes, to see what FreeAll and the destructor release.
struct CountedNode {
    CountedNode() { ++live; }
    ~CountedNode() { --live; }
    CountedNode* pNext = nullptr;
    static inline int live = 0;
};

TEST(ListExTest, FreeAllReleasesQueuedAndIdleNodes) {
    CountedNode* handedOut = nullptr;
    {
        CListExImpl<CountedNode> list;
        ASSERT_EQ(list.Init(6, 10), 0);
        for (int i = 0; i < 3; ++i) {
            list.Push(list.GetFree());
        }
        // The six nodes now stand as three queued, two idle and one in the caller's hands.
        handedOut = list.GetFree();
        ASSERT_EQ(CountedNode::live, 6);
        ASSERT_EQ(list.GetIdleCount(), 2);

        list.FreeAll();
        // FreeAll releases the five nodes it holds and leaves the handed-out one alone, as the
        // caller still has the pointer.
        EXPECT_EQ(CountedNode::live, 1);
        EXPECT_EQ(list.GetQueueCount(), 0);
        EXPECT_EQ(list.Head(), nullptr);
        // The counts stay true, so the pool can still grow to its limit.
        EXPECT_EQ(list.GetIdleCount(), 0);
        EXPECT_EQ(list.GetTotalCount(), 1);

        // The list takes back a node handed out before FreeAll. It is then left queued, so that
        // the destructor has something to release.
        list.Recycle(handedOut);
        list.Push(list.GetFree());
    }
    EXPECT_EQ(CountedNode::live, 0);
}

TEST(ListExTest, NoAllocationAfterInitUntilTheIdleListRunsDry) {
    constexpr int32_t kInit = 10;
    constexpr int32_t kMax = 12;
    List list;
    ASSERT_EQ(list.Init(kInit, kMax), 0);
    {
        test::AllocScope scope;
        for (int round = 0; round < 100; ++round) {
            // A plain array is used because a vector would allocate inside the scope and be
            // counted.
            sU50Recv* nodes[kInit];
            for (sU50Recv*& node : nodes) {
                node = list.GetFree();
                ASSERT_NE(node, nullptr);
                list.Push(node);
            }
            // The head is taken off and put back in front, so this path is covered as well, and
            // the loop below still finds ten nodes.
            list.InsertAfter(list.Pop(), nullptr);
            while (sU50Recv* node = list.Pop()) {
                list.Recycle(node);
            }
        }
        EXPECT_EQ(scope.Count(), 0u);
    }
    {
        test::AllocScope scope;
        sU50Recv* nodes[kMax];
        for (sU50Recv*& node : nodes) {
            node = list.GetFree();
            ASSERT_NE(node, nullptr);
        }
        // Ten of the twelve nodes come from the idle list and two are made, at one allocation
        // each.
        EXPECT_EQ(scope.Count(), static_cast<uint64_t>(kMax - kInit));
        // A thirteenth node is refused without asking for memory, so the count stays at 2.
        EXPECT_EQ(list.GetFree(), nullptr);
        EXPECT_EQ(scope.Count(), static_cast<uint64_t>(kMax - kInit));
        for (sU50Recv* node : nodes) {
            list.Recycle(node);
        }
    }
}

}  // namespace
}  // namespace Rook_U50
