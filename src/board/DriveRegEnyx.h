// Register access to one core of the board: opens the board, finds the core in
// the board's core tree and reads and writes its 32-bit registers, each access
// under the core's lock. One instance per process; the board and core it opens
// stay open until the process ends.
#pragma once

#include <cstdint>

#include "log/CommonLog.h"

struct enyx_hw_accelerator;
struct enyx_hw_core;
struct enyx_hw_mmio;
struct enyx_hw_core_tree;

namespace Rook_U50 {

class CDrvRegEnyx {
  public:
    static CDrvRegEnyx& GetInstance();

    CDrvRegEnyx(const CDrvRegEnyx&) = delete;
    CDrvRegEnyx& operator=(const CDrvRegEnyx&) = delete;

    // Opens the board (if not yet open) and finds the core; 0 or -1.
    int32_t Init(uint16_t nBusId, uint16_t nCoreId);
    // Register numbers, not byte offsets. 0 or -1.
    int32_t WriteRegister(uint32_t reg, uint32_t value);
    int32_t ReadRegister(uint32_t reg, uint64_t& value);
    // Always 0: a failed read shows only in the log, and the value is then 0
    // unless the SDK wrote it.
    int32_t ReadRegister(uint32_t reg, uint32_t& value);
    // The board opened first in the process, whatever bus index is asked later;
    // null when opening fails.
    enyx_hw_accelerator* GetHwAccelerator(uint16_t nBusId);

    // TEST ONLY: forgets every handle, so that a test starts from an empty
    // state. The simulated board's reset releases the handles themselves.
    void ResetForTest() noexcept;

  private:
    CDrvRegEnyx();
    ~CDrvRegEnyx() = default;

    enyx_hw_accelerator* _DrvEnyxCoreGetAcc(uint16_t nBusId);
    enyx_hw_core* _GetCore(uint16_t nBusId, uint16_t nCoreId);

    CCommonLog& m_logServer;
    enyx_hw_accelerator* m_lpHwAccelerator;
    enyx_hw_core* m_lpHwCore;
    enyx_hw_mmio* m_lpMmio;
    enyx_hw_core_tree* m_lpCoreTree;
};

}  // namespace Rook_U50
