// Loading the day's snapshot into the receiver: the feed lines, the trading
// day, the sequence number the live feed takes over from, the code segment,
// and a price encoding and a full book per instrument.
#include <ctime>
#include <utility>

#include "base/UstCharArray.h"
#include "config/EscapedText.h"
#include "filter/CffexMdFilter.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "snapshot/FeedLine.h"
#include "snapshot/SnapshotFile.h"

namespace {

constexpr int32_t kAllDepthCurrent = 31;
// Feed lines A and B come from the first two address entries.
constexpr std::size_t kFeedLineA = 0;
// Also the bound of the parsing loop in LoadSnaphot: entries from the third on are logged and
// checked, but their port and source are not stored.
constexpr std::size_t kFeedLineB = 1;

// Address texts fill their array without a NUL when they are 60 long.
using AddressText = Rook_U50::CUstCharArray<sizeof(multi_address_field::multi_address) + 1>;

// The size is passed because the field may hold no NUL to stop at; callers read the result as a C
// string through data().
AddressText BoundedAddress(const multi_address_field& entry) {
    AddressText text;
    text.CopyFrom(entry.multi_address, sizeof entry.multi_address);
    return text;
}

// The day in the name is the local calendar day of `now`, so it follows the time zone the process
// runs in.
std::string SnapshotPath(const std::string& directory, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124, 2 and 5 become 2024, 3 and 5.
    const std::string name =
        SnapshotFileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Without a directory the name stays relative to the working directory. Returning here also
    // keeps back() below from being called on an empty string.
    if (directory.empty()) {
        return name;
    }
    if (directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace

// Empties what LoadFromFile fills from the file's content. The trust words, and the sequence,
// ports and sources that LoadSnaphot derives later, keep their values.
void CRookCffexMdApiImpl::init_snaphot_params() {
    m_MultiAddressField.clear();
    m_iTradeDate = 0;
    m_EndSnapMdField.last_md_seqno = 0;
    m_RspEncryptCodeSegmentField = encrypt_code_segment_field{};
    m_books.Prices().clear();
    m_books.Books().clear();
}

bool CRookCffexMdApiImpl::_parseURL(const std::string& url, std::string& port,
                                    std::string& ipAfter) {
    return ParseFeedUrl(url, port, ipAfter);
}

// Parses into a local SSnapshotContent and moves it into the members at the end, so each return of
// -1 leaves the members as they were.
int CRookCffexMdApiImpl::LoadFromFile(const std::string& filename) {
    const int32_t channel = m_u50ConfigInfo.channel_id;
    std::vector<uint8_t> bytes;
    std::string error;
    bool notOpened = false;
    const bool read = ReadSnapshotFile(filename, bytes, error, &notOpened);
    // A file that did not open gets only an info line here, since LoadSnaphot logs the error for
    // any failed load. Leaving now also means the findings below are asked for only when the file
    // was opened.
    if (notOpened) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], filename is %s.", channel,
                      Rook_U50::EscapedText(filename).c_str());
        return -1;
    }
    // Another program writes the file; say so when others could have changed it.
    for (const std::string& finding : SnapshotFileFindings(filename)) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING, "channel[%d], %s.", channel,
                      Rook_U50::EscapedText(finding).c_str());
    }
    // Acted on after the findings, so that they reach the log even when reading failed.
    if (!read) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR, "channel[%d], %s.", channel,
                      Rook_U50::EscapedText(error).c_str());
        return -1;
    }
    SSnapshotContent content;
    std::string warning;
    if (!ParseSnapshot(bytes.data(), bytes.size(), content, error, &warning)) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "channel[%d], snapshot file %s is damaged: %s.", channel,
                      Rook_U50::EscapedText(filename).c_str(), error.c_str());
        return -1;
    }
    // A warning comes with a successful parse, so loading goes on.
    if (!warning.empty()) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING, "channel[%d], snapshot file %s: %s.",
                      channel, Rook_U50::EscapedText(filename).c_str(), warning.c_str());
    }

    // Only a wholly parsed file reaches the tables.
    m_MultiAddressField = std::move(content.addresses);
    m_iTradeDate = content.trade_date;
    m_EndSnapMdField = content.end_snap;
    m_RspEncryptCodeSegmentField = content.code_segment;
    m_books.Prices() = std::move(content.prices);
    m_books.Books() = std::move(content.books);
    // book_keys was not moved from, unlike the books, so it can still be walked here. Each loaded
    // book starts with 31, all five low bits set.
    for (const int32_t key : content.book_keys) {
        m_books.TrustWords()[key] = kAllDepthCurrent;
    }
    // The filter is a single instance shared by the process, and only the manager channel gives it
    // the instruments. It has to read m_books, as content.books has been moved from by now.
    if (channel == Rook_U50::MANAGER_CHANNEL) {
        CCffexMdFilter::GetInstance().SetInstNoSet(m_books.Books());
    }
    return 0;
}

