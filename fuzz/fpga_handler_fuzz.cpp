// Messages of any length and content through the card-decode message handler
// of a receiver started in that mode.
//
// Input: a settings byte (bit 0: delivery mode other than the callback; bit 1:
// no callback object held), then the messages, each as a 16-bit little-endian
// length and its bytes.
#include "FuzzReceiver.h"
#include "FuzzSupport.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kCard);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    receiver.Rewind(true, 10, Peer::CurUdpNo(impl));
    if ((settings & 1) != 0) {
        Peer::U50UserData(impl).userDataType = BUFF_FETCH;
    }
    if ((settings & 2) != 0) {
        receiver.DropCallback();
    }

    const uint8_t* message = nullptr;
    size_t length = 0;
    while (input.NextPiece(message, length)) {
        CExactCopy copy(message, length);
        Peer::U50UserData(impl).isQuote = false;
        const uint64_t before = receiver.Spi().delivered;
        Peer::_MdHandler_Fpga(copy.Data(), static_cast<unsigned>(copy.Size()),
                              &Peer::U50UserData(impl));
        const uint64_t delivered = receiver.Spi().delivered - before;
        // A poll reports a delivery exactly when a record reached the callback.
        ROOK_FUZZ_CHECK(delivered <= 1);
        ROOK_FUZZ_CHECK(Peer::U50UserData(impl).isQuote == (delivered == 1));
        ROOK_FUZZ_CHECK(delivered == 0 || (settings & 3) == 0);
    }
    return 0;
}
