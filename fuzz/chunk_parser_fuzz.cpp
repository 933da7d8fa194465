// Chunks of any content through the datagram and field parser of a started
// receiver, with the codec, decryption and the books behind it.
//
// Input: a settings byte (bit 0: no callback object held), the last sequence
// number applied (4 bytes, little-endian), then the chunk.
#include <cstring>

#include "FuzzReceiver.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kSoftware);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    receiver.Rewind(true, 10, input.Word());
    if ((settings & 1) != 0) {
        receiver.DropCallback();
    }

    CExactCopy chunk(input.Rest(), input.RestSize());
    const uint32_t before = impl.m_CurUdpNo;
    const uint64_t deliveredBefore = receiver.Spi().delivered;
    const int32_t walked = CRookCffexMdApiImpl::_processChunk(
        impl.m_RspEncryptCodeSegmentField, chunk.Data(), static_cast<uint32_t>(chunk.Size()), impl);
    // A datagram is taken, or stepped over, only with its whole body in the chunk.
    ROOK_FUZZ_CHECK(walked == -1 || static_cast<size_t>(walked) == chunk.Size());
    ROOK_FUZZ_CHECK(impl.m_CurUdpNo >= before);
    // At most one record per datagram, and a datagram takes 20 bytes at least.
    ROOK_FUZZ_CHECK(receiver.Spi().delivered - deliveredBefore <= chunk.Size() / 20);
    ROOK_FUZZ_CHECK((settings & 1) == 0 || receiver.Spi().delivered == deliveredBefore);
    // The record handed over is the receiver's own, cleared after every delivery.
    static const RookCffexMdType kCleared{};
    ROOK_FUZZ_CHECK(std::memcmp(&impl.m_CffexMarketdata, &kCleared, sizeof kCleared) == 0);
    return 0;
}
