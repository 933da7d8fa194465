/*
 * Reaches the registers of one core on the board through handles kept in a process-wide singleton.
 * Init goes through _GetCore, which opens the board, creates its first MMIO window, enumerates the
 * core tree, resets it and looks up the core id; window, tree and core are stored only when that
 * whole path succeeds. WriteRegister and ReadRegister then work on the stored core. The board
 * handle is cached separately, and GetHwAccelerator hands it out without needing a core.
 */
#include "board/DriveRegEnyx.h"

#include <cerrno>

#include "board/SdkFailureLog.h"
#include "board/SdkScope.h"

namespace Rook_U50 {

namespace {

// The register core's window is the board's first.
constexpr uint32_t kRegisterMmioIndex = 0;
constexpr uint64_t kRegisterBytes = 4;
constexpr uint8_t kRegisterBits = 32;
constexpr uint64_t kLow32Mask = 0xffffffffULL;

constexpr char kNoCoreFormat[] =
    "[%s] [%d] m_lpHwCore is nullptr, please check if the CDrvRegEnyx has been initialized";

// What the failure lines of a filter on one index say.
struct SFilterText {
    const char* notCreated;
    const char* notSet;
};
constexpr SFilterText kBoardFilterText = {"Could not create filter for DMA",
                                          "Could not set filter id"};
constexpr SFilterText kMmioFilterText = {"enyx_hw_filter_create failed",
                                         "enyx_hw_filter_set_index failed"};

constexpr SOneObjectText kAcceleratorText = {"Could not find accelerator",
                                             "Could not get accelerator"};
constexpr SOneObjectText kMmioText = {"enyx_hw_accelerator_enumerate_mmios failed",
                                      "enyx_hw_mmio_create failed"};

// Whether `filter` was made and now selects `index`; logged on the caller's
// line when not.
bool FilterOnIndex(const CSdkFilter& filter, uint32_t index, const SFilterText& text,
                   CCommonLog& log, const char* operation, int line) {
    // The caller builds the filter right before this call, so errno still holds the error of the
    // creation. Another call in between could overwrite it, and the log would name the wrong
    // cause.
    if (filter.Get() == nullptr) {
        LogSdkFailure(log, operation, line, text.notCreated, errno);
        return false;
    }
    if (enyx_hw_filter_set_index(filter.Get(), index) != 0) {
        LogSdkFailure(log, operation, line, text.notSet, errno);
        return false;
    }
    return true;
}

enyx_hw_register_description DescribeRegister(uint32_t reg) {
    // Turns a register number into a byte offset: register 5 lies at 20. The number is widened
    // before the multiplication; in 32 bits, register 0x40000000 would wrap round to offset 0.
    return enyx_hw_register_description{static_cast<uint64_t>(reg) * kRegisterBytes, 0,
                                        kRegisterBits};
}

}  // namespace

CDrvRegEnyx& CDrvRegEnyx::GetInstance() {
    static CDrvRegEnyx instance;
    return instance;
}

CDrvRegEnyx::CDrvRegEnyx()
    : m_logServer(CCommonLog::GetInstance()),
      m_lpHwAccelerator(nullptr),
      m_lpHwCore(nullptr),
      m_lpMmio(nullptr),
      m_lpCoreTree(nullptr) {}

void CDrvRegEnyx::ResetForTest() noexcept {
    // Nothing is destroyed here. With the board pointer null, the next GetHwAccelerator opens a
    // board again, and register access finds no core until the next successful Init.
    m_lpHwAccelerator = nullptr;
    m_lpHwCore = nullptr;
    m_lpMmio = nullptr;
    m_lpCoreTree = nullptr;
}

enyx_hw_accelerator* CDrvRegEnyx::GetHwAccelerator(uint16_t nBusId) {
    return _DrvEnyxCoreGetAcc(nBusId);
}

enyx_hw_accelerator* CDrvRegEnyx::_DrvEnyxCoreGetAcc(uint16_t nBusId) {
    // The bus number counts only while no board is open: after bus 1 was opened, a request for bus
    // 2 gets the board of bus 1. A failed open leaves the pointer null, so the next call tries
    // again.
    if (m_lpHwAccelerator != nullptr) {
        return m_lpHwAccelerator;
    }
    CSdkFilter filter;
    if (!FilterOnIndex(filter, nBusId, kBoardFilterText, m_logServer, __func__, __LINE__)) {
        return nullptr;
    }
    enyx_hw_accelerator* accelerator = OpenTheOne<CAcceleratorList>(
        [&](enyx_hw_accelerator_descriptor** entries) {
            return enyx_hw_enumerate_accelerators(filter.Get(), entries, kOneDescriptor);
        },
        enyx_hw_accelerator_get, kAcceleratorText, m_logServer, __func__, __LINE__);
    m_lpHwAccelerator = accelerator;
    return accelerator;
}

enyx_hw_core* CDrvRegEnyx::_GetCore(uint16_t nBusId, uint16_t nCoreId) {
    enyx_hw_accelerator* accelerator = _DrvEnyxCoreGetAcc(nBusId);
    if (accelerator == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] Get accelerator Failed", __func__, __LINE__);
        return nullptr;
    }
    CSdkFilter filter;
    if (!FilterOnIndex(filter, kRegisterMmioIndex, kMmioFilterText, m_logServer, __func__,
                       __LINE__)) {
        return nullptr;
    }
    // From here on the window is a local that each failure exit must destroy, and the tree joins
    // it once enumerated. The members are set only at the end, so a failed attempt leaves them as
    // they were.
    enyx_hw_mmio* mmio = OpenTheOne<CMmioList>(
        [&](enyx_hw_mmio_descriptor** entries) {
            return enyx_hw_accelerator_enumerate_mmios(accelerator, filter.Get(), entries,
                                                       kOneDescriptor);
        },
        enyx_hw_mmio_create, kMmioText, m_logServer, __func__, __LINE__);
    if (mmio == nullptr) {
        return nullptr;
    }
    filter.Destroy();

