/*
 * Starts one receiver per process from files in a scratch directory and restores it between
 * inputs. The constructor writes the snapshot, the key table in card mode and the configuration,
 * starts the receiver, checks its work mode and saves copies of its books, prices and trust flags.
 * Rewind puts those copies back through the test peer. Delivered records reach CCheckingSpi, which
 * counts and checksums them.
 */
#include "FuzzReceiver.h"

#include <cstring>
#include <fstream>
#include <string>

#include "FuzzDay.h"
#include "FuzzSupport.h"
#include "filter/CffexMdFilter.h"
#include "snapshot/SnapshotFile.h"
#include "support/RookCffexMdApiImplTestPeer.h"

using Peer = CRookCffexMdApiImplTestPeer;

namespace rook::fuzz {

namespace {

// A failed open is caught too, since writing to a failed stream leaves it failed.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ROOK_FUZZ_CHECK(out.good());
}

std::string SnapshotNameToday() {
    const std::time_t now = FuzzClock();
    std::tm local{};
    localtime_r(&now, &local);
    // Undoes the offsets of std::tm: year 124 becomes 2024 and month 2 becomes 3.
    return SnapshotFileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

void CCheckingSpi::OnCffexMarketData(const RookCffexMdType* pMarketData) {
    unsigned char bytes[sizeof(RookCffexMdType)];
    std::memcpy(bytes, pMarketData, sizeof bytes);
    for (const unsigned char b : bytes) {
        // Byte order counts: from 0, bytes 1, 2 give 133 but 2, 1 give 263. The sum runs on across
        // records and wraps at 64 bits, so it also reflects their order.
        checksum = checksum * 131 + b;
    }
    if (checkTexts) {
        ROOK_FUZZ_CHECK(pMarketData->trading_day[sizeof pMarketData->trading_day - 1] == '\0');
        ROOK_FUZZ_CHECK(pMarketData->instrument_id[sizeof pMarketData->instrument_id - 1] == '\0');
        ROOK_FUZZ_CHECK(pMarketData->trust_flag == 0 || pMarketData->trust_flag == 1);
    }
    ++delivered;
}

// Only the mode of the first call takes effect, so a process must keep to one mode.
CFuzzReceiver& CFuzzReceiver::Get(EDecodeMode mode) {
    // Kept for the life of the process: the board and the logger outlive it.
    static CFuzzReceiver* const receiver = new CFuzzReceiver(mode);
    return *receiver;
}

CFuzzReceiver::CFuzzReceiver(EDecodeMode mode)
    : m_impl(static_cast<CRookCffexMdApiImpl&>(CRookCffexMdApi::CreateRookCffexMdApi())) {
    const std::string dir = MakeScratchDir("rook-fuzz");
    QuietLogger(dir);
    WriteFile(dir + "/" + SnapshotNameToday(), feed::EncodeSnapshot(FuzzSnapshot()));
    std::string keyTable;
    if (mode == EDecodeMode::kCard) {
        keyTable = dir + "/keys.bin";
        WriteFile(keyTable, FuzzKeyTable());
    }
    const std::string config = dir + "/fuzz.ini";
    const std::string text = FuzzConfig(dir, keyTable);
    WriteFile(config, std::vector<uint8_t>(text.begin(), text.end()));

    // Set before the start, because the snapshot file is named after the FuzzClock date and not
    // the real one.
    Peer::Clock(m_impl) = &FuzzClock;
    ROOK_FUZZ_CHECK(m_impl.RookStart(m_spi, config.c_str()) == 0);
    ROOK_FUZZ_CHECK(m_impl.WorkMode() ==
                    (mode == EDecodeMode::kCard ? kWorkModeFpgaDecode : kWorkModeSoftDecode));
    ROOK_FUZZ_CHECK(mode == EDecodeMode::kCard || Peer::CodeSegmentRunner(m_impl).IsMapped());
    m_spi.checkTexts = mode == EDecodeMode::kSoftware;
    // These are copies taken before any input runs, so later changes in the receiver don't reach
    // them.
    m_books = Peer::DepthMarketDataInfos(m_impl);
    m_prices = Peer::InsPriceInfos(m_impl);
    m_trust = Peer::DepthMarketTrustFlag(m_impl);
    // Everything the receiver needed is read; its log file is already elsewhere.
    RemoveTree(dir);
}

// The counters in the spi are not reset here; a caller compares differences or restores them
// itself.
void CFuzzReceiver::Rewind(bool cache, int32_t cacheSize, uint32_t curUdpNo) {
    CRookCffexMdApiImpl& impl = m_impl;
    // Each node is unlinked before it is recycled, so the list no longer holds it when it is
    // handed back.
    while (Rook_U50::sU50Recv* node = Peer::U50RecvList(impl).Head()) {
        Peer::U50RecvList(impl).Pop();
        Peer::U50RecvList(impl).Recycle(node);
    }
    // Assigning the whole map also drops entries that an input added.
    Peer::DepthMarketDataInfos(impl) = m_books;
    Peer::InsPriceInfos(impl) = m_prices;
    Peer::DepthMarketTrustFlag(impl) = m_trust;
    Peer::LastInstId(impl) = 0;
    Peer::CurUdpNo(impl) = curUdpNo;
    Peer::U50ConfigInfo(impl).cache_size = cacheSize;
    // Brings the callback back after DropCallback, whose effect lasts until this point.
    Peer::RookCffexMdSpiOptional(impl) = Rook_U50::CUSTOptional<CRookCffexMdSpi>(m_spi);
    Peer::U50UserData(impl).userDataType = CALL_BACK;
    Peer::U50UserData(impl).isQuote = false;
    CCffexMdFilter::GetInstance().SetCacheFlag(cache ? Cache : NoCache);
    Peer::_ResolveRecvSettings(impl);
}

void CFuzzReceiver::DropCallback() {
    Peer::RookCffexMdSpiOptional(m_impl) = Rook_U50::CUSTOptional<CRookCffexMdSpi>();
}

}  // namespace rook::fuzz
