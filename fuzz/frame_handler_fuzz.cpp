// Frames of any length and content through the software-decode frame entry of
// a started receiver: feed-line matching, sequencing, the reorder cache, the
// parser, the codec with decryption, the books and delivery.
//
// Input: a settings byte (bit 0: reorder cache on; bit 1: frames go in as
// they are; the other bits: cache size 1 to 64), the last sequence number
// applied (4 bytes, little-endian), then the frames, each as a 16-bit
// little-endian length and its bytes. Unless bit 1 is set, each frame's IPv4
// and UDP checksums are put right first, so that the fuzzer's edits reach the
// decoder rather than end at the checksum check.
#include "FuzzReceiver.h"
#include "FuzzSupport.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace {

constexpr uint32_t kCacheSizeSpan = 64;
constexpr uint8_t kCacheBit = 1;
constexpr uint8_t kRawBit = 2;
constexpr unsigned kCacheSizeShift = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kSoftware);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    const auto cacheSize = static_cast<int32_t>(1 + (settings >> kCacheSizeShift) % kCacheSizeSpan);
    const bool raw = (settings & kRawBit) != 0;
    receiver.Rewind((settings & kCacheBit) != 0, cacheSize, input.Word());

    const uint8_t* frame = nullptr;
    size_t length = 0;
    while (input.NextPiece(frame, length)) {
        CExactCopy copy(frame, length);
        if (!raw) {
            RefreshFrameChecksums(copy.Data(), copy.Size());
        }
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
