// A started receiver for the benchmarks and the replay driver: a scratch
// directory with the day's snapshot of many instruments, a configuration and,
// for card decode, a key table; the simulated board; a counting callback.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "WireSamples.h"
#include "feedlib/Snapshot.h"
#include "log/LogLevel.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "support/ProcessState.h"
#include "support/ScratchDir.h"

namespace rook::bench {

inline constexpr int32_t kDayInstruments = 2048;
inline constexpr uint32_t kSnapshotSeqno = 1000;
inline constexpr uint8_t kXorKey = 0x5a;

// The two feed lines of the snapshot.
inline constexpr uint32_t kLineASource = 0x0a010101;  // 10.1.1.1
inline constexpr uint32_t kLineBSource = 0x0a010102;  // 10.1.1.2
inline constexpr uint16_t kLineAPort = 37110;
inline constexpr uint16_t kLineBPort = 37111;

using CScratchDir = Rook_U50::test::CScratchDir;

// 5 March 2024, noon local time: the day whose snapshot the receivers load.
std::time_t BenchDay();
std::string SnapshotName();

// Feed lines, XOR code segment, and per instrument (ids 1..count) a price
// encoding and a full book; futures first, then options.
feed::SnapshotContent DaySnapshot(int32_t count);

using Rook_U50::test::ResetProcessState;

// Counts deliveries and keeps one value of each, so no call is optimised away.
// Its body lives in another file, as an application's callback would: no
// benchmark loop can inline it.
class CCountingSpi : public CRookCffexMdSpi {
  public:
    void OnCffexMarketData(const RookCffexMdType* pMarketData) override;
    uint64_t Count() const { return m_count; }
    // While set, every record is also appended there (for checks, never
    // while timing).
    void Keep(std::vector<RookCffexMdType>* records) { m_kept = records; }

  private:
    uint64_t m_count = 0;
    std::vector<RookCffexMdType>* m_kept = nullptr;
    uint64_t m_lastPrices = 0;
};

// A card-decode handler with no check at all: the receiver's callback called
// with the record. Lives here, away from its caller, as the real handler does.
void BareRecordHandler(const unsigned char* msg, unsigned int len, void* user_data);

struct SReceiverSetup {
    int32_t channel = 0;
    int32_t instruments = kDayInstruments;
    bool cache = true;
    int32_t cacheSize = 10;
    // A key table whose first row is the snapshot's segment: card-decode mode.
    bool cardDecode = false;
    int32_t logLevel = Rook_U50::kDefaultLogMask;
    // The receive thread's CPU (`cpucore`); -1 leaves it unbound.
    int32_t cpuCore = -1;
};

// Resets the process state, writes the files and starts one receiver through
// the library's factory.
class CBenchReceiver {
  public:
    explicit CBenchReceiver(const SReceiverSetup& setup);
    ~CBenchReceiver();
    CBenchReceiver(const CBenchReceiver&) = delete;
    CBenchReceiver& operator=(const CBenchReceiver&) = delete;

    bool Started() const { return m_started; }
    CRookCffexMdApiImpl& Impl() { return static_cast<CRookCffexMdApiImpl&>(m_api); }
    CRookCffexMdApi& Api() { return m_api; }
    CCountingSpi& Spi() { return m_spi; }
    const CScratchDir& Dir() const { return m_dir; }
    const std::string& ConfigPath() const { return m_config; }

  private:
    CScratchDir m_dir;
    CCountingSpi m_spi;
    std::string m_config;
    CRookCffexMdApi& m_api;
    bool m_started = false;
};

// Writes the day's files for `setup` into `dir`; returns the configuration path.
std::string WriteDayFiles(const CScratchDir& dir, const SReceiverSetup& setup);

// The datagram as feed line A or B carries it.
Bytes LineFrame(bool lineB, const Bytes& datagram);

}  // namespace rook::bench
