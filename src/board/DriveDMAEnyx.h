// One DMA channel of the board: its card-to-host (a2c) stream, polled for
// messages, and its host-to-card (c2a) stream. Each receiver owns one; the
// streams close with it.
#pragma once

#include <cstdint>

#include "base/UstCharArray.h"
#include "log/CommonLog.h"

struct enyx_hw_accelerator;
struct enyx_hw_a2c_stream;
struct enyx_hw_c2a_stream;

namespace Rook_U50 {

class CDrvRegEnyx;

// Called by RecvOnce for each message, on the polling thread: the message
// bytes (valid only during the call, in the SDK's buffer), their size, and the
// user pointer given to RecvOnce.
using DmaMessageHandler = void (*)(const unsigned char* msg, unsigned int len, void* user);

class CDrvDMAEnyx {
  public:
    CDrvDMAEnyx();
    virtual ~CDrvDMAEnyx();
    CDrvDMAEnyx(const CDrvDMAEnyx&) = delete;
    CDrvDMAEnyx& operator=(const CDrvDMAEnyx&) = delete;

    // Opens the board through the register singleton, then the channel's two
    // streams; 0 or -1. Called once per object.
    virtual int32_t Init(uint16_t nBusId, const CFPGADMANameType& refDMAName);
    // At most the c2a MTU; 0 or -1.
    virtual int32_t Send(const void* data, uint32_t size);
    // One non-blocking poll; the SDK's result (messages handed over, or -1).
    virtual int32_t RecvOnce(DmaMessageHandler handler, void* user);

    uint32_t GetA2cMtu() const noexcept { return m_nA2cMtu; }
    uint32_t GetC2aMtu() const noexcept { return m_nC2aMtu; }

  private:
    int32_t _InitDma(const CFPGADMANameType& refDMAName);

    enyx_hw_accelerator* m_lpAcc;
    enyx_hw_a2c_stream* m_lpA2c;
    enyx_hw_c2a_stream* m_lpC2a;
    uint32_t m_nA2cMtu;
    uint32_t m_nC2aMtu;
    CCommonLog& m_logServer;
    CDrvRegEnyx& m_drvRegEnyx;
};

}  // namespace Rook_U50
