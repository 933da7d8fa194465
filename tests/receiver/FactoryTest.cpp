// The factory under memory pressure: whichever allocation fails while a
// receiver is made, the caller gets an object it can call and destroy, and
// nothing escapes as an exception or leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "receiver/RookCffexMdApiImpl.h"

namespace {

// Allocations this thread may still make before the next one fails; negative:
// none fails.
thread_local long g_allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) {
    if (g_allocationsBeforeFailure == 0) {
        throw std::bad_alloc();
    }
    if (g_allocationsBeforeFailure > 0) {
        --g_allocationsBeforeFailure;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

class RefusingSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType*) override { ADD_FAILURE(); }
};

TEST(ReceiverFactory, AnyFailedAllocationGivesAnInertReceiverThatRefusesEverything) {
    // The singletons the receiver binds to exist before memory runs short.
    Rook_U50::CCommonLog::GetInstance();
    Rook_U50::CDrvRegEnyx::GetInstance();
    constexpr long kEnoughAllocations = 64;
    bool sawReceiver = false;
    for (long allowed = 0; allowed <= kEnoughAllocations; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        g_allocationsBeforeFailure = allowed;
        CRookCffexMdApi& api = CRookCffexMdApi::CreateRookCffexMdApi();
        g_allocationsBeforeFailure = -1;

        if (dynamic_cast<CRookCffexMdApiImpl*>(&api) != nullptr) {
            sawReceiver = true;
        } else {
            EXPECT_FALSE(sawReceiver) << "once memory suffices, it keeps sufficing";
            RefusingSpi spi;
            EXPECT_EQ(api.RookStart(spi, "any.ini"), -1);
            EXPECT_EQ(api.RookRecvStart(spi, "any.ini"), -1);
            EXPECT_EQ(api.RookRecv(), -1);
        }
        CRookCffexMdApi::DestroyRookCffexMdApi(api);
    }
    EXPECT_TRUE(sawReceiver);
}

}  // namespace
