// Chunks of any content through the datagram and field parser of a started
// receiver, with the codec, decryption and the books behind it.
//
// The same chunk is then walked a second time from the same state by the
// board's own walk of a payload, whose fields and datagram ends drive the
// host's field handler and delivery. Both walks must apply the same: the
// same fields to the same books, the same gaps, the same records, the same
// last sequence number, and fail or succeed alike. So the two work modes
// agree on every shape of chunk, not only on well-formed ones.
//
// Input: a settings byte (bit 0: no callback object held), the last sequence
// number applied (4 bytes, little-endian), then the chunk.
#include <cstring>
#include <unordered_map>

#include "ChunkWalk.h"
#include "FuzzReceiver.h"
#include "FuzzSupport.h"
#include "filter/CffexMdFilter.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace {

using rook::fuzz::CFuzzReceiver;

// What a walk left behind.
struct SOutcome {
    bool ok = false;
    uint32_t curUdpNo = 0;
    int32_t lastInstId = 0;
    uint64_t delivered = 0;
    uint64_t checksum = 0;
    std::unordered_map<int32_t, depth_market_data_field> books;
    std::unordered_map<int32_t, int32_t> trust;
};

SOutcome Capture(CFuzzReceiver& receiver, bool ok) {
    CRookCffexMdApiImpl& impl = receiver.Impl();
    return {ok,
            Peer::CurUdpNo(impl),
            Peer::LastInstId(impl),
            receiver.Spi().delivered,
            receiver.Spi().checksum,
            Peer::DepthMarketDataInfos(impl),
            Peer::DepthMarketTrustFlag(impl)};
}

bool SameBooks(const SOutcome& a, const SOutcome& b) {
    if (a.books.size() != b.books.size()) {
        return false;
    }
    for (const auto& [inst, book] : a.books) {
        const auto other = b.books.find(inst);
        if (other == b.books.end() || std::memcmp(&book, &other->second, sizeof book) != 0) {
            return false;
        }
    }
    return true;
}

// The board's walk driving the host's field handler and delivery, as the
// host's own walk drives them.
class CHostFieldsOfBoardWalk final : public rook::firmware::ChunkSink {
  public:
    explicit CHostFieldsOfBoardWalk(CFuzzReceiver& receiver) : m_receiver(receiver) {}

    void OnGap(uint32_t) override {
        for (auto& [inst, flags] : Peer::DepthMarketTrustFlag(m_receiver.Impl())) {
            flags = 0;
        }
    }
    void OnField(uint16_t fieldId, const uint8_t* body, std::size_t size,
                 uint32_t encrypt) override {
        // The walk says nothing of the bytes after the body: none are readable.
        const auto len = static_cast<uint32_t>(size);
        Peer::Books(m_receiver.Impl()).ApplyField(fieldId, encrypt, body, len, len);
    }
    void OnDatagramEnd() override {
        CRookCffexMdApiImpl& impl = m_receiver.Impl();
        CBookStore& books = Peer::Books(impl);
        depth_market_data_field& book = books.CurrentBook();
        if (!CCffexMdFilter::GetInstance().IsSubscribedInstNo(Peer::U50ConfigInfo(impl).channel_id,
                                                              book.inst_id)) {
            return;
        }
        RookCffexMdType record{};
        books.Convert(record, book);
        m_receiver.Spi().OnCffexMarketData(&record);
    }

  private:
    CFuzzReceiver& m_receiver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    CFuzzReceiver& receiver = CFuzzReceiver::Get(EDecodeMode::kSoftware);
    CRookCffexMdApiImpl& impl = receiver.Impl();
    CFuzzInput input(data, size);
    const uint8_t settings = input.Byte();
    const uint32_t curUdpNo = input.Word();
    const bool noCallback = (settings & 1) != 0;
    receiver.Rewind(true, 10, curUdpNo);
    if (noCallback) {
        receiver.DropCallback();
    }

    CExactCopy chunk(input.Rest(), input.RestSize());
    const uint32_t before = Peer::CurUdpNo(impl);
    const uint64_t deliveredBefore = receiver.Spi().delivered;
    const uint64_t checksumBefore = receiver.Spi().checksum;
    const int32_t walked = Peer::WalkChunk(impl, chunk.Data(), static_cast<uint32_t>(chunk.Size()));
    // A datagram is taken, or stepped over, only with its whole body in the chunk.
    ROOK_FUZZ_CHECK(walked == -1 || static_cast<size_t>(walked) == chunk.Size());
    ROOK_FUZZ_CHECK(Peer::CurUdpNo(impl) >= before);
    // At most one record per datagram, and a datagram takes 20 bytes at least.
    ROOK_FUZZ_CHECK(receiver.Spi().delivered - deliveredBefore <= chunk.Size() / 20);
    ROOK_FUZZ_CHECK(!noCallback || receiver.Spi().delivered == deliveredBefore);
    // The record handed over is the receiver's own, cleared after every delivery.
    static const RookCffexMdType kCleared{};
    ROOK_FUZZ_CHECK(std::memcmp(&Peer::Books(impl).Record(), &kCleared, sizeof kCleared) == 0);
    if (noCallback) {
        return 0;  // the board has no callback to miss
    }

    const SOutcome host = Capture(receiver, walked != -1);
    receiver.Rewind(true, 10, curUdpNo);
    receiver.Spi().delivered = deliveredBefore;
    receiver.Spi().checksum = checksumBefore;
    Peer::Books(impl).BeginChunk();
    CHostFieldsOfBoardWalk sink(receiver);
    uint32_t boardSeqno = curUdpNo;
    const bool boardOk = rook::firmware::WalkChunk(chunk.Data(), chunk.Size(), boardSeqno, sink);
    Peer::CurUdpNo(impl) = boardSeqno;
    const SOutcome board = Capture(receiver, boardOk);
    ROOK_FUZZ_CHECK(board.ok == host.ok);
    ROOK_FUZZ_CHECK(board.curUdpNo == host.curUdpNo);
    ROOK_FUZZ_CHECK(board.lastInstId == host.lastInstId);
    ROOK_FUZZ_CHECK(board.delivered == host.delivered);
    ROOK_FUZZ_CHECK(board.checksum == host.checksum);
    ROOK_FUZZ_CHECK(board.trust == host.trust);
    ROOK_FUZZ_CHECK(SameBooks(board, host));
    return 0;
}