    enyx_hw_core_tree* tree = enyx_hw_enumerate_cores(mmio);
    if (tree == nullptr) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "enyx_hw_enumerate_cores failed", errno);
        enyx_hw_mmio_destroy(mmio);
        return nullptr;
    }
    enyx_hw_core* root = enyx_hw_core_tree_get_root(tree);
    if (root == nullptr) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "enyx_hw_core_tree_get_root failed", errno);
        enyx_hw_mmio_destroy(mmio);
        enyx_hw_destroy_tree(tree);
        return nullptr;
    }
    // Every start of register work begins from a freshly reset core tree; a
    // failed reset shows in the accesses that follow.
    enyx_hw_core_reset(root);

    enyx_hw_core* cores[kOneDescriptor] = {};
    const ssize_t found = enyx_hw_core_enumerate(root, nCoreId, cores, kOneDescriptor);
    // Only -1 is logged with an errno; a count of 0 means the search worked but no core has this
    // id, and is logged below without one.
    if (found == -1) {
        LogSdkFailure(m_logServer, __func__, __LINE__, "enyx_hw_core_enumerate failed", errno);
        enyx_hw_mmio_destroy(mmio);
        enyx_hw_destroy_tree(tree);
        return nullptr;
    }
    // Keeping a window and tree without their core would leak them on the
    // next attempt, so a missing core releases them like a failure.
    if (found < 1 || cores[0] == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] no core with id %u in the core tree", __func__,
                             __LINE__, static_cast<unsigned>(nCoreId));
        enyx_hw_mmio_destroy(mmio);
        enyx_hw_destroy_tree(tree);
        return nullptr;
    }
    m_lpMmio = mmio;
    m_lpCoreTree = tree;
    m_lpHwCore = cores[0];
    return m_lpHwCore;
}

int32_t CDrvRegEnyx::Init(uint16_t nBusId, uint16_t nCoreId) {
    if (_GetCore(nBusId, nCoreId) == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] _GetCore is nullptr!", __func__, __LINE__);
        return -1;
    }
    return 0;
}

int32_t CDrvRegEnyx::WriteRegister(uint32_t reg, uint32_t value) {
    if (m_lpHwCore == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, kNoCoreFormat, __func__, __LINE__);
        return -1;
    }
    const enyx_hw_register_description description = DescribeRegister(reg);
    // The lock covers a single access and is released on both ways out. A caller that reads a
    // register and then writes it takes the lock twice, so the pair is not one atomic update.
    enyx_hw_core_lock(m_lpHwCore);
    if (enyx_hw_write(m_lpHwCore, &description, static_cast<uint64_t>(value)) != 0) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] enyx_hw_write failed", __func__, __LINE__);
        enyx_hw_core_unlock(m_lpHwCore);
        return -1;
    }
    enyx_hw_core_unlock(m_lpHwCore);
    m_logServer.WriteLog(LOG_DEBUG_EX, "[%s] [%d] 0x%04x: wrote 0x%08x (%u)", __func__, __LINE__,
                         reg, value, value);
    return 0;
}

int32_t CDrvRegEnyx::ReadRegister(uint32_t reg, uint64_t& value) {
    // Without a core the value is left untouched, so a caller has to check the result before using
    // it.
    if (m_lpHwCore == nullptr) {
        m_logServer.WriteLog(LOG_ERROR, kNoCoreFormat, __func__, __LINE__);
        return -1;
    }
    const enyx_hw_register_description description = DescribeRegister(reg);
    enyx_hw_core_lock(m_lpHwCore);
    if (enyx_hw_read(m_lpHwCore, &description, &value) != 0) {
        m_logServer.WriteLog(LOG_ERROR, "[%s] [%d] enyx_hw_read failed", __func__, __LINE__);
        enyx_hw_core_unlock(m_lpHwCore);
        return -1;
    }
    enyx_hw_core_unlock(m_lpHwCore);
    // Only the log line is cut to 32 bits; the caller keeps all 64 bits the SDK delivered.
    const auto low = static_cast<uint32_t>(value & kLow32Mask);
    m_logServer.WriteLog(LOG_DEBUG_EX, "[%s] [%d] 0x%04x: read 0x%08x (%u)", __func__, __LINE__,
                         reg, low, low);
    return 0;
}

int32_t CDrvRegEnyx::ReadRegister(uint32_t reg, uint32_t& value) {
    uint64_t wide = 0;
    // The 64-bit variable selects the other overload; with a uint32_t this method would call
    // itself without end.
    ReadRegister(reg, wide);
    // Keeps the low half: 0x100000005 becomes 5.
    value = static_cast<uint32_t>(wide & kLow32Mask);
    return 0;
}

}  // namespace Rook_U50
