// An application's view of the library: it includes the public headers only,
// links the shared library, and runs the manager and a second receiver on the
// (simulated) card in card-decode mode.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board_sim/SimBoard.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Snapshot.h"
#include "rook/RookCffexMdApi.h"

namespace {

// The card's framing of a record in card-decode mode: a 4-byte header whose
// first two bytes (little-endian) say what follows, then the record.
constexpr uint16_t kRecordMessageType = 1;
constexpr std::size_t kMessageHeaderSize = 4;
constexpr uint32_t kBoard = 0;
constexpr int kPollLimit = 8;

class CScratchDir {
  public:
    CScratchDir() {
        // mkdtemp replaces the six X's in the buffer it is given, so the pattern has to be a
        // writable string and holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "rook-app-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~CScratchDir() {
        std::error_code ignored;
        // The overload with an error_code does not throw on a failed removal; an exception leaving
        // a destructor would end the test program.
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string Write(const std::string& name, const void* data, std::size_t size) const {
        const std::string path = m_path + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // written out before the caller hands the path to the library.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

  private:
    std::string m_path;
};

class CCollectingSpi final : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override {
        // A copy is kept, so the tests can compare the record after the callback has returned.
        records.push_back(*pMarketData);
    }
    std::vector<RookCffexMdType> records;
};

std::string DayFileName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    // tm counts years from 1900 and months from 0: 5 March 2024 has tm_year 124 and tm_mon 2, and
    // gives ".20240305_V2.bin".
    std::snprintf(name, sizeof name, ".%d%02d%02d_V2.bin", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

rook::feed::SnapshotContent DaySnapshot() {
    rook::feed::SnapshotContent content;
    content.addresses.push_back({1, "udp://239.3.42.1:37110/10.1.1.1", 1, 0, 1});
    content.addresses.push_back({2, "udp://239.3.42.2:37110/10.1.1.2", 1, 1, 1});
    // This day is fixed, unlike the one in the file's name, which SetUp takes from the clock.
    content.trading_day = 20240305;
    content.last_md_seqno = 1;
    rook::feed::FillXorSegment(content.code_segment, 3);
    rook::feed::SnapshotPriceEncoding price;
    // Key 7 ties this price encoding to the book below, and the records the tests send carry 7 as
    // their inst_no.
    price.key = 7;
    price.instrument_id = "IF2403";
    price.base_price = 3500.0;
    price.price_tick = 0.2;
    price.volume_multiple = 300;
    content.price_encodings.push_back(price);
    rook::feed::SnapshotBook book;
    book.key = 7;
    book.instrument_id = "IF2403";
    book.trading_day = "20240305";
    book.update_time = "09:30:00";
    content.books.push_back(book);
    return content;
}

std::vector<uint8_t> RecordMessage(int32_t instNo, int64_t lastPrice) {
    RookCffexMdType record{};
    record.inst_no = instNo;
    // Six characters without a terminator; the zero that ends the string comes from the record{}
    // above.
    std::memcpy(record.instrument_id, "IF2403", 6);
    record.last_price = lastPrice;
    std::vector<uint8_t> message(kMessageHeaderSize + sizeof record, 0);
    // The type goes out low byte first, so 1 becomes 01 00; the other two header bytes keep the
    // zero they were filled with.
    message[0] = kRecordMessageType & 0xFF;
    message[1] = kRecordMessageType >> 8;
    std::memcpy(message.data() + kMessageHeaderSize, &record, sizeof record);
    return message;
}

// Polls until the receiver reports a delivery, a bounded number of times.
int32_t PollForRecord(CRookCffexMdApi& receiver) {
    for (int i = 0; i < kPollLimit; ++i) {
        const int32_t result = receiver.RookRecv();
        // A negative result ends the polling too, so an error reaches the caller's comparison with
        // 1 instead of being polled past.
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

class ApplicationTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The library names the snapshot by today's date; files for the days
        // around it keep a start near midnight working.
        const std::vector<uint8_t> snapshot = rook::feed::EncodeSnapshot(DaySnapshot());
        const std::time_t now = std::time(nullptr);
        for (const std::time_t day : {now - 86400, now, now + 86400}) {
            m_dir.Write(DayFileName(day), snapshot.data(), snapshot.size());
        }
        // The card knows the day's code segment as its key type 0.
        std::vector<uint8_t> keys(3 * rook::feed::kCompiledCodeSize, 0);
        // The content is built a second time, so DaySnapshot has to give the same code segment on
        // each call; otherwise the card's key would not fit the snapshot files.
        const rook::feed::SnapshotContent content = DaySnapshot();
        std::copy(content.code_segment.compiled_code.begin(),
                  content.code_segment.compiled_code.end(), keys.begin());
        m_keyTable = m_dir.Write("keys.bin", keys.data(), keys.size());
    }

    // Each file carries the sections of both channels; the number after the device's colon picks
    // one. It is in the file's name too, so one receiver's file does not overwrite the other's.
    // SetUp must have set m_keyTable before this is called.
    std::string WriteConfig(int channel) const {
        const std::string text = "[config]\nlog_path=" + m_dir.Path() +
                                 "\nlog_level=3\ndevice=xilinx0:" + std::to_string(channel) +
                                 "\nsnapshot_dir=" + m_dir.Path() + "\nkey_table=" + m_keyTable +
                                 "\n[channel0]\ninsts=IF\n[channel1]\ninsts=all\n";
        return m_dir.Write("channel" + std::to_string(channel) + ".ini", text.data(), text.size());
    }

    CScratchDir m_dir;
    std::string m_keyTable;
};

TEST_F(ApplicationTest, ManagerAndSecondReceiverStartPollAndAreDestroyed) {
    CRookCffexMdApi& manager = CRookCffexMdApi::CreateRookCffexMdApi();
    CRookCffexMdApi& second = CRookCffexMdApi::CreateRookCffexMdApi();
    ASSERT_NE(&manager, &second);
    CCollectingSpi managerSpi;
    CCollectingSpi secondSpi;

    ASSERT_EQ(manager.RookStart(managerSpi, WriteConfig(0).c_str()), 0);
    ASSERT_EQ(second.RookStart(secondSpi, WriteConfig(1).c_str()), 0);
    EXPECT_TRUE(rook::sim::TableComplete(kBoard)) << "the manager loaded the contract table";
    // Four streams are open with both receivers running; the last check of this test expects all
    // of them closed again.
    EXPECT_EQ(rook::sim::OpenStreams(), 4u);

    EXPECT_EQ(manager.RookRecv(), 0) << "nothing sent yet";
    // Both records name the same contract and differ in price, so a record delivered to the wrong
    // receiver shows up in the comparison below.
    const std::vector<uint8_t> toManager = RecordMessage(7, 3505600);
    const std::vector<uint8_t> toSecond = RecordMessage(7, 3505800);
    ASSERT_TRUE(rook::sim::QueueMessage(kBoard, 0, toManager.data(), toManager.size()));
    ASSERT_TRUE(rook::sim::QueueMessage(kBoard, 1, toSecond.data(), toSecond.size()));

    EXPECT_EQ(PollForRecord(manager), 1);
    EXPECT_EQ(PollForRecord(second), 1);
    ASSERT_EQ(managerSpi.records.size(), 1u);
    ASSERT_EQ(secondSpi.records.size(), 1u);
    EXPECT_EQ(int64_t{managerSpi.records[0].last_price}, 3505600);
    EXPECT_EQ(int64_t{secondSpi.records[0].last_price}, 3505800);
    EXPECT_STREQ(secondSpi.records[0].instrument_id, "IF2403");

    // The receivers are destroyed while the spi objects they were given are still in scope.
    CRookCffexMdApi::DestroyRookCffexMdApi(second);
    CRookCffexMdApi::DestroyRookCffexMdApi(manager);
    EXPECT_EQ(rook::sim::OpenStreams(), 0u);
}

TEST_F(ApplicationTest, ReceiverThatCannotStartSaysSoAndCanStillBeDestroyed) {
    CRookCffexMdApi& receiver = CRookCffexMdApi::CreateRookCffexMdApi();
    CCollectingSpi spi;
    const std::string missing = m_dir.Path() + "/missing.ini";
    EXPECT_EQ(receiver.RookStart(spi, missing.c_str()), -1);
    // The same receiver is used again, so the failed RookStart must leave it able to take another
    // call.
    EXPECT_EQ(receiver.RookRecvStart(spi, missing.c_str()), -1);
    CRookCffexMdApi::DestroyRookCffexMdApi(receiver);
}

}  // namespace
