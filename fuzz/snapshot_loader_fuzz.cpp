// Any file bytes through the snapshot parser, and what start-up then reads
// from a parsed file: the feed-line address texts and their matching form.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "snapshot/SnapshotFile.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace {

constexpr size_t kFixedBytes = 640;
constexpr size_t kFeedLines = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rook::fuzz;
    // Only for its feed-line matching; it is never started.
    static CRookCffexMdApiImpl* const receiver = new CRookCffexMdApiImpl();

    CExactCopy file(data, size);
    SSnapshotContent content;
    std::string error;
    std::string warning;
    if (!ParseSnapshot(file.Data(), file.Size(), content, error, &warning)) {
        ROOK_FUZZ_CHECK(!error.empty());
        ROOK_FUZZ_CHECK(content.addresses.empty() && content.books.empty() &&
                        content.prices.empty() && content.book_keys.empty());
        return 0;
    }
    // Every entry taken was whole in the file.
    const size_t least = kFixedBytes + content.addresses.size() * kSnapshotAddressEntrySize +
                         content.prices.size() * kSnapshotPriceEntrySize +
                         content.book_keys.size() * kSnapshotBookEntrySize;
    ROOK_FUZZ_CHECK(least <= size);
    ROOK_FUZZ_CHECK(content.books.size() <= content.book_keys.size());
    ROOK_FUZZ_CHECK(warning.empty() || least < size);

    for (size_t i = 0; i < content.addresses.size() && i < kFeedLines; ++i) {
        const multi_address_field& entry = content.addresses[i];
        const std::string url(entry.multi_address,
                              strnlen(entry.multi_address, sizeof entry.multi_address));
        std::string port;
        std::string source;
        if (ParseFeedUrl(url, port, source)) {
            ROOK_FUZZ_CHECK(!port.empty() && !source.empty());
            ROOK_FUZZ_CHECK(port.size() + source.size() < url.size());
        }
    }
    Peer::MultiAddressField(*receiver) = content.addresses;
    Peer::_BuildFeedLineMatchers(*receiver);
    ROOK_FUZZ_CHECK(Peer::FeedLineMatchers(*receiver).size() == content.addresses.size());
    return 0;
}
