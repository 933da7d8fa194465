// A receiver built by hand for the software-decode tests: no start-up, just the
// state the decode path reads (books, price encodings, trust words, feed lines,
// sequence number, pool, callback), a subscription on channel 0, and helpers
// that build datagrams and frames with the test encoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "feedlib/Datagram.h"
#include "feedlib/Fields.h"
#include "feedlib/Frame.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "support/DeliveredRecords.h"

namespace soft_test {

using Bytes = std::vector<uint8_t>;

// The parts one after another, as one chunk.
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Books of the fixture. Channel 0 subscribes "IF2403" and "IF2406".
inline constexpr int32_t kInstA = 7;     // "IF2403", base 4000, tick 0.2
inline constexpr int32_t kInstB = 8;     // "IF2406", base 100, tick 0.5
inline constexpr int32_t kInstOff = 11;  // "IO2403-C-3500", not subscribed
inline constexpr uint32_t kStartSeqno = 100;
inline constexpr int32_t kCacheSize = 10;

// Feed lines A and B, as the snapshot lists them.
inline constexpr uint32_t kLineASource = rook::feed::Ipv4(10, 0, 0, 1);
inline constexpr uint32_t kLineBSource = rook::feed::Ipv4(10, 0, 0, 2);
inline constexpr uint16_t kLineAPort = 37110;
inline constexpr uint16_t kLineBPort = 37111;
inline constexpr const char* kLineAUrl = "udp://239.3.3.1:37110/10.0.0.1";
inline constexpr const char* kLineBUrl = "udp://239.3.3.2:37111/10.0.0.2";

using Rook_U50::test::Value;
// Everything the callback saw, and whether the receiver's record was handed over.
using CRecorder = Rook_U50::test::CRecordingSpi;

class SoftPathTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    CRookCffexMdApiImpl& Impl() { return *m_impl; }

    void AddInstrument(int32_t key, const char* instrument_id, double base, double tick);
    // Loads the subscriptions of the books now held (as the snapshot load does).
    void Subscribe();
    // The filter's cache switch, and the receiver's settings resolved again
    // from it as a start would.
    void SetCacheFlag(int32_t flag);
    void SetFeedLines(const std::vector<std::string>& urls);
    // Maps the test XOR segment and marks it trusted, as start-up does for a
    // segment whose digest is listed.
    void TrustXorSegment(uint8_t key);

    int32_t Chunk(const Bytes& chunk);
    // A datagram with an update-time field for `inst` (msec = seqno, so records
    // tell which datagram they came from) and a best field.
    static Bytes Datagram(uint32_t seqno, int32_t inst = kInstA);
    // One datagram holding every market-data field for kInstA, plain or
    // encrypted with the XOR segment of `xorKey`.
    static Bytes AllFieldsDatagram(uint32_t seqno, bool encrypted = false, uint8_t xorKey = 0);
    static Bytes FrameOn(char line, const Bytes& payload);
    void Feed(const Bytes& frame);
    // update_msec of every record delivered so far.
    std::vector<int32_t> DeliveredMsecs() const;
    std::vector<uint32_t> CachedSeqnos();

    CRecorder m_spi;
    std::string m_dir;

  private:
    std::unique_ptr<CRookCffexMdApiImpl> m_impl;
    FILE* m_devnull = nullptr;
};

}  // namespace soft_test
