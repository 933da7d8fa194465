/*
 * Builds a receiver by hand and drives its software-decode path without a start-up. SetUp readies
 * the shared log and filter singletons first, then creates the receiver and gives it books,
 * subscriptions and feed lines, in that order, since each later step reads what the earlier ones
 * left. Chunk and Feed push bytes in through the test peer on the calling thread, so results can
 * be read as soon as they return, from m_spi or from the receive list. TearDown resets the
 * singletons, because they outlive the test.
 */
#include "SoftFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/IniReader.h"
#include "feed/FieldDescribe.h"
#include "feedlib/CodeSegment.h"
#include "filter/CffexMdFilter.h"
#include "log/CommonLog.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace soft_test {

namespace {

constexpr int32_t kAllTrust = 31;
// The fixture's third book, "IO2403-C-3500", is left out of insts, which is what makes kInstOff
// the unsubscribed instrument.
constexpr const char* kSubscriptions = "[channel0]\ninsts=IF2403,IF2406\noptions=norecv\n";

// Into a zeroed array, cut to its width, NUL-padded.
template <size_t N>
void CopyText(char (&dst)[N], const char* text) {
    // A text of N or more characters fills the array and leaves no NUL; a shorter one relies on
    // the zeroes already there for its terminator.
    std::memcpy(dst, text, std::min(std::strlen(text), N));
}

}  // namespace

void SoftPathTest::SetUp() {
    // Cleared here because a test body may run TearDown and SetUp again on the same fixture
    // object.
    m_spi.records.clear();
    m_spi.addresses.clear();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir_template[] = "/tmp/rook_soft_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    m_dir = dir_template;

    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    log.ResetForTest();
    m_devnull = std::fopen("/dev/null", "w");
    log.SetConsoleForTest(m_devnull);
    log.SetLogPath(m_dir);

    CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    filter.ResetForTest();
    const std::string ini = m_dir + "/channels.ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(ini) << kSubscriptions;
    Rook_U50::CIniReader reader;
    ASSERT_TRUE(reader.ReadConfig(ini));
    filter.SetInstrumentMap(reader);

    init_market_data();
    m_impl = std::make_unique<CRookCffexMdApiImpl>();
    CRookCffexMdApiImpl& impl = *m_impl;
    Peer::U50ConfigInfo(impl).channel_id = 0;
    Peer::U50ConfigInfo(impl).cache_size = kCacheSize;
    Peer::U50RecvList(impl).Init(kCacheSize, Rook_U50::CffexU50CacheListMaxSize);
    Peer::RookCffexMdSpiOptional(impl) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_spi);
    // Feed hands this user data to the frame handler, which has no other argument that leads to
    // the receiver.
    Peer::U50UserData(impl).lpMdApi = &impl;
    // The next datagram in sequence is therefore 101.
    Peer::CurUdpNo(impl) = kStartSeqno;
    AddInstrument(kInstA, "IF2403", 4000, 0.2);
    AddInstrument(kInstB, "IF2406", 100, 0.5);
    AddInstrument(kInstOff, "IO2403-C-3500", 50, 0.1);
    Subscribe();
    SetFeedLines({kLineAUrl, kLineBUrl});
}

