// The software decode's objects built alone, wired as a receiver wires them
// (book store, sequence tracker, walker), around a recording callback: no
// receiver, no board, no snapshot file. Channel 0; instruments added by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "feed/CodeSegmentRunner.h"
#include "feed/FieldDescribe.h"
#include "filter/ChannelSubscription.h"
#include "log/CommonLog.h"
#include "receiver/BookStore.h"
#include "receiver/DatagramWalker.h"
#include "receiver/RecvCounters.h"
#include "receiver/SequenceTracker.h"
#include "support/DeliveredRecords.h"

namespace decode_test {

using Bytes = std::vector<uint8_t>;
using Rook_U50::test::Value;

inline constexpr int32_t kAllTrust = 31;

class DecodePartsTest : public ::testing::Test {
  protected:
    DecodePartsTest() {
        Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
        log.ResetForTest();
        m_devnull = std::fopen("/dev/null", "w");
        log.SetConsoleForTest(m_devnull);
        init_market_data();
    }
    ~DecodePartsTest() override {
        Rook_U50::CCommonLog& log = Rook_U50::CCommonLog::GetInstance();
        log.ResetForTest();
        log.SetConsoleForTest(nullptr);
        if (m_devnull != nullptr) {
            std::fclose(m_devnull);
        }
    }

    // An instrument with a book, a price encoding and every depth group current.
    void AddInstrument(int32_t inst, double base, double tick, bool subscribed) {
        depth_market_data_field book{};
        book.inst_id = inst;
        m_books.Books()[inst] = book;
        ins_price_encode_info_field encoding{};
        encoding.ins_int_id = inst;
        encoding.base_price = base;
        encoding.price_tick = tick;
        m_books.Prices()[inst] = encoding;
        m_books.TrustWords()[inst] = kAllTrust;
        if (subscribed) {
            m_subscription.Add(inst);
            m_books.Subscribe(m_subscription);
        }
    }

    // An exact-size copy, so that a read past the chunk is caught by the
    // address sanitizer.
    int32_t Walk(const Bytes& chunk) {
        m_copy.assign(chunk.begin(), chunk.end());
        m_copy.shrink_to_fit();
        return m_walker.Walk(m_copy.data(), static_cast<uint32_t>(m_copy.size()));
    }

    FILE* m_devnull = nullptr;
    Rook_U50::CCommonLog& m_log = Rook_U50::CCommonLog::GetInstance();
    int32_t m_channel = 0;
    SRecvCounters m_counters;
    encrypt_code_segment_field m_segment{};
    Rook_U50::CCodeSegmentRunner m_runner;
    bool m_trusted = false;
    Rook_U50::test::CRecordingSpi m_spi;
    Rook_U50::CUSTOptional<CRookCffexMdSpi> m_callback{m_spi};
    bool m_delivered = false;
    CChannelSubscription m_subscription;
    CBookStore m_books{m_log, m_channel, m_counters, SFieldKey{m_segment, m_runner, m_trusted},
                       SRecordSink{m_callback, m_delivered}};
    CSequenceTracker m_sequence{m_log, m_books.TrustWords(), m_channel, m_counters};
    CDatagramWalker m_walker{m_log, m_channel, m_counters, m_sequence, m_books};
    Bytes m_copy;
};

}  // namespace decode_test