// Returns -1 when the file does not load or when one of the first two addresses cannot be parsed.
// In the second case the tables already hold the new day, but the sequence has not been restarted.
int32_t CRookCffexMdApiImpl::LoadSnaphot() {
    const int32_t channel = m_u50ConfigInfo.channel_id;
    const std::string path = SnapshotPath(m_u50ConfigInfo.snapshot_dir, m_clock());
    if (LoadFromFile(path) != 0) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "channel[%d], load_from_file is failed. file name is %s .", channel,
                      Rook_U50::EscapedText(path).c_str());
        return -1;
    }
    for (const multi_address_field& entry : m_MultiAddressField) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], multi_address is %s.", channel,
                      Rook_U50::EscapedText(BoundedAddress(entry).data()).c_str());
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], m_iTradeDate is %d.", channel,
                  m_iTradeDate);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], last_md_seqno is %d.", channel,
                  m_EndSnapMdField.last_md_seqno);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], m_ins_price_infos size is %d.",
                  channel, static_cast<int>(m_books.Prices().size()));
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                  "channel[%d], m_depth_market_data_infos size is %d.", channel,
                  static_cast<int>(m_books.Books().size()));

    // Both limits matter: three entries give rounds 0 and 1, a single entry sets line A alone, and
    // an empty list passes without an error.
    for (std::size_t i = 0; i < m_MultiAddressField.size() && i <= kFeedLineB; ++i) {
        const AddressText text = BoundedAddress(m_MultiAddressField[i]);
        std::string port;
        std::string source;
        if (!_parseURL(text.data(), port, source)) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                          "channel[%d], multi_address is err, is %s.", channel,
                          Rook_U50::EscapedText(text.data()).c_str());
            return -1;
        }
        if (i == kFeedLineA) {
            m_udp_dst_port_a.UnSafeCopyFrom(port.c_str());
            m_udp_src_ip_a.UnSafeCopyFrom(source.c_str());
        } else {
            m_udp_dst_port_b.UnSafeCopyFrom(port.c_str());
            m_udp_src_ip_b.UnSafeCopyFrom(source.c_str());
        }
    }

    // A line in another form than the one frames are matched by would take
    // nothing all day, in either work mode, without a word.
    for (const multi_address_field& entry : m_MultiAddressField) {
        const AddressText text = BoundedAddress(entry);
        SFeedLineAddress line;
        // Unlike the loop above, this covers all entries and a failure only warns, so loading
        // still succeeds. A port text of 08080, for example, fails for its leading zero.
        if (!ParseExactFeedLine(text.data(), line)) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                          "channel[%d], multi_address %s is not in the exact form frames are "
                          "matched by (decimal port, dotted decimal source): no frame of it is "
                          "taken.",
                          channel, Rook_U50::EscapedText(text.data()).c_str());
        }
    }

    // With last_md_seqno 500, datagrams up to 500 count as repeats, 501 is in turn and 502 is a
    // gap.
    m_sequence.Restart(static_cast<uint32_t>(m_EndSnapMdField.last_md_seqno));
    // The board takes the first byte of arg1 as a signed number.
    m_key_arg = static_cast<uint32_t>(
        static_cast<int32_t>(static_cast<int8_t>(m_RspEncryptCodeSegmentField.arg1[0])));

    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                  "channel[%d], m_udp_dst_port_a is %s, m_udp_src_ip_a is %s.", channel,
                  Rook_U50::EscapedText(m_udp_dst_port_a.data()).c_str(),
                  Rook_U50::EscapedText(m_udp_src_ip_a.data()).c_str());
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                  "channel[%d], m_udp_dst_port_b is %s, m_udp_src_ip_b is %s.", channel,
                  Rook_U50::EscapedText(m_udp_dst_port_b.data()).c_str(),
                  Rook_U50::EscapedText(m_udp_src_ip_b.data()).c_str());
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], m_CurUdpNo is %d.", channel,
                  static_cast<int32_t>(m_sequence.Last()));
    // Cast back to signed so the log shows the number that was widened: a byte 0xF0 is held as
    // 0xFFFFFFF0 and printed as -16.
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], m_key_arg is %d.", channel,
                  static_cast<int32_t>(m_key_arg));
    return 0;
}

// One subscribed instrument is enough to return silently, so the loop rarely walks the whole
// table. It needs the loaded books: with an empty table nothing matches and the warning reports 0
// instruments.
void CRookCffexMdApiImpl::_WarnIfSubscribingNothing() {
    const int32_t channel = m_u50ConfigInfo.channel_id;
    const CCffexMdFilter& filter = CCffexMdFilter::GetInstance();
    for (const auto& [key, book] : m_books.Books()) {
        if (filter.IsSubscribedInstNo(channel, key)) {
            return;
        }
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                  "channel[%d], subscribes 0 of the snapshot's %d instruments: no record will be "
                  "delivered.",
                  channel, static_cast<int>(m_books.Books().size()));
}