// The receiver goes first, while the singletons and the log's stream still exist. The log lets go
// of the stream before it is closed, and the error_code overload keeps a failed directory removal
// from throwing.
void SoftPathTest::TearDown() {
    m_impl.reset();
    CCffexMdFilter::GetInstance().ResetForTest();
    Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
    log.ResetForTest();
    log.SetConsoleForTest(nullptr);
    if (m_devnull != nullptr) {
        std::fclose(m_devnull);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// Files the book, price encoding and trust word under the same key, replacing what was there. A
// book added after SetUp is not passed to the filter until Subscribe is called again.
void SoftPathTest::AddInstrument(int32_t key, const char* instrument_id, double base, double tick) {
    CRookCffexMdApiImpl& impl = *m_impl;
    depth_market_data_field book{};
    // The literal is nine bytes with its NUL, so trading_day may be no wider than that.
    std::memcpy(book.trading_day, "20240305", sizeof book.trading_day);
    CopyText(book.instrument_id, instrument_id);
    book.inst_id = key;
    Peer::DepthMarketDataInfos(impl)[key] = book;
    ins_price_encode_info_field encoding{};
    CopyText(encoding.instrument_id, instrument_id);
    encoding.ins_int_id = key;
    encoding.base_price = base;
    encoding.price_tick = tick;
    Peer::InsPriceInfos(impl)[key] = encoding;
    Peer::DepthMarketTrustFlag(impl)[key] = kAllTrust;
}

void SoftPathTest::Subscribe() {
    CCffexMdFilter::GetInstance().SetInstNoSet(Peer::DepthMarketDataInfos(*m_impl));
    Peer::_ResolveRecvSettings(*m_impl);
}

void SoftPathTest::SetCacheFlag(int32_t flag) {
    CCffexMdFilter::GetInstance().SetCacheFlag(flag);
    Peer::_ResolveRecvSettings(*m_impl);
}

void SoftPathTest::SetFeedLines(const std::vector<std::string>& urls) {
    CRookCffexMdApiImpl& impl = *m_impl;
    Peer::MultiAddressField(impl).clear();
    for (const std::string& url : urls) {
        multi_address_field entry{};
        // The entry is zeroed, so a URL shorter than the field ends in NUL; a longer one is cut.
        std::memcpy(entry.multi_address, url.data(),
                    std::min(url.size(), sizeof entry.multi_address));
        Peer::MultiAddressField(impl).push_back(entry);
    }
    // The matchers are derived from the list just filled, so they are rebuilt after the last
    // entry.
    Peer::_BuildFeedLineMatchers(impl);
}

// Sets the trust flag directly, with no digest compared. The key goes into the segment's first
// argument byte and has to equal the xorKey the datagrams were encrypted with.
void SoftPathTest::TrustXorSegment(uint8_t key) {
    CRookCffexMdApiImpl& impl = *m_impl;
    encrypt_code_segment_field& segment = Peer::RspEncryptCodeSegmentField(impl);
    std::memcpy(segment.compiled_code, rook::feed::kXorSegment.data(),
                rook::feed::kXorSegment.size());
    segment.code_len = static_cast<int32_t>(rook::feed::kXorSegment.size());
    segment.arg1[0] = static_cast<char>(key);
    Peer::CodeSegmentTrusted(impl) = true;
    ASSERT_TRUE(Peer::CodeSegmentRunner(impl).Map(segment.compiled_code, segment.code_len));
}

int32_t SoftPathTest::Chunk(const Bytes& chunk) {
    // An exact-size copy: a read past the chunk is caught by the address sanitizer.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[chunk.size() + (chunk.empty() ? 1 : 0)]);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The buffer then holds one spare byte, while the length passed on stays 0.
    if (!chunk.empty()) {
        std::memcpy(copy.get(), chunk.data(), chunk.size());
    }
    return Peer::WalkChunk(*m_impl, copy.get(), static_cast<uint32_t>(chunk.size()));
}

// The instrument number travels in the update-time body alone; the best body has none of its own,
// so it follows in the same datagram.
Bytes SoftPathTest::Datagram(uint32_t seqno, int32_t inst) {
    using namespace rook::feed;
    return DatagramBuilder(seqno)
        .AddField(kFieldUpdateTime, UpdateTimeBody(inst, 34200, seqno))
        .AddField(kFieldBest, BestBody(10, 1, 11, 2))
        .Finish();
}

Bytes SoftPathTest::AllFieldsDatagram(uint32_t seqno, bool encrypted, uint8_t xorKey) {
    using namespace rook::feed;
    return DatagramBuilder(seqno, encrypted, xorKey)
        .AddField(kFieldUpdateTime, UpdateTimeBody(kInstA, 34205, 250))
        .AddField(kFieldStatic, StaticBody(10, 20, 5, 0, 100, -100, 4001.4, 0.6))
        .AddField(kFieldLastMatch, LastMatchBody(15, 1234, 5.5e6, 321))
        .AddField(kFieldBest, BestBody(10, 1, 11, 2))
        .AddField(kFieldBid23, DepthBody(9, 3, 8, 4))
        .AddField(kFieldAsk23, DepthBody(12, 5, 13, 6))
        .AddField(kFieldBid45, DepthBody(7, 7, 6, 8))
        .AddField(kFieldAsk45, DepthBody(14, 9, 15, 10))
        .AddField(kFieldBanding, BandingBody(200, -200))
        .Finish();
}

Bytes SoftPathTest::FrameOn(char line, const Bytes& payload) {
    rook::feed::FrameAddr addr{};
    addr.src_ip = line == 'A' ? kLineASource : kLineBSource;
    addr.dst_ip = rook::feed::Ipv4(239, 3, 3, line == 'A' ? 1 : 2);
    addr.src_port = 40000;
    addr.dst_port = line == 'A' ? kLineAPort : kLineBPort;
    return rook::feed::BuildFrame(addr, payload);
}

void SoftPathTest::Feed(const Bytes& frame) {
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size() + (frame.empty() ? 1 : 0)]);
    if (!frame.empty()) {
        std::memcpy(copy.get(), frame.data(), frame.size());
    }
    Peer::_MdHandler_Soft(copy.get(), static_cast<unsigned>(frame.size()),
                          &Peer::U50UserData(*m_impl));
}

std::vector<int32_t> SoftPathTest::DeliveredMsecs() const {
    std::vector<int32_t> msecs;
    for (const RookCffexMdType& record : m_spi.records) {
        msecs.push_back(record.update_msec);
    }
    return msecs;
}

// Reads the sequence numbers in list order, head first, and leaves the nodes in place.
std::vector<uint32_t> SoftPathTest::CachedSeqnos() {
    std::vector<uint32_t> seqnos;
    for (Rook_U50::sU50Recv* node = Peer::U50RecvList(*m_impl).Head(); node != nullptr;
         node = node->pNext) {
        seqnos.push_back(node->seqno);
    }
    return seqnos;
}

}  // namespace soft_test
