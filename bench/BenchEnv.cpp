/*
 * Makes up one trading day and starts a receiver on it. WriteDayFiles encodes the content of
 * DaySnapshot into the scratch directory and writes an ini file that names it; CBenchReceiver
 * resets the process, creates the API, sets its clock to BenchDay and starts it with that file.
 * The snapshot, the digest in the ini file and the card's key table must all come from one code
 * segment, which is why they are written together. LineFrame wraps datagrams for the two feed
 * lines.
 */
#include "BenchEnv.h"

#include "feedlib/CodeSegment.h"
#include "feedlib/Frame.h"
#include "filter/CffexMdFilter.h"
#include "log/CommonLog.h"
#include "snapshot/SnapshotFile.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::bench {

namespace {

constexpr int kYear = 2024;
constexpr int kMonth = 3;
constexpr int kDay = 5;
constexpr int kNoon = 12;
constexpr uint32_t kFeedGroup = 0xef032a01;  // 239.3.42.1
constexpr uint16_t kFeedSourcePort = 40000;

const char* const kFutureProducts[] = {"IF", "IH", "IC", "IM", "TS", "TF", "T", "TL"};
const char* const kMonths[] = {"2403", "2404", "2406", "2409"};

// Keys start at 1; a smaller one would index before the tables. The first 8 * 4 = 32 keys are
// futures: key 6 gives i = 5, product 5 / 4 = 1 and month 5 % 4 = 1, so IH2404. The literal 4 is
// the size of kMonths and must change with it.
std::string InstrumentId(int32_t key) {
    constexpr int32_t futures =
        static_cast<int32_t>(std::size(kFutureProducts) * std::size(kMonths));
    if (key <= futures) {
        const int32_t i = key - 1;
        return std::string(kFutureProducts[i / 4]) + kMonths[i % 4];
    }
    // Options: two products, four months, calls and puts, strikes 50 apart.
    const int32_t i = key - futures - 1;
    // Product varies fastest, then month, side and strike, so no two keys share an id. Key 50
    // gives i = 17: MO, month 0, side C, strike 2500 + 50 * 1, so MO2403-C-2550.
    const char* product = (i % 2 == 0) ? "IO" : "MO";
    const char* month = kMonths[(i / 2) % 4];
    const char side = (i / 8) % 2 == 0 ? 'C' : 'P';
    const int strike = 2500 + 50 * (i / 16);
    return std::string(product) + month + "-" + side + "-" + std::to_string(strike);
}

}  // namespace

std::time_t BenchDay() {
    std::tm local{};
    local.tm_year = kYear - 1900;
    local.tm_mon = kMonth - 1;
    local.tm_mday = kDay;
    local.tm_hour = kNoon;
    // A negative value lets mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    static const std::time_t day = std::mktime(&local);
    return day;
}

std::string SnapshotName() {
    return SnapshotFileName(kYear, kMonth, kDay);
}

// The dates written out below must agree with kYear, kMonth and kDay, which name the file and set
// the clock.
feed::SnapshotContent DaySnapshot(int32_t count) {
    feed::SnapshotContent content;
    content.addresses.push_back({1, "udp://239.3.42.1:37110/10.1.1.1", 1, 0, 1});
    content.addresses.push_back({2, "udp://239.3.42.2:37111/10.1.1.2", 1, 1, 1});
    content.trading_day = 20240305;
    // The next datagram in sequence is therefore kSnapshotSeqno + 1.
    content.last_md_seqno = static_cast<int32_t>(kSnapshotSeqno);
    feed::FillXorSegment(content.code_segment, kXorKey);
    for (int32_t key = 1; key <= count; ++key) {
        const std::string id = InstrumentId(key);
        feed::SnapshotPriceEncoding price;
        price.key = key;
        price.instrument_id = id;
        price.ins_int_id = key;
        price.product_id = id.substr(0, 2);
        // An encoded price n stands for 3500 + 0.2 * n, so the last price below, 3505.6, is n =
        // 28, with bid and ask one tick to either side.
        price.base_price = 3500.0;
        price.price_tick = 0.2;
        price.volume_multiple = 300;
        content.price_encodings.push_back(price);

        feed::SnapshotBook book;
        book.key = key;
        book.trading_day = "20240305";
        book.settlement_group_id = "SG01";
        book.settlement_id = 1;
        book.pre_settlement_price = 3501.2;
        book.pre_close_price = 3500.4;
        book.open_price = 3502.0;
        book.high_price = 3510.0;
        book.low_price = 3490.0;
        book.close_price = kAbsentPriceMarker;
        book.upper_limit_price = 3850.0;
        book.lower_limit_price = 3150.0;
        book.settlement_price = kAbsentPriceMarker;
        book.last_price = 3505.6;
        book.volume = 42;
        book.bid1_price = 3505.4;
        book.bid1_volume = 3;
        book.ask1_price = 3505.8;
        book.ask1_volume = 4;
        book.update_time = "09:30:01";
        book.instrument_id = id;
        book.inst_id = key;
        content.books.push_back(book);
    }
    return content;
}

