// Messages of any length and content through the card-decode message handler
// of a receiver started in that mode.
//
// Input: a settings byte (bit 0: delivery mode other than the callback; bit 1:
// no callback object held), then the messages, each as a 16-bit little-endian
// length and its bytes.
#include "FuzzReceiver.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kCard);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    receiver.Rewind(true, 10, impl.m_CurUdpNo);
    if ((settings & 1) != 0) {
        impl.m_u50UserData.userDataType = BUFF_FETCH;
    }
    if ((settings & 2) != 0) {
        receiver.DropCallback();
    }

    const uint8_t* message = nullptr;
    size_t length = 0;
    while (input.NextPiece(message, length)) {
        CExactCopy copy(message, length);
        impl.m_u50UserData.isQuote = false;
        const uint64_t before = receiver.Spi().delivered;
        CRookCffexMdApiImpl::_MdHandler_Fpga(copy.Data(), static_cast<unsigned>(copy.Size()),
                                             &impl.m_u50UserData);
        const uint64_t delivered = receiver.Spi().delivered - before;
        // A poll reports a delivery exactly when a record reached the callback.
        ROOK_FUZZ_CHECK(delivered <= 1);
        ROOK_FUZZ_CHECK(impl.m_u50UserData.isQuote == (delivered == 1));
        ROOK_FUZZ_CHECK(delivered == 0 || (settings & 3) == 0);
    }
    return 0;
}
