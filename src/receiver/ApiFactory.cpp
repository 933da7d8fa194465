// The library's two entry points.
#include <cstdint>
#include <new>

#include "receiver/RookCffexMdApiImpl.h"

namespace {

// Handed out when no receiver can be allocated, so that the caller always gets
// an object it can call; it refuses everything.
class CInertRookCffexMdApi final : public CRookCffexMdApi {
  public:
    int32_t RookRecvStart(CRookCffexMdSpi& /*spi*/, const char* /*config*/) override { return -1; }
    int32_t RookStart(CRookCffexMdSpi& /*spi*/, const char* /*config*/) override { return -1; }
    int32_t RookRecv() override { return -1; }
};

CInertRookCffexMdApi g_inertReceiver;

// Hides where an address came from, so that the compiler cannot assume that
// the address of a reference is not null: callers may pass a reference made
// from a null pointer.
const void* Opaque(const void* address) {
    asm volatile("" : "+r"(address));
    return address;
}

}  // namespace

CRookCffexMdApi& CRookCffexMdApi::CreateRookCffexMdApi() {
    CRookCffexMdApiImpl* receiver = nullptr;
    try {
        receiver = new (std::nothrow) CRookCffexMdApiImpl();
    } catch (const std::bad_alloc&) {
        // The receiver's own members allocate while it is built.
        receiver = nullptr;
    }
    if (receiver == nullptr) {
        return g_inertReceiver;
    }
    return *receiver;
}

void CRookCffexMdApi::DestroyRookCffexMdApi(CRookCffexMdApi& refRookCffexMdApi) {
    const void* address = Opaque(&refRookCffexMdApi);
    if (address == nullptr || address == &g_inertReceiver) {
        return;
    }
    // Every other object the factory hands out is a receiver.
    delete static_cast<CRookCffexMdApiImpl*>(&refRookCffexMdApi);
}