void CCountingSpi::OnCffexMarketData(const RookCffexMdType* pMarketData) {
    ++m_count;
    // The sum may wrap; it matters only that the record is read.
    m_lastPrices += static_cast<uint64_t>(pMarketData->last_price);
    if (m_kept != nullptr) [[unlikely]] {
        m_kept->push_back(*pMarketData);
    }
}

// Hands over the record in place, just behind the message header, so it lives no longer than msg.
// The flag from GetData is not looked at: a callback must already be registered.
void BareRecordHandler(const unsigned char* msg, unsigned int /*len*/, void* user_data) {
    auto* receiver =
        static_cast<CRookCffexMdApiImpl*>(static_cast<U50UserData*>(user_data)->lpMdApi);
    bool hasSpi = false;
    Peer::RookCffexMdSpiOptional(*receiver).GetData(hasSpi)->OnCffexMarketData(
        reinterpret_cast<const RookCffexMdType*>(msg + kDmaMsgHeaderSize));
}

std::string WriteDayFiles(const CScratchDir& dir, const SReceiverSetup& setup) {
    const feed::SnapshotContent content = DaySnapshot(setup.instruments);
    const std::vector<uint8_t> snapshot = feed::EncodeSnapshot(content);
    dir.WriteBytes(SnapshotName(), snapshot);

    std::string config = "[config]\n";
    config += "log_path=" + dir.Path() + "\n";
    config += "log_level=" + std::to_string(setup.logLevel) + "\n";
    config += "cpucore=" + std::to_string(setup.cpuCore) + "\n";
    config += "device=xilinx0:" + std::to_string(setup.channel) + "\n";
    config += "cache_size=" + std::to_string(setup.cacheSize) + "\n";
    config += std::string("cache_flag=") + (setup.cache ? "1" : "0") + "\n";
    config += "snapshot_dir=" + dir.Path() + "\n";
    config += "code_segment_sha256=" + feed::SegmentDigest(content.code_segment) + "\n";
    if (setup.cardDecode) {
        // The rows after the first stay zero. The copy has no bound of its own, so the compiled
        // code must fit in KEYCNT * KEYSIZE bytes.
        std::string table(static_cast<size_t>(KEYCNT) * KEYSIZE, '\0');
        std::copy(content.code_segment.compiled_code.begin(),
                  content.code_segment.compiled_code.end(), table.begin());
        config += "key_table=" + dir.WriteText("keys.bin", table) + "\n";
    }
    // Each channel gets a section, so setup.channel may be any index below CHANNEL_SIZE.
    for (int channel = 0; channel < U50ChannelInfo::CHANNEL_SIZE; ++channel) {
        config += "[channel" + std::to_string(channel) + "]\ninsts=all\noptions=recv\n";
    }
    return dir.WriteText("rook.ini", config);
}

// The comma expression makes the reset happen before the factory runs. The directory, callback and
// path are declared before m_api and so already exist by then.
CBenchReceiver::CBenchReceiver(const SReceiverSetup& setup)
    : m_api((ResetProcessState(), CRookCffexMdApi::CreateRookCffexMdApi())) {
    Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
    m_config = WriteDayFiles(m_dir, setup);
    // The clock has to be replaced before RookStart, so that the receiver starts on the day the
    // snapshot was written for.
    Peer::Clock(Impl()) = &BenchDay;
    // A failed start does not throw; callers have to ask Started().
    m_started = m_api.RookStart(m_spi, m_config.c_str()) == 0;
}

CBenchReceiver::~CBenchReceiver() {
    // Runs before the members are destroyed, so the callback and the scratch directory outlast the
    // receiver that uses them.
    CRookCffexMdApi::DestroyRookCffexMdApi(m_api);
}

// The lines differ in source address and destination port, the pair by which CFairPeer recognises
// a line.
Bytes LineFrame(bool lineB, const Bytes& datagram) {
    const feed::FrameAddr addr{lineB ? kLineBSource : kLineASource, kFeedGroup, kFeedSourcePort,
                               lineB ? kLineBPort : kLineAPort};
    return feed::BuildFrame(addr, datagram);
}

}  // namespace rook::bench
