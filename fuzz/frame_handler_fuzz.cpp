// Frames of any length and content through the software-decode frame entry of
// a started receiver: feed-line matching, sequencing, the reorder cache, the
// parser, the codec with decryption, the books and delivery.
//
// Input: a settings byte (bit 0: reorder cache on; the other bits: cache size
// 1 to 128), the last sequence number applied (4 bytes, little-endian), then
// the frames, each as a 16-bit little-endian length and its bytes.
#include "FuzzReceiver.h"
#include "FuzzSupport.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace {

constexpr uint32_t kCacheSizeSpan = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kSoftware);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    const auto cacheSize = static_cast<int32_t>(1 + (settings >> 1) % kCacheSizeSpan);
    receiver.Rewind((settings & 1) != 0, cacheSize, input.Word());

    const uint8_t* frame = nullptr;
    size_t length = 0;
    while (input.NextPiece(frame, length)) {
        CExactCopy copy(frame, length);
        const uint32_t before = Peer::CurUdpNo(impl);
        Peer::_MdHandler_Soft(copy.Data(), static_cast<unsigned>(copy.Size()),
                              &Peer::U50UserData(impl));
        // Sequencing only moves forward, and the cache never holds more than
        // its size plus the datagram that makes it give up.
        ROOK_FUZZ_CHECK(Peer::CurUdpNo(impl) >= before);
        ROOK_FUZZ_CHECK(Peer::U50RecvList(impl).GetQueueCount() <= cacheSize);
    }
    return 0;
}
