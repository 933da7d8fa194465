// What the receiver's tests share: a scratch directory for configurations,
// snapshots, key tables and logs, a fixed wall clock, a day's snapshot with a
// known content, and a fixture that puts every process-wide state back to its
// first-use state around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "feedlib/Snapshot.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "support/DeliveredRecords.h"
#include "support/ProcessState.h"
#include "support/RookCffexMdApiImplTestPeer.h"
#include "support/ScratchDir.h"

namespace receiver_test {

using CScratchDir = Rook_U50::test::CScratchDir;

using Rook_U50::test::Value;

// 5 March 2024, 12:00 local time.
std::time_t FixedClock();
// Local time of the given calendar day and time of day.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
// ".YYYYMMDD_V2.bin" for the local date of `when`.
std::string SnapshotNameFor(std::time_t when);

// Instrument numbers of the standard snapshot.
inline constexpr int32_t kFutureKey = 7;   // "IF2403"
inline constexpr int32_t kOptionKey = 11;  // "IO2403-C-3500"
inline constexpr int32_t kSnapshotSeqno = 1000;
inline constexpr uint8_t kSegmentKey = 5;  // first byte of arg1

// Two feed lines (A: 10.1.1.1 port 37110, B: 10.1.1.2 port 37111), a future
// and an option with price encodings and books, the XOR code segment.
rook::feed::SnapshotContent StandardSnapshot();
rook::feed::SnapshotBook Book(int32_t key, const std::string& instrumentId);
rook::feed::SnapshotPriceEncoding PriceEncoding(int32_t key, const std::string& instrumentId);

// A frame from `source` (host order) to `port` whose datagram `seqno` gives
// the future a best bid and ask.
std::vector<uint8_t> FutureFrame(uint32_t seqno, uint32_t source, uint16_t port);
// From feed line A of the standard snapshot.
std::vector<uint8_t> FutureFrameOnLineA(uint32_t seqno);

struct SConfig {
    int32_t channel = 0;
    int32_t logLevel = 15;
    std::string keyTable;          // empty: key_table not given
    std::string trustedDigests;    // empty: code_segment_sha256 not given
    std::string extraConfigLines;  // appended to section config
    // The subscription sections.
    std::string channelSections =
        "[channel0]\ninsts=IF\noptions=norecv\n[channel3]\ninsts=IF,IO\noptions=recv\n";
};
// The INI text, with log_path and snapshot_dir in the scratch directory.
std::string ConfigText(const CScratchDir& dir, const SConfig& config);

// A key table file whose row `matchingRow` (0..2) is the standard snapshot's
// compiled code; the other rows are printable text that must never be logged.
std::string WriteKeyTable(const CScratchDir& dir, int matchingRow);
inline constexpr char kSecretRowText[] = "SECRET-ROW";

using Rook_U50::test::ResetProcessState;

using Rook_U50::test::CRecordingSpi;

// A receiver made by the library's factory, destroyed with the destroyer.
class CFactoryReceiver {
  public:
    CFactoryReceiver() : m_api(CRookCffexMdApi::CreateRookCffexMdApi()) {
        CRookCffexMdApiImplTestPeer::Clock(Impl()) = &FixedClock;
    }
    ~CFactoryReceiver() { CRookCffexMdApi::DestroyRookCffexMdApi(m_api); }
    CFactoryReceiver(const CFactoryReceiver&) = delete;
    CFactoryReceiver& operator=(const CFactoryReceiver&) = delete;

    CRookCffexMdApi& Api() { return m_api; }
    CRookCffexMdApiImpl& Impl() { return static_cast<CRookCffexMdApiImpl&>(m_api); }

  private:
    CRookCffexMdApi& m_api;
};

class ReceiverTest : public ::testing::Test {
  public:
    void SetUp() override {
        ResetProcessState();
        Rook_U50::CCommonLog::GetInstance().SetLogPath(m_dir.Path());
    }
    void TearDown() override { ResetProcessState(); }

    // Writes the standard snapshot (or `content`) under today's name.
    void WriteSnapshot(const rook::feed::SnapshotContent& content = StandardSnapshot()) const;
    std::string WriteConfig(const SConfig& config, const std::string& name = "rook.ini") const;

    CScratchDir m_dir;
};

}  // namespace receiver_test
